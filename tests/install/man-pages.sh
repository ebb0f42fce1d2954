#!/usr/bin/env bash
# Every switch a program's --help names is on its man page (kvctl's page: kvctl init's too).
#   man-pages.sh MANFOLDER PROGRAM...
set -euo pipefail
folder=$1; shift
failures=0
switches() { grep -oE -- '(^|[ [|(])(--?[a-z][a-z-]*|/[A-Za-z]+=?)' | sed -E 's/^[ [|(]//' | sort -u; }
for program in "$@"; do
  name=$(basename "$program")
  page="$folder/$name.1.gz"
  if [ ! -s "$page" ]; then echo "FAILED: no page $page"; failures=$((failures + 1)); continue; fi
  text=$(zcat "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g')
  help=$(env -u DISPLAY "$program" --help)
  [ "$name" = kvctl ] && help+=$'\n'$("$program" init --help)
  count=0
  while read -r switch; do
    [ -n "$switch" ] || continue
    count=$((count + 1))
    if ! grep -qF -- "$switch" <<<"$text"; then echo "FAILED: $name's page lacks $switch"; failures=$((failures + 1)); fi
  done < <(switches <<<"$help")
  [ "$count" -gt 0 ] || { echo "FAILED: no switch found in $name --help"; failures=$((failures + 1)); }
  echo "$name: $count switches of --help looked up on its page"
done
[ "$failures" -eq 0 ]
