#!/usr/bin/env bash
# pelvandor-demo-full on a small subset: the lines it promises, an accuracy
# that only a working kernel, training and prediction reach, the module's
# output in its log, a double-precision Gram matrix, and clear refusals (no
# crash) of a wrong command line, a missing data folder and a run that does
# not fit in memory.
# Usage: demo_full_check.sh PROGRAM
set -uo pipefail
program=$1
data=/usr/share/datasets/fashion-mnist
if [ ! -e "$data/train-images-idx3-ubyte.gz" ]; then
  echo "demo-full check: SKIPPED (dataset-fashion-mnist is not installed)"
  if [ "${CI:-}" = true ]; then
    echo "demo-full check: a skipped check fails under CI=true" >&2
    exit 1
  fi
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/pelvandor-demo-full.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "demo-full check: $*" >&2
  exit 1
}

"$program" --data "$data" --train 1000 --test 1000 --log "$work/train.log" >"$work/out" 2>"$work/err" ||
  fail "the small run failed: $(cat "$work/err")"
cat "$work/out"
for line in "1000 training images" "10 classes: 0 T-shirt/top" "gamma = 0.04, C = 10" "shrinking on, cache 1024 MB" \
            "Gram matrix: 1000 x 1000" "training: " "prediction: 1000 held-out images" "peak memory (VmHWM): "; do
  grep -qF "$line" "$work/out" || fail "no line with '$line'"
done
last=$(tail -n 1 "$work/out")
[[ $last =~ ^held-out\ accuracy:\ ([0-9]+\.[0-9]{2})%\ \(([0-9]+)\ of\ 1000\)$ ]] ||
  fail "the last line is not the accuracy: $last"
[ "${BASH_REMATCH[1]}" = "$(awk -v r="${BASH_REMATCH[2]}" 'BEGIN { printf "%.2f", r / 10 }')" ] ||
  fail "the percentage and the count disagree: $last"
[ "${BASH_REMATCH[2]}" -ge 750 ] || fail "only ${BASH_REMATCH[2]} of 1000 right"
total=$(sed -n 's/^Total nSV = //p' "$work/train.log")
[ -n "$total" ] || fail "the module's output is not in $work/train.log"
grep -qF "training: " "$work/out" && grep -q "training: .*, $total support vectors" "$work/out" ||
  fail "the support vectors printed disagree with the module's Total nSV = $total"

"$program" --data "$data" --train 1000 --test 1000 --double >"$work/out" 2>"$work/err" ||
  fail "the run with a double-precision Gram matrix failed: $(cat "$work/err")"
grep -qF "Gram matrix: 1000 x 1000 double precision" "$work/out" || fail "no double-precision Gram matrix line"
[[ $(tail -n 1 "$work/out") =~ \(([0-9]+)\ of\ 1000\)$ ]] && [ "${BASH_REMATCH[1]}" -ge 750 ] ||
  fail "double precision: $(tail -n 1 "$work/out")"

# A cache beyond the memory there is: said, and lowered by the module.
"$program" --data "$data" --train 1000 --test 200 --cache 100000000 --log "$work/train.log" >"$work/out" 2>"$work/err" ||
  fail "a 100 TB cache budget failed: $(cat "$work/err")"
grep -qF "the module lowers the cache to what fits" "$work/out" || fail "no word of the lowered cache: $(cat "$work/out")"

# Refusals: each a message and a status, before any large allocation.
expect() {  # STATUS TEXT ARGS...
  local want=$1 text=$2
  shift 2
  "$program" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq "$want" ] || fail "$* exited with $status, not $want: $(cat "$work/err")"
  grep -qF -e "$text" "$work/err" || fail "$* did not say '$text': $(cat "$work/err")"
}
expect 2 "--train needs a whole number of images" --train 0
expect 2 "unexpected argument" --frobnicate
expect 1 "cannot open /nonexistent/train-images-idx3-ubyte.gz" --data /nonexistent --train 10 --test 10
expect 1 "too few images" --data "$data" --train 10 --test 60000 --validate
grep -q "Gram matrix" "$work/out" && fail "a refused run computed a Gram matrix"

# The whole set under a 2 GB memory limit (a control group, where one can
# be made here): refused with the figures, before the 14.4 GB allocation.
group=""
if [ -w /sys/fs/cgroup/memory ] && [ -e /sys/fs/cgroup/memory/memory.limit_in_bytes ]; then
  own=$(sed -n 's/^[0-9]*:\(.*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}:\(.*\)$/\3/p' /proc/self/cgroup | head -n 1)
  group=/sys/fs/cgroup/memory${own%/}/pelvandor-demo-full-$$
  limit_file=memory.limit_in_bytes
elif [ -e /sys/fs/cgroup/cgroup.controllers ] && grep -qw memory /sys/fs/cgroup/cgroup.subtree_control 2>/dev/null; then
  own=$(sed -n 's/^0:://p' /proc/self/cgroup | head -n 1)
  group=/sys/fs/cgroup${own%/}/pelvandor-demo-full-$$
  limit_file=memory.max
fi
if [ -n "$group" ] && mkdir "$group" 2>/dev/null; then
  trap 'rm -rf "$work"; rmdir "$group" 2>/dev/null' EXIT
  echo $((2 << 30)) >"$group/$limit_file"
  sh -c 'echo $$ > "$1/cgroup.procs" && shift && exec "$@"' _ "$group" "$program" --data "$data" \
    >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 1 ] && grep -qF "GB is available (MemAvailable, and the control group" "$work/err" ||
    fail "under a 2 GB limit the whole set exited with $status: $(cat "$work/err")"
  grep -q "Gram matrix" "$work/out" && fail "under a 2 GB limit a Gram matrix was computed"
  echo "demo-full check: refused under a 2 GB memory limit: $(cat "$work/err")"
else
  echo "demo-full check: the memory-limit case SKIPPED (no writable memory controller here)"
fi
echo "demo-full check: passed"
