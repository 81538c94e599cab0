#!/usr/bin/env bash
# Builds the libFuzzer target over the entry (fuzz/, clang, in build-fuzz),
# checks that the seed corpus generator still writes fuzz/corpus, replays
# the corpus and the saved regressions (fuzz/regressions), then fuzzes from
# a scratch copy of the corpus for a bounded time. Any crash, sanitizer
# report, leak, timeout, memory blow-up or failed check of the harness
# fails the suite.
#
# Environment: PELVANDOR_FUZZ_SECONDS (default 120), PELVANDOR_FUZZ_WORKERS
# (default: half the CPUs, at least 1, at most 8).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
name=fuzz
build="$root/build-fuzz"
cpus=$(nproc 2>/dev/null || echo 2)
seconds=${PELVANDOR_FUZZ_SECONDS:-120}
workers=${PELVANDOR_FUZZ_WORKERS:-$(( cpus > 3 ? cpus / 2 : cpus ))}
[ "$workers" -gt 8 ] && workers=8
[ "$workers" -lt 1 ] && workers=1

skip() {
  if [ "${CI:-}" = true ]; then
    echo "$name: SKIPPED ($1 not installed) is a failure under CI"
    exit 1
  fi
  echo "$name: SKIPPED ($1 not installed)"
  exit 0
}
command -v cmake >/dev/null || skip cmake
command -v clang++ >/dev/null && command -v clang >/dev/null || skip clang
mkdir -p "$build"
probe="$build/probe"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe.cpp"
clang++ -fsanitize=fuzzer,address,undefined "$probe.cpp" -o "$probe" >/dev/null 2>&1 || skip "libFuzzer (libclang-rt-14-dev)"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "$name: ok   $1"; }
fail() { failed=$((failed + 1)); echo "$name: FAIL $1"; }

log="$build/build.log"
flags=()
[ "${CI:-}" = true ] && flags+=(-DPELVANDOR_WERROR=ON)
if ! { cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${flags[@]}" >"$log" 2>&1 &&
       cmake --build "$build" -j "$cpus" --target pelvandor_fuzz pelvandor_fuzz_corpus >>"$log" 2>&1; }; then
  tail -n 40 "$log"
  echo "$name: 0 passed, 1 failed"
  exit 1
fi
fuzzer="$build/pelvandor_fuzz"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelvandor-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The generator replays every seed (a seed meant to train must give a model,
# a broken one its error) and must write exactly the committed corpus.
mkdir -p "$scratch/generated"
if "$build/pelvandor_fuzz_corpus" "$scratch/generated" >"$scratch/generator.log" 2>&1 &&
   diff -r fuzz/corpus "$scratch/generated" >"$scratch/generator.diff" 2>&1; then
  pass "seed corpus generator ($(ls fuzz/corpus | wc -l) seeds)"
else
  grep -v -E ' (model|Pelvandor:[A-Za-z]+)$' "$scratch/generator.log" | head -n 20
  head -n 20 "$scratch/generator.diff"
  fail "seed corpus generator: its output differs from fuzz/corpus (rerun it into fuzz/corpus and review)"
fi

# Replays: the fuzzer runs each file given to it once.
for dir in fuzz/corpus fuzz/regressions; do
  files=("$dir"/*)
  if [ ! -e "${files[0]}" ]; then
    echo "$name: note: $dir is empty"
    continue
  fi
  if "$fuzzer" -timeout=10 -rss_limit_mb=2048 "${files[@]}" >"$scratch/replay.log" 2>&1; then
    pass "replay of $dir (${#files[@]} inputs)"
  else
    grep -E -B2 -A20 'pelvandor fuzz:|ERROR:|runtime error|timeout' "$scratch/replay.log" | head -n 60
    fail "replay of $dir"
  fi
done

# Fuzzing. In fork mode libFuzzer ignores timeouts and OOMs unless told not to.
mkdir -p "$scratch/artifacts"
cp -r fuzz/corpus "$scratch/corpus"
start=$(date +%s)
"$fuzzer" -fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" >"$scratch/fuzz.log" 2>&1
status=$?
elapsed=$(( $(date +%s) - start ))
executions=$(grep -E '^#[0-9]+:' "$scratch/fuzz.log" | tail -n 1 | sed -E 's/^#([0-9]+):.*/\1/')
echo "$name: ${executions:-0} executions in ${elapsed} s on $workers workers"
artifacts=("$scratch/artifacts"/*)
if [ "$status" -eq 0 ] && [ ! -e "${artifacts[0]}" ]; then
  pass "fuzzing for $seconds s"
else
  grep -E -B2 -A30 'pelvandor fuzz:|ERROR:|runtime error|SUMMARY' "$scratch/fuzz.log" | head -n 80
  mkdir -p "$build/artifacts"
  for a in "${artifacts[@]}"; do
    [ -e "$a" ] && cp "$a" "$build/artifacts/" && echo "$name: kept $build/artifacts/$(basename "$a")"
  done
  fail "fuzzing for $seconds s (libFuzzer exited $status)"
fi

echo "$name: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
