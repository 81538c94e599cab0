#!/usr/bin/env bash
# The GNU Octave suite: builds Pelvandor.mex with Octave's mkoctfile --mex,
# runs the built-in tests (BIST) of the module, the prediction and the
# cross-validation, the end-to-end tests of tests/octave/ (help and path
# layout, one long session
# of failing and successful calls, standard output and outputs bit for bit
# against the built-in host, the users' build script, the Octave package
# installed into a private prefix, Ctrl-C during training), and prints
# "octave: N passed, N failed".
#
# Environment: BUILD, the CMake build folder (with the tests) where the
# built-in host's runner of the same cases is built (default build/;
# configured here when missing); CI=true makes a missing Octave a failure.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/build-octave"
BUILD="${BUILD:-$root/build}"
started=$SECONDS

for tool in octave-cli mkoctfile; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "octave: SKIPPED ($tool not installed)"
    [ "${CI:-}" = true ] && exit 1
    exit 0
  fi
done

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
finish() {
  echo "octave: run time $((SECONDS - started)) s"
  echo "octave: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

OCTAVE_CLI=(octave-cli --no-gui --norc --quiet --no-window-system --no-history)
OCT=(timeout 600 "${OCTAVE_CLI[@]}")
logs="$out/logs"
run="$out/run"
scratch="$out/scratch"
rm -rf "$logs" "$run" "$scratch" "$out/user-build" "$out/pkg-prefix"
mkdir -p "$logs" "$run" "$scratch"

# Runs Octave with the test folder on the path (and the given options) and
# counts the PASS and FAIL lines it prints. A step that exits non-zero or prints
# no check at all is a failure.
octave_step() {
  local name="$1" log="$logs/$1.log"
  shift
  "${OCT[@]}" -p "$root/tests/octave" "$@" >"$log" 2>&1
  local rc=$?
  grep -a -E '^(PASS|FAIL) ' "$log"
  local p f
  p=$(grep -a -c '^PASS ' "$log")
  f=$(grep -a -c '^FAIL ' "$log")
  passed=$((passed + p))
  failed=$((failed + f))
  if [ "$rc" -ne 0 ] || [ $((p + f)) -eq 0 ]; then
    fail "$name: Octave exited with status $rc after $((p + f)) checks; the end of $log:"
    tail -n 25 "$log" | sed 's/^/    /'
  elif [ "$f" -ne 0 ]; then
    echo "    (log: $log)"
  fi
}

# --- The module, built with Octave's own mkoctfile --mex ------------------
if ! hosts/octave/build-mex.sh "$out/mex" >"$logs/build-mex.log" 2>&1; then
  fail "build Pelvandor.mex with mkoctfile --mex"
  tail -n 40 "$logs/build-mex.log" | sed 's/^/    /'
  finish
fi
pass "build Pelvandor.mex with mkoctfile --mex"

# What every compiler command must carry: module.txt's flags and the Octave
# host layer's include folders (module-lists/, current since build-mex.sh
# ran); one command per source of the modules, the host layer and the core.
list() { cat "$root/module-lists/$1.txt"; }
mapfile -t modules < <(list modules)
mapfile -t flags < <(list optimise; list numerics; list standard)
mapfile -t octave_includes < <(list host-include-octave)
mapfile -t package_sources < <(list host-octave; list core; for m in "${modules[@]}"; do list "module-$m"; done)
expected=${#package_sources[@]}
# carrying PREFIX: reads compiler commands, prints those with every flag and
# every include folder (as PREFIX<folder>), and without hosts/matlab.
carrying() {
  local line word ok
  while IFS= read -r line; do
    ok=true
    for word in "${flags[@]}"; do [[ " $line " == *" $word "* ]] || ok=false; done
    for word in "${octave_includes[@]}"; do [[ " $line " == *" $1$word "* ]] || ok=false; done
    [[ $line == *hosts/matlab* ]] && ok=false
    $ok && echo "$line"
  done
}
compiles=$(grep -c '^g++ -c' "$out/mex/build.log")
flagged=$(grep '^g++ -c' "$out/mex/build.log" | carrying "-I$root/" | wc -l)
if [ "$compiles" -eq "$expected" ] && [ "$flagged" -eq "$compiles" ]; then
  pass "all $compiles mkoctfile compiler commands carry ${flags[*]}, ${octave_includes[*]} and not hosts/matlab"
else
  fail "compiler flags: $flagged of $compiles compiler commands (expected $expected) carry the flags; see $out/mex/build.log"
fi
for m in "${modules[@]}"; do
  if [ -f "$out/mex/$m.mex" ]; then pass "build-mex.sh built $m.mex"; else fail "build-mex.sh built no $m.mex"; fi
done
# Octave's mex.h maps mxCreateDoubleMatrix to itself; the project's own
# MATLAB header would have asked for mxCreateDoubleMatrix_730.
symbols="$(nm -D --undefined-only "$out/mex/Pelvandor.mex")"
if grep -qw mxCreateDoubleMatrix <<<"$symbols" && ! grep -q _730 <<<"$symbols" &&
  grep -qw octave_interrupt_state <<<"$symbols"; then
  pass "the module links against Octave's mex.h API and its interrupt state"
else
  fail "the module's undefined symbols do not match Octave's mex.h:"
  echo "$symbols" | sed 's/^/    /'
fi

for m in "${modules[@]}"; do cp "$out/mex/$m.mex" "$run/"; done
cp mfiles/Pelvandor.m mfiles/pelvandor_fit.m mfiles/pelvandor_predict.m mfiles/pelvandor_cv.m mfiles/pelvandor_grid.m "$run/"
mkdir -p "$run/private" && cp mfiles/private/*.m "$run/private/"

# --- Built-in tests of the module and of the prediction --------------------
"${OCT[@]}" -p "$run" --eval '
  for name = {"Pelvandor", "pelvandor_fit", "pelvandor_predict", "pelvandor_cv", "pelvandor_grid"}
    [n, nmax] = test (name{1}, "quiet", stdout);
    printf ("\nBIST %s %d %d\n", name{1}, n, nmax);
  end' >"$logs/bist.log" 2>&1
rc=$?
for name in Pelvandor pelvandor_fit pelvandor_predict pelvandor_cv pelvandor_grid; do
  read -r n nmax < <(grep -a "^BIST $name " "$logs/bist.log" | awk '{print $3, $4}')
  if [ -z "${nmax:-}" ] || [ "$nmax" -eq 0 ]; then
    fail "test $name: no result (Octave status $rc); see $logs/bist.log"
    continue
  fi
  passed=$((passed + n))
  failed=$((failed + nmax - n))
  if [ "$n" -eq "$nmax" ]; then
    echo "PASS test $name: $n of $nmax built-in tests"
  else
    echo "FAIL test $name: $((nmax - n)) of $nmax built-in tests failed (log: $logs/bist.log):"
    grep -a -B2 -A12 '^!!!!!' "$logs/bist.log" | sed 's/^/    /'
  fi
  unset n nmax
done

# --- Help text and path layout; one session of failures and successes -----
octave_step layout -p "$run" --eval "pv_layout_test ('$run', '$scratch')"
octave_step session -p "$run" --eval "pv_session_test ()"

# --- Standard output and outputs bit for bit against the built-in host ----
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$BUILD" >"$logs/cmake.log" 2>&1
fi
if cmake --build "$BUILD" --target pelvandor_octave_builtin_run >>"$logs/cmake.log" 2>&1 &&
  cp "$BUILD/tests/pelvandor_octave_builtin_run" "$out/builtin_run"; then
  pass "build the built-in host runner in $BUILD"
  octave_ok=true
  "${OCT[@]}" -p "$root/tests/octave" -p "$run" \
    --eval "pv_run_cases ('$out/cases.bin', '$out/octave.bin')" >"$out/octave_stdout.txt" 2>"$logs/cases.err" ||
    octave_ok=false
  if $octave_ok && "$out/builtin_run" "$out/cases.bin" "$out/builtin.bin" >"$out/builtin_stdout.txt" 2>"$logs/builtin.err"; then
    lines=$(wc -l <"$out/builtin_stdout.txt")
    finished=$(grep -c '^optimization finished' "$out/builtin_stdout.txt")
    if [ "$finished" -ge 10 ] && cmp -s "$out/octave_stdout.txt" "$out/builtin_stdout.txt"; then
      pass "Octave's standard output is the built-in host's, byte for byte ($lines lines, $finished trainings)"
    else
      fail "Octave's standard output differs from the built-in host's ($finished trainings expected >= 10):"
      diff "$out/builtin_stdout.txt" "$out/octave_stdout.txt" | head -n 20 | sed 's/^/    /'
    fi
    octave_step bitwise -p "$run" --eval "pv_compare ('bit-identical to the built-in host', '$out/octave.bin', '$out/builtin.bin')"
  else
    fail "run the fixed cases (Octave ok: $octave_ok); see $logs/cases.err and $logs/builtin.err"
  fi
else
  fail "build the built-in host runner in $BUILD; see $logs/cmake.log"
fi

# --- The users' build script -----------------------------------------------
octave_step user-build -p "$root/mfiles" --eval "pv_build_test ('$out/user-build', '$out/octave.bin')"

# --- The Octave package, installed into a private prefix ------------------
if tarball="$(package/make-package.sh "$out" 2>"$logs/package.err" | tail -n 1)" && [ -f "$tarball" ]; then
  contents="$(tar tzf "$tarball")"
  missing=""
  for f in DESCRIPTION COPYING INDEX inst/pelvandor_predict.m inst/pelvandor_cv.m inst/private/fit_option_values.m src/Makefile src/FILES src/sources.mk \
    src/Pelvandor.m "${package_sources[@]/#/src/}"; do
    grep -qx "pelvandor-[0-9.]*/$f" <<<"$contents" || missing="$missing $f"
  done
  if [ -z "$missing" ]; then
    pass "make-package.sh writes $(basename "$tarball") with the package files and the sources"
  else
    fail "the package lacks:$missing"
  fi
  mkdir -p "$out/pkg-prefix/home"
  HOME="$out/pkg-prefix/home" octave_step package \
    --eval "pv_package_test ('$tarball', '$out/pkg-prefix', '$out/octave.bin')"
  # pkg install -verbose echoed the package Makefile's compiler commands.
  compiles=$(grep -a -c '^g++ -c' "$logs/package.log")
  flagged=$(grep -a '^g++ -c' "$logs/package.log" | carrying -I | wc -l)
  if [ "$compiles" -eq "$expected" ] && [ "$flagged" -eq "$compiles" ]; then
    pass "package: pkg install compiled all $compiles sources with ${flags[*]}"
  else
    fail "package: $flagged of $compiles compiler commands (expected $expected) carry the flags; see $logs/package.log"
  fi
else
  fail "make-package.sh; see $logs/package.err"
fi

# --- Ctrl-C during long trainings --------------------------------------------
# octave-cli runs the script file and gets the signal itself (no timeout
# wrapper in between); the loops below bound the waits instead.
log="$logs/interrupt.log"
"${OCTAVE_CLI[@]}" -p "$root/tests/octave" -p "$run" "$root/tests/octave/pv_interrupt_run.m" >"$log" 2>&1 &
pid=$!
wait_for_line() {  # wait_for_line REGEX SECONDS: true once the log has it
  local _
  for _ in $(seq 1 $(($2 * 10))); do
    grep -aqE "$1" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { grep -aqE "$1" "$log"; return; }
    sleep 0.1
  done
  return 1
}
for phase in 1 2 3; do
  what=$([ $phase = 1 ] && echo "two classes, calling thread" || echo "four classes, worker threads")
  want=Pelvandor:interrupted
  if [ $phase = 3 ]; then what="pelvandor_cv, folds at once"; want=pelvandor_cv:interrupted; fi
  # Half a second after READY the module is deep in training.
  if ! wait_for_line "^READY $phase\$" 120 || ! sleep 0.5 || grep -aq "^FINISHED $phase " "$log" ||
    ! kill -0 "$pid" 2>/dev/null; then
    fail "SIGINT ($what): the long training was not running when the signal was due; the end of $log:"
    tail -c 600 "$log" | sed 's/^/    /'
    break
  fi
  sent=$(date +%s.%N)
  kill -INT "$pid"
  wait_for_line "^(CAUGHT|FINISHED) $phase " 60
  caught="$(grep -a "^CAUGHT $phase " "$log")"
  if [ "$(awk '{print $3}' <<<"$caught")" = "$want" ]; then
    ms=$(awk -v a="$sent" '{printf "%.0f", ($4 - a) * 1000}' <<<"$caught")
    echo "    SIGINT to error ($what): $ms ms"
    pass "SIGINT ($what): the training fails with $want ($ms ms after the signal)"
    if [ "$ms" -le 2000 ]; then
      pass "SIGINT ($what): the error comes within 2 s of the signal"
    else
      fail "SIGINT ($what): the error came $ms ms after the signal"
    fi
  else
    fail "SIGINT ($what): expected 'CAUGHT $phase $want', got '${caught:-nothing}'"
  fi
done
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  echo "    Octave still running 60 s after the last SIGINT: killed"
fi
wait "$pid"
rc=$?
if grep -aqx 'ALIVE 42' "$log" && [ "$rc" -eq 0 ]; then
  pass "SIGINT: the session goes on (a later command printed ALIVE 42, exit status 0)"
else
  fail "SIGINT: the session did not go on (exit status $rc); the end of $log:"
  tail -c 600 "$log" | sed 's/^/    /'
fi
if grep -aqx 'NEXT CALL SAME' "$log"; then
  pass "SIGINT: the next call gives the same bits as before the interrupts"
else
  fail "SIGINT: the next call after the interrupts: $(grep -a '^NEXT CALL' "$log" || echo 'did not run')"
fi

finish
