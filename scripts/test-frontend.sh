#!/usr/bin/env bash
# Builds the command-line front end (with the core, in build-frontend) and
# runs its tests: MAT-file round trips against direct calls of the entry,
# the command line and its errors, prediction on models worked by hand, and
# cross-validation. With Octave, prediction and cross-validation are also
# compared bit for bit with mfiles/pelvandor_predict.m and
# mfiles/pelvandor_cv.m (the module built for Octave in build-frontend/mex);
# without it that step says it skipped, which fails under CI=true.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-frontend"
jobs=$(nproc 2>/dev/null || echo 2)

skip() {
  echo "frontend: SKIPPED ($1 not installed)"
  if [ "${CI:-}" = true ]; then
    echo "frontend: a skipped suite fails under CI=true" >&2
    exit 1
  fi
  exit 0
}
command -v cmake >/dev/null || skip cmake
command -v c++ >/dev/null || command -v g++ >/dev/null || skip "a C++ compiler"
[ -e /usr/include/matio.h ] || pkg-config --exists matio 2>/dev/null || skip libmatio-dev

flags=()
[ "${CI:-}" = true ] && flags+=(-DPELVANDOR_WERROR=ON)
mkdir -p "$build"
log="$build/build.log"
if ! { cmake -S frontend/standalone -B "$build" "${flags[@]}" >"$log" 2>&1 &&
       cmake --build "$build" -j "$jobs" --target pelvandor-train pelvandor-predict pelvandor_frontend_tests \
         >>"$log" 2>&1; }; then
  tail -n 40 "$log"
  echo "frontend: 0 passed, 1 failed"
  exit 1
fi

# The module for Octave, for the comparison with pelvandor_cv.m; the tests
# fail on a missing Pelvandor.mex when Octave is there.
mex="$build/mex"
rm -f "$mex/Pelvandor.mex"
if command -v mkoctfile >/dev/null 2>&1 && ! hosts/octave/build-mex.sh "$mex" >"$build/mex-build.log" 2>&1; then
  tail -n 20 "$build/mex-build.log"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pelvandor-frontend.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bin/pelvandor_frontend_tests" "$build/bin" "$work" "$root" "$mex"
