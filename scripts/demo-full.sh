#!/usr/bin/env bash
# The full demo: all 60,000 Fashion-MNIST training images (Debian's
# dataset-fashion-mnist), 10 classes, c_svc with an RBF kernel, trained on
# every CPU in one process through the built-in host, from a
# single-precision Gram matrix (14.4 GB) that OpenBLAS computes block by
# block into the host's array; then the 10,000 test images predicted from
# their kernel against the support vectors. Prints what it trains, the time
# of each phase, the peak memory and, last, the held-out accuracy.
#
# Needs about 15 GB of available memory and the cache (peak about 16 GB),
# and says so (exit status 1) where it is not there. Arguments go to
# pelvandor-demo-full: --train N, --test M, --gamma G, --C C, --cache MB,
# --validate, --double (see demo/README.md).
# Environment: DEMO_BUILD (build folder, default build-demo), OUT (out),
# JOBS (parallel build jobs, default: the number of CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/${DEMO_BUILD:-build-demo}"
out="$root/${OUT:-out}"
case "${1:-}" in
  -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac

missing() { echo "demo-full: $1 is missing; run scripts/install-deps.sh (or: make deps)" >&2; exit 1; }
command -v cmake >/dev/null || missing cmake
[ -e /usr/include/matio.h ] || missing libmatio-dev
[ -e /usr/include/png.h ] || missing libpng-dev
dpkg -s libopenblas-dev >/dev/null 2>&1 || missing libopenblas-dev
data=$(dpkg -L dataset-fashion-mnist 2>/dev/null | grep '/train-images-idx3-ubyte.gz$' | xargs -r dirname || true)
[ -n "$data" ] || missing dataset-fashion-mnist

echo "== Building pelvandor-demo-full in ${build#$root/}"
mkdir -p "$build" "$out"
cmake -S frontend/standalone -B "$build" >"$build/demo-full-build.log" 2>&1 &&
  cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target pelvandor-demo-full \
    >>"$build/demo-full-build.log" 2>&1 ||
  { tail -n 30 "$build/demo-full-build.log"; echo "demo-full: the build failed" >&2; exit 1; }
echo
exec "$build/bin/pelvandor-demo-full" --data "$data" --log "$out/demo-full-train.log" "$@"
