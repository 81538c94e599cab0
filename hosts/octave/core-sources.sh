#!/usr/bin/env bash
# Prints the sources of the pelvandor_core library, one a line, as listed in
# the given top-level CMakeLists.txt, so the Octave builds follow that list.
set -euo pipefail
awk '
  !inside && /add_library\(pelvandor_core[ \t]/ { inside = 1; sub(/.*add_library\(pelvandor_core/, "") }
  inside {
    sub(/#.*/, "")
    done = sub(/\).*/, "")
    for (i = 1; i <= NF; ++i) if ($i ~ /\.(cpp|cc|cxx)$/) print $i
    if (done) inside = 0
  }
' "${1:?usage: core-sources.sh CMakeLists.txt}"
