#!/usr/bin/env bash
# The demo: builds the module with its command-line front end, trains a
# c_svc on a Fashion-MNIST subset (Debian's dataset-fashion-mnist), reports
# the training time and the held-out accuracy, draws the decision regions
# of a two-dimensional example to out/demo-2d.png, and searches a grid of C
# and gamma by 5-fold cross-validation on 2000 images, drawn as a heat map
# to out/demo-grid.png.
#
# Needs no MATLAB or Octave: the data, training, prediction and picture go
# through pelvandor-demo, pelvandor-train and pelvandor-predict (the grid
# search through the front end's cross-validation unit). With
# --octave, training (and prediction, when mfiles/pelvandor_predict.m
# exists) runs in Octave on the module's Octave build instead.
#
# Options: --train N, --test M (subset sizes, default 4000 and 2000),
#          --octave, --keep (keep the large kernel MAT-files in out/).
# Environment: DEMO_BUILD (build folder, default build-demo), OUT (out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/${DEMO_BUILD:-build-demo}"
out="$root/${OUT:-out}"
train=4000
test=2000
use_octave=false
keep=false
while [ $# -gt 0 ]; do
  case "$1" in
    --train) train=${2:?--train needs a number}; shift 2 ;;
    --test) test=${2:?--test needs a number}; shift 2 ;;
    --octave) use_octave=true; shift ;;
    --keep) keep=true; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown argument $1" >&2; exit 2 ;;
  esac
done

step() { printf '\n== %s\n' "$*"; }
missing() { echo "demo: $1 is missing; run scripts/install-deps.sh (or: make deps)" >&2; exit 1; }

command -v cmake >/dev/null || missing cmake
[ -e /usr/include/matio.h ] || missing libmatio-dev
[ -e /usr/include/png.h ] || missing libpng-dev
data=$(dpkg -L dataset-fashion-mnist 2>/dev/null | grep '/train-images-idx3-ubyte.gz$' | xargs -r dirname || true)
[ -n "$data" ] || missing dataset-fashion-mnist

step "Building the module, the front end and the demo tool in ${build#$root/}"
mkdir -p "$build" "$out"
cmake -S frontend/standalone -B "$build" >"$build/demo-build.log" 2>&1 &&
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
    --target pelvandor-train pelvandor-predict pelvandor-demo >>"$build/demo-build.log" 2>&1 ||
  { tail -n 30 "$build/demo-build.log"; echo "demo: the build failed" >&2; exit 1; }
bin="$build/bin"
echo "  built $bin/pelvandor-train, pelvandor-predict and pelvandor-demo"

step "Fashion-MNIST: $train training and $test held-out images from $data"
"$bin/pelvandor-demo" fashion-data --data "$data" --train "$train" --test "$test" --C 10 "$out"

octave_mex=""
if $use_octave; then
  if ! command -v octave-cli >/dev/null; then
    echo "  --octave: octave-cli is not installed; using the front end"
  else
    octave_mex=$(find "$root/build-octave" -name Pelvandor.mex -print -quit 2>/dev/null || true)
    [ -n "$octave_mex" ] || echo "  --octave: no Pelvandor.mex under build-octave; using the front end"
  fi
fi

if [ -n "$octave_mex" ]; then
  step "Training in Octave with $(realpath --relative-to="$root" "$octave_mex")"
  predict_in_octave=false
  [ -e mfiles/pelvandor_predict.m ] && predict_in_octave=true
  octave-cli --no-gui --quiet --norc --eval "
    addpath('$(dirname "$octave_mex")'); addpath('$root/mfiles');
    load('$out/fashion-train.mat');
    t0 = tic; [coef, sv, rho, nsv, labels] = Pelvandor(K, y, params); t = toc(t0);
    save('-v6', '$out/fashion-model.mat', 'coef', 'sv', 'rho', 'nsv', 'labels');
    fprintf('training time: %.3f s\n', t);
    if $predict_in_octave
      load('$out/fashion-test.mat');
      [p, v] = pelvandor_predict(coef, sv, rho, nsv, labels, params(8), Ktest);
      labels = p(:);
      save('-v6', '$out/fashion-pred.mat', 'labels');
    end" >"$out/fashion-train.log" 2>&1 || { tail -n 20 "$out/fashion-train.log"; exit 1; }
  grep -E '^(Total nSV|training time)' "$out/fashion-train.log" | sed 's/^/  /'
  if $predict_in_octave; then
    step "Held-out accuracy of Octave's mfiles/pelvandor_predict.m"
  else
    step "Predicting with pelvandor-predict (mfiles/pelvandor_predict.m is not there yet)"
    "$bin/pelvandor-predict" "$out/fashion-model.mat" "$out/fashion-test.mat" "$out/fashion-pred.mat"
  fi
else
  step "Training c_svc through pelvandor-train (module output in ${out#$root/}/fashion-train.log)"
  "$bin/pelvandor-train" --time "$out/fashion-train.mat" "$out/fashion-model.mat" >"$out/fashion-train.log" ||
    { tail -n 5 "$out/fashion-train.log"; exit 1; }
  grep -E '^(Total nSV|training time)' "$out/fashion-train.log" | sed 's/^/  /'
  step "Predicting the held-out images with pelvandor-predict"
  "$bin/pelvandor-predict" "$out/fashion-model.mat" "$out/fashion-test.mat" "$out/fashion-pred.mat"
fi
time_line=$(grep -E '^training time: ' "$out/fashion-train.log" | tail -n 1)
"$bin/pelvandor-demo" score "$out/fashion-pred.mat" "$out/fashion-test.mat" >"$out/fashion-score.txt"
cat "$out/fashion-score.txt"
accuracy_line=$(tail -n 1 "$out/fashion-score.txt")

step "Two-dimensional example: three classes in the plane"
"$bin/pelvandor-demo" toy-data "$out/toy-train.mat"
"$bin/pelvandor-train" "$out/toy-train.mat" "$out/toy-model.mat" >"$out/toy-train.log"
grep -E '^Total nSV' "$out/toy-train.log" | sed 's/^/  /'
"$bin/pelvandor-demo" toy-plot "$out/toy-train.mat" "$out/toy-model.mat" "$out/demo-2d.png"

step "Grid search: c_svc, RBF kernel, C and gamma by 5-fold cross-validation on 2000 images"
"$bin/pelvandor-demo" grid --data "$data" --log "$out/demo-grid.log" "$out/demo-grid.png" | tee "$out/demo-grid.txt"
best_line=$(grep '^best cell: ' "$out/demo-grid.txt")
grid_time=$(grep -o 'in [0-9.]* s' "$out/demo-grid.txt" | tail -n 1)

$keep || rm -f "$out/fashion-train.mat" "$out/fashion-test.mat"

step "Summary"
echo "  Fashion-MNIST, 10 classes, $train training / $test held-out images, RBF kernel, c_svc C = 10"
echo "  $time_line"
echo "  $accuracy_line"
echo "  picture: ${out#$root/}/demo-2d.png (decision regions, training points, support vectors circled)"
echo "  grid search of C and gamma ($grid_time): $best_line"
echo "  picture: ${out#$root/}/demo-grid.png (cross-validated accuracy over C and gamma, best cell framed)"
