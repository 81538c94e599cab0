#!/usr/bin/env bash
# The memory plan against what calls really take: for each case, what the
# process grew by during the call (its peak resident size, outputs
# included) must stay within the plan's peak, and where the case's caches
# fill their budget (or have none), the plan may not exceed 1.5 times it
# (for calls of more than the 16 MB the plan checks at all). Linux only
# (the peak is reset through /proc/self/clear_refs); skipped under
# sanitizers, whose shadow memory and allocator are not the call's.
set -uo pipefail
run=$1
if [ "$("$run" sanitized)" = yes ]; then
  echo "memory peaks: SKIPPED (a sanitizer build)"
  exit 0
fi
status=0
# The allowances that keep the plan within 1.5 times the peak are those of
# 64-bit builds (the cache's region, 8-byte pointers); a 32-bit build's plan
# is held to its bound only.
bits=$("$run" bits)
# mode, its arguments, and whether the 1.5x figure applies (caches at
# their floor, or filled).
while read -r line; do
  [ -z "$line" ] && continue
  mode=${line%% *}
  tight=${line##* }
  args=${line#* }
  args=${args% *}
  # shellcheck disable=SC2086
  out=$("$run" "$mode" $args)
  rc=$?
  if [ $rc -eq 4 ]; then
    echo "memory peaks: SKIPPED (the peak resident size cannot be reset here)"
    exit 0
  fi
  read -r word plan word2 real <<<"$out"
  if [ $rc -ne 0 ] || [ "$word" != plan ] || [ "$word2" != real ]; then
    echo "FAIL $mode $args: exit $rc, '$out'"
    status=1
    continue
  fi
  verdict=PASS
  awk -v p="$plan" -v r="$real" 'BEGIN { exit !(r <= p) }' || verdict="FAIL (above the plan)"
  if [ "$tight" = yes ] && [ "$bits" = 64 ]; then
    awk -v p="$plan" -v r="$real" 'BEGIN { exit !(r < 16777216 || p <= 1.5 * r) }' || verdict="FAIL (plan above 1.5x)"
  fi
  printf '%s %s %s: plan %.1f MB, real %.1f MB\n' "$verdict" "$mode" "$args" "$(echo "$plan / 1048576" | bc -l)" \
    "$(echo "$real / 1048576" | bc -l)"
  [ "$verdict" = PASS ] || status=1
done <<'CASES'
peak 0 4000 1000 0 single yes
peak 1 3000 300 0 double yes
peak 0 2000 1 0 double yes
peak 0 3000 2 30 double yes
peak 0 1500 2 5 double yes
peak 2 3000 0 100 single yes
peak 2 6000 0 0 double yes
peak 3 3000 0 30 double no
peak 4 4000 0 0 single yes
peak 1 3000 4 40 double no
fit-peak 0 4000 20 1000 0 yes
fit-peak 0 5000 784 2 100 yes
fit-peak 2 8000 50 0 0 yes
fit-peak 3 3000 100 0 20 yes
fit-peak 1 6000 30 12 10 yes
fit-peak 1 4000 30 2 12 yes
CASES
exit $status
