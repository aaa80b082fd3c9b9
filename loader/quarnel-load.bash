# bash completion for quarnel-load                                        -*- shell-script -*-

_quarnel_load() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--image=OUT" arrives as three words: "--image", "=" and OUT.
  if [[ $cur == "=" ]]; then
    cur="" prev=${COMP_WORDS[COMP_CWORD - 1]}
  elif [[ $prev == "=" ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  if [[ $prev != --image && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--image --help --version' -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -o filenames -F _quarnel_load quarnel-load
