#!/usr/bin/env bash
# The whole project under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan: CTest's unit, built-in host and reliability tests, and the
# front end on a MAT-file), then entry calls under Valgrind's memcheck
# (build-memcheck): reliability tests through the built-in host, the front
# end's pelvandor-train, the MAT-file fuzzer's corpus read as the front end
# reads it and the damaged files of that corpus refused by pelvandor-train,
# and GNU Octave calling the module, the last three where they can be built. Each step counts as passed or failed; CTest's
# tests count one each.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
name=sanitizers
jobs=$(nproc 2>/dev/null || echo 2)

skip() {
  if [ "${CI:-}" = true ]; then
    echo "$name: SKIPPED ($1 not installed) is a failure under CI"
    exit 1
  fi
  echo "$name: SKIPPED ($1 not installed)"
  exit 0
}
command -v cmake >/dev/null || skip cmake
command -v valgrind >/dev/null || skip valgrind
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  cc=clang cxx=clang++
elif command -v g++ >/dev/null && command -v gcc >/dev/null; then
  cc=gcc cxx=g++
else
  skip "a C++ compiler"
fi

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "$name: ok   $1"; }
fail() { failed=$((failed + 1)); echo "$name: FAIL $1"; }
werror=()
[ "${CI:-}" = true ] && werror=(-DPELVANDOR_WERROR=ON)

# --- AddressSanitizer and UndefinedBehaviorSanitizer -----------------------
# The numerics divide by zero and round on purpose (IEEE infinities), so
# nothing beyond `undefined` is enabled.
asan="$root/build-asan"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
mkdir -p "$asan"
log="$asan/build.log"
if cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
     -DCMAKE_C_FLAGS="-O1 -g $sanitize" -DCMAKE_CXX_FLAGS="-O1 -g $sanitize" \
     -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" "${werror[@]}" >"$log" 2>&1 &&
   cmake --build "$asan" -j "$jobs" >>"$log" 2>&1; then
  pass "ASan/UBSan build ($cxx)"
else
  tail -n 40 "$log"
  fail "ASan/UBSan build ($cxx)"
  echo "$name: $passed passed, $failed failed"
  exit 1
fi

# Some tests make allocations fail or ask for huge sizes: the allocator
# must return null there, not abort. Time bounds of the reliability tests
# are scaled for the sanitizers' pace.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest_log="$asan/ctest.log"
(cd "$asan" && PELVANDOR_TIME_SCALE=20 ctest -j "$jobs" --output-on-failure --timeout 900) >"$ctest_log" 2>&1
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -n 1)
if [ -z "$summary" ]; then
  tail -n 40 "$ctest_log"
  fail "CTest under ASan/UBSan did not run"
else
  total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
  bad=$(echo "$summary" | sed -E 's/.*, ([0-9]+) tests? failed.*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  echo "$name: CTest under ASan/UBSan: $summary"
  if [ "$bad" -gt 0 ]; then
    sed -n '/The following tests FAILED/,$p' "$ctest_log"
    grep -E -A12 'runtime error|ERROR: (AddressSanitizer|LeakSanitizer)' "$ctest_log" | head -n 60
  fi
fi

# --- memcheck ---------------------------------------------------------------
memcheck="$root/build-memcheck"
mkdir -p "$memcheck"
log="$memcheck/build.log"
vg=(valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect --num-callers=30)
targets=(pelvandor_reliability_tests)
if cmake -S . -B "$memcheck" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" -DCMAKE_C_FLAGS="-O1 -g" \
     "${werror[@]}" >"$log" 2>&1; then
  # (grep reads all of the list: with pipefail, -q would fail the pipe.)
  cmake --build "$memcheck" --target help 2>/dev/null | grep 'pelvandor-train' >/dev/null &&
    targets+=(pelvandor-train pelvandor_mat_replay)
fi
if cmake --build "$memcheck" -j "$jobs" --target "${targets[@]}" >>"$log" 2>&1; then
  # Calls of every formulation, degenerate matrices, bad input and the seed
  # corpus; the pass-limit cases are left to the sanitizer run above.
  filter='SmallProblem.*:ClassLayout.*:ZeroGram.*:Formulations/LargeGram.ValuesBeyond*'
  filter+=':Table/DegenerateGram.*/duplicates_*:Table/DegenerateGram.*/negative_definite_*:SavedInputs.SeedCorpus'
  if "${vg[@]}" --log-file="$memcheck/reliability.memcheck.log" \
       "$memcheck/tests/reliability/pelvandor_reliability_tests" --gtest_filter="$filter" --gtest_brief=1 \
       >"$memcheck/reliability.out" 2>&1; then
    pass "memcheck: reliability tests through the built-in host"
  else
    tail -n 20 "$memcheck/reliability.out"
    grep -E -A14 'Invalid|uninitialised|Conditional jump|definitely lost|indirectly lost' \
      "$memcheck/reliability.memcheck.log" | head -n 60
    fail "memcheck: reliability tests through the built-in host"
  fi
else
  tail -n 40 "$log"
  fail "memcheck build"
fi

# The front end: a 3-class training on a MAT-file, and a call the module
# rejects (the 11 parameters handed over as the targets of 12 samples).
train="$memcheck/bin/pelvandor-train"
if [ -x "$train" ]; then
  work="$memcheck/frontend"
  mkdir -p "$work"
  rm -f "$work/model.mat"
  if c++ -std=c++17 -O1 -g -I frontend tests/reliability/memcheck_input.cpp frontend/mat_*.cpp frontend/matio_log.cpp \
       -lmatio -lz -o "$work/memcheck_input" >"$work/build.log" 2>&1 && "$work/memcheck_input" "$work/input.mat"; then
    "${vg[@]}" --log-file="$work/train.memcheck.log" "$train" "$work/input.mat" "$work/model.mat" \
      >"$work/train.out" 2>&1
    trained=$?
    "${vg[@]}" --log-file="$work/reject.memcheck.log" "$train" --targets params "$work/input.mat" \
      "$work/unused.mat" >"$work/reject.out" 2>&1
    rejected=$?
    if [ "$trained" -eq 0 ] && [ -s "$work/model.mat" ] && [ "$rejected" -eq 1 ] &&
       grep -q 'Pelvandor:targets' "$work/reject.out"; then
      pass "memcheck: pelvandor-train on a MAT-file"
    else
      echo "training exited $trained, the rejected call $rejected"
      tail -n 5 "$work/train.out" "$work/reject.out"
      grep -E -A14 'Invalid|uninitialised|Conditional jump|definitely lost|indirectly lost' \
        "$work/train.memcheck.log" "$work/reject.memcheck.log" | head -n 60
      fail "memcheck: pelvandor-train on a MAT-file"
    fi
  else
    cat "$work/build.log"
    fail "memcheck: writing the front end's input"
  fi
  # The same two runs of the ASan/UBSan build.
  if [ -x "$asan/bin/pelvandor-train" ] && [ -s "$work/input.mat" ]; then
    "$asan/bin/pelvandor-train" "$work/input.mat" "$work/model-asan.mat" >"$work/asan.out" 2>&1
    trained=$?
    "$asan/bin/pelvandor-train" --targets params "$work/input.mat" "$work/unused.mat" >>"$work/asan.out" 2>&1
    rejected=$?
    if [ "$trained" -eq 0 ] && [ "$rejected" -eq 1 ]; then
      pass "ASan/UBSan: pelvandor-train on a MAT-file"
    else
      tail -n 40 "$work/asan.out"
      fail "ASan/UBSan: pelvandor-train on a MAT-file"
    fi
  fi
else
  echo "$name: note: pelvandor-train not built (libmatio-dev missing?), its memcheck run is left out"
fi

# The MAT-file fuzzer's corpus (every version, valid and damaged), read as
# the front end reads its inputs: a value that was never written, anywhere
# in the reading, is an error. Version 7.3 files are read with HDF5 in a
# child process, which memcheck follows: each process has its own log.
replay="$memcheck/frontend/pelvandor_mat_replay"
if [ -x "$replay" ]; then
  work="$memcheck/mat-files"
  rm -rf "$work"
  mkdir -p "$work"
  "${vg[@]}" --log-file="$work/replay.%p.memcheck.log" "$replay" fuzz/mat_corpus/* fuzz/mat_corpus_hdf5/* \
    >"$work/replay.out" 2>&1
  status=$?
  dirty=$(grep -L 'ERROR SUMMARY: 0 errors' "$work"/replay.*.memcheck.log)
  if [ "$status" -eq 0 ] && [ -z "$dirty" ]; then
    pass "memcheck: the MAT-file corpus read as the front end reads it ($(( $(ls fuzz/mat_corpus | wc -l) + $(ls fuzz/mat_corpus_hdf5 | wc -l) )) files)"
  else
    echo "replay exited $status"
    tail -n 5 "$work/replay.out"
    for f in $dirty; do grep -E -A14 'Invalid|uninitialised|Conditional jump|definitely lost|indirectly lost' "$f" | head -n 40; done
    fail "memcheck: the MAT-file corpus read as the front end reads it"
  fi
  # The damaged files of the issue: each refused with status 2 and nothing
  # written, without a memcheck error.
  bad=""
  for seed in fuzz/mat_corpus/v5_K_8x8_of_9_values fuzz/mat_corpus/v5_compressed_K_8x8_of_9_values \
              fuzz/mat_corpus/v4_K_8x8_of_9_values fuzz/mat_corpus_hdf5/v73_problem_K_8x8_of_9_values; do
    rm -f "$work/model.mat"
    "${vg[@]}" --log-file="$work/train.%p.memcheck.log" "$train" "$seed" "$work/model.mat" >"$work/train.out" 2>&1
    status=$?
    if [ "$status" -ne 2 ] || [ -e "$work/model.mat" ] || ! grep -q "cannot read variable 'K' of $seed" "$work/train.out"; then
      bad="$bad $(basename "$seed") (exit $status: $(head -c 200 "$work/train.out"))"
    fi
  done
  dirty=$(grep -L 'ERROR SUMMARY: 0 errors' "$work"/train.*.memcheck.log)
  if [ -z "$bad" ] && [ -z "$dirty" ]; then
    pass "memcheck: pelvandor-train refuses the damaged MAT-files (versions 4, 5, compressed 5, 7.3) with status 2"
  else
    echo "not refused as expected:$bad"
    for f in $dirty; do grep -E -A14 'Invalid|uninitialised|Conditional jump|definitely lost|indirectly lost' "$f" | head -n 40; done
    fail "memcheck: pelvandor-train refuses the damaged MAT-files with status 2"
  fi
fi

# GNU Octave calling the module. Octave's own definite leaks are many and
# not ours: only records with a frame of the module count (the module's
# symbols are kept after Octave unloads it).
if command -v octave-cli >/dev/null && command -v mkoctfile >/dev/null; then
  work="$memcheck/octave"
  if module=$(hosts/octave/build-mex.sh "$work" 2>"$work.build.log" | tail -n 1) && [ -f "$module" ]; then
    cat >"$work/memcheck_call.m" <<'EOF'
x = mod(0:11, 3) + 0.1 * (0:11);
K = exp(-(x' - x) .^ 2);
y = mod(0:11, 3)' + 1;
p = zeros(1, 11); p(5) = 1; p(6) = 10; p(7) = 0.001; p(11) = 1;
[coef, sv, rho, nsv, labels] = Pelvandor(K, y, p);
printf('nsv %s\n', mat2str(nsv));
p(8) = 3;  % epsilon_svr
[coef, sv, rho] = Pelvandor(K, y, p);
printf('regression %d\n', numel(sv));
try
  Pelvandor(K, y, p(1:5));
catch e
  printf('error %s\n', e.identifier);
end
EOF
    valgrind --keep-debuginfo=yes --leak-check=full --show-leak-kinds=definite --num-callers=40 \
      --log-file="$work/octave.memcheck.log" octave-cli --no-gui --norc --quiet --no-window-system \
      --eval "addpath('$work'); memcheck_call" >"$work/octave.out" 2>&1
    status=$?
    ours=$(awk '/^==[0-9]+== $/ { if (b ~ /Pelvandor\.mex|mexFunction|pelvandor::/) { print b; n++ } b = ""; next }
                { b = b "\n" $0 } END { if (b ~ /Pelvandor\.mex|mexFunction|pelvandor::/) print b }' \
           "$work/octave.memcheck.log")
    if [ "$status" -eq 0 ] && [ -z "$ours" ] && grep -q '^nsv \[' "$work/octave.out" &&
       grep -q '^regression [0-9]' "$work/octave.out" && grep -q '^error Pelvandor:parameters' "$work/octave.out"; then
      pass "memcheck: Octave calling Pelvandor.mex"
    else
      echo "octave-cli exited $status"
      tail -n 5 "$work/octave.out"
      echo "$ours" | head -n 60
      fail "memcheck: Octave calling Pelvandor.mex"
    fi
  else
    tail -n 20 "$work.build.log"
    fail "memcheck: building Pelvandor.mex for Octave"
  fi
else
  echo "$name: note: Octave (octave-cli, mkoctfile) not installed, its memcheck run is left out"
fi

echo "$name: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
