#!/usr/bin/env bash
# Builds the MATLAB modules (every module of module.txt) with the CMake
# project in hosts/windows:
#
#   mexw32  Pelvandor.mexw32, ..., 32-bit Windows (MinGW-w64 i686 cross-compiler)
#   mexw64  Pelvandor.mexw64, ..., 64-bit Windows (MinGW-w64 x86-64 cross-compiler)
#   mexa64  Pelvandor.mexa64, ..., 64-bit Linux (the host g++)
#
# Usage: scripts/build-mex.sh [--build-dir DIR] [--jobs N] TARGET...
#
# Each target is built in DIR/TARGET (default DIR: build-mex in the
# checkout); a module NAME is DIR/TARGET/bin/NAME.TARGET, next to the test
# host that loads it. Prints one line "build-mex: <path>" per module built.
# Warnings are errors when CI is "true" or PELVANDOR_WERROR is ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$root/build-mex
jobs=$(nproc 2>/dev/null || echo 2)
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build_dir=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    mexw32 | mexw64 | mexa64) targets+=("$1"); shift ;;
    *) echo "usage: $0 [--build-dir DIR] [--jobs N] mexw32|mexw64|mexa64 ..." >&2; exit 2 ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(mexw32 mexw64 mexa64)

werror=${PELVANDOR_WERROR:-OFF}
[ "${CI:-}" = true ] && werror=ON

for target in "${targets[@]}"; do
  toolchain=()
  case $target in
    mexw32) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-i686.cmake") ;;
    mexw64) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake") ;;
  esac
  out=$build_dir/$target
  log=$build_dir/$target.log
  mkdir -p "$build_dir"
  if ! { cmake -S "$root/hosts/windows" -B "$out" "${toolchain[@]}" -DPELVANDOR_WERROR="$werror" &&
         cmake --build "$out" -j "$jobs"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build-mex: building $target failed (log: $log)" >&2
    exit 1
  fi
  # The modules the configure just read (module-lists/ is current now).
  while read -r name; do
    echo "build-mex: $out/bin/$name.$target"
  done <"$root/module-lists/modules.txt"
done
