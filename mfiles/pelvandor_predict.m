function [labels, values] = pelvandor_predict (coef, sv, rho, nsv, class_labels, formulation, Ktest)
% pelvandor_predict  Predict with a model trained by Pelvandor.
%
%   [labels, values] = pelvandor_predict (coef, sv, rho, nsv, class_labels, formulation, Ktest)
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
%   Example:
%     [coef, sv, rho, nsv, labs] = Pelvandor (K, y, params);
%     predicted = pelvandor_predict (coef, sv, rho, nsv, labs, params(8), Ktest);
%
%   See also: Pelvandor, pelvandor_cv, pelvandor_build.

  if (nargin ~= 7)
    error ('pelvandor_predict:nargin', 'pelvandor_predict takes 7 inputs; %d given.', nargin);
  end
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
