function [score, predicted, fold_scores] = pelvandor_cv (K, y, varargin)
% pelvandor_cv  Cross-validate Pelvandor or pelvandor_fit.
%
%   [score, predicted, fold_scores] = pelvandor_cv (data, y, Name, Value, ...)
%   [score, predicted, fold_scores] = pelvandor_cv (K, y, params, folds)
%
%   The first form takes the data and every option of pelvandor_fit
%   (feature kernels, or 'Kernel', 'precomputed' with the l x l matrix),
%   plus 'KFold' (the number of folds, default 5; the folds of the second
%   form below) or 'Folds' (an l-vector of fold numbers 1, 2, ... chosen by
%   the user). Each fold fits pelvandor_fit on the samples outside it (for
%   a precomputed kernel data(tr, tr)) and predicts its samples with
%   pelvandor_predict (data(te, :), or data(te, tr)). The outputs are those
%   of the second form. 'Grid', {Cs, gammas} cross-validates every cell
%   C x gamma on the same folds (as pelvandor_grid does): score is then
%   numel (Cs) x numel (gammas), predicted l x cells and fold_scores
%   folds x cells, cells in the table's column-major order. Errors:
%   pelvandor_cv:folds for a bad KFold or Folds; the errors of
%   pelvandor_fit pass through.
%
%   CPUs: feature kernels train all folds (and cells) at once on all CPUs;
%   a precomputed kernel, or Verbose, runs them one by one.
%
%   The second form cross-validates Pelvandor on a precomputed kernel
%   matrix with its parameter vector, as follows.
%
%   Splits the l samples into folds, trains Pelvandor on all samples outside
%   each fold and predicts the fold's samples with pelvandor_predict, so that
%   every sample is predicted by a model that did not see it.
%
% Inputs
%   K       l x l Gram matrix of all samples, as for Pelvandor (double, or
%           single: the folds then train on single sub-matrices).
%   y       at least l targets, as for Pelvandor (the first l are read).
%   params  the parameter vector of Pelvandor; params(8) is the formulation.
%   folds   the number of folds, a whole number from 2 to l.
%
% Outputs
%   score        pooled over all l samples: for c_svc and nu_svc the
%                fraction of samples predicted right (the label is compared
%                with fix (y), as Pelvandor truncates labels); for one_class
%                the fraction predicted +1; for epsilon_svr and nu_svr the
%                mean squared error of the predicted values.
%   predicted    l x 1: each sample's prediction by the model trained
%                without its fold (label, +1/-1, or value).
%   fold_scores  folds x 1: the same score on each fold's samples alone; NaN
%                for a fold that holds no sample (see below).
%
% Folds (fixed, so that results can be reproduced anywhere)
%   c_svc and nu_svc (fix (params(8)) is 0 or 1) use stratified folds: the
%   r-th sample of each class goes to fold mod (r - 1, folds) + 1, where the
%   classes are the values of fix (y) and the samples of a class are counted
%   in order, so every fold gets about the same share of every class, even
%   when the samples are sorted by class. With few samples per class the
%   last folds can stay empty (two classes of 3 samples and folds = 5 leave
%   folds 4 and 5 empty): they train nothing and score NaN. The other
%   formulations put sample i in fold mod (i - 1, folds) + 1.
%
%   Fold f trains Pelvandor (K(tr, tr), y(tr), params), tr being all samples
%   outside the fold in their original order, and predicts its samples te
%   with pelvandor_predict (..., K(te, tr)). Squared errors are summed in
%   sample order, so the mean squared error has the same bits everywhere;
%   pelvandor-train --cv on the command line gives the same numbers.
%
%   Training prints Pelvandor's progress lines for every fold.
%
% Errors (identifiers)
%   pelvandor_cv:nargin     not exactly 4 inputs
%   pelvandor_cv:gramShape  K is empty or not a square matrix
%   pelvandor_cv:targets    fewer than l targets
%   pelvandor_cv:folds      folds is not a whole number from 2 to l
%   These come before any training. Errors of Pelvandor (Pelvandor:C,
%   Pelvandor:inputType, Pelvandor:nuInfeasible on a fold, ...) pass
%   through unchanged.
%
% Example
%   X = [randn(30, 2) - 1; randn(30, 2) + 1];  y = [ones(30, 1); 2 * ones(30, 1)];
%   d = sum (X .^ 2, 2);
%   best = -Inf;
%   for gamma = [0.1 1 10]
%     K = exp (-gamma * (d + d' - 2 * (X * X')));     % RBF kernel
%     for C = [0.1 1 10]
%       params = [0 0 0 0  C 100 1e-3 0  0.5 0.1 1];  % c_svc
%       accuracy = pelvandor_cv (K, y, params, 5);
%       if (accuracy > best)
%         best = accuracy;  best_C = C;  best_gamma = gamma;
%       end
%     end
%   end
%   fprintf ('C = %g, gamma = %g: %.1f%% cross-validated\n', best_C, best_gamma, 100 * best);
%
% See also: Pelvandor, pelvandor_predict, pelvandor_build.

  if (nargin == 2 || (nargin >= 3 && ischar (varargin{1})))
    [score, predicted, fold_scores] = cv_fit (K, y, varargin{:});
    return;
  end
  if (nargin ~= 4)
    error ('pelvandor_cv:nargin', 'pelvandor_cv takes 4 inputs (K, y, params, folds), or data, y and options; %d given.', nargin);
  end
  [params, folds] = varargin{:};
  if (ndims (K) ~= 2 || size (K, 1) ~= size (K, 2) || isempty (K))
    error ('pelvandor_cv:gramShape', 'K (input 1) must be a non-empty square matrix; it is %s.', ...
           size_text (K));
  end
  l = size (K, 1);
  if (numel (y) < l)
    error ('pelvandor_cv:targets', 'y (input 2) must hold at least l = %d targets; it holds %d.', l, numel (y));
  end
  if (~isnumeric (folds) || ~isreal (folds) || ~isscalar (folds) || ~(double (folds) == fix (double (folds))) ...
      || folds < 2 || folds > l)
    error ('pelvandor_cv:folds', 'folds (input 4) must be a whole number from 2 to l = %d.', l);
  end
  folds = double (folds);

  % An unreadable formulation gets plain folds; Pelvandor then rejects it.
  formulation = -1;
  if (isnumeric (params) && numel (params) >= 8)
    formulation = fix (full (double (params(8))));
  end
  fold = sample_folds (y, l, folds, ...
                       (formulation == 0 || formulation == 1) && (isnumeric (y) || islogical (y) || ischar (y)));

  [score, predicted, fold_scores] = run_folds (fold, folds, formulation, y, l, @(tr, te) ...
      gram_train_predict (K, y, params, formulation, tr, te));
end

function p = gram_train_predict (K, y, params, formulation, tr, te)
  [coef, sv, rho, nsv, labels] = Pelvandor (K(tr, tr), y(tr), params);
  p = pelvandor_predict (coef, sv, rho, nsv, labels, formulation, K(te, tr));
end

% Each fold's samples predicted by train_predict (tr, te), the model trained
% on the others; a fold with no sample scores NaN.
function [score, predicted, fold_scores] = run_folds (fold, folds, formulation, y, l, train_predict)
  predicted = zeros (l, 1);
  fold_scores = zeros (folds, 1);
  for f = 1:folds
    te = find (fold == f);
    tr = find (fold ~= f);
    if (isempty (te))
      fold_scores(f) = NaN;
      continue;
    end
    predicted(te) = train_predict (tr, te);
    fold_scores(f) = score_of (formulation, predicted(te), y(te));
  end
  score = score_of (formulation, predicted, y(1:l));
end

% The Name/Value form: every fold (and every cell of a 'Grid') trained and
% predicted at once by pelvandor_cv_mex for the feature kernels; one fold
% after another with pelvandor_fit and pelvandor_predict for a precomputed
% kernel and for Verbose, whose lines come fold by fold.
function [score, predicted, fold_scores] = cv_fit (data, y, varargin)
  if (mod (numel (varargin), 2) ~= 0)
    error ('pelvandor_cv:options', 'Options come in Name, Value pairs.');
  end
  l = size (data, 1);
  kfold = 5;
  given = [];
  grid = {};
  options = {};
  formulation_name = 'c_svc';
  precomputed = false;
  verbose = false;
  for k = 1:2:numel (varargin)
    name = varargin{k};
    value = varargin{k + 1};
    if (~ischar (name))
      error ('pelvandor_cv:options', 'Option %d is not a name.', (k + 1) / 2);
    end
    switch (lower (name))
      case 'kfold'
        kfold = value;
      case 'folds'
        given = value;
      case 'grid'
        if (~iscell (value) || numel (value) ~= 2 || ~isnumeric (value{1}) || ~isnumeric (value{2}) ...
            || isempty (value{1}) || isempty (value{2}))
          error ('pelvandor_cv:options', 'Grid takes {Cs, gammas}, two non-empty numeric vectors.');
        end
        grid = {double(value{1}(:)'), double(value{2}(:)')};
      otherwise
        if (strcmpi (name, 'Formulation') && ischar (value))
          formulation_name = value;
        end
        if (strcmpi (name, 'Kernel') && ischar (value))
          precomputed = strcmpi (value, 'precomputed');
        end
        if (strcmpi (name, 'Verbose'))
          verbose = value;
        end
        options(end+1:end+2) = {name, value};
    end
  end
  formulation = find (strcmpi (formulation_name, {'c_svc', 'nu_svc', 'one_class', 'epsilon_svr', 'nu_svr'}), 1) - 1;
  if (isempty (formulation))
    formulation = -1;  % pelvandor_fit rejects it
  end
  if (numel (y) < l)
    error ('pelvandor_cv:targets', 'y (input 2) must hold at least l = %d targets; it holds %d.', l, numel (y));
  end
  if (~isempty (given))
    if (~isnumeric (given) || numel (given) ~= l || any (given(:) < 1) || any (given(:) ~= fix (given(:))) ...
        || ~all (isfinite (given(:))))
      error ('pelvandor_cv:folds', 'Folds must hold one whole fold number >= 1 for each of the %d samples.', l);
    end
    fold = double (given(:));
    folds = max (fold);
  else
    if (~isnumeric (kfold) || ~isscalar (kfold) || kfold ~= fix (kfold) || kfold < 2 || kfold > l)
      error ('pelvandor_cv:folds', 'KFold must be a whole number from 2 to l = %d.', l);
    end
    folds = double (kfold);
    fold = sample_folds (y, l, folds, formulation == 0 || formulation == 1);
  end
  y = double (y(:));
  % The cells: each a list of options added after the user's.
  if (isempty (grid))
    cells = {{}};
  else
    [Ci, Gj] = ndgrid (grid{1}, grid{2});   % column-major: the table's order
    cells = arrayfun (@(c, g) {'C', c, 'Gamma', g}, Ci(:)', Gj(:)', 'UniformOutput', false);
  end
  n = numel (cells);
  predicted = zeros (l, n);
  fold_scores = zeros (folds, n);
  score = zeros (1, n);
  plain_verbose = isscalar (verbose) && (isnumeric (verbose) || islogical (verbose)) && isreal (verbose) ...
                  && isfinite (double (verbose));
  if (precomputed || ~plain_verbose || logical (verbose))
    for c = 1:n
      cell_options = [options, cells{c}];
      [score(c), predicted(:, c), fold_scores(:, c)] = run_folds (fold, folds, formulation, y, l, @(tr, te) ...
          fit_predict (data, y, cell_options, precomputed, tr, te));
    end
  else
    option_matrix = zeros (14, n);
    for c = 1:n
      [option_matrix(:, c), weights, check_labels] = fit_options (data, y, [options, cells{c}]);
      warn_weight_labels (weights, check_labels, y, fold, folds);
    end
    predicted = pelvandor_cv_mex (data, y(1:l), option_matrix, weights, fold);
    for c = 1:n
      for f = 1:folds
        te = find (fold == f);
        if (isempty (te))
          fold_scores(f, c) = NaN;
        else
          fold_scores(f, c) = score_of (formulation, predicted(te, c), y(te));
        end
      end
      score(c) = score_of (formulation, predicted(:, c), y(1:l));
    end
  end
  if (~isempty (grid))
    score = reshape (score, numel (grid{1}), numel (grid{2}));
  end
end

function p = fit_predict (data, y, options, precomputed, tr, te)
  if (precomputed)
    model = pelvandor_fit (data(tr, tr), y(tr), options{:});
    p = pelvandor_predict (model, data(te, tr));
  else
    model = pelvandor_fit (data(tr, :), y(tr), options{:});
    p = pelvandor_predict (model, data(te, :));
  end
end

% The option vector of pelvandor_fit_mex for a fit on data with these
% pelvandor_fit options, with pelvandor_fit's checks, messages and
% identifiers, in its order. check_labels: whether weight labels name
% classes (c_svc, nu_svc), which pelvandor_fit then warns about per fit.
function [options, weights, check_labels] = fit_options (data, y, args)
  [options, weights] = fit_option_values (data, y, args);
  options = options';
  check_labels = options(1) <= 1 && ~isempty (weights);
end

% pelvandor_fit's warning for each weight label that no class of a fold's
% training samples has, fold by fold.
function warn_weight_labels (weights, check_labels, y, fold, folds)
  if (~check_labels)
    return;
  end
  for f = 1:folds
    if (~any (fold == f))
      continue;
    end
    warn_weight_labels_missing (weights, unique (fix (y(fold ~= f))));
  end
end

% The fold (1 .. folds) of each sample, l x 1.
function fold = sample_folds (y, l, folds, stratified)
  if (~stratified)
    fold = mod ((0:l-1)', folds) + 1;
    return;
  end
  % unique numbers the classes; each NaN is a class of its own.
  [~, ~, class] = unique (fix (double (full (reshape (y(1:l), l, 1)))));
  seen = zeros (max (class), 1);
  fold = zeros (l, 1);
  for i = 1:l
    c = class(i);
    seen(c) = seen(c) + 1;
    fold(i) = mod (seen(c) - 1, folds) + 1;
  end
end

% The score of the predictions of some samples against their targets.
function s = score_of (formulation, predicted, y)
  n = numel (predicted);
  y = double (full (y(:)));
  if (formulation == 2)
    s = sum (predicted == 1) / n;
  elseif (formulation >= 3)
    acc = 0;                          % in sample order: the same bits everywhere
    for i = 1:n
      d = predicted(i) - y(i);
      acc = acc + d * d;
    end
    s = acc / n;
  else
    s = sum (predicted == fix (y)) / n;
  end
end

function t = size_text (A)
  t = sprintf ('%dx', size (A));
  t = t(1:end-1);
end

% Fixtures: 18 samples around three centres, sorted by class: seven of
% label 4, five of -1, six of 7; an RBF Gram matrix; a noisy curve for
% regression.
%!shared K, y, r, l, p
%! l = 18;
%! t = (1:l)';
%! g = [ones(7, 1); 2 * ones(5, 1); 3 * ones(6, 1)];
%! centres = [0 0; 2 0; 0 2];
%! X = centres(g, :) + 0.9 * [sin(2.3 * t), cos(1.7 * t)];
%! codes = [4 -1 7];
%! y = codes(g)';
%! d = sum (X .^ 2, 2);
%! K = exp (-0.5 * (d + d' - 2 * (X * X')));
%! r = sin (X(:, 1)) + 0.2 * cos (3 * t);
%! p = @(formulation, C, nu, epsilon) [0 0 0 0 C 10 1e-6 formulation nu epsilon 1];

%!function same_bits (a, b)
%!  assert (size (a), size (b));
%!  assert (typecast (a(:), 'uint64'), typecast (b(:), 'uint64'));
%!endfunction

%!test
%! % The cross-validation written out by hand, 4 folds. The r-th sample of
%! % each class goes to fold mod (r - 1, 4) + 1: class 4 (samples 1-7) to
%! % folds 1 2 3 4 1 2 3, class -1 (8-12) to 1 2 3 4 1, class 7 (13-18) to
%! % 1 2 3 4 1 2. (Folds by position would put sample 8 in fold 4.)
%! folds = {[1 5 8 12 13 17], [2 6 9 14 18], [3 7 10 15], [4 11 16]};
%! for formulation = [0 1]
%!   params = p (formulation, 2, 0.3, 0.1);
%!   want = zeros (l, 1);
%!   right = zeros (4, 1);
%!   for f = 1:4
%!     te = folds{f};
%!     tr = setdiff (1:l, te);
%!     [coef, sv, rho, nsv, labels] = Pelvandor (K(tr, tr), y(tr), params);
%!     want(te) = pelvandor_predict (coef, sv, rho, nsv, labels, formulation, K(te, tr));
%!     right(f) = sum (want(te) == y(te));
%!   end
%!   [score, predicted, fold_scores] = pelvandor_cv (K, y, params, 4);
%!   same_bits (predicted, want);
%!   same_bits (fold_scores, right ./ [6; 5; 4; 3]);
%!   same_bits (score, sum (right) / l);
%!   assert (score > 0.5 && score < 1);    % neither trivial nor perfect
%! end
%!test
%! % Labels are truncated toward zero, for the folds and for the score:
%! % 4.6 is class 4, -1.6 class -1, 7.6 class 7, and a row of targets reads
%! % like a column; 0.5 and -0.5 are both class 0, 2.7 is class 2.
%! params = p (0, 2, 0.5, 0.1);
%! [s1, p1, f1] = pelvandor_cv (K, y, params, 4);
%! yt = y + 0.6 * sign (y) .* (mod ((1:l)', 2) == 0);
%! [s2, p2, f2] = pelvandor_cv (K, yt', params, 4);
%! same_bits (s2, s1); same_bits (p2, p1); same_bits (f2, f1);
%! K6 = eye (6) + 0.2;
%! [s1, p1, f1] = pelvandor_cv (K6, [0 0 2 2 0 2], params, 2);
%! [s2, p2, f2] = pelvandor_cv (K6, [0.5 -0.5 2.7 2 -0.9 2.1], params, 2);
%! same_bits (s2, s1); same_bits (p2, p1); same_bits (f2, f1);
%! assert (all (p2 == 0 | p2 == 2));
%!test
%! % Regression: plain folds, the mean squared error, and folds = l, which
%! % is leave-one-out.
%! for formulation = [3 4]
%!   params = p (formulation, 5, 0.4, 0.05);
%!   for folds = [4 l]
%!     want = zeros (l, 1);
%!     err = zeros (folds, 1);
%!     for f = 1:folds
%!       te = f:folds:l;
%!       tr = setdiff (1:l, te);
%!       [coef, sv, rho] = Pelvandor (K(tr, tr), r(tr), params);
%!       want(te) = pelvandor_predict (coef, sv, rho, 0, 0, formulation, K(te, tr));
%!       e = 0;
%!       for i = te
%!         e = e + (want(i) - r(i)) ^ 2;
%!       end
%!       err(f) = e / numel (te);
%!     end
%!     [score, predicted, fold_scores] = pelvandor_cv (K, r, params, folds);
%!     same_bits (predicted, want);
%!     same_bits (fold_scores, err);
%!     e = 0;
%!     for i = 1:l
%!       e = e + (want(i) - r(i)) ^ 2;
%!     end
%!     same_bits (score, e / l);
%!     assert (score > 0);
%!   end
%! end
%!test
%! % one_class: the fraction predicted +1, over plain folds; y is not read.
%! params = p (2, 1, 0.3, 0.1);
%! [score, predicted, fold_scores] = pelvandor_cv (K, NaN (l, 1), params, 3);
%! want = zeros (l, 1);
%! for f = 1:3
%!   te = f:3:l;
%!   tr = setdiff (1:l, te);
%!   [coef, sv, rho] = Pelvandor (K(tr, tr), zeros (numel (tr), 1), params);
%!   want(te) = pelvandor_predict (coef, sv, rho, 0, 0, 2, K(te, tr));
%!   assert (fold_scores(f), sum (want(te) == 1) / 6);
%! end
%! same_bits (predicted, want);
%! assert (score, sum (want == 1) / l);
%! assert (score > 0 && score < 1);
%!test
%! % A single K trains on single sub-matrices, which the module reads as
%! % the doubles of their values: the results of double (single (K)).
%! params = p (0, 2, 0.5, 0.1);
%! [s1, p1, f1] = pelvandor_cv (single (K), y, params, 4);
%! [s2, p2, f2] = pelvandor_cv (double (single (K)), y, params, 4);
%! same_bits (s1, s2); same_bits (p1, p2); same_bits (f1, f2);
%! assert (class (s1), 'double');
%!test
%! % Two classes of three samples and 5 folds: folds 4 and 5 get no sample,
%! % train nothing and score NaN; the pooled score covers all samples.
%! [score, predicted, fold_scores] = pelvandor_cv (eye (6) + 0.5, [1 1 1 2 2 2], p (0, 1, 0.5, 0.1), 5);
%! assert (size (predicted), [6 1]);
%! assert (size (fold_scores), [5 1]);
%! assert (isnan (fold_scores(4:5)));
%! assert (~any (isnan (fold_scores(1:3))));
%! assert (score, mean (predicted == [1 1 1 2 2 2]'));
%!error id=pelvandor_cv:nargin pelvandor_cv (1, 2, 3)
%!error id=pelvandor_cv:gramShape pelvandor_cv (K(:, 1:end-1), y, p (0, 1, 0.5, 0.1), 3)
%!error id=pelvandor_cv:gramShape pelvandor_cv (zeros (0, 0), y, p (0, 1, 0.5, 0.1), 3)
%!error id=pelvandor_cv:gramShape pelvandor_cv (ones (2, 2, 2), y, p (0, 1, 0.5, 0.1), 2)
%!error id=pelvandor_cv:targets pelvandor_cv (K, y(1:end-1), p (0, 1, 0.5, 0.1), 3)
%!error id=pelvandor_cv:folds pelvandor_cv (K, y, p (0, 1, 0.5, 0.1), 1)
%!error id=pelvandor_cv:folds pelvandor_cv (K, y, p (0, 1, 0.5, 0.1), 19)
%!error id=pelvandor_cv:folds pelvandor_cv (K, y, p (0, 1, 0.5, 0.1), 2.5)
%!error id=pelvandor_cv:folds pelvandor_cv (K, y, p (0, 1, 0.5, 0.1), NaN)
%!error id=pelvandor_cv:folds pelvandor_cv (K, y, p (0, 1, 0.5, 0.1), [2 3])
%!error id=pelvandor_cv:folds pelvandor_cv (K, y, p (0, 1, 0.5, 0.1), '3')
%!error id=Pelvandor:C pelvandor_cv (K, y, p (0, 0, 0.5, 0.1), 3)
%!error id=Pelvandor:parameters pelvandor_cv (K, y, [0 0 0 0 1 10], 3)
%!error id=Pelvandor:inputType pelvandor_cv (sparse (K), y, p (0, 1, 0.5, 0.1), 3)
%!error id=Pelvandor:nuInfeasible pelvandor_cv (K, y, p (1, 1, 0.9, 0.1), 3)
%!test
%! % The Name/Value form: pelvandor_fit and pelvandor_predict on the same
%! % folds, written out by hand; a precomputed kernel gives the bits of the
%! % four-input form.
%! Xf = [sin(2.3 * (1:18)'), cos(1.7 * (1:18)')];
%! folds = mod ((0:17)', 3) + 1;
%! want = zeros (18, 1);
%! for f = 1:3
%!   m = pelvandor_fit (Xf(folds ~= f, :), y(folds ~= f), 'C', 2, 'Gamma', 0.5);
%!   want(folds == f) = pelvandor_predict (m, Xf(folds == f, :));
%! end
%! [s1, p1] = pelvandor_cv (Xf, y, 'C', 2, 'Gamma', 0.5, 'Folds', folds);
%! same_bits (p1, want);
%! assert (s1, mean (want == y));
%! [s2, p2, f2] = pelvandor_cv (K, y, 'Kernel', 'precomputed', 'C', 2, 'Tolerance', 1e-6, 'CacheMB', 10, 'KFold', 4);
%! [s3, p3, f3] = pelvandor_cv (K, y, p (0, 2, 0.5, 0.1), 4);
%! same_bits (p2, p3);
%! same_bits (f2, f3);
%! same_bits (s2, s3);
%!error id=pelvandor_cv:folds pelvandor_cv (K, y, 'Kernel', 'precomputed', 'KFold', 1)
%!error id=pelvandor_cv:folds pelvandor_cv (K, y, 'Kernel', 'precomputed', 'Folds', [1 2])
%!error id=pelvandor_cv:options pelvandor_cv (K, y, 'Kernel')
%!error id=pelvandor_fit:kernel pelvandor_cv (K, y, 'Kernel', 'cubic')
%!function [score, predicted, fold_scores] = fold_by_fold (X, y, fold, varargin)
%!  % The Name/Value form as it ran before pelvandor_cv_mex: pelvandor_fit
%!  % and pelvandor_predict on one fold after another.
%!  folds = max (fold);
%!  predicted = zeros (numel (fold), 1);
%!  fold_scores = NaN (folds, 1);
%!  formulation = 0;
%!  for k = 1:2:numel (varargin)
%!    if (strcmpi (varargin{k}, 'Formulation'))
%!      formulation = find (strcmp (varargin{k + 1}, {'c_svc', 'nu_svc', 'one_class', 'epsilon_svr', 'nu_svr'})) - 1;
%!    end
%!  end
%!  for f = 1:folds
%!    te = find (fold == f);
%!    if (isempty (te))
%!      continue;
%!    end
%!    m = pelvandor_fit (X(fold ~= f, :), y(fold ~= f), varargin{:});
%!    predicted(te) = pelvandor_predict (m, X(te, :));
%!    fold_scores(f) = cv_score (formulation, predicted(te), y(te));
%!  end
%!  score = cv_score (formulation, predicted, y);
%!endfunction
%!function s = cv_score (formulation, p, y)
%!  if (formulation == 2)
%!    s = sum (p == 1) / numel (p);
%!  elseif (formulation >= 3)
%!    acc = 0;
%!    for i = 1:numel (p)
%!      acc = acc + (p(i) - y(i)) ^ 2;
%!    end
%!    s = acc / numel (p);
%!  else
%!    s = sum (p == fix (y)) / numel (p);
%!  end
%!endfunction
%!shared Xc, yc, zc, foldc
%! % 90 samples of 6 features, half of them zeros; three classes of unequal
%! % size; a curve for regression; folds 1 2 3 4 5 in turn.
%! t = (1:90)';
%! Xc = [sin(1.3 * t), cos(0.7 * t), sin(0.3 * t) .^ 2, cos(2.1 * t), 0.5 * sin(t .* t), mod(t, 7) / 7];
%! Xc(mod (t, 3) == 0, 3:4) = 0;
%! Xc(mod (t, 5) == 0, [1 6]) = 0;
%! s = Xc(:, 1) + Xc(:, 2);
%! yc = 1 + (s > 0.3) + (s > 1.1);
%! zc = sin (2 * s) + 0.1 * Xc(:, 5);
%! foldc = mod (t - 1, 5) + 1;
%!test
%! % Every fold at once gives the bits of the fold-by-fold loop: dense,
%! % single and sparse data; classification with weights, balanced or
%! % given, the default gamma, and every kernel; regression; one_class.
%! cases = {
%!   {'C', 4, 'Gamma', 0.8}
%!   {'C', 2, 'ClassWeights', 'balanced'}
%!   {'C', 8, 'ClassWeights', [2 3; 3 0.5], 'Kernel', 'polynomial', 'Degree', 2, 'Coef0', 1, 'Gamma', 0.5}
%!   {'Formulation', 'nu_svc', 'Nu', 0.2, 'ClassWeights', 'balanced', 'Kernel', 'linear'}
%!   {'Kernel', 'sigmoid', 'Gamma', 0.1, 'Coef0', -0.5}
%!   {'Formulation', 'epsilon_svr', 'C', 3, 'Epsilon', 0.05}
%!   {'Formulation', 'nu_svr', 'Nu', 0.4, 'Gamma', 2, 'Shrinking', false}
%!   {'Formulation', 'one_class', 'Nu', 0.3}
%!   {'C', 2, 'Probability', true, 'CacheMB', 0}};
%! for c = 1:numel (cases)
%!   opts = cases{c};
%!   regression = any (strcmp (opts, 'epsilon_svr') | strcmp (opts, 'nu_svr'));
%!   target = yc;
%!   if (regression)
%!     target = zc;
%!   end
%!   for data = {Xc, single(Xc), sparse(Xc)}
%!     [s1, p1, f1] = pelvandor_cv (data{1}, target, opts{:}, 'Folds', foldc);
%!     [s2, p2, f2] = fold_by_fold (data{1}, target, foldc, opts{:});
%!     same_bits (p1, p2);
%!     same_bits (f1, f2);
%!     same_bits (s1, s2);
%!   end
%!   assert (numel (unique (p1)) > 1);   % not one answer for all
%! end
%! % Folds without samples (3, and 6 to 999) score NaN and train nothing.
%! gap = foldc + (foldc >= 3) + 994 * (foldc == 5);
%! [s1, p1, f1] = pelvandor_cv (Xc, yc, 'Gamma', 0.5, 'Folds', gap);
%! [s2, p2, f2] = fold_by_fold (Xc, yc, gap, 'Gamma', 0.5);
%! assert (size (f1), [1000 1]);
%! assert (find (~isnan (f1))', [1 2 4 5 1000]);
%! same_bits (p1, p2);  same_bits (f1(~isnan (f1)), f2(~isnan (f2)));  same_bits (s1, s2);
%! % Leave-one-out: a fold, and a task, per sample.
%! [s1, p1, f1] = pelvandor_cv (Xc, zc, 'Formulation', 'epsilon_svr', 'Folds', (1:90)');
%! [s2, p2, f2] = fold_by_fold (Xc, zc, (1:90)', 'Formulation', 'epsilon_svr');
%! same_bits (p1, p2);  same_bits (f1, f2);  same_bits (s1, s2);
%! % KFold: the same stratified folds; Verbose, which runs the folds one
%! % after another to print their lines, the same predictions.
%! [s1, p1] = pelvandor_cv (Xc, yc, 'C', 4, 'KFold', 3);
%! lines = evalc ('[s2, p2] = pelvandor_cv (Xc, yc, ''C'', 4, ''KFold'', 3, ''Verbose'', true);');
%! assert (numel (strfind (lines, 'Total nSV')), 3);
%! same_bits (p1, p2);
%! same_bits (s1, s2);
%!test
%! % A grid: every cell at once, the bits of one cell at a time; cells in
%! % the table's column-major order.
%! Cs = [0.5 4 32];  gs = [0.2 1.5];
%! [S, P, F] = pelvandor_cv (sparse (Xc), yc, 'KFold', 4, 'ClassWeights', 'balanced', 'Grid', {Cs, gs});
%! assert (size (S), [3 2]);
%! assert (size (P), [90 6]);
%! assert (size (F), [4 6]);
%! for i = 1:3
%!   for j = 1:2
%!     [s, p, f] = pelvandor_cv (Xc, yc, 'KFold', 4, 'ClassWeights', 'balanced', 'C', Cs(i), 'Gamma', gs(j));
%!     same_bits (S(i, j), s);
%!     same_bits (P(:, i + 3 * (j - 1)), p);
%!     same_bits (F(:, i + 3 * (j - 1)), f);
%!   end
%! end
%!test
%! % A weight label that a fold's training samples lack warns as each
%! % pelvandor_fit of the fold-by-fold loop did, before any training.
%! yw = yc;  yw(1) = 9;  % class 9 only in fold 1, so absent from its training samples
%! warning ('error', 'pelvandor_fit:weightLabel', 'local');
%! try
%!   pelvandor_cv (Xc, yw, 'ClassWeights', [9 2], 'Folds', foldc);
%!   error ('no warning');
%! catch e
%!   assert (e.identifier, 'pelvandor_fit:weightLabel');
%! end
%! yw(2) = 9;  % in fold 2: now every fold's training samples hold class 9
%! pelvandor_cv (Xc, yw, 'ClassWeights', [9 2], 'Folds', foldc);
%!error id=pelvandor_fit:C pelvandor_cv (Xc, yc, 'C', -1)
%!error id=pelvandor_fit:options pelvandor_cv (Xc, yc, 'Colour', 1)
%!error id=pelvandor_fit:gamma pelvandor_cv (Xc, yc, 'Grid', {[1 2], [1 -1]})
%!error id=pelvandor_fit:probability pelvandor_cv (Xc, yc, 'Formulation', 'one_class', 'Probability', true)
%!error id=pelvandor_fit:classWeights pelvandor_cv (Xc, yc, 'ClassWeights', [1 -2])
%!error id=pelvandor_fit:inputType pelvandor_cv (int8 (Xc), yc)
%!error id=pelvandor_fit:notFinite pelvandor_cv ([Xc(1:end-1, :); NaN(1, 6)], yc)
%!error id=pelvandor_fit:nuInfeasible pelvandor_cv (Xc, yc, 'Formulation', 'nu_svc', 'Nu', 0.95)
%!error id=pelvandor_fit:dataShape pelvandor_cv (Xc, yc, 'Folds', ones (90, 1))
%!error id=pelvandor_cv:options pelvandor_cv (Xc, yc, 'Grid', [1 2])
