function varargout = Pelvandor (varargin)
% Pelvandor  Train a support vector machine from a precomputed kernel matrix.
%
%   [coef, sv, rho, nsv, labels] = Pelvandor (K, y, params)
%
%   Pelvandor is a compiled MEX function; this file holds its help text and
%   its tests (run them with "test Pelvandor" in Octave). Build the module
%   with pelvandor_build, which puts Pelvandor.mex next to this file: in one
%   folder the MEX takes precedence over the M file.
%
% Inputs
%   K       l x l Gram matrix of the training samples, K(i,j) = k(x_i, x_j):
%           real, full, double or single, and finite. Any kernel can be
%           used. K is read where it is, never copied or changed; a single
%           K takes half the memory and gives exactly the results of
%           double (K).
%   y       the targets: at least l doubles, of any shape (the first l are
%           read). Class labels for c_svc and nu_svc (truncated to int32),
%           real values for epsilon_svr and nu_svr; one_class ignores them.
%   params  at least 11 doubles:
%             params(1)    not read
%             params(2:4)  kernel degree, gamma, shift: not used (K holds
%                          the kernel)
%             params(5)    C, the cost: c_svc, epsilon_svr, nu_svr; > 0
%             params(6)    cache size in MB, >= 0 (see Memory)
%             params(7)    tolerance of the stopping criterion, > 0 (e.g. 1e-3)
%             params(8)    formulation, truncated toward zero:
%                            0 c_svc, 1 nu_svc, 2 one_class,
%                            3 epsilon_svr, 4 nu_svr
%             params(9)    nu: nu_svc, one_class, nu_svr; 0 < nu <= 1
%             params(10)   epsilon, the tube width of epsilon_svr, >= 0
%             params(11)   shrinking, truncated: non-zero on, 0 off
%
% Outputs (k classes, n support vectors)
%   coef    (k-1) x n     coefficients of the support vectors
%   sv      1 x n         0-based positions of the support vectors in the
%                         training set (whole numbers, as doubles)
%   rho     1 x k(k-1)/2  offsets of the pairwise decision functions
%   nsv     1 x k         number of support vectors of each class
%   labels  1 x k         class labels (int32 truncation of y), in order of
%                         first appearance
%   For one_class, epsilon_svr and nu_svr (k = 2): coef is 1 x n, rho is
%   1 x 1, nsv and labels are 1 x 2 zeros. With a single class: coef is
%   0 x 0, sv and rho are 1 x 0, nsv is 0 and labels is that class.
%   Fewer outputs may be requested; with none, ans is coef.
%
%   Classification: the support vectors are grouped by class in the order
%   of labels (training-set order within a class). Class pairs (i, j),
%   i < j, counted from 0, are ordered (0,1), (0,2), ..., (0,k-1), (1,2),
%   ...; rho(p) is the offset of pair p. A support vector of class c holds
%   in coef(r+1, :) its coefficient against class r for r < c and against
%   class r+1 for r >= c (r counted from 0). pelvandor_predict evaluates
%   the decision functions and votes one against one.
%   Regression and one_class: f(x) = sum_s coef(1,s) * k(x, x_sv(s)) - rho.
%
%   Training prints its progress and a summary on standard output.
%
%   Threads: a call uses as many threads as the CPUs this process may run
%   on (its affinity mask, so taskset, cgroup cpusets and cluster
%   schedulers are honoured). With several classes the k(k-1)/2 pair
%   problems are trained at once, never more than the pairs; CPUs left
%   over (fewer pairs than CPUs, or the last, longest pairs of a run) share
%   the loops inside the pairs, and a single problem (two classes,
%   one_class, regression) shares its loops among all of them: the pass
%   over the variables, the kernel columns, the gradient rebuilds. Small
%   problems stay on one thread, where threads would not pay. The outputs
%   are bit for bit those of a one-thread run, and so are the printed
%   lines: each pair's lines are written, in pair order, once every earlier
%   pair's are out. The cache size (params(6)) bounds the whole call: the
%   concurrent pairs share it. The values of a large K are checked on
%   several threads. The loops use AVX2 on x86-64 processors that have it
%   and SSE2 on other x86 builds, with the same results.
%
%   Memory: besides K, which stays where it is, a call needs a few hundred
%   bytes per sample and the kernel column cache. params(6) is the cache's
%   budget for the whole call: the pairs trained at once each get an equal
%   share of it (with 4 threads and 1000 MB, 250 MB each), and a cache
%   never holds more than its problem's whole kernel matrix (4 bytes an
%   entry). Before it allocates anything, a call that needs more than 16 MB
%   compares what it needs with what the process can get (the available
%   memory, and on Linux the memory limit of its control group), keeping
%   16 MB in reserve: the cache budget is lowered to fit,
%   which changes the speed, never the results, and a call that cannot fit
%   even so is refused with Pelvandor:outOfMemory, saying how much it needs.
%   On 32-bit builds the budget is at most 2 GB (the address space).
%
% Errors (identifiers)
%   Pelvandor:nargin           not exactly 3 inputs
%   Pelvandor:nargout          more than 5 outputs
%   Pelvandor:inputType        K is not a real, full double or single
%                              matrix, or y or params not a real, full
%                              double one
%   Pelvandor:gramShape        K is empty or not square
%   Pelvandor:gramNotFinite    K holds NaN or Inf
%   Pelvandor:gramRange        K holds a value beyond +-8.5e37 (kernel
%                              values are held in single precision)
%   Pelvandor:targets          fewer than l targets
%   Pelvandor:parameters       fewer than 11 parameters
%   Pelvandor:formulation      params(8) is not 0..4
%   Pelvandor:shrinking        params(11) does not truncate to an int32
%   Pelvandor:tolerance        params(7) is not finite and positive
%   Pelvandor:cacheSize        params(6) is negative or NaN
%   Pelvandor:C                params(5) is not finite and positive
%   Pelvandor:nu               params(9) is not in (0, 1]
%   Pelvandor:epsilon          params(10) is not finite and >= 0
%   Pelvandor:targetNotFinite  a target is NaN or Inf (all but one_class)
%   Pelvandor:labelRange       a class label does not truncate to an int32
%   Pelvandor:nuInfeasible     nu_svc: nu*(n_i+n_j)/2 >= min(n_i,n_j) for a
%                              pair of classes with n_i, n_j samples
%   Pelvandor:outOfMemory      the call needs more memory than the process
%                              can get (the message says how much), or
%                              memory ran out
%   Pelvandor:tooLarge         the problem exceeds the supported sizes
%   Pelvandor:interrupted      the user pressed Ctrl-C during training
%   Pelvandor:overflow         the model would hold NaN or Inf: the problem
%                              is degenerate (one_class with nu = 1, nu_svc
%                              on a constant K) or overflowed (rescale K,
%                              the targets, C or epsilon)
%
% Example
%   X = [randn(20, 2) - 1; randn(20, 2) + 1];  y = [ones(20, 1); 2 * ones(20, 1)];
%   K = X * X';                                      % linear kernel
%   params = [0 0 0 0  1 100 1e-3 0  0.5 0.1 1];     % c_svc, C = 1
%   [coef, sv, rho, nsv, labels] = Pelvandor (K, y, params);
%   predicted = pelvandor_predict (coef, sv, rho, nsv, labels, params(8), K);
%
% See also: pelvandor_predict, pelvandor_cv, pelvandor_build.

  % Only reached when this help file shadows the module.
  error ('Pelvandor:notBuilt', ...
         ['Pelvandor.mex was not found ahead of %s. Build it with pelvandor_build, ' ...
          'or put Pelvandor.mex in the folder of this file.'], mfilename ('fullpath'));
end

% Fixtures: 30 samples around three centres with labels 5, -2, 9 (cycling),
% an RBF Gram matrix, and a regression target on the same points.
%!shared K, y, r, X, l
%! l = 30;
%! t = (1:l)';
%! centres = [0 0; 4 0; 0 4];
%! g = 1 + mod (t - 1, 3);
%! X = centres(g, :) + 0.6 * [sin(2.1 * t), cos(3.7 * t)];
%! codes = [5 -2 9];
%! y = codes(g)';
%! d = sum (X .^ 2, 2);
%! K = exp (-0.3 * (d + d' - 2 * (X * X')));
%! r = sin (X(:, 1)) + 0.1 * X(:, 2);

%!function p = params (formulation, C, nu, epsilon)
%!  p = [0 0 0 0 C 10 1e-6 formulation nu epsilon 1];
%!endfunction

%!function same_bits (a, b)
%!  assert (size (a), size (b));
%!  assert (typecast (a(:), 'uint64'), typecast (b(:), 'uint64'));
%!endfunction

% Structure every classification model has: SVs grouped by class in the
% order of labels, training order inside a class, and for each pair (i, j)
% class i's SVs positive, class j's negative, summing to zero.
%!function check_classification (coef, sv, rho, nsv, labels, y, C)
%!  k = numel (labels);
%!  n = numel (sv);
%!  assert (size (coef), [k-1, n]);
%!  assert (size (sv), [1 n]);
%!  assert (size (rho), [1, k*(k-1)/2]);
%!  assert (size (nsv), [1 k]);
%!  assert (sum (nsv), n);
%!  assert (sv, fix (sv));
%!  assert (all (sv >= 0 & sv < numel (y)));
%!  start = [0 cumsum(nsv)];
%!  for c = 1:k
%!    s = sv(start(c)+1:start(c+1));
%!    assert (all (diff (s) > 0));
%!    assert (all (fix (y(s + 1)) == labels(c)));
%!  end
%!  p = 0;
%!  for i = 1:k
%!    for j = i+1:k
%!      p = p + 1;
%!      a = coef(j-1, start(i)+1:start(i+1));
%!      b = coef(i, start(j)+1:start(j+1));
%!      assert (all (a >= 0) && all (b <= 0));
%!      assert (abs (sum (a) + sum (b)) < 1e-9 * max (1, sum (a)));
%!      if (nargin > 6)
%!        assert (all (a <= C) && all (b >= -C));
%!      end
%!    end
%!  end
%!endfunction

%!test
%! % c_svc, three classes: the layout, the labels in order of first
%! % appearance, and every training sample classified right.
%! [coef, sv, rho, nsv, labels] = Pelvandor (K, y, params (0, 10, 0.5, 0.1));
%! assert (labels, [5 -2 9]);
%! check_classification (coef, sv, rho, nsv, labels, y, 10);
%! assert (pelvandor_predict (coef, sv, rho, nsv, labels, 0, K), y);
%! % With a small C some coefficients sit at the bound.
%! [coef, sv, rho, nsv, labels] = Pelvandor (K, y, params (0, 0.05, 0.5, 0.1));
%! check_classification (coef, sv, rho, nsv, labels, y, 0.05);
%! assert (any (abs (coef(:)) == 0.05));
%!test
%! % nu_svc: the same layout; C is not read, even when it is 0.
%! [coef, sv, rho, nsv, labels] = Pelvandor (K, y, params (1, 10, 0.3, 0.1));
%! check_classification (coef, sv, rho, nsv, labels, y);
%! assert (pelvandor_predict (coef, sv, rho, nsv, labels, 1, K), y);
%! [coef0, sv0, rho0] = Pelvandor (K, y, params (1, 0, 0.3, 0.1));
%! same_bits (coef0, coef); same_bits (sv0, sv); same_bits (rho0, rho);
%!test
%! % one_class: 0 <= coef <= 1, summing to nu * l; nsv and labels are zeros;
%! % the targets are not read, NaN included.
%! [coef, sv, rho, nsv, labels] = Pelvandor (K, y, params (2, 10, 0.3, 0.1));
%! n = numel (sv);
%! assert (size (coef), [1 n]);
%! assert (size (rho), [1 1]);
%! assert (nsv, [0 0]);
%! assert (labels, [0 0]);
%! assert (all (coef >= 0 & coef <= 1));
%! assert (sum (coef), 0.3 * l, 1e-9);
%! [coef2, sv2, rho2] = Pelvandor (K, NaN (l, 1), params (2, 10, 0.3, 0.1));
%! same_bits (coef2, coef); same_bits (sv2, sv); same_bits (rho2, rho);
%! % nu = 1 puts every sample at its bound: the offset is unbounded.
%! fail ('Pelvandor (K, y, params (2, 10, 1, 0.1))', 'unbounded');
%!test
%! % epsilon_svr: -C <= coef <= C summing to 0, every training sample
%! % within the tube (up to the tolerance).
%! [coef, sv, rho, nsv, labels] = Pelvandor (K, r, params (3, 10, 0.5, 0.1));
%! assert (size (coef), [1 numel(sv)]);
%! assert (size (rho), [1 1]);
%! assert (nsv, [0 0]);
%! assert (labels, [0 0]);
%! assert (all (abs (coef) <= 10));
%! assert (abs (sum (coef)) < 1e-9);
%! f = pelvandor_predict (coef, sv, rho, nsv, labels, 3, K);
%! assert (max (abs (f - r)) <= 0.1 + 1e-3);
%! % A wider tube needs fewer support vectors.
%! sv_wide = nthargout (2, @Pelvandor, K, r, params (3, 10, 0.5, 0.4));
%! assert (numel (sv_wide) < numel (sv));
%!test
%! % nu_svr: -C <= coef <= C, summing to 0, with sum |coef| = C * nu * l.
%! [coef, sv, rho, nsv, labels] = Pelvandor (K, r, params (4, 2, 0.3, 0.1));
%! assert (size (coef), [1 numel(sv)]);
%! assert (size (rho), [1 1]);
%! assert (nsv, [0 0]);
%! assert (labels, [0 0]);
%! assert (all (abs (coef) <= 2));
%! assert (abs (sum (coef)) < 1e-9);
%! assert (sum (abs (coef)), 2 * 0.3 * l, 1e-9);
%!test
%! % Two classes: one row of coef, one rho; labels in order of appearance.
%! y2 = 3 - 2 * (y == 5);        % 1 for class 5, 3 for the others
%! y2(1) = 3;
%! [coef, sv, rho, nsv, labels] = Pelvandor (K, y2, params (0, 10, 0.5, 0.1));
%! assert (labels, [3 1]);
%! check_classification (coef, sv, rho, nsv, labels, y2, 10);
%!test
%! % A single class: no decision function.
%! [coef, sv, rho, nsv, labels] = Pelvandor (K, 4 * ones (l, 1), params (0, 10, 0.5, 0.1));
%! assert (size (coef), [0 0]);
%! assert (size (sv), [1 0]);
%! assert (size (rho), [1 0]);
%! assert (nsv, 0);
%! assert (labels, 4);
%!test
%! % Targets: any shape, extra elements ignored, labels truncated toward 0.
%! p = params (0, 10, 0.5, 0.1);
%! [c1, s1, r1, n1, l1] = Pelvandor (K, y, p);
%! yt = y + 0.7 * sign (y);      % 5.7, -2.7, 9.7 truncate to 5, -2, 9
%! [c2, s2, r2, n2, l2] = Pelvandor (K, [yt', 1e300, NaN], p);
%! same_bits (c2, c1); same_bits (s2, s1); same_bits (r2, r1);
%! same_bits (n2, n1); same_bits (l2, l1);
%! [c3, s3] = Pelvandor (K, reshape ([y; 0; 0], 4, 8), p);
%! same_bits (c3, c1); same_bits (s3, s1);
%!test
%! % Parameters: truncated codes, unread extra elements, the vector's shape,
%! % and the cache size leave the result unchanged.
%! p = params (0, 10, 0.5, 0.1);
%! [c1, s1, r1] = Pelvandor (K, y, p);
%! q = p; q(8) = 0.9; q(1:4) = [7 -3 NaN Inf];
%! [c2, s2, r2] = Pelvandor (K, y, [q, 1, 2, 3]');
%! same_bits (c2, c1); same_bits (s2, s1); same_bits (r2, r1);
%! for cache = [0 0.001 1000]
%!   q = p; q(6) = cache;
%!   [c2, s2, r2] = Pelvandor (K, y, q);
%!   same_bits (c2, c1); same_bits (s2, s1); same_bits (r2, r1);
%! end
%! % Shrinking 0.5 truncates to off.
%! p0 = p; p0(11) = 0;
%! ph = p; ph(11) = 0.5;
%! [c0, s0, r0] = Pelvandor (K, y, p0);
%! [ch, sh, rh] = Pelvandor (K, y, ph);
%! same_bits (ch, c0); same_bits (sh, s0); same_bits (rh, r0);
%! [coef, sv, rho, nsv, labels] = Pelvandor (K, y, p0);
%! check_classification (coef, sv, rho, nsv, labels, y, 10);
%!test
%! % A single-precision K gives the bits of double (single (K)) for every
%! % formulation.
%! Ks = single (K);
%! Kd = double (Ks);
%! targets = {y, y, y, r, r};
%! for f = 0:4
%!   p = params (f, 2, 0.3, 0.05);
%!   [c1, s1, r1, n1, l1] = Pelvandor (Kd, targets{f + 1}, p);
%!   [c2, s2, r2, n2, l2] = Pelvandor (Ks, targets{f + 1}, p);
%!   same_bits (c2, c1); same_bits (s2, s1); same_bits (r2, r1);
%!   same_bits (n2, n1); same_bits (l2, l1);
%! end
%! % K is not changed by a call.
%! assert (typecast (Ks(:), 'uint32'), typecast (single (K(:)), 'uint32'));
%!error id=Pelvandor:gramNotFinite
%! Ks = single (K); Ks(3, 4) = NaN;
%! Pelvandor (Ks, y, params (0, 1, 0.5, 0.1));
%!error id=Pelvandor:gramRange
%! Ks = single (K); Ks(2, 2) = 1e38;
%! Pelvandor (Ks, y, params (0, 1, 0.5, 0.1));
%!test
%! % Fewer outputs: nothing, one, three; the same values as with five.
%! p = params (0, 10, 0.5, 0.1);
%! [c5, s5, r5, n5, l5] = Pelvandor (K, y, p);
%! Pelvandor (K, y, p);
%! same_bits (ans, c5);
%! c1 = Pelvandor (K, y, p);
%! same_bits (c1, c5);
%! [c3, s3, r3] = Pelvandor (K, y, p);
%! same_bits (c3, c5); same_bits (s3, s5); same_bits (r3, r5);
%!test
%! % nu_svc feasibility: nu * (2 + 8) / 2 < 2 holds below nu = 0.4; at 0.4
%! % the smaller class would be pinned at its bound.
%! yb = [1; 1; 2 * ones(8, 1)];
%! [coef, sv, rho, nsv, labels] = Pelvandor (eye (10), yb, params (1, 1, 0.39, 0.1));
%! assert (labels, [1 2]);
%! check_classification (coef, sv, rho, nsv, labels, yb);
%!error id=Pelvandor:nuInfeasible Pelvandor (eye (10), [1; 1; 2 * ones(8, 1)], params (1, 1, 0.4, 0.1))

%!error id=Pelvandor:nargin Pelvandor ()
%!error id=Pelvandor:nargin Pelvandor (K, y)
%!error id=Pelvandor:nargin Pelvandor (K, y, params (0, 1, 0.5, 0.1), 1)
%!error id=Pelvandor:nargout [a, b, c, d, e, f] = Pelvandor (K, y, params (0, 1, 0.5, 0.1));
%!error id=Pelvandor:inputType Pelvandor (complex (K), y, params (0, 1, 0.5, 0.1))
%!error id=Pelvandor:inputType Pelvandor (sparse (K), y, params (0, 1, 0.5, 0.1))
%!error id=Pelvandor:inputType Pelvandor (int32 (K), y, params (0, 1, 0.5, 0.1))
%!error id=Pelvandor:inputType Pelvandor (complex (single (K)), y, params (0, 1, 0.5, 0.1))
%!error id=Pelvandor:inputType Pelvandor (single (K), y, single (params (0, 1, 0.5, 0.1)))
%!error id=Pelvandor:inputType Pelvandor (char (65 * ones (3)), [1 2 1], params (0, 1, 0.5, 0.1))
%!error id=Pelvandor:inputType Pelvandor (K, complex (y), params (0, 1, 0.5, 0.1))
%!error id=Pelvandor:inputType Pelvandor (K, single (y), params (0, 1, 0.5, 0.1))
%!error id=Pelvandor:inputType Pelvandor (K, y, sparse (params (0, 1, 0.5, 0.1)))
%!error id=Pelvandor:inputType Pelvandor (K, y, char (params (0, 1, 0.5, 0.1) + 48))
%!error id=Pelvandor:inputType Pelvandor (K, y, int32 (params (0, 1, 0.5, 0.1)))
%!error id=Pelvandor:gramShape Pelvandor (K(:, 1:end-1), y, params (0, 1, 0.5, 0.1))
%!error id=Pelvandor:gramShape Pelvandor (zeros (0, 0), y, params (0, 1, 0.5, 0.1))
%!error id=Pelvandor:gramNotFinite
%! Kn = K; Kn(3, 7) = NaN;
%! Pelvandor (Kn, y, params (0, 1, 0.5, 0.1));
%!error id=Pelvandor:gramNotFinite
%! Kn = K; Kn(l, l) = -Inf;
%! Pelvandor (Kn, y, params (2, 1, 0.5, 0.1));
%!error id=Pelvandor:targets Pelvandor (K, y(1:end-1), params (0, 1, 0.5, 0.1))
%!error id=Pelvandor:targets Pelvandor (K, [], params (2, 1, 0.5, 0.1))
%!error id=Pelvandor:parameters Pelvandor (K, y, [0 0 0 0 1 10 1e-3 0 0.5 0.1])
%!error id=Pelvandor:formulation Pelvandor (K, y, params (5, 1, 0.5, 0.1))
%!error id=Pelvandor:formulation Pelvandor (K, y, params (-1, 1, 0.5, 0.1))
%!error id=Pelvandor:formulation Pelvandor (K, y, params (NaN, 1, 0.5, 0.1))
%!error id=Pelvandor:formulation Pelvandor (K, y, params (Inf, 1, 0.5, 0.1))
%!error id=Pelvandor:shrinking
%! p = params (0, 1, 0.5, 0.1); p(11) = NaN;
%! Pelvandor (K, y, p);
%!error id=Pelvandor:shrinking
%! p = params (0, 1, 0.5, 0.1); p(11) = 1e10;
%! Pelvandor (K, y, p);
%!error id=Pelvandor:tolerance
%! p = params (0, 1, 0.5, 0.1); p(7) = 0;
%! Pelvandor (K, y, p);
%!error id=Pelvandor:tolerance
%! p = params (3, 1, 0.5, 0.1); p(7) = -1e-3;
%! Pelvandor (K, r, p);
%!error id=Pelvandor:tolerance
%! p = params (2, 1, 0.5, 0.1); p(7) = Inf;
%! Pelvandor (K, y, p);
%!error id=Pelvandor:cacheSize
%! p = params (0, 1, 0.5, 0.1); p(6) = -1;
%! Pelvandor (K, y, p);
%!error id=Pelvandor:cacheSize
%! p = params (0, 1, 0.5, 0.1); p(6) = NaN;
%! Pelvandor (K, y, p);
%!error id=Pelvandor:C Pelvandor (K, y, params (0, 0, 0.5, 0.1))
%!error id=Pelvandor:C Pelvandor (K, y, params (0, -1, 0.5, 0.1))
%!error id=Pelvandor:C Pelvandor (K, y, params (0, Inf, 0.5, 0.1))
%!error id=Pelvandor:C Pelvandor (K, r, params (3, 0, 0.5, 0.1))
%!error id=Pelvandor:C Pelvandor (K, r, params (4, NaN, 0.5, 0.1))
%!error id=Pelvandor:nu Pelvandor (K, y, params (1, 1, 0, 0.1))
%!error id=Pelvandor:nu Pelvandor (K, y, params (2, 1, 1.01, 0.1))
%!error id=Pelvandor:nu Pelvandor (K, r, params (4, 1, NaN, 0.1))
%!error id=Pelvandor:nu Pelvandor (K, r, params (4, 1, -0.5, 0.1))
%!error id=Pelvandor:epsilon Pelvandor (K, r, params (3, 1, 0.5, -0.1))
%!error id=Pelvandor:epsilon Pelvandor (K, r, params (3, 1, 0.5, NaN))
%!error id=Pelvandor:epsilon Pelvandor (K, r, params (3, 1, 0.5, Inf))
%!error id=Pelvandor:targetNotFinite
%! yn = y; yn(4) = NaN;
%! Pelvandor (K, yn, params (0, 1, 0.5, 0.1));
%!error id=Pelvandor:targetNotFinite
%! rn = r; rn(l) = Inf;
%! Pelvandor (K, rn, params (3, 1, 0.5, 0.1));
%!error id=Pelvandor:targetNotFinite
%! rn = r; rn(1) = NaN;
%! Pelvandor (K, rn, params (4, 1, 0.5, 0.1));
%!error id=Pelvandor:labelRange
%! yl = y; yl(2) = 3e9;
%! Pelvandor (K, yl, params (0, 1, 0.5, 0.1));
%!error id=Pelvandor:labelRange
%! yl = y; yl(2) = -2147483649;
%! Pelvandor (K, yl, params (1, 1, 0.1, 0.1));
%!error id=Pelvandor:nuInfeasible Pelvandor (eye (10), [1; 1; 2 * ones(8, 1)], params (1, 1, 0.5, 0.1))
%!error id=Pelvandor:nuInfeasible Pelvandor (K, [y(1:l-2); 4; 4], params (1, 1, 0.4, 0.1))
% Values that only some formulations read are ignored by the others.
%!test
%! Pelvandor (K, y, params (1, -1, 0.5, -1));     % nu_svc: C and epsilon unread
%! Pelvandor (K, y, params (0, 1, 7, NaN));       % c_svc: nu and epsilon unread
%! Pelvandor (K, r, params (3, 1, 0, 0));         % epsilon_svr: nu unread, epsilon 0
