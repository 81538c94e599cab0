#!/usr/bin/env bash
# The entry trains on as many workers as the CPUs it may run on; its
# outputs and printed bytes must not depend on that number.
set -euo pipefail
digest=$1
one=$(taskset -c 0 "$digest")
grep -qx 'cpus 1' <<<"$one" || { echo "under taskset -c 0: $one"; exit 1; }
all=$("$digest")
two=$(taskset -c 0,1 "$digest")
grep -qx 'cpus 2' <<<"$two" || { echo "under taskset -c 0,1: $two"; exit 1; }
for other in "$all" "$two"; do
  if [ "$(echo "$one" | grep digest)" != "$(echo "$other" | grep digest)" ]; then
    printf 'digests differ:\n%s\n%s\n' "$one" "$other"
    exit 1
  fi
done
echo "same digest with 1, 2 and $(echo "$all" | sed -n 's/cpus //p') CPUs"
