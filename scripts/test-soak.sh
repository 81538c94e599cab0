#!/usr/bin/env bash
# The soak suite: thousands of Pelvandor calls in one octave-cli session
# (tests/octave/soak/pv_soak.m): every formulation, l from 1 to 1000, fewer
# outputs, equivalent inputs and rejected calls of every reachable kind,
# with the session's CPU affinity changed on the way. Checks bit identity
# with each problem's first result, the error identifiers, a flat VmRSS,
# no thread left behind and that the session is alive at the end; prints
# the memory figures, the number of calls and the run time, then
# "soak: N passed, N failed".
#
# Builds build-octave/mex/Pelvandor.mex with hosts/octave/build-mex.sh when
# it is missing or older than a source of the module. Environment:
# SOAK_MEX (a module to test instead, not built here), SOAK_CALLS (calls
# after the warm-up, default 4000), SOAK_WARMUP (500), SOAK_SEED,
# SOAK_BOUND_KB (allowed VmRSS growth, default 512); CI=true makes a
# missing Octave a failure.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root" || exit 1
mex="$root/build-octave/mex/Pelvandor.mex"
out="$root/build-octave/soak"
started=$(date +%s.%N)

if ! command -v octave-cli >/dev/null 2>&1; then
  echo "soak: SKIPPED (octave-cli not installed)"
  [ "${CI:-}" = true ] && exit 1
  exit 0
fi

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
finish() {
  echo "soak: run time $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
  echo "soak: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

rm -rf "$out"
mkdir -p "$out/run"

# --- The module ---------------------------------------------------------------
# A module older than any source it is built from would test old code.
stale=""
if [ -n "${SOAK_MEX:-}" ]; then
  mex="$SOAK_MEX"
elif [ -f "$mex" ]; then
  stale="$(find CMakeLists.txt gateway common kernel solver training hosts/octave \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name CMakeLists.txt \) \
    -newer "$mex" -print -quit)"
fi
if [ -z "${SOAK_MEX:-}" ] && { [ ! -f "$mex" ] || [ -n "$stale" ]; }; then
  if ! command -v mkoctfile >/dev/null 2>&1; then
    echo "soak: SKIPPED (mkoctfile not installed, needed to build $mex)"
    [ "${CI:-}" = true ] && exit 1
    exit 0
  fi
  echo "soak: building $mex${stale:+ ($stale is newer)}"
  if ! hosts/octave/build-mex.sh >"$out/build-mex.log" 2>&1; then
    fail "build Pelvandor.mex with hosts/octave/build-mex.sh; the end of $out/build-mex.log:"
    tail -n 30 "$out/build-mex.log" | sed 's/^/    /'
    finish
  fi
fi
# The session loads a private copy: a rebuild meanwhile does not touch it.
if ! cp "$mex" "$out/run/Pelvandor.mex"; then
  fail "no module at $mex"
  finish
fi

# --- The session ----------------------------------------------------------------
calls="${SOAK_CALLS:-4000}"
warmup="${SOAK_WARMUP:-500}"
seed="${SOAK_SEED:-20261222}"
bound="${SOAK_BOUND_KB:-512}"
report="$out/report.txt"
session_started=$(date +%s.%N)
# The module's progress lines go to stdout.txt; Octave's warnings and
# errors to stderr.txt; the checks to report.txt.
# glibc's malloc raises its mmap threshold to the largest block freed so far
# (Gram matrices and their copies of up to 8 MB here) and keeps such blocks
# in the heap from then on: once freed they stay resident, tens of MB of
# free memory a small leak fills unseen (a module leaking 256 bytes a call
# showed a flat VmRSS). Fixed thresholds, the default 128 kB, send large
# blocks back to the system when freed, so that VmRSS follows the live
# memory: the same module then grew by 1.3 MB over 4000 calls.
MALLOC_MMAP_THRESHOLD_=131072 MALLOC_TRIM_THRESHOLD_=131072 \
  timeout 900 octave-cli --no-gui --norc --quiet --no-window-system --no-history \
  -p "$root/tests/octave/soak" -p "$out/run" \
  --eval "pv_soak ('$report', $calls, $warmup, $seed, $bound)" \
  >"$out/stdout.txt" 2>"$out/stderr.txt"
rc=$?
session_time=$(awk -v a="$session_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

if [ ! -s "$report" ]; then
  fail "the session wrote no report (Octave exit status $rc); the end of $out/stderr.txt:"
  tail -n 20 "$out/stderr.txt" | sed 's/^/    /'
  finish
fi
grep -a '^INFO ' "$report" | sed 's/^INFO /    /'
checks=$(grep -a -c -E '^(PASS|FAIL) ' "$report")
while IFS= read -r line; do
  case "$line" in
    PASS\ *) pass "${line#PASS }" ;;
    FAIL\ *) fail "${line#FAIL }" ;;
  esac
done < <(grep -a -E '^(PASS|FAIL) ' "$report")
# bit identity, identifiers, memory and threads
if [ "$checks" -lt 4 ]; then
  fail "the session stopped after $checks of its 4 checks"
fi

total_calls=$(awk '$1 == "CALLS" { print $2 }' "$report")
read -r rss_warm rss_end growth rss_peak rss_bound < <(awk '$1 == "RSS" { print $2, $3, $4, $5, $6 }' "$report")
echo "soak: ${total_calls:-?} Pelvandor calls in one session of $session_time s"
echo "soak: VmRSS ${rss_warm:-?} kB after the warm-up, ${rss_end:-?} kB at the end" \
  "(growth ${growth:-?} kB, bound ${rss_bound:-?} kB, peak ${rss_peak:-?} kB)"
echo "soak: the module printed $(wc -l <"$out/stdout.txt") lines to $out/stdout.txt"
if [ -s "$out/stderr.txt" ]; then
  echo "soak: Octave wrote $(wc -l <"$out/stderr.txt") lines to $out/stderr.txt, the first:"
  head -n 5 "$out/stderr.txt" | sed 's/^/    /'
fi

if [ "$rc" -eq 0 ] && grep -aqx ALIVE "$report"; then
  pass "alive: a last call after all the others succeeded and octave-cli exited with status 0"
else
  fail "alive: Octave exit status $rc, last report line '$(tail -n 1 "$report")'; the end of $out/stderr.txt:"
  tail -n 20 "$out/stderr.txt" | sed 's/^/    /'
fi
finish
