#!/usr/bin/env bash
# Varnick(1) read where the terminal has no UTF-8 (LANG=C): its result symbols are shown by
# their ASCII stand-ins, not dropped.
#   manual_page_test.sh GROFF PAGE.gz
set -euo pipefail
groff=$1 page=$2
text=$(gzip -dc "$page" | LC_ALL=C "$groff" -k -Kutf-8 -man -Tascii 2>&1 | tr -s ' \n' '  ')
expected='marked by a symbol (x not written, with the reason; ! written, with a warning; v written)'
if [[ $text != *"$expected"* ]]; then
  echo "FAIL: Varnick(1) in ASCII lacks '$expected':" >&2
  echo "$text" | grep -o 'marked by a symbol.\{0,100\}' >&2 || echo "$text" >&2
  exit 1
fi
if [[ $text == *"warning"*"special character"* ]]; then
  echo "FAIL: groff could not show a character of Varnick(1)" >&2
  exit 1
fi
echo "Varnick(1) in ASCII: $expected"
