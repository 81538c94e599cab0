function model = pelvandor_fit (data, y, varargin)
% pelvandor_fit  Train a support vector machine from feature vectors or a kernel matrix.
%
%   model = pelvandor_fit (data, y, Name, Value, ...)
%
%   data  l x d: one row a sample, real double or single, full or sparse
%         (double); with 'Kernel', 'precomputed' the l x l kernel (Gram)
%         matrix, exactly as for Pelvandor.
%   y     at least l targets: class labels (truncated toward zero; a
%         logical y is the classes 0 and 1) or regression values.
%
%   Options (names are case-insensitive):
%     'Kernel'       'rbf' (default), 'linear', 'polynomial', 'sigmoid' or
%                    'precomputed'. The kernels, with d = x'z summed over
%                    the features in ascending order, in double precision:
%                    linear d; polynomial (Gamma d + Coef0)^Degree;
%                    rbf exp(-Gamma (|x|^2 + |z|^2 - 2 d));
%                    sigmoid tanh(Gamma d + Coef0).
%     'Gamma'        default 1 / (d * v), v the variance of all entries of
%                    data (1 / d when v is 0)
%     'Degree'       3          'Coef0'        0
%     'Formulation'  'c_svc' (default), 'nu_svc', 'one_class',
%                    'epsilon_svr' or 'nu_svr'
%     'C'            1          'Nu'           0.5
%     'Epsilon'      0.1        'Tolerance'    1e-3
%     'CacheMB'      200: the kernel column cache of the whole call, in MB
%     'Shrinking'    true
%     'ClassWeights' m x 2 rows [label factor]: the factor multiplies C for
%                    that class (c_svc); rows for the same label multiply. A
%                    label that is no class warns (pelvandor_fit:weightLabel)
%                    and is skipped. 'balanced': the factor l / (k n_c) for
%                    each class c of n_c samples (k classes).
%     'Probability'  false: when true, the model also holds what
%                    pelvandor_predict needs for probabilities: for c_svc
%                    and nu_svc a sigmoid 1 / (1 + exp (A f + B)) per class
%                    pair (ProbA, ProbB, in the order of rho), fitted to
%                    decision values of a 5-fold cross-validation over the
%                    pair's samples (the r-th sample of each class in fold
%                    mod (r - 1, 5) + 1); for epsilon_svr and nu_svr
%                    ProbSigma, the scale of a Laplace distribution of the
%                    5-fold cross-validated residuals (sample i in fold
%                    mod (i - 1, 5) + 1). Every fold trains with the
%                    model's own options, its gamma included. The model's
%                    own coefficients are those of the fit without it.
%     'Verbose'      false: when true, the progress and summary lines are
%                    printed through the host's print function.
%
%   The kernel values are computed on demand from the feature rows: no
%   l x l matrix is made. A single data gives exactly the model of
%   double (data), a sparse one exactly that of full (data), on any number
%   of CPUs and any instruction set.
%
%   model: a struct that save and load keep. Its fields coef, sv, rho, nsv
%   and labels are exactly the five outputs of Pelvandor for the same
%   problem (sv 0-based); Formulation, Kernel, Gamma, Degree, Coef0 and
%   Parameters record how it was trained; SupportVectors holds the support
%   vectors' rows of data (feature kernels), TrainingCount the l of the
%   training set. pelvandor_predict (model, data) applies it.
%
%   Example:
%     X = rand (200, 4);  y = 2 * (X(:, 1) > X(:, 2)) - 1;
%     model = pelvandor_fit (X, y, 'Kernel', 'rbf', 'C', 10);
%     labels = pelvandor_predict (model, rand (5, 4));
%
%   See also: pelvandor_predict, Pelvandor, pelvandor_cv, pelvandor_build.

  if (nargin < 2)
    error ('pelvandor_fit:nargin', 'pelvandor_fit needs at least data and y.');
  end
  if (mod (numel (varargin), 2) ~= 0)
    error ('pelvandor_fit:options', 'Options come in Name, Value pairs.');
  end
  [options, weights, balanced, opt, kernel_name, formulation_name] = fit_option_values (data, y, varargin);
  formulation = options(1) + 1;
  y = double (y(:));
  if (weights_apply (formulation) && ~isempty (weights) && numel (y) >= size (data, 1))
    warn_weight_labels_missing (weights, unique (fix (y(1:size (data, 1)))));
  end

  [coef, sv, rho, nsv, labels, gamma, prob_a, prob_b] = pelvandor_fit_mex (data, y, options, weights);

  model = struct ();
  model.coef = coef;
  model.sv = sv;
  model.rho = rho;
  model.nsv = nsv;
  model.labels = labels;
  model.Formulation = formulation_name;
  model.Kernel = kernel_name;
  model.Gamma = gamma;
  model.Degree = double (opt.degree);
  model.Coef0 = double (opt.coef0);
  model.Parameters = struct ('C', double (opt.c), 'Nu', double (opt.nu), 'Epsilon', double (opt.epsilon), ...
                             'Tolerance', double (opt.tolerance), 'Shrinking', logical (opt.shrinking), ...
                             'ClassWeights', weights, 'Balanced', balanced);
  if (logical (opt.probability))
    if (formulation <= 2)
      model.ProbA = prob_a;
      model.ProbB = prob_b;
    else
      model.ProbSigma = prob_a;
    end
  end
  model.TrainingCount = size (data, 1);
  model.FeatureCount = size (data, 2);
  if (~strcmp (kernel_name, 'precomputed'))
    model.SupportVectors = data(double (sv(:)) + 1, :);
  else
    model.SupportVectors = [];
  end
end

function yes = weights_apply (formulation)
  yes = formulation <= 2;  % c_svc, nu_svc: the classes weights name
end

%!shared X, y
%! X = [0 0; 0 1; 1 0; 1 1; 2 2; 2 3; 3 2; 3 3];
%! y = [1; 1; 1; 1; -1; -1; -1; -1];
%!test
%! % A precomputed rbf Gram matrix of the same points gives the very model
%! % of the rbf kernel on the features (the same formula, exp in double).
%! g = 0.25;
%! m = pelvandor_fit (X, y, 'Kernel', 'rbf', 'Gamma', g, 'C', 10);
%! n2 = sum (X .^ 2, 2);
%! K = exp (-g * ((n2 + n2') - 2 * (X * X')));
%! p = pelvandor_fit (K, y, 'Kernel', 'precomputed', 'C', 10);
%! assert (m.coef, p.coef);
%! assert (m.sv, p.sv);
%! assert (m.rho, p.rho);
%! [coef, sv, rho, nsv, labels] = Pelvandor (K, y, [0 3 g 0 10 100 1e-3 0 0.5 0.1 1]);
%! assert (m.coef, coef);
%! assert (m.sv, sv);
%! assert (m.rho, rho);
%! assert (m.nsv, nsv);
%! assert (m.labels, labels);
%!test
%! % single, sparse and full give the same bits.
%! Z = [X, zeros(8, 3)];
%! a = pelvandor_fit (double (single (Z)), y, 'C', 2);
%! b = pelvandor_fit (single (Z), y, 'C', 2);
%! c = pelvandor_fit (sparse (double (single (Z))), y, 'C', 2);
%! assert (isequal (a.coef, b.coef, c.coef) && isequal (a.rho, b.rho, c.rho) && isequal (a.sv, b.sv, c.sv));
%! assert (a.Gamma, b.Gamma);
%! assert (a.Gamma, c.Gamma);
%!test
%! % The default gamma is 1 / (d * var (data(:))).
%! m = pelvandor_fit (X, y);
%! assert (m.Gamma, 1 / (2 * var (X(:))), 1e-14);
%! assert (size (m.SupportVectors), [numel(m.sv), 2]);
%! assert (m.SupportVectors, X(m.sv + 1, :));
%!test
%! % A weight multiplies C for its class: with a factor of 1/10 on class -1
%! % and C = 10, class -1's bound is 1, class 1's 10.
%! m = pelvandor_fit (X, y, 'Kernel', 'linear', 'C', 10, 'ClassWeights', [-1 0.1]);
%! neg = m.coef(m.coef < 0);
%! assert (all (abs (neg) <= 1 + 1e-12));
%!warning <not found> pelvandor_fit (X, y, 'ClassWeights', [7 2]);
%!test
%! % The model survives save and load.
%! m = pelvandor_fit (X, y, 'Kernel', 'polynomial', 'Degree', 2, 'Coef0', 1);
%! f = [tempname() '.mat'];
%! save ('-binary', f, 'm');
%! s = load (f);
%! delete (f);
%! assert (isequal (s.m, m));
%!test
%! % Verbose prints the module's lines through the host; quiet prints none.
%! loud = evalc ('pelvandor_fit (X, y, ''Verbose'', true);');
%! assert (~isempty (strfind (loud, 'optimization finished')));
%! assert (~isempty (strfind (loud, 'Total nSV = ')));
%! quiet = evalc ('pelvandor_fit (X, y);');
%! assert (isempty (quiet));
%!test
%! % Balanced weights: l / (k n_c); with 6 samples of class 1 and 2 of
%! % class -1 the factors are 8 / 12 and 8 / 4, as if given by hand.
%! Yb = [1; 1; 1; 1; 1; 1; -1; -1];
%! a = pelvandor_fit (X, Yb, 'Kernel', 'linear', 'ClassWeights', 'balanced');
%! b = pelvandor_fit (X, Yb, 'Kernel', 'linear', 'ClassWeights', [1 8/12; -1 8/4]);
%! assert (isequal (a.coef, b.coef) && isequal (a.rho, b.rho));
%!test
%! % Probability leaves the model's own coefficients as they were, and
%! % gives the same bits twice.
%! Xp = [X; X + 0.25; X - 0.25];  yp = [y; y; y];
%! a = pelvandor_fit (Xp, yp, 'C', 2);
%! b = pelvandor_fit (Xp, yp, 'C', 2, 'Probability', true);
%! c = pelvandor_fit (Xp, yp, 'C', 2, 'Probability', true);
%! assert (isequal (a.coef, b.coef) && isequal (a.rho, b.rho) && isequal (a.sv, b.sv));
%! assert (isequal (b.ProbA, c.ProbA) && isequal (b.ProbB, c.ProbB));
%! assert (size (b.ProbA), [1 1]);
%! assert (b.ProbA < 0);  % a larger decision value, a likelier first class
%! r = pelvandor_fit (Xp, Xp(:, 1) + Xp(:, 2), 'Formulation', 'epsilon_svr', 'Probability', true);
%! assert (isscalar (r.ProbSigma) && r.ProbSigma > 0);
%!function [A, B] = plain_sigmoid (f, positive)
%!  % Newton's method with backtracking on the prior-smoothed targets,
%!  % written out plainly.
%!  np = sum (positive);  nn = numel (f) - np;
%!  t = positive * ((np + 1) / (np + 2)) + ~positive * (1 / (nn + 2));
%!  objective = @(a, b) sum (t .* (f * a + b) + log (1 + exp (-abs (f * a + b))) + max (-(f * a + b), 0));
%!  A = 0;  B = log ((nn + 1) / (np + 1));  value = objective (A, B);
%!  for iter = 1:100
%!    p = 1 ./ (1 + exp (f * A + B));
%!    d2 = p .* (1 - p);
%!    H = [sum(f .^ 2 .* d2) + 1e-12, sum(f .* d2); sum(f .* d2), sum(d2) + 1e-12];
%!    g = [sum(f .* (t - p)); sum(t - p)];
%!    if (all (abs (g) < 1e-5))
%!      break;
%!    end
%!    d = -H \ g;
%!    step = 1;
%!    while (step >= 1e-10)
%!      v = objective (A + step * d(1), B + step * d(2));
%!      if (v < value + 1e-4 * step * (g' * d))
%!        A = A + step * d(1);  B = B + step * d(2);  value = v;
%!        break;
%!      end
%!      step = step / 2;
%!    end
%!    if (step < 1e-10)
%!      break;
%!    end
%!  end
%!endfunction
%!test
%! % The pair's folds written out by hand: the pair's samples, class 1's
%! % then class -1's, the r-th of each class in fold mod (r - 1, 5) + 1;
%! % each fold's decision values from the fit on the others; a sigmoid
%! % fitted plainly to them is the model's.
%! t = (1:30)';
%! Xs = [sin(1.7 * t) + (t > 15), cos(1.1 * t)];
%! ys = 1 - 2 * (mod (t, 2) == 0);          % classes interleaved
%! m = pelvandor_fit (Xs, ys, 'C', 3, 'Gamma', 0.7, 'Probability', true);
%! pair = [find(ys == 1); find(ys == -1)];
%! Xp = Xs(pair, :);  yp = ys(pair);
%! rank = [(0:14)'; (0:14)'];
%! fold = mod (rank, 5) + 1;
%! f = zeros (30, 1);
%! for k = 1:5
%!   part = pelvandor_fit (Xp(fold ~= k, :), yp(fold ~= k), 'C', 3, 'Gamma', 0.7);
%!   [~, f(fold == k)] = pelvandor_predict (part, Xp(fold == k, :));
%! end
%! [A, B] = plain_sigmoid (f, yp == 1);
%! assert ([m.ProbA, m.ProbB], [A, B], 1e-9);
%!test
%! % Regression: sample i in fold mod (i - 1, 5) + 1; the mean |z| of the
%! % residuals within 5 s, s = sqrt (mean (z .^ 2)).
%! Xr = (0:0.2:6)';  zr = sin (Xr) + 0.1 * cos (7 * Xr);
%! m = pelvandor_fit (Xr, zr, 'Formulation', 'epsilon_svr', 'C', 2, 'Gamma', 0.5, 'Probability', true);
%! fold = mod ((0:numel (zr) - 1)', 5) + 1;
%! pred = zeros (size (zr));
%! for k = 1:5
%!   part = pelvandor_fit (Xr(fold ~= k), zr(fold ~= k), 'Formulation', 'epsilon_svr', 'C', 2, 'Gamma', 0.5);
%!   pred(fold == k) = pelvandor_predict (part, Xr(fold == k));
%! end
%! z = zr - pred;
%! s = sqrt (mean (z .^ 2));
%! assert (m.ProbSigma, mean (abs (z(abs (z) <= 5 * s))), 1e-12);
%!error id=pelvandor_fit:probability pelvandor_fit (X, y, 'Formulation', 'one_class', 'Probability', true)
%!error id=pelvandor_fit:probability pelvandor_fit (X, y, 'Probability', 'yes')
%!error <at least> pelvandor_fit (1)
%!error id=pelvandor_fit:options pelvandor_fit (X, y, 'Kernel')
%!error id=pelvandor_fit:options pelvandor_fit (X, y, 'Colour', 1)
%!error id=pelvandor_fit:kernel pelvandor_fit (X, y, 'Kernel', 'cubic')
%!error id=pelvandor_fit:formulation pelvandor_fit (X, y, 'Formulation', 'svm')
%!error id=pelvandor_fit:C pelvandor_fit (X, y, 'C', -1)
%!error id=pelvandor_fit:gamma pelvandor_fit (X, y, 'Gamma', 0)
%!error id=pelvandor_fit:nu pelvandor_fit (X, y, 'Formulation', 'nu_svc', 'Nu', 2)
%!error id=pelvandor_fit:classWeights pelvandor_fit (X, y, 'ClassWeights', [1 2 3])
%!error id=pelvandor_fit:classWeights pelvandor_fit (X, y, 'ClassWeights', [1 -2])
%!error id=pelvandor_fit:inputType pelvandor_fit ({1}, y)
%!error id=pelvandor_fit:inputType pelvandor_fit (X, {1, 2})
%!error id=pelvandor_fit:inputType pelvandor_fit (X, sparse (y))
%!test
%! % Logical targets are the classes 0 and 1: the model of double (y).
%! m = pelvandor_fit (X, y > 0, 'C', 10);
%! d = pelvandor_fit (X, double (y > 0), 'C', 10);
%! assert (isequal (m, d));
%! assert (m.labels, [1 0]);  % in order of first appearance
%! assert (pelvandor_predict (m, X), double (y > 0));
%!error id=pelvandor_fit:notFinite pelvandor_fit ([X; NaN 1], [y; 1])
%!error id=pelvandor_fit:targets pelvandor_fit (X, y(1:3))
%!error id=pelvandor_fit:dataShape pelvandor_fit (X, y, 'Kernel', 'precomputed')
%!error id=pelvandor_fit:nuInfeasible pelvandor_fit (X, [1; -1; -1; -1; -1; -1; -1; -1], 'Formulation', 'nu_svc', 'Nu', 0.9)
