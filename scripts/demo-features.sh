#!/usr/bin/env bash
# The full demo from feature vectors: all 60,000 Fashion-MNIST training
# images (Debian's dataset-fashion-mnist), 10 classes, c_svc with an RBF
# kernel computed on demand from the pixels (single precision, no Gram
# matrix), with the C and gamma of the Gram-matrix demo (make demo-full);
# then the 10,000 test images predicted from their kernel values against
# the support vectors. Prints the phases, the peak memory and, last, the
# held-out accuracy. Needs about 1.5 GB of memory.
# Arguments go to pelvandor-demo-features: --train N, --test M, --gamma G,
# --C C, --cache MB, --log FILE.
# Environment: DEMO_BUILD (build folder, default build-demo), JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/${DEMO_BUILD:-build-demo}"
case "${1:-}" in
  -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac

missing() { echo "demo-features: $1 is missing; run scripts/install-deps.sh (or: make deps)" >&2; exit 1; }
command -v cmake >/dev/null || missing cmake
[ -e /usr/include/matio.h ] || missing libmatio-dev
dpkg -s libopenblas-dev >/dev/null 2>&1 || missing libopenblas-dev
data=$(dpkg -L dataset-fashion-mnist 2>/dev/null | grep '/train-images-idx3-ubyte.gz$' | xargs -r dirname || true)
[ -n "$data" ] || missing dataset-fashion-mnist

echo "== Building pelvandor-demo-features in ${build#$root/}"
mkdir -p "$build"
cmake -S frontend/standalone -B "$build" >"$build/demo-features-build.log" 2>&1 &&
  cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target pelvandor-demo-features \
    >>"$build/demo-features-build.log" 2>&1 ||
  { tail -n 30 "$build/demo-features-build.log"; echo "demo-features: the build failed" >&2; exit 1; }
echo
exec "$build/bin/pelvandor-demo-features" --data "$data" "$@"
