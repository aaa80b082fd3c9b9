#!/usr/bin/env bash
# Checks a program's shell completions against its --help: bash, zsh and fish each offer every
# long option the help text names, and bash registers the completion once the file is sourced.
#   completion_test.sh PROGRAM STEM     STEM.bash, STEM.zsh and STEM.fish are the completions
set -euo pipefail
program=$1 stem=$2
name=$(basename "$stem")
fail() { echo "FAIL: $*" >&2; exit 1; }
for shell in zsh fish; do
  command -v "$shell" >/dev/null || fail "$shell is missing (scripts/setup.sh test installs it)"
done

mapfile -t options < <("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ "${#options[@]}" -gt 1 ] || fail "$name --help names no long options"

# bash: what `complete -p` says after sourcing, and the completion of each option's first letters.
registered=$(bash --norc --noprofile -c 'source "$1" && complete -p "$2"' bash "$stem.bash" "$name") ||
  fail "bash: complete -p $name after sourcing $stem.bash"
case $registered in "complete "*"-F "*" $name") ;; *) fail "bash: complete -p $name says '$registered'" ;; esac
for option in "${options[@]}"; do
  offered=$(bash --norc --noprofile -c '
    source "$1"
    function=$(complete -p "$2" | sed "s/.*-F \([^ ]*\) .*/\1/")
    COMP_WORDS=("$2" "$3") COMP_CWORD=1
    "$function"
    printf "%s\n" "${COMPREPLY[@]}"' bash "$stem.bash" "$name" "${option:0:5}")
  grep -qx -- "$option" <<<"$offered" || fail "bash does not offer $option for '${option:0:5}' (offers: $offered)"
done

# zsh: the file parses and names every option.
zsh -n "$stem.zsh" || fail "zsh cannot parse $stem.zsh"
head -1 "$stem.zsh" | grep -qx "#compdef $name" || fail "$stem.zsh does not start with '#compdef $name'"
for option in "${options[@]}"; do
  grep -q -- "$option\b" "$stem.zsh" || fail "zsh completion lacks $option"
done

# fish: what it offers for "--".
offered=$(fish --no-config -c 'source $argv[1]; complete -C"$argv[2] --"' "$stem.fish" "$name" | cut -f1)
for option in "${options[@]}"; do
  grep -qx -- "$option" <<<"$offered" || fail "fish does not offer $option (offers: $offered)"
done
echo "$name: bash, zsh and fish complete ${options[*]}"
