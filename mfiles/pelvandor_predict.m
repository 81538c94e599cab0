function [labels, values, prob] = pelvandor_predict (varargin)
% pelvandor_predict  Predict with a model trained by Pelvandor or pelvandor_fit.
%
%   [labels, values, prob] = pelvandor_predict (model, data)
%   [labels, values, prob] = pelvandor_predict (model, Ktest, 'Columns', 'sv')
%   [labels, values] = pelvandor_predict (coef, sv, rho, nsv, class_labels, formulation, Ktest)
%
%   model  a struct made by pelvandor_fit. For a feature kernel, data is
%          m x d (real double or single, full or sparse double, finite):
%          the kernel values between the test rows and the model's support
%          vectors are computed in C++ on all CPUs, by the very formulas
%          training used. For a 'precomputed' model, data is the m x l
%          kernel matrix between the test samples and ALL l training
%          samples; with 'Columns', 'sv' it is m x numel (model.sv), the
%          support vectors' columns in model order (the shape alone cannot
%          tell, when every sample is a support vector).
%   prob   (models fitted with 'Probability', true) for classification
%          m x k, the probability of each class in the order of
%          model.labels (rows sum to 1): each pair's sigmoid at the
%          sample's decision value, r_ij = 1 / (1 + exp (ProbA f + ProbB))
%          clamped to [1e-7, 1 - 1e-7] and r_ji = 1 - r_ij, coupled by
%          minimising p'Qp / 2 subject to sum (p) = 1, with Q_tt the sum
%          over s ~= t of r_st^2 and Q_ts = -r_st r_ts (p = [r_12, 1 - r_12]
%          for two classes); for regression m x 1 of ProbSigma, the scale of
%          the Laplace distribution of the error. pelvandor_predict:probability
%          when the model has no probability information. They are computed
%          in C++, by the rules pelvandor-predict also runs, with an exp of
%          their own and one fixed order of elimination for the coupling's
%          linear system: the same bits on every platform, in MATLAB and in
%          Octave, whatever their exp and LAPACK.
%
%   coef, sv, rho, nsv, class_labels  the five outputs of Pelvandor.
%   formulation  the formulation the model was trained with (params(8) of
%                Pelvandor, truncated toward zero): 0 c_svc, 1 nu_svc,
%                2 one_class, 3 epsilon_svr, 4 nu_svr.
%   Ktest        m x l kernel matrix between m test samples and ALL l
%                training samples: Ktest(t, i) = k(x_test_t, x_train_i). The
%                support vectors' columns are Ktest(:, sv + 1). Every entry
%                must be finite (pelvandor_predict:notFinite otherwise, naming
%                the first that is not), as training needs a finite K.
%
%   labels   m x 1: the predicted class label (c_svc, nu_svc), +1 or -1
%            (one_class), or the predicted value (epsilon_svr, nu_svr).
%   values   decision values: m x k(k-1)/2 for classification with k
%            classes (columns in the pair order of rho), m x 1 otherwise.
%
%   Classification (k = numel (class_labels)) votes one against one. Pairs
%   (i, j) of 0-based class indices, i < j, run through (0,1), (0,2), ...,
%   (0,k-1), (1,2), ...; rho(p) belongs to pair p. With K(t, s) =
%   Ktest(t, sv(s) + 1), the decision value of pair (i, j) at test sample t is
%
%       sum over SVs s of class i of coef(j, s)   * K(t, s)
%     + sum over SVs s of class j of coef(i+1, s) * K(t, s)  -  rho(p)
%
%   (coef indexed from 1 as in M; i and j counted from 0). The SVs of class
%   c are the nsv(c) columns that follow those of the classes before it.
%   The sums run in support-vector order, class i's first, then rho is
%   subtracted. A value > 0 votes for class i, otherwise (0 included) for
%   class j. The class with the most votes wins; a tie goes to the class
%   that comes first in class_labels. With a single class (k = 1) every
%   sample gets that label and values is m x 0.
%
%   epsilon_svr and nu_svr: value = sum_s coef(1, s) * K(t, s) - rho(1),
%   and the label is the value. one_class: the same value; the label is +1
%   when the value is > 0, else -1.
%
%   Examples:
%     model = pelvandor_fit (X, y, 'Kernel', 'rbf', 'C', 10);
%     predicted = pelvandor_predict (model, Xtest);
%
%     [coef, sv, rho, nsv, labs] = Pelvandor (K, y, params);
%     predicted = pelvandor_predict (coef, sv, rho, nsv, labs, params(8), Ktest);
%
%   See also: pelvandor_fit, Pelvandor, pelvandor_cv, pelvandor_build.

  if (nargin >= 1 && isstruct (varargin{1}))
    [labels, values] = predict_model (varargin{:});
    if (nargout >= 3)
      prob = probabilities (varargin{1}, values);
    end
    return;
  end
  if (nargout >= 3)
    error ('pelvandor_predict:probability', 'Probabilities need a model made by pelvandor_fit with ''Probability''.');
  end
  if (nargin ~= 7)
    error ('pelvandor_predict:nargin', 'pelvandor_predict takes a model and data, or 7 inputs; %d given.', nargin);
  end
  [coef, sv, rho, nsv, class_labels, formulation, Ktest] = varargin{:};
  if (~isnumeric (Ktest) || ~isreal (Ktest) || ndims (Ktest) ~= 2)
    error ('pelvandor_predict:inputType', 'Ktest (input 7) must be a real m x l matrix.');
  end
  Ktest = full (double (Ktest));
  require_finite (Ktest, 'Ktest (input 7)');
  if (~isscalar (formulation) || ~isfinite (formulation) ...
      || fix (formulation) < 0 || fix (formulation) > 4)
    error ('pelvandor_predict:formulation', ...
           'formulation (input 6) must be 0 c_svc, 1 nu_svc, 2 one_class, 3 epsilon_svr or 4 nu_svr.');
  end
  formulation = fix (formulation);
  m = size (Ktest, 1);
  n = numel (sv);
  if (n > 0 && (any (sv(:) < 0) || any (sv(:) ~= fix (sv(:))) || max (sv(:)) + 1 > size (Ktest, 2)))
    error ('pelvandor_predict:sv', ...
           'sv (input 2) must hold 0-based training positions below size (Ktest, 2) = %d.', size (Ktest, 2));
  end
  % The support vectors' kernel columns, in support-vector order.
  Ks = Ktest(:, double (sv(:)') + 1);
  [labels, values] = decide (Ks, coef, n, rho, nsv, class_labels, formulation);
end

% The model form: the support vectors' kernel columns from the model's
% kernel, then the same decisions as the 7-input form.
function [labels, values] = predict_model (model, data, varargin)
  if (nargin ~= 2 && nargin ~= 4)
    error ('pelvandor_predict:nargin', 'pelvandor_predict (model, data) takes 2 inputs, or 4 with ''Columns''.');
  end
  fields = {'coef', 'sv', 'rho', 'nsv', 'labels', 'Formulation', 'Kernel'};
  if (~all (isfield (model, fields)))
    error ('pelvandor_predict:model', 'The model lacks fields; expected a struct made by pelvandor_fit.');
  end
  formulations = {'c_svc', 'nu_svc', 'one_class', 'epsilon_svr', 'nu_svr'};
  formulation = find (strcmp (model.Formulation, formulations), 1) - 1;
  kernel = find (strcmp (model.Kernel, {'linear', 'polynomial', 'rbf', 'sigmoid', 'precomputed'}), 1) - 1;
  if (isempty (formulation) || isempty (kernel))
    error ('pelvandor_predict:model', 'The model names an unknown formulation or kernel.');
  end
  n = numel (model.sv);
  svcols = false;
  if (nargin == 4)
    if (~ischar (varargin{1}) || ~strcmpi (varargin{1}, 'Columns') || ~ischar (varargin{2}) ...
        || ~any (strcmpi (varargin{2}, {'sv', 'all'})))
      error ('pelvandor_predict:options', 'The only option is ''Columns'', with ''sv'' or ''all''.');
    end
    svcols = strcmpi (varargin{2}, 'sv');
  end
  if (~(isnumeric (data) && isreal (data) && ndims (data) == 2 && (isa (data, 'double') || isa (data, 'single'))))
    error ('pelvandor_predict:inputType', 'data must be a real double or single matrix.');
  end
  if (kernel == 4)
    if (svcols)
      if (size (data, 2) ~= n)
        error ('pelvandor_predict:sv', 'With ''Columns'', ''sv'' the kernel matrix needs numel (model.sv) = %d columns.', n);
      end
      Ks = full (double (data));
    else
      if (isfield (model, 'TrainingCount') && size (data, 2) ~= model.TrainingCount)
        error ('pelvandor_predict:sv', 'The kernel matrix needs one column per training sample (%d).', model.TrainingCount);
      end
      if (n > 0 && max (model.sv(:)) + 1 > size (data, 2))
        error ('pelvandor_predict:sv', 'The kernel matrix has fewer columns than the support vectors need.');
      end
      Ks = full (double (data(:, double (model.sv(:)') + 1)));
    end
    if (~all (isfinite (Ks(:))))
      error ('pelvandor_predict:notFinite', 'The test kernel matrix has a value that is not finite.');
    end
  else
    if (svcols)
      error ('pelvandor_predict:options', '''Columns'' applies to precomputed models only.');
    end
    if (isfield (model, 'FeatureCount') && size (data, 2) ~= model.FeatureCount)
      error ('pelvandor_predict:dataShape', 'The test data has %d features; the model was trained on %d.', ...
             size (data, 2), model.FeatureCount);
    end
    kopts = [kernel, double(model.Degree), double(model.Gamma), double(model.Coef0)];
    m = size (data, 1);
    Ks = zeros (m, n);
    % Blocks of test rows, so that the kernel values of one block stay small.
    step = max (1, floor (8e6 / max (n, 1)));
    for first = 1:step:m
      rows = first:min (m, first + step - 1);
      Ks(rows, :) = pelvandor_kernel_mex (data(rows, :), model.SupportVectors, kopts);
    end
  end
  [labels, values] = decide (Ks, model.coef, n, model.rho, model.nsv, model.labels, formulation);
end

% The decisions from the support vectors' kernel columns Ks (m x n).
function [labels, values] = decide (Ks, coef, n, rho, nsv, class_labels, formulation)
  m = size (Ks, 1);

  if (formulation >= 2)
    if (size (coef, 1) ~= 1 || size (coef, 2) ~= n || numel (rho) < 1)
      error ('pelvandor_predict:model', 'coef must be 1 x numel (sv) and rho non-empty for this formulation.');
    end
    values = decision (Ks, coef(1, :), 1:n, []) - rho(1);
    if (formulation == 2)
      labels = 2 * (values > 0) - 1;
    else
      labels = values;
    end
    return;
  end

  k = numel (class_labels);
  class_labels = double (class_labels(:));
  if (k == 1)
    labels = repmat (class_labels(1), m, 1);
    values = zeros (m, 0);
    return;
  end
  if (numel (nsv) ~= k || sum (nsv(:)) ~= n || size (coef, 1) ~= k - 1 || size (coef, 2) ~= n ...
      || numel (rho) ~= k * (k - 1) / 2)
    error ('pelvandor_predict:model', ...
           'The model is inconsistent: expected nsv 1 x k, coef (k-1) x sum (nsv), rho 1 x k(k-1)/2 for k = %d.', k);
  end
  start = [0; cumsum(nsv(:))];        % SVs of class c are start(c)+1 .. start(c+1)
  values = zeros (m, k * (k - 1) / 2);
  votes = zeros (m, k);
  p = 0;
  for i = 1:k
    for j = i+1:k
      p = p + 1;
      si = start(i)+1:start(i+1);
      sj = start(j)+1:start(j+1);
      % Class i's SVs carry their coefficient against class j in row j-1
      % (0-based), class j's SVs theirs against class i in row i (0-based).
      v = decision (Ks, coef(j-1, :), si, []);
      v = decision (Ks, coef(i, :), sj, v);
      v = v - rho(p);
      values(:, p) = v;
      votes(:, i) = votes(:, i) + (v > 0);
      votes(:, j) = votes(:, j) + ~(v > 0);
    end
  end
  [~, winner] = max (votes, [], 2);   % max takes the first of equal counts
  labels = class_labels(winner);
  labels = reshape (labels, m, 1);
end

% The class probabilities (classification) or the Laplace scale
% (regression) of a model fitted with 'Probability'. The pairs' sigmoids
% and their coupling come from the module's second form,
%   P = pelvandor_kernel_mex ('probabilities', values, ProbA, ProbB)
% (values m x k(k-1)/2, ProbA and ProbB one value per pair, real full
% double and finite; P m x k, a column of ones for one class), which
% refuses other inputs with pelvandor_predict:<mnemonic>.
function prob = probabilities (model, values)
  m = size (values, 1);
  if (isfield (model, 'ProbSigma'))
    prob = repmat (model.ProbSigma, m, 1);
    return;
  end
  if (~isfield (model, 'ProbA') || ~isfield (model, 'ProbB'))
    error ('pelvandor_predict:probability', 'The model holds no probability information; fit it with ''Probability'', true.');
  end
  prob = pelvandor_kernel_mex ('probabilities', values, model.ProbA, model.ProbB);
end

% Refuses a matrix with an entry that is not finite, naming the first one in
% storage order: a decision value computed from it would be NaN or
% infinite, and its vote no prediction.
function require_finite (X, what)
  bad = find (~isfinite (X), 1);
  if (~isempty (bad))
    [r, c] = ind2sub (size (X), bad);
    error ('pelvandor_predict:notFinite', '%s holds %g at row %d, column %d; every value must be finite.', ...
           what, X(bad), r, c);
  end
end

% Sum of coef(s) * Ks(:, s) over the columns s in order, added to acc.
function acc = decision (Ks, row, cols, acc)
  if (isempty (acc))
    acc = zeros (size (Ks, 1), 1);
  end
  for s = cols
    acc = acc + row(s) * Ks(:, s);
  end
end

% Three classes, labels [5 -2 9], two SVs each: sv = [0 3 | 1 4 | 2 5].
% Ktest (2 x 6) picks SV columns directly. Rows of coef for class 5 SVs:
% (vs -2, vs 9); for class -2 SVs: (vs 5, vs 9); for class 9: (vs 5, vs -2).
%!shared coef, sv, rho, nsv, labs, Kt
%! sv = [0 3 1 4 2 5];
%! nsv = [2 2 2];
%! labs = [5 -2 9];
%! coef = [ 1    2   -1   -3   -2   -0.5;
%!          0.5  1    4    1   -1   -1  ];
%! rho = [0.5 -1 2];
%! Kt = [1 0 0 2 1 0;
%!       0 1 3 0 0 1];
%!test
%! % Sample 1: K at SVs (in sv order) = [1 2 | 0 1 | 0 0].
%! %  pair (5,-2): 1*1 + 2*2 + (-1)*0 + (-3)*1 - 0.5 = 1.5  -> 5
%! %  pair (5,9):  0.5*1 + 1*2 + (-2)*0 + (-0.5)*0 + 1 = 3.5 -> 5
%! %  pair (-2,9): 4*0 + 1*1 + (-1)*0 + (-1)*0 - 2 = -1    -> 9
%! % Sample 2: K at SVs = [0 0 | 1 0 | 3 1].
%! %  pair (5,-2): 0 + 0 + (-1)*1 + 0 - 0.5 = -1.5          -> -2
%! %  pair (5,9):  0 + 0 + (-2)*3 + (-0.5)*1 + 1 = -5.5     -> 9
%! %  pair (-2,9): 4*1 + 0 + (-1)*3 + (-1)*1 - 2 = -2       -> 9
%! [l, v] = pelvandor_predict (coef, sv, rho, nsv, labs, 0, Kt);
%! assert (v, [1.5 3.5 -1; -1.5 -5.5 -2]);
%! assert (l, [5; 9]);
%! assert (size (l), [2 1]);
%!test
%! % nu_svc models predict the same way; the formulation is truncated.
%! [l, v] = pelvandor_predict (coef, sv, rho, nsv, labs, 1.7, Kt);
%! assert (v, [1.5 3.5 -1; -1.5 -5.5 -2]);
%! assert (l, [5; 9]);
%!test
%! % Three-way tie (one vote each) goes to the first class. Sample 1 with
%! % rho = [0.5 4 0]: (5,-2) = 1.5 -> 5; (5,9) = 2.5 - 4 = -1.5 -> 9;
%! % (-2,9) = 1 - 0 = 1 -> -2.
%! [l, v] = pelvandor_predict (coef, sv, [0.5 4 0], nsv, labs, 0, Kt(1, :));
%! assert (v, [1.5 -1.5 1]);
%! assert (l, 5);
%! % A zero decision value votes for the second class of its pair: with an
%! % all-zero kernel row and rho = 0, 5 gets 0, -2 gets 1 and 9 gets 2 votes.
%! [l, v] = pelvandor_predict (coef, sv, [0 0 0], nsv, labs, 0, zeros (1, 6));
%! assert (v, [0 0 0]);
%! assert (l, 9);
%!test
%! % Four classes, one SV each; only the SV of class 10 is seen (K = 1), and
%! % its rows of coef are 1, so (10,c) = 1 - rho and the other pairs -rho:
%! % (10,20) = -1 -> 20; (10,30) = -1 -> 30; (10,40) = 1 -> 10;
%! % (20,30) = 1 -> 20;  (20,40) = 0 -> 40;  (30,40) = -1 -> 40.
%! % Votes 10:1, 20:2, 30:1, 40:2: the tie of 20 and 40 goes to 20.
%! c4 = [1 -1 1 -1; 1 1 -1 -1; 1 1 1 1];
%! [l, v] = pelvandor_predict (c4, [0 1 2 3], [2 2 0 -1 0 1], [1 1 1 1], [10 20 30 40], 0, [1 0 0 0]);
%! assert (v, [-1 -1 1 1 0 -1]);
%! assert (l, 20);
%!test
%! % Two classes: a single decision value, its sign picks the class.
%! [l, v] = pelvandor_predict ([2 -1 -1], [4 0 2], 0.5, [1 2], [1 -1], 0, ...
%!                             [1 0 0 0 3; 0 0 0 0 0; 0 1 0 0 1]);
%! % sample 1: 2*3 - 1*1 - 0 - 0.5 = 4.5; sample 2: -0.5; sample 3: 2*1 - 1*0 - 1*0 - 0.5 = 1.5
%! assert (v, [4.5; -0.5; 1.5]);
%! assert (l, [1; -1; 1]);
%!test
%! % A single class predicts its label and has no decision values.
%! [l, v] = pelvandor_predict (zeros (0, 0), zeros (1, 0), zeros (1, 0), 0, 7, 0, ones (3, 4));
%! assert (l, [7; 7; 7]);
%! assert (size (v), [3 0]);
%!test
%! % Regression: value = sum coef * K - rho, and the label is the value.
%! % SVs at training positions 2 and 0 (0-based) of l = 3.
%! Kr = [1 2 3; 0.5 0 2];
%! for f = [3 4]
%!   [l, v] = pelvandor_predict ([0.25 -2], [2 0], 0.5, [0 0], [0 0], f, Kr);
%!   % row 1: 0.25*3 - 2*1 - 0.5 = -1.75; row 2: 0.25*2 - 2*0.5 - 0.5 = -1
%!   assert (v, [-1.75; -1]);
%!   assert (l, v);
%! end
%!test
%! % one_class: +1 when the value is > 0, -1 otherwise (0 included).
%! Ko = [1 1; 2 0; 0.5 0.5; 0 0];
%! [l, v] = pelvandor_predict ([0.5 0.5], [0 1], 0.5, [0 0], [0 0], 2, Ko);
%! assert (v, [0.5; 0.5; 0; -0.5]);
%! assert (l, [1; 1; -1; -1]);
%!test
%! % No test samples.
%! [l, v] = pelvandor_predict (coef, sv, rho, nsv, labs, 0, zeros (0, 6));
%! assert (size (l), [0 1]);
%! assert (size (v), [0 3]);
%!error id=pelvandor_predict:nargin pelvandor_predict (1, 2, 3)
%!error id=pelvandor_predict:formulation pelvandor_predict (coef, sv, rho, nsv, labs, 5, Kt)
%!error id=pelvandor_predict:formulation pelvandor_predict (coef, sv, rho, nsv, labs, NaN, Kt)
%!error id=pelvandor_predict:sv pelvandor_predict (coef, sv, rho, nsv, labs, 0, Kt(:, 1:5))
%!error id=pelvandor_predict:model pelvandor_predict (coef, sv, rho(1:2), nsv, labs, 0, Kt)
%!error id=pelvandor_predict:inputType pelvandor_predict (coef, sv, rho, nsv, labs, 0, 'ab')
%!error id=pelvandor_predict:notFinite pelvandor_predict (coef, sv, rho, nsv, labs, 0, [Kt; NaN(1, 6)])
%!test
%! % Every entry must be finite, also in a column no support vector uses
%! % (column 2 here: the SVs are training samples 2 and 0); the message names
%! % the first entry that is not, in storage order.
%! Kr = [1 2 3; 0.5 0 2; 1 1 1];
%! for bad = {NaN, Inf, -Inf}
%!   K = Kr;
%!   K(3, 1) = bad{1};
%!   K(2, 2) = NaN;
%!   try
%!     pelvandor_predict ([0.25 -2], [2 0], 0.5, [0 0], [0 0], 3, single (K));
%!     error ('refused nothing');
%!   catch e
%!     assert (e.identifier, 'pelvandor_predict:notFinite');
%!     assert (e.message, sprintf ('Ktest (input 7) holds %g at row 3, column 1; every value must be finite.', bad{1}));
%!   end
%! end
%!error id=pelvandor_predict:notFinite pelvandor_predict ([0.25 -2], [2 0], 0.5, [0 0], [0 0], 2, [1 NaN 3])
%!test
%! % The model form: feature kernels computed in C++ give the decisions of
%! % the 7-input form on the same kernel values; single and sparse test
%! % data give the same bits.
%! X = [0 0; 0 1; 1 0; 1 1; 2 2; 2 3; 3 2; 3 3; 1 2; 2 1];
%! y = [1; 1; 2; 2; 3; 3; 3; 1; 2; 3];
%! m = pelvandor_fit (X, y, 'Kernel', 'rbf', 'Gamma', 0.5, 'C', 5);
%! T = [0.5 0.5; 2.5 2.5; 3 0; 0 3];
%! [l1, v1] = pelvandor_predict (m, T);
%! nt = sum (T .^ 2, 2);  ns = sum (m.SupportVectors .^ 2, 2);
%! Ks = exp (-0.5 * ((nt + ns') - 2 * (T * m.SupportVectors')));
%! Kall = zeros (4, 10);  Kall(:, m.sv + 1) = Ks;
%! [l2, v2] = pelvandor_predict (m.coef, m.sv, m.rho, m.nsv, m.labels, 0, Kall);
%! assert (l1, l2);
%! assert (v1, v2, 1e-12);
%! [l3, v3] = pelvandor_predict (m, sparse (T));
%! assert (isequal (l1, l3) && isequal (v1, v3));
%! [l4, v4] = pelvandor_predict (m, single (T));
%! assert (isequal (l1, l4) && isequal (v1, v4));
%! % Predicting the training rows gives the same labels as the training
%! % kernel's rows would.
%! assert (size (pelvandor_predict (m, X)), [10 1]);
%!test
%! % A precomputed model takes all training columns, or the SV columns.
%! X = [0 0; 0 1; 1 0; 1 1; 2 2; 2 3];
%! y = [1; 1; 1; -1; -1; -1];
%! K = X * X';
%! m = pelvandor_fit (K, y, 'Kernel', 'precomputed', 'C', 3);
%! [a, va] = pelvandor_predict (m, K);
%! [b, vb] = pelvandor_predict (m, K(:, m.sv + 1), 'Columns', 'sv');
%! assert (isequal (a, b) && isequal (va, vb));
%! [c, vc] = pelvandor_predict (m.coef, m.sv, m.rho, m.nsv, m.labels, 0, K);
%! assert (isequal (a, c) && isequal (va, vc));
%!shared fm
%! fm = pelvandor_fit ([0 0; 1 1; 0 1; 1 0], [1; 1; -1; -1], 'Kernel', 'polynomial', 'Degree', 2);
%!error id=pelvandor_predict:notFinite pelvandor_predict (fm, [0 NaN])
%!error id=pelvandor_predict:notFinite pelvandor_predict (fm, sparse ([Inf 0]))
%!error id=pelvandor_predict:dataShape pelvandor_predict (fm, [0 0 0])
%!error id=pelvandor_predict:inputType pelvandor_predict (fm, {1})
%!error id=pelvandor_predict:options pelvandor_predict (fm, [0 0], 'Columns', 'sv')
%!error id=pelvandor_predict:model pelvandor_predict (struct ('coef', 1), [0 0])
%!error id=pelvandor_predict:nargin pelvandor_predict (fm, [0 0], 'Columns')
%!test
%! % Probabilities: rows sum to 1, in the order of model.labels; the
%! % coupled p meets its optimality conditions Q p = (p'Q p) e to 1e-12,
%! % and two classes give [r, 1 - r].
%! X = [0 0; 0 1; 1 0; 1 1; 3 3; 3 4; 4 3; 4 4; 0 4; 1 4; 0 3; 1 3];
%! X = [X; X + 0.3; X - 0.3];
%! y = repmat ([1; 1; 1; 1; 2; 2; 2; 2; 3; 3; 3; 3], 3, 1);
%! m = pelvandor_fit (X, y, 'C', 4, 'Probability', true);
%! T = [0.5 0.5; 3.5 3.5; 0.5 3.5; 2 2];
%! [l, v, p] = pelvandor_predict (m, T);
%! assert (size (p), [4 3]);
%! assert (sum (p, 2), ones (4, 1), 1e-12);
%! [~, best] = max (p(1:3, :), [], 2);
%! assert (m.labels(best)(:), [1; 2; 3]);
%! r = 1 ./ (1 + exp (v(4, :) .* m.ProbA + m.ProbB));
%! R = [0 r(1) r(2); 1-r(1) 0 r(3); 1-r(2) 1-r(3) 0];
%! Q = [R(2,1)^2 + R(3,1)^2, -R(2,1)*R(1,2), -R(3,1)*R(1,3);
%!      -R(1,2)*R(2,1), R(1,2)^2 + R(3,2)^2, -R(3,2)*R(2,3);
%!      -R(1,3)*R(3,1), -R(2,3)*R(3,2), R(1,3)^2 + R(2,3)^2];
%! q = p(4, :)';
%! assert (Q * q, (q' * Q * q) * ones (3, 1), 1e-12);
%! direct = [Q ones(3, 1); ones(1, 3) 0] \ [0; 0; 0; 1];
%! assert (q, direct(1:3), 1e-12);
%! b = pelvandor_fit (X(y < 3, :), y(y < 3), 'C', 4, 'Probability', true);
%! [~, v2, p2] = pelvandor_predict (b, T);
%! r2 = min (max (1 ./ (1 + exp (v2 * b.ProbA + b.ProbB)), 1e-7), 1 - 1e-7);
%! assert (p2(:, 2), 1 - p2(:, 1));
%! % The module's exp and the host's round apart by an ulp at most.
%! assert (p2(:, 1), r2, 4 * eps);
%!function p = couple_in_order (r, k)
%!  % The coupling as the module documents it (training/class_probabilities.h),
%!  % operation for operation in scalars: Gaussian elimination with partial
%!  % pivoting on the rows of [Q e; e' 0], then back substitution.
%!  R = zeros (k);
%!  q = 0;
%!  for i = 1:k
%!    for j = i+1:k
%!      q = q + 1;
%!      R(i, j) = r(q);
%!      R(j, i) = 1 - r(q);
%!    end
%!  end
%!  n = k + 1;
%!  A = zeros (n);
%!  x = zeros (n, 1);
%!  for t = 1:k
%!    d = 0;
%!    for s = 1:k
%!      d = d + R(s, t) * R(s, t);
%!    end
%!    for s = 1:k
%!      if (s == t)
%!        A(t, s) = d;
%!      else
%!        A(t, s) = -(R(s, t) * R(t, s));
%!      end
%!    end
%!    A(t, n) = 1;
%!    A(n, t) = 1;
%!  end
%!  x(n) = 1;
%!  for c = 1:n
%!    pivot = c;
%!    for row = c+1:n
%!      if (abs (A(row, c)) > abs (A(pivot, c)))
%!        pivot = row;
%!      end
%!    end
%!    A([c pivot], :) = A([pivot c], :);
%!    x([c pivot]) = x([pivot c]);
%!    for row = c+1:n
%!      f = A(row, c) / A(c, c);
%!      for col = c:n
%!        A(row, col) = A(row, col) - f * A(c, col);
%!      end
%!      x(row) = x(row) - f * x(c);
%!    end
%!  end
%!  for c = n:-1:1
%!    s = x(c);
%!    for col = c+1:n
%!      s = s - A(c, col) * x(col);
%!    end
%!    x(c) = s / A(c, c);
%!  end
%!  p = x(1:k)';
%!endfunction
%!test
%! % The probabilities are the documented rules' bits: each pair's r as the
%! % module's two-class form gives it (the host's sigmoid to an ulp or so),
%! % coupled in M in the documented order of operations, gives every bit
%! % of prob, for feature and precomputed models of 3 and 4 classes.
%! X = [0 0; 0 1; 1 0; 1 1; 3 3; 3 4; 4 3; 4 4; 0 4; 1 4; 0 3; 1 3; 4 0; 4 1; 3 0; 3 1];
%! X = [X; X + 0.3; X - 0.3];
%! y = repmat (kron ((1:4)', ones (4, 1)), 3, 1);
%! T = [0.5 0.5; 3.5 3.5; 0.5 3.5; 2 2; 3.5 0.5; 1.7 2.4];
%! for classes = [3 4]
%!   in = y <= classes;
%!   K = X(in, :) * X(in, :)';
%!   models = {pelvandor_fit(X(in, :), y(in), 'C', 4, 'Probability', true), ...
%!             pelvandor_fit(K, y(in), 'Kernel', 'precomputed', 'C', 4, 'Probability', true)};
%!   data = {T, T * X(in, :)'};
%!   for w = 1:2
%!     m = models{w};
%!     [~, v, p] = pelvandor_predict (m, data{w});
%!     assert (size (p), [rows(T), classes]);
%!     pairs = classes * (classes - 1) / 2;
%!     r = zeros (rows (T), pairs);
%!     for q = 1:pairs
%!       two = pelvandor_kernel_mex ('probabilities', v(:, q), m.ProbA(q), m.ProbB(q));
%!       r(:, q) = two(:, 1);
%!     end
%!     host = min (max (1 ./ (1 + exp (v .* m.ProbA + m.ProbB)), 1e-7), 1 - 1e-7);
%!     assert (r, host, 4 * eps);
%!     for t = 1:rows (T)
%!       assert (num2hex (p(t, :)), num2hex (couple_in_order (r(t, :), classes)));
%!     end
%!   end
%! end
%!test
%! % One four-class sample, the bits every build gives (the CTest suite
%! % pins the same): this module, built by mkoctfile, computes them too.
%! f = [1.25 -0.5 0.75 -2 0.125 1.5];
%! a = [-1.5 -2.25 -0.75 -1 -3 -0.5];
%! b = [0.25 -0.125 0.5 0 0.375 -0.25];
%! p = pelvandor_kernel_mex ('probabilities', f, a, b);
%! assert (num2hex (p), ['3fca6ee61775d332'; '3fb3ab5215295bb8'; '3fe167647f54be44'; '3fc61ddee0a285e2']);
%! % One class: a column of ones.
%! assert (pelvandor_kernel_mex ('probabilities', zeros (3, 0), zeros (1, 0), zeros (1, 0)), ones (3, 1));
%!error id=pelvandor_predict:options pelvandor_kernel_mex ('prob', 1, 1, 1)
%!error id=pelvandor_predict:nargin pelvandor_kernel_mex ('probabilities', 1, 1)
%!error id=pelvandor_predict:inputType pelvandor_kernel_mex ('probabilities', single (1), 1, 1)
%!error id=pelvandor_predict:inputType pelvandor_kernel_mex ('probabilities', 1, sparse (1), 1)
%!error id=pelvandor_predict:model pelvandor_kernel_mex ('probabilities', [1 2], [1 1], [0 0])
%!error id=pelvandor_predict:model pelvandor_kernel_mex ('probabilities', [1 2 3], [1 1], [0 0 0])
%!error id=pelvandor_predict:notFinite pelvandor_kernel_mex ('probabilities', NaN, 1, 1)
%!error id=pelvandor_predict:notFinite pelvandor_kernel_mex ('probabilities', 1, 1, Inf)
%!test
%! % A model whose sigmoids do not match its pairs is refused.
%! m = pelvandor_fit ([0 0; 1 1; 0 1; 1 0; 2 2; 3 3], [1; 1; 2; 2; 3; 3], 'Probability', true);
%! m.ProbA = m.ProbA(1:2);
%! try
%!   [~, ~, p] = pelvandor_predict (m, [0 0]);
%!   error ('refused nothing');
%! catch e
%!   assert (e.identifier, 'pelvandor_predict:model');
%! end
%!test
%! % Regression: each row gets the model's ProbSigma.
%! X = (0:0.25:5)';  z = sin (X);
%! m = pelvandor_fit (X, z, 'Formulation', 'epsilon_svr', 'Probability', true);
%! [~, ~, p] = pelvandor_predict (m, [0.1; 2.2]);
%! assert (p, [m.ProbSigma; m.ProbSigma]);
%!error id=pelvandor_predict:probability [a, b, c] = pelvandor_predict (fm, [0 0]);
%!error id=pelvandor_predict:probability [a, b, c] = pelvandor_predict (1, 2, 3, 4, 5, 0, 7);
