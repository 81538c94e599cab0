#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang, in build-fuzz): the entry
# through the built-in host, and the reading of MAT-files into the entry's
# and the predictor's inputs. For each it checks that the seed corpus
# generator still writes the committed corpus, replays the corpus and the
# saved regressions, then fuzzes from a scratch copy of the corpus for a
# bounded time. Any crash, sanitizer report, leak, timeout, memory blow-up
# or failed check of a harness fails the suite.
#
# The MAT-file corpus is fuzz/mat_corpus (generated) and fuzz/mat_corpus_hdf5
# (version 7.3 seeds: HDF5 stamps times into them, so the generator writes
# them once; here it only shows that it still can).
#
# Environment: PELVANDOR_FUZZ_SECONDS (default 120) for the entry,
# PELVANDOR_FUZZ_MAT_SECONDS (default 60) for MAT-files,
# PELVANDOR_FUZZ_WORKERS (default: half the CPUs, at least 1, at most 8).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
name=fuzz
build="$root/build-fuzz"
cpus=$(nproc 2>/dev/null || echo 2)
seconds=${PELVANDOR_FUZZ_SECONDS:-120}
mat_seconds=${PELVANDOR_FUZZ_MAT_SECONDS:-60}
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
       cmake --build "$build" -j "$cpus" --target pelvandor_fuzz pelvandor_fuzz_corpus pelvandor_fuzz_mat_file \
         pelvandor_mat_corpus >>"$log" 2>&1; }; then
  tail -n 40 "$log"
  echo "$name: 0 passed, 1 failed"
  exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pelvandor-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The MAT-file harness writes version 7.3 bytes to a file under TMPDIR; a
# fuzzing job that is ended leaves its file here, not in /tmp.
export TMPDIR="$scratch"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# generator_check LABEL COMMAND OUT_DIR COMMITTED_DIR: the generator replays
# every seed (a valid one must be read or train, a broken one refused) and
# must write exactly the committed corpus.
generator_check() {
  local label="$1" command="$2" out="$3" committed="$4"
  mkdir -p "$out"
  if $command >"$scratch/generator.log" 2>&1 && diff -r "$committed" "$out" >"$scratch/generator.diff" 2>&1; then
    pass "$label ($(ls "$committed" | wc -l) seeds)"
  else
    grep -v -E ' (model|Pelvandor:[A-Za-z]+)$' "$scratch/generator.log" | head -n 20
    head -n 20 "$scratch/generator.diff"
    fail "$label: its output differs from $committed (rerun it into $committed and review)"
  fi
}

# replay FUZZER DIR...: the fuzzer runs each file given to it once.
replay() {
  local fuzzer="$1" dir
  shift
  for dir in "$@"; do
    [ -d "$dir" ] || continue
    local files=("$dir"/*)
    if [ ! -e "${files[0]}" ]; then
      echo "$name: note: $dir is empty"
      continue
    fi
    if "$fuzzer" -timeout=10 -rss_limit_mb=2048 "${files[@]}" >"$scratch/replay.log" 2>&1; then
      pass "replay of $dir (${#files[@]} inputs)"
    else
      grep -E -B2 -A20 'pelvandor( mat)? fuzz:|ERROR:|runtime error|timeout' "$scratch/replay.log" | head -n 60
      fail "replay of $dir"
    fi
  done
}

# fuzz LABEL FUZZER SECONDS DIR...: fuzzing from a scratch copy of the
# corpus folders. In fork mode libFuzzer ignores timeouts and OOMs unless
# told not to.
fuzz() {
  local label="$1" fuzzer="$2" limit="$3"
  shift 3
  local work="$scratch/$label"
  mkdir -p "$work/artifacts" "$work/corpus"
  local dir
  for dir in "$@"; do [ -d "$dir" ] && cp "$dir"/* "$work/corpus/"; done
  local start status elapsed executions
  start=$(date +%s)
  "$fuzzer" -fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 -max_total_time="$limit" \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/fuzz.log" 2>&1
  status=$?
  elapsed=$(( $(date +%s) - start ))
  executions=$(grep -E '^#[0-9]+:' "$work/fuzz.log" | tail -n 1 | sed -E 's/^#([0-9]+):.*/\1/')
  echo "$name: $label: ${executions:-0} executions in ${elapsed} s on $workers workers"
  local artifacts=("$work/artifacts"/*)
  if [ "$status" -eq 0 ] && [ ! -e "${artifacts[0]}" ]; then
    pass "$label: fuzzing for $limit s"
  else
    grep -E -B2 -A30 'pelvandor( mat)? fuzz:|ERROR:|runtime error|SUMMARY' "$work/fuzz.log" | head -n 80
    mkdir -p "$build/artifacts"
    local a
    for a in "${artifacts[@]}"; do
      [ -e "$a" ] && cp "$a" "$build/artifacts/" && echo "$name: kept $build/artifacts/$(basename "$a")"
    done
    fail "$label: fuzzing for $limit s (libFuzzer exited $status)"
  fi
}

# --- the entry -------------------------------------------------------------
generator_check "seed corpus generator" "$build/pelvandor_fuzz_corpus $scratch/generated" "$scratch/generated" fuzz/corpus
replay "$build/pelvandor_fuzz" fuzz/corpus fuzz/regressions
fuzz entry "$build/pelvandor_fuzz" "$seconds" fuzz/corpus

# --- MAT-files ---------------------------------------------------------------
mkdir -p "$scratch/mat-hdf5"
generator_check "MAT-file seed corpus generator" \
  "$build/pelvandor_mat_corpus $scratch/mat-generated $scratch/mat-hdf5" "$scratch/mat-generated" fuzz/mat_corpus
replay "$build/pelvandor_fuzz_mat_file" fuzz/mat_corpus fuzz/mat_corpus_hdf5 fuzz/mat_regressions
fuzz mat-file "$build/pelvandor_fuzz_mat_file" "$mat_seconds" fuzz/mat_corpus fuzz/mat_corpus_hdf5

echo "$name: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
