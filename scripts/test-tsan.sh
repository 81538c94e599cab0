#!/usr/bin/env bash
# The threaded tests under ThreadSanitizer (clang): the worker threads of
# one-against-one training, the teams inside one solve and the tasks of a
# cross-validation must not race.
set -uo pipefail
cd "$(dirname "$0")/.."
name=tsan
if ! command -v clang++ >/dev/null; then
  echo "$name: SKIPPED (clang++ not installed)"
  [ "${CI:-}" = true ] && exit 1
  exit 0
fi
build=build-tsan
jobs=$(nproc 2>/dev/null || echo 2)
flags="-fsanitize=thread -g -O1"
mkdir -p "$build"
log="$build/configure-and-build.log"
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
  -DPELVANDOR_GTEST_SOURCE=/usr/src/googletest >"$log" 2>&1 &&
  cmake --build "$build" -j "$jobs" --target pelvandor_unit_tests >>"$log" 2>&1 ||
  { tail -n 40 "$log"; echo "$name: 0 passed, 1 failed"; exit 1; }
passed=0
failed=0
for filter in 'ParallelPairs.*' 'ParallelSolve.*' 'Entry.*:TrainModel.*:WorkerPool.*' 'CvCall.*:CvEntry.*'; do
  if TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/tests/pelvandor_unit_tests" \
      --gtest_filter="$filter" --gtest_brief=1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "$name: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
