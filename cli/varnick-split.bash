# bash completion for varnick-split                                       -*- shell-script -*-

_varnick_split() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--target=DIR" arrives as three words: "--target", "=" and DIR.
  if [[ $cur == "=" ]]; then
    cur="" prev=${COMP_WORDS[COMP_CWORD - 1]}
  elif [[ $prev == "=" ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  case $prev in
    --main | --page-hi | --sound)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --target)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --compare | --trigger)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --run)
      mapfile -t COMPREPLY < <(compgen -c -- "$cur")
      return
      ;;
    --names)
      mapfile -t COMPREPLY < <(compgen -W 'auto mame design' -- "$cur")
      return
      ;;
    --settle)
      return  # a number of milliseconds
      ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W '--main --page-hi --sound --target --names --watch --settle --trigger --run --hashes
    --compare --strict --quiet --help --version' -- "$cur")
}
complete -o filenames -F _varnick_split varnick-split
