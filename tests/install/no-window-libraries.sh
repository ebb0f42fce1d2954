#!/usr/bin/env bash
# The command line works where there is no display: kvctl and every library it loads need no X,
# xcb, Qt GUI or widget library. The libraries are read from the loader's list of what the program
# loads (its ELF NEEDED entries and theirs). The sample service, which shows a window of its own,
# is read the same way and must show such a library, so a list that reads nothing cannot pass.
#   no-window-libraries.sh KVCTL KVSAMPLE
set -euo pipefail
window='^(libX|libxcb|libxkb|libQt6(Gui|Widgets|OpenGL|XcbQpa)|libGL|libEGL)'
loads() { ldd "$1" | sed -n 's/^[[:space:]]*\([^[:space:]]*\).*/\1/p'; }
found=$(loads "$1" | grep -E "$window" || true)
if [ -n "$found" ]; then
  echo "$1 loads window libraries:" $found
  exit 1
fi
if ! loads "$2" | grep -qE "$window"; then
  echo "$2 loads no window library: the check reads nothing"
  exit 1
fi
echo "$1 loads no window library"
