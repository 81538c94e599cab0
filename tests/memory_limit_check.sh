#!/usr/bin/env bash
# Calls under a real memory limit: a control group whose limit leaves room
# for the Gram matrix and a little more. A cache budget far beyond it is
# lowered (same digest as without the limit, and the process is not
# killed); a call whose fixed needs exceed it is refused with
# Pelvandor:outOfMemory and the process goes on. Needs a writable memory
# controller (cgroup v1 or v2, usually as root); says SKIPPED otherwise.
set -uo pipefail
run=$1
if [ "$("$run" sanitized)" = yes ]; then
  echo "memory limit: SKIPPED (a sanitizer build: its shadow memory counts against the limit)"
  exit 0
fi
group=""
cleanup() { [ -n "$group" ] && rmdir "$group" 2>/dev/null; }
trap cleanup EXIT

# A new group inside this process's own memory group.
if [ -w /sys/fs/cgroup/memory ] && [ -e /sys/fs/cgroup/memory/memory.limit_in_bytes ]; then
  own=$(sed -n 's/^[0-9]*:\(.*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}:\(.*\)$/\3/p' /proc/self/cgroup | head -n 1)
  group=/sys/fs/cgroup/memory${own%/}/pelvandor-limit-$$
  limit_file=memory.limit_in_bytes
  swap_file=memory.memsw.limit_in_bytes
elif [ -e /sys/fs/cgroup/cgroup.controllers ] && grep -qw memory /sys/fs/cgroup/cgroup.subtree_control 2>/dev/null; then
  own=$(sed -n 's/^0:://p' /proc/self/cgroup | head -n 1)
  group=/sys/fs/cgroup${own%/}/pelvandor-limit-$$
  limit_file=memory.max
  swap_file=memory.swap.max
else
  echo "memory limit: SKIPPED (no writable memory controller here)"
  exit 0
fi
if ! mkdir "$group" 2>/dev/null; then
  group=""
  echo "memory limit: SKIPPED (cannot create a control group)"
  exit 0
fi

limited() {  # limited BYTES ARGS...: runs the program inside the group
  local bytes=$1
  shift
  # (cgroup v1 keeps memory + swap at least the memory limit: a higher
  # limit goes to memory + swap first.)
  [ -e "$group/$swap_file" ] && echo "$bytes" >"$group/$swap_file" 2>/dev/null
  echo "$bytes" >"$group/$limit_file" || return 1
  [ -e "$group/$swap_file" ] && { echo "$bytes" >"$group/$swap_file" 2>/dev/null || echo 0 >"$group/$swap_file" 2>/dev/null; }
  sh -c 'echo $$ > "$1/cgroup.procs" && shift && exec "$@"' _ "$group" "$run" "$@"
}

status=0
l=5000
gram_mb=$((l * l * 4 / 1048576))
free=$(( ($(sed -n 's/^MemAvailable: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 1024) ))
[ "$free" -gt $((gram_mb * 3)) ] || { echo "memory limit: SKIPPED (only $free MB available)"; exit 0; }

digest_of() { echo "$1" | grep '^digest '; }
peak_of() { echo "$1" | sed -n 's/^peak //p'; }
limit_mb=$((gram_mb + 60))
limit=$((limit_mb * 1048576))
reference=$("$run" cache $l 10)
unlimited=$("$run" cache $l 1000000)
# Without a limit the large budget is used and the process outgrows the
# limit: inside the group, only the lowered budget keeps it alive.
if [ "$(digest_of "$unlimited")" != "$(digest_of "$reference")" ] || [ "$(peak_of "$unlimited")" -le $limit_mb ]; then
  echo "FAIL without a limit the 1 TB budget should give the same digest and outgrow $limit_mb MB: $unlimited"
  status=1
fi
lowered=$(limited $limit cache $l 1000000)
rc=$?
if [ $rc -ne 0 ] || [ "$(digest_of "$lowered")" != "$(digest_of "$reference")" ]; then
  echo "FAIL a cache budget of 1 TB under a $limit_mb MB limit: exit $rc, '$lowered' (expected $(digest_of "$reference"))"
  status=1
else
  echo "PASS a cache budget of 1 TB under a $limit_mb MB limit: same digest, peak $(peak_of "$lowered") MB" \
    "(unlimited: $(peak_of "$unlimited") MB)"
fi

refused=$(limited $limit classes 3000)
rc=$?
case "$refused" in
  "error Pelvandor:outOfMemory: "*needs\ about*)
    [ $rc -eq 0 ] && echo "PASS 3000 classes under the limit are refused: ${refused#error }" ||
      { echo "FAIL the refused call exited $rc"; status=1; } ;;
  *) echo "FAIL 3000 classes under the limit: exit $rc, '$refused'"; status=1 ;;
esac

# Targets that make a class of every few samples: the pairs' results go
# into the model as the pairs finish, so 1000 classes of 4 train inside a
# limit that a call keeping every pair's arrays would outgrow (by 230 MB),
# with the same digest; 4000 classes of one sample, whose model alone
# outgrows the limit, are refused before they allocate it.
l=4000
limit_mb=$((l * l * 4 / 1048576 + 128))
limit=$((limit_mb * 1048576))
reference=$("$run" classes $l 1000)
many=$(limited $limit classes $l 1000)
rc=$?
if [ $rc -ne 0 ] || [ -z "$(digest_of "$reference")" ] || [ "$(digest_of "$many")" != "$(digest_of "$reference")" ]; then
  echo "FAIL 1000 classes of 4 under a $limit_mb MB limit: exit $rc, '$many' (expected $(digest_of "$reference"))"
  status=1
else
  echo "PASS 1000 classes of 4 under a $limit_mb MB limit: same digest, peak $(peak_of "$many") MB"
fi
refused=$(limited $limit classes $l 4000)
rc=$?
case "$refused" in
  "error Pelvandor:outOfMemory: "*needs\ about*)
    [ $rc -eq 0 ] && echo "PASS 4000 classes of 1 under a $limit_mb MB limit are refused: ${refused#error }" ||
      { echo "FAIL the refused call exited $rc"; status=1; } ;;
  *) echo "FAIL 4000 classes of 1 under a $limit_mb MB limit: exit $rc, '$refused'"; status=1 ;;
esac
exit $status
