function cases = pv_cases ()
% The fixed calls the Octave and built-in hosts both run: every formulation,
% shrinking off, a zero cache, a two-class problem large enough to shrink,
% a single class, fewer outputs, single-precision Gram matrices, and input
% errors.
  cases = struct ('name', {}, 'nlhs', {}, 'K', {}, 'y', {}, 'p', {});
  l = 30;
  t = (1:l)';
  centres = [0 0; 4 0; 0 4];
  g = 1 + mod (t - 1, 3);
  X = centres(g, :) + 0.6 * [sin(2.1 * t), cos(3.7 * t)];
  codes = [5 -2 9];
  y = codes(g)';
  K = rbf (X, 0.3);
  r = sin (X(:, 1)) + 0.1 * X(:, 2);
  p = @(f, C, nu, epsilon) [0 0 0 0 C 10 1e-3 f nu epsilon 1];

  cases(end+1) = one ('c_svc three classes', 5, K, y, p (0, 10, 0.5, 0.1));
  cases(end+1) = one ('nu_svc three classes', 5, K, y, p (1, 1, 0.3, 0.1));
  cases(end+1) = one ('one_class', 5, K, y, p (2, 1, 0.3, 0.1));
  cases(end+1) = one ('epsilon_svr', 5, K, r, p (3, 10, 0.5, 0.1));
  cases(end+1) = one ('nu_svr', 5, K, r, p (4, 2, 0.3, 0.1));
  q = p (0, 0.5, 0.5, 0.1); q(11) = 0; q(6) = 0;
  cases(end+1) = one ('c_svc no shrinking, no cache', 5, K, y, q);
  cases(end+1) = one ('single class', 5, K, 4 * ones (l, 1), p (0, 1, 0.5, 0.1));

  % 400 samples in two overlapping classes: long enough for shrinking to act.
  m = 400;
  s = (1:m)';
  Z = [sin(0.37 * s) + 0.2 * cos(1.9 * s), cos(0.53 * s) - 0.3 * sin(2.3 * s)];
  z = 1 + (Z(:, 1) + 0.5 * Z(:, 2) + 0.3 * sin (7.1 * s) > 0);
  cases(end+1) = one ('c_svc two classes, l = 400', 5, rbf (Z, 2), z, p (0, 100, 0.5, 0.1));
  cases(end+1) = one ('nu_svc two classes, l = 400', 3, rbf (Z, 2), z, p (1, 1, 0.2, 0.1));
  cases(end+1) = one ('epsilon_svr, one output', 1, K, r, p (3, 1, 0.5, 0.05));
  % Single-precision Gram matrices.
  cases(end+1) = one ('c_svc three classes, single K', 5, single (K), y, p (0, 10, 0.5, 0.1));
  cases(end+1) = one ('one_class, single K', 5, single (K), y, p (2, 1, 0.3, 0.1));
  cases(end+1) = one ('nu_svr, single K', 5, single (K), r, p (4, 2, 0.3, 0.1));
  cases(end+1) = one ('c_svc two classes, l = 400, single K', 5, single (rbf (Z, 2)), z, p (0, 100, 0.5, 0.1));
  cases(end+1) = one ('c_svc, no output', 0, K, y, p (0, 1, 0.5, 0.1));

  Kn = K; Kn(2, 3) = NaN;
  cases(end+1) = one ('error gramNotFinite', 5, Kn, y, p (0, 1, 0.5, 0.1));
  cases(end+1) = one ('error gramNotFinite, single K', 5, single (Kn), y, p (0, 1, 0.5, 0.1));
  cases(end+1) = one ('error inputType, int32 K', 5, int32 (K), y, p (0, 1, 0.5, 0.1));
  cases(end+1) = one ('error nuInfeasible', 5, K, [y(1:l-2); 4; 4], p (1, 1, 0.4, 0.1));
  cases(end+1) = one ('error C', 2, K, r, p (4, 0, 0.5, 0.1));
end

function c = one (name, nlhs, K, y, p)
  c = struct ('name', name, 'nlhs', nlhs, 'K', K, 'y', y, 'p', p);
end

function K = rbf (X, gamma)
  d = sum (X .^ 2, 2);
  K = exp (-gamma * (d + d' - 2 * (X * X')));
end
