#!/usr/bin/env bash
# The core's includes point down: each folder may include its own headers
# and those of the folders below it, never one above. From the bottom:
#   common  the records, the model, printing, allocation, threads
#   vector  the solver's loops on each instruction set
#   kernel  kernel values, the column cache, the Q-matrix views
#   solver  the SMO solver
#   training  formulations and model assembly
#   gateway  the host entry's checks, decoding and export
# Prints every include that points up and "includes: N files, N upward";
# exits non-zero when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."
layers=(common vector kernel solver training gateway)
rank_of() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
files=0
upward=0
for dir in "${layers[@]}"; do
  own=$(rank_of "$dir")
  for f in $(git ls-files "$dir/*.h" "$dir/*.cpp" 2>/dev/null || find "$dir" -name '*.h' -o -name '*.cpp'); do
    files=$((files + 1))
    while IFS= read -r line; do
      target=${line#*\"}
      target=${target%%/*}
      r=$(rank_of "$target")
      if [ "$r" -gt "$own" ]; then
        echo "includes: $f includes ${line#*#include } ($target is above $dir)"
        upward=$((upward + 1))
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' "$f")
  done
done
echo "includes: $files files, $upward upward"
[ "$upward" -eq 0 ]
