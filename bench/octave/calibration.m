% Calibration of pelvandor_fit's probabilities on Fashion-MNIST: 10
% classes, rbf, trained on the first 2000 training images (200 of each
% class) and scored on the next 1000 (100 of each): the expected
% calibration error of the top probability (10 equal-width bins) and the
% log loss, against the log loss of giving the predicted class the
% held-out accuracy and each other class an equal share of the rest.
% Trains twice, to show the same bits.
%
%   octave-cli --eval "addpath ('bench/octave'); addpath (MODULE_DIR); calibration (IDX_DIR)"
function calibration (idx)
  f = fopen (fullfile (idx, 'train-images-idx3-ubyte'), 'r', 'b'); fread (f, 4, 'int32');
  X = fread (f, [784, 60000], 'uint8=>single')' / 255; fclose (f);
  f = fopen (fullfile (idx, 'train-labels-idx1-ubyte'), 'r', 'b'); fread (f, 2, 'int32');
  y = fread (f, 60000, 'uint8=>double'); fclose (f);
  train = []; held = [];
  for c = 0:9
    at = find (y == c);
    train = [train; at(1:200)];
    held = [held; at(201:300)];
  end
  tic;
  m = pelvandor_fit (X(train, :), y(train), 'C', 10, 'Probability', true);
  t = toc;
  again = pelvandor_fit (X(train, :), y(train), 'C', 10, 'Probability', true);
  [labels, ~, p] = pelvandor_predict (m, X(held, :));
  truth = y(held);
  accuracy = mean (labels == truth);
  [top, at] = max (p, [], 2);
  right = m.labels(at)(:) == truth;
  ece = 0;
  for b = 1:10
    in = top > (b - 1) / 10 & top <= b / 10;
    if (any (in))
      ece = ece + sum (in) / numel (top) * abs (mean (right(in)) - mean (top(in)));
    end
  end
  [~, column] = ismember (truth, m.labels);
  truep = p(sub2ind (size (p), (1:numel (truth))', column));
  logloss = -mean (log (truep));
  baseline = -(accuracy * log (accuracy) + (1 - accuracy) * log ((1 - accuracy) / 9));
  printf ('training with probabilities: %.2f s; same bits twice: %d\n', t, ...
          isequal (m.ProbA, again.ProbA) && isequal (m.ProbB, again.ProbB) && isequal (m.coef, again.coef));
  printf ('held-out accuracy %.2f%%, ECE %.4f, log loss %.4f (baseline %.4f)\n', 100 * accuracy, ece, logloss, baseline);
end
