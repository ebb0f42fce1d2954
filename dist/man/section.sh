#!/bin/sh
# A help2man include section made from a command's own help text, kept as it is laid out:
#   section.sh OUTPUT TITLE COMMAND [ARGUMENTS]
set -e
out=$1 title=$2
shift 2
{
  printf '[%s]\n.nf\n' "$title"
  "$@" | sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/^[.'"'"']/\\\&&/'
  printf '.fi\n'
} > "$out"
