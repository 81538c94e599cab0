#!/usr/bin/env bash
# Prints the words of every line of module.txt that starts with KEY, one a
# line (the sources of `core`, the flags of `numerics`, ...), so that the
# Octave builds follow the one description every build path reads.
#
#   hosts/octave/module-words.sh MODULE.TXT KEY...
set -euo pipefail
file="${1:?usage: module-words.sh MODULE.TXT KEY...}"
shift
for key in "$@"; do
  awk -v key="$key" '$1 == key { for (i = 2; i <= NF; ++i) print $i }' "$file"
done
