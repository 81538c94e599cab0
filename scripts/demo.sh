#!/usr/bin/env bash
# The demo: builds the module, trains a c_svc on a Fashion-MNIST subset
# (Debian's dataset-fashion-mnist) from its pixels, reports the training
# time and the held-out accuracy, draws the decision regions of a
# two-dimensional example to out/demo-2d.png, and searches a grid of C and
# gamma by 5-fold cross-validation on 2000 images, drawn as a heat map to
# out/demo-grid.png.
#
# With GNU Octave (installed by scripts/install-deps.sh) the training,
# prediction and grid search run in Octave through the toolbox:
# pelvandor_fit from the feature vectors (the kernel computed on demand),
# pelvandor_predict, and pelvandor_grid with its 'Plot'. Without Octave, or
# with --front-end, they go through the command-line front end from kernel
# matrices (pelvandor-train, pelvandor-predict, pelvandor-demo grid).
# pelvandor-demo prepares the data and draws the two-dimensional picture.
#
# Options: --train N, --test M (subset sizes, default 4000 and 2000),
#          --front-end, --keep (keep the data MAT-files in out/).
# Environment: DEMO_BUILD (build folder, default build-demo), OUT (out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/${DEMO_BUILD:-build-demo}"
out="$root/${OUT:-out}"
train=4000
test=2000
use_octave=true
keep=false
while [ $# -gt 0 ]; do
  case "$1" in
    --train) train=${2:?--train needs a number}; shift 2 ;;
    --test) test=${2:?--test needs a number}; shift 2 ;;
    --octave) use_octave=true; shift ;;
    --front-end) use_octave=false; shift ;;
    --keep) keep=true; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

if $use_octave && ! { command -v octave-cli && command -v mkoctfile; } >/dev/null; then
  echo "  octave-cli or mkoctfile is not installed: the front end trains from kernel matrices instead"
  use_octave=false
fi
if $use_octave; then
  step "Building the Octave modules in ${build#$root/}/octave"
  hosts/octave/build-mex.sh "$build/octave" >"$build/octave-build.log" 2>&1 ||
    { tail -n 30 "$build/octave-build.log"; echo "demo: the Octave build failed" >&2; exit 1; }
  echo "  built $(ls "$build/octave"/*.mex | xargs -n1 basename | tr '\n' ' ')"
fi
# One Octave session a step, with the modules and the toolbox on its path.
octave_run() {
  octave-cli --no-gui --quiet --norc --no-window-system -p "$build/octave" -p "$root/mfiles" --eval "$1"
}

if $use_octave; then
  step "Fashion-MNIST: $train training and $test held-out images from $data"
  "$bin/pelvandor-demo" fashion-data --features --data "$data" --train "$train" --test "$test" --C 10 "$out"

  step "Training c_svc from the pixels with pelvandor_fit in Octave (no kernel matrix)"
  octave_run "
    load ('$out/fashion-train.mat');  load ('$out/fashion-options.mat');
    X = single (X);
    t0 = tic;
    model = pelvandor_fit (X, y, 'Kernel', 'rbf', 'Gamma', gamma, 'C', C, 'CacheMB', 200);
    t = toc (t0);
    save ('-v7', '$out/fashion-model.mat', 'model');
    printf ('Total nSV = %d\ntraining time: %.3f s\n', numel (model.sv), t);
    load ('$out/fashion-test.mat');
    t0 = tic;
    labels = pelvandor_predict (model, single (Xtest));
    printf ('prediction time: %.3f s\n', toc (t0));
    save ('-v6', '$out/fashion-pred.mat', 'labels');" >"$out/fashion-train.log" 2>&1 ||
    { tail -n 20 "$out/fashion-train.log"; exit 1; }
  grep -E '^(Total nSV|training time|prediction time)' "$out/fashion-train.log" | sed 's/^/  /'
  step "Held-out accuracy of pelvandor_predict (the model is ${out#$root/}/fashion-model.mat)"
else
  step "Fashion-MNIST: $train training and $test held-out images from $data"
  "$bin/pelvandor-demo" fashion-data --data "$data" --train "$train" --test "$test" --C 10 "$out"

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
if $use_octave; then
  # The picture reads the model's five arrays.
  octave_run "
    load ('$out/toy-train.mat');
    model = pelvandor_fit (X, y, 'Gamma', gamma, 'C', params(5), 'CacheMB', params(6));
    coef = model.coef;  sv = model.sv;  rho = model.rho;  nsv = model.nsv;  labels = model.labels;
    save ('-v6', '$out/toy-model.mat', 'coef', 'sv', 'rho', 'nsv', 'labels');
    printf ('Total nSV = %d\n', numel (sv));" >"$out/toy-train.log" 2>&1 ||
    { tail -n 20 "$out/toy-train.log"; exit 1; }
else
  "$bin/pelvandor-train" "$out/toy-train.mat" "$out/toy-model.mat" >"$out/toy-train.log"
fi
grep -E '^Total nSV' "$out/toy-train.log" | sed 's/^/  /'
"$bin/pelvandor-demo" toy-plot "$out/toy-train.mat" "$out/toy-model.mat" "$out/demo-2d.png"

step "Grid search: c_svc, RBF kernel, C and gamma by 5-fold cross-validation on 2000 images"
if $use_octave; then
  # The first 200 images of each class in file order: those of the subset.
  octave_run "
    load ('$out/fashion-train.mat');  load ('$out/fashion-options.mat');
    per = 200;
    pick = [];
    for c = 0:9
      f = find (y == c);
      pick = [pick; f(1:min (per, numel (f)))];
    end
    pick = sort (pick);
    Cs = [0.25 1 4 16 64 256 1024];
    gs = gamma * [0.125 0.25 0.5 1 2 4 8];
    printf ('  %d images (%d a class), 5 folds; gamma = %.4g times 1/8 .. 8\n', numel (pick), per, gamma);
    t0 = tic;
    [best, table] = pelvandor_grid (single (X(pick, :)), y(pick), 'C', Cs, 'Gamma', gs, 'KFold', 5, ...
                                    'Plot', '$out/demo-grid.png', 'Title', 'Cross-validated accuracy on Fashion-MNIST');
    t = toc (t0);
    printf ('  C:                           %s\n', sprintf (' %6g', Cs));
    for g = 1:numel (gs)
      printf ('  gamma = %-9.4g accuracy (%%):%s\n', gs(g), sprintf (' %6.2f', 100 * table(:, g)));
    end
    printf ('  grid search: %d x %d cells, 5-fold cross-validation each, in %.1f s (pelvandor_grid)\n', ...
            numel (gs), numel (Cs), t);
    printf ('best cell: C = %g, gamma = %.4g, cross-validated accuracy %.2f%%\n', best.C, best.Gamma, ...
            100 * best.Score);" 2>&1 | tee "$out/demo-grid.txt"
  [ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
else
  "$bin/pelvandor-demo" grid --data "$data" --log "$out/demo-grid.log" "$out/demo-grid.png" | tee "$out/demo-grid.txt"
fi
best_line=$(grep '^best cell: ' "$out/demo-grid.txt")
grid_time=$(grep -o 'in [0-9.]* s' "$out/demo-grid.txt" | tail -n 1)

$keep || rm -f "$out/fashion-train.mat" "$out/fashion-test.mat" "$out/fashion-options.mat"

step "Summary"
route="from the pixels (pelvandor_fit in Octave)"
$use_octave || route="from kernel matrices (command-line front end)"
echo "  Fashion-MNIST, 10 classes, $train training / $test held-out images, RBF kernel, c_svc C = 10, $route"
echo "  $time_line"
echo "  $accuracy_line"
echo "  picture: ${out#$root/}/demo-2d.png (decision regions, training points, support vectors circled)"
echo "  grid search of C and gamma ($grid_time): $best_line"
echo "  picture: ${out#$root/}/demo-grid.png (cross-validated accuracy over C and gamma, best cell framed)"
