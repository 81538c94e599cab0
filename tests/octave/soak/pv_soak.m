function pv_soak (report_file, calls, warmup, seed, bound_kb)
% Thousands of Pelvandor calls in one Octave session: a pool of problems
% (every formulation, l from 1 to 1000, one to six classes) is trained once
% at the start, then called again and again in random order with other
% output counts and with inputs that must not change the result, mixed with
% rejected calls of every kind the module can be driven to from Octave.
%
% Checks, written as PASS/FAIL lines to report_file (the module's progress
% lines go to standard output, which the caller sends elsewhere):
%   - every successful call gives, bit for bit, the first result of its
%     problem (also while the session's CPU affinity, and with it the
%     module's thread count, is changed);
%   - every rejected call raises its expected Pelvandor:* identifier with a
%     message;
%   - VmRSS grows by less than bound_kb between the end of the warm-up and
%     the end of the run;
%   - the module leaves no thread behind.
% The last line is "ALIVE" once a final call after all that succeeded.
%
%   report_file  where the check lines go
%   calls        calls after the warm-up (default 4000)
%   warmup       calls before the first memory reading (default 500)
%   seed         state of rand (default 20261222)
%   bound_kb     allowed VmRSS growth in kB (default 512)
  if (nargin < 2), calls = 4000; end
  if (nargin < 3), warmup = 500; end
  if (nargin < 4), seed = 20261222; end
  if (nargin < 5), bound_kb = 512; end
  fid = fopen (report_file, 'w');
  if (fid < 0)
    error ('pv_soak: cannot write %s', report_file);
  end
  say = @(varargin) report (fid, varargin{:});
  rand ('state', seed);
  randn ('state', seed);

  threads_start = thread_count ();
  rss_start = rss_kb ();
  full_cpus = allowed_cpus ();
  say ('INFO seed %d; %d warm-up calls, then %d; VmRSS at start %d kB; %d threads; CPUs %s', ...
       seed, warmup, calls, rss_start, threads_start, full_cpus);

  % --- The pool and its first results ------------------------------------
  pool = make_pool ();
  reference = cell (1, numel (pool));
  slowest = 0; slowest_name = '';
  setup_ok = true;
  for k = 1:numel (pool)
    started = tic ();
    [outs, id] = invoke ({pool(k).K, pool(k).y, pool(k).p}, 5);
    elapsed = toc (started);
    if (~isempty (id))
      setup_ok = false;
      say ('FAIL first call of pool problem %s raised %s', pool(k).name, id);
      outs = {};
    end
    reference{k} = cellfun (@bits, outs, 'UniformOutput', false);
    if (elapsed > slowest)
      slowest = elapsed; slowest_name = pool(k).name;
    end
  end
  say ('INFO %d pool problems trained once (l = %d..%d); slowest first call %.1f ms (%s)', ...
       numel (pool), min ([pool.l]), max ([pool.l]), 1000 * slowest, slowest_name);
  if (~setup_ok)
    fclose (fid);
    return;
  end

  % Rarely drawn: the large problems.
  weights = ones (1, numel (pool));
  weights([pool.l] >= 300) = 0.15;
  bad_kinds = rejection_kinds ();

  % CPU sets the session runs the second and third quarter of the calls
  % under: one CPU, then two, when taskset is there and the mask allows.
  masks = {full_cpus, full_cpus, full_cpus, full_cpus};
  can_pin = system ('command -v taskset >/dev/null 2>&1') == 0;
  if (can_pin)
    cpus = cpu_list (full_cpus);
    masks{2} = sprintf ('%d', cpus(1));
    if (numel (cpus) >= 2)
      masks{3} = sprintf ('%d,%d', cpus(1), cpus(2));
    end
  else
    say ('INFO taskset not found: the CPU affinity stays %s', full_cpus);
  end
  quarter = @(k) min (4, 1 + floor (4 * (k - 1) / max (calls, 1)));
  calls_at = zeros (1, 4);
  cpus_at = cell (1, 4);

  % The warm-up starts with every equivalent input and every kind of
  % rejection on each large problem, so that the host's and the allocator's
  % largest blocks are in use before the first memory reading.
  S = struct ('call', 0, 'good', 0, 'fewer', 0, 'variant', 0, 'mismatches', 0, ...
              'rejected', 0, 'wrong', 0, 'by_kind', zeros (1, size (bad_kinds, 1)), 'details', {{}});
  for k = find ([pool.l] >= 300)
    for v = variants_of (pool(k).f)
      S = good_call (S, pool, reference, k, 5, v);
    end
    for b = 1:size (bad_kinds, 1)
      S = bad_call (S, pool, bad_kinds, b, k, rand (1, 3));
      S = bad_call (S, pool, bad_kinds, b, k, rand (1, 3));
    end
  end
  sweep = S.call;

  samples = zeros (1, floor (calls / 250) + 1);
  nsamples = 0;
  rss_warm = NaN;
  phase = 0;
  for call = 1:warmup + calls
    if (call > warmup)
      q = quarter (call - warmup);
      if (q ~= phase)
        phase = q;
        cpus_at{q} = set_cpus (masks{q}, can_pin);
      end
      calls_at(q) += 1;
    end
    if (call == warmup + 1)
      % (after the first affinity setting, which runs a shell)
      rss_warm = rss_kb ();
      nsamples = 1; samples(1) = rss_warm;
    end
    k = draw (weights);
    if (rand () < 0.7)
      % A pool problem, maybe with fewer outputs, maybe an equivalent input.
      nout = [0 1 2 3 4 5](draw ([3 3 2 4 2 6]));
      v = 1;
      if (rand () < 0.5)
        choices = variants_of (pool(k).f);
        v = choices(1 + randi (numel (choices) - 1));
      end
      S = good_call (S, pool, reference, k, nout, v);
    else
      S = bad_call (S, pool, bad_kinds, randi (size (bad_kinds, 1)), k, rand (1, 3));
    end
    if (call > warmup && mod (call - warmup, 250) == 0)
      nsamples += 1; samples(nsamples) = rss_kb ();
    end
  end
  set_cpus (full_cpus, can_pin);
  rss_end = rss_kb ();
  threads_end = thread_count ();
  samples = samples(1:nsamples);

  % --- Checks -----------------------------------------------------------------
  say ('CALLS %d', numel (pool) + S.call + 1);
  say ('INFO %d first calls, %d calls on the large problems, %d random warm-up calls, %d measured calls, 1 last call', ...
       numel (pool), sweep, warmup, calls);
  say ('INFO %d successful calls (%d with fewer than 5 outputs, %d with an equivalent input), %d rejected', ...
       S.good, S.fewer, S.variant, S.rejected);
  for q = 1:4
    if (~isempty (cpus_at{q}))
      say ('INFO quarter %d of the calls after the warm-up: %d calls on CPUs %s', q, calls_at(q), cpus_at{q});
    end
  end
  kinds = '';
  for b = 1:size (bad_kinds, 1)
    kinds = sprintf ('%s %s=%d', kinds, bad_kinds{b, 1}, S.by_kind(b));
  end
  say ('INFO rejections by kind:%s', kinds);
  for d = 1:numel (S.details)
    say ('INFO   %s', S.details{d});
  end
  check (say, S.mismatches == 0 && S.good > 0, ...
         sprintf ('bit-identity: %d successful calls give the first result of their problem', S.good), ...
         sprintf ('%d of them differ', S.mismatches));
  check (say, S.wrong == 0 && all (S.by_kind > 0), ...
         sprintf ('identifiers: %d rejected calls of %d kinds raise their Pelvandor:* identifier', ...
                  S.rejected, size (bad_kinds, 1)), ...
         sprintf ('%d wrong; kinds never drawn: %d', S.wrong, sum (S.by_kind == 0)));

  % With glibc's mmap and trim thresholds fixed (the caller sets them), a
  % module built to leak 128 bytes a call grew by 660 kB over 4000 calls,
  % one leaking 256 bytes by 1.3 MB; without a leak the growth stayed at
  % 260 kB or less (a step in the first few hundred calls, then flat over
  % 20000 calls). The default bound of 512 kB lies between.
  growth = rss_end - rss_warm;
  say ('RSS %d %d %d %d %d', rss_warm, rss_end, growth, max (samples), bound_kb);
  say ('INFO VmRSS every 250 calls after the warm-up (kB): %s', sprintf ('%d ', samples));
  check (say, growth < bound_kb, ...
         sprintf ('memory: VmRSS %d kB after the warm-up, %d kB after %d more calls (growth %d kB, bound %d kB)', ...
                  rss_warm, rss_end, calls, growth, bound_kb), ...
         sprintf ('grew by %d kB', growth));
  check (say, threads_end == threads_start, ...
         sprintf ('threads: %d threads at the start and at the end', threads_start), ...
         sprintf ('%d at the start, %d at the end', threads_start, threads_end));

  % The session goes on: plain Octave work, then a last call.
  [outs, id] = invoke ({pool(1).K, pool(1).y, pool(1).p}, 5);
  if (isempty (difference (outs, id, reference{1})) && isequal (sum (1:10), 55))
    say ('ALIVE');
  end
  fclose (fid);
end

% --- Calls ----------------------------------------------------------------------

function S = good_call (S, pool, reference, k, nout, v)
% Pool problem k with nout outputs and equivalent input v; its outputs must
% be the leading outputs of its first result.
  P = pool(k);
  [args, variant] = equivalent_input (P, v);
  [outs, id] = invoke (args, nout);
  S.call += 1;
  S.good += 1;
  S.fewer += nout < 5;
  S.variant += v > 1;
  why = difference (outs, id, reference{k});
  if (~isempty (why))
    S.mismatches += 1;
    S = note (S, sprintf ('call %d, %s, %d outputs, %s: %s', S.call, P.name, nout, variant, why));
  end
end

function S = bad_call (S, pool, kinds, b, k, u)
% Pool problem k made bad in the way of kinds(b); it must raise that
% kind's identifier with a message.
  [args, nout, what] = rejected_input (kinds{b, 1}, pool, k, u);
  [~, id, message] = invoke (args, nout);
  S.call += 1;
  S.rejected += 1;
  S.by_kind(b) += 1;
  if (~strcmp (id, kinds{b, 2}) || ~strncmp (id, 'Pelvandor:', 10) || isempty (message))
    S.wrong += 1;
    S = note (S, sprintf ('call %d, %s, %d outputs: expected %s, got "%s" (%s)', ...
                          S.call, what, nout, kinds{b, 2}, id, message));
  end
end

function S = note (S, text)
  if (numel (S.details) < 8)
    S.details{end+1} = text;
  end
end

function [outs, id, message] = invoke (args, nout)
% Calls Pelvandor with nout outputs (0: ans is the result); on an error,
% its identifier and message.
  outs = {}; id = ''; message = '';
  try
    if (nout == 0)
      Pelvandor (args{:});
      outs = {ans};
    else
      outs = cell (1, nout);
      [outs{:}] = Pelvandor (args{:});
    end
  catch err
    id = err.identifier;
    message = err.message;
    if (isempty (id))
      id = '(no identifier)';
    end
  end
end

function why = difference (outs, id, first)
% Empty when the outputs are the leading outputs of the first result.
  why = '';
  if (~isempty (id))
    why = ['raised ' id];
  elseif (numel (outs) < 1 || numel (outs) > numel (first))
    why = sprintf ('%d outputs', numel (outs));
  else
    for o = 1:numel (outs)
      u = bits (outs{o});
      if (~isequal (size (u), size (first{o})))
        why = sprintf ('output %d is %s, first %s', o, mat2str (size (u)), mat2str (size (first{o})));
        return;
      elseif (~isequal (u, first{o}))
        e = find (u(:) ~= first{o}(:), 1);
        why = sprintf ('output %d element %d is %.17g, first %.17g', o, e, ...
                       typecast (u(e), 'double'), typecast (first{o}(e), 'double'));
        return;
      end
    end
  end
end

function u = bits (x)
  if (~isa (x, 'double'))
    u = x;  % a wrong class then shows as a difference
  else
    u = reshape (typecast (x(:), 'uint64'), size (x));
  end
end

% --- The pool -----------------------------------------------------------------

function pool = make_pool ()
% Sizes and formulations: l = 1 and 2 with every formulation, 15 sizes up to
% 200 with two formulations each, and five larger problems.
  specs = zeros (0, 2);
  for f = 0:4
    specs(end+1, :) = [1 f];
    specs(end+1, :) = [2 f];
  end
  mids = [3 5 8 12 18 25 33 45 60 80 100 125 150 175 200];
  for i = 1:numel (mids)
    specs(end+1, :) = [mids(i) mod(i - 1, 5)];
    specs(end+1, :) = [mids(i) mod(i + 1, 5)];
  end
  specs = [specs; 300 0; 450 1; 600 3; 400 2; 1000 0];
  pool = struct ('name', {}, 'l', {}, 'f', {}, 'K', {}, 'y', {}, 'p', {});
  codes = [5 -2 9 0 7 -100];
  kernels = {'rbf', 'linear', 'poly', 'tanh'};
  for i = 1:size (specs, 1)
    l = specs(i, 1);
    f = specs(i, 2);
    classes = [1 2 3 4 6](1 + mod (i, 5));
    if (f <= 1 && l >= 12 && classes == 1)
      classes = 3;
    end
    g = 1 + mod ((0:l-1)', min (classes, l));
    X = 0.8 * randn (l, 3) + 2 * [cos(g), sin(g), 0.5 * g];
    kernel = kernels{1 + mod (i, 4)};
    if (l >= 300)
      kernel = 'rbf';  % bounded training time
    elseif (mod (i, 11) == 0 && f ~= 1)
      kernel = 'constant';   % (nu_svc on it has r = 0: Pelvandor:overflow)
    end
    switch (kernel)
      case 'rbf'
        d = sum (X .^ 2, 2);
        K = exp (-0.4 * (d + d' - 2 * (X * X')));
      case 'linear'
        K = X * X';
      case 'poly'
        K = (0.05 * (X * X') + 1) .^ 2;
      case 'tanh'   % not positive semi-definite
        K = tanh (0.1 * (X * X') - 0.5);
      case 'constant'
        K = 0.7 * ones (l);
    end
    K = (K + K') / 2;
    C = [0.1 1 10 100](1 + mod (i, 4));
    if (l >= 300), C = 1; end
    cache = [0 1 40](1 + mod (i, 3));
    tolerance = [1e-3 1e-5](1 + mod (i, 2));
    nu = [0.1 0.3 0.5 0.8](1 + mod (i + 1, 4));
    epsilon = [0 0.05 0.2](1 + mod (i + 2, 3));
    shrinking = mod (i, 3) > 0;
    switch (f)
      case {0, 1}
        y = codes(g)';
        if (f == 1)
          nu = min (nu, 0.9 * nu_limit (y));   % the limit itself is refused
        end
      case 2
        y = randn (l, 1);
      otherwise
        y = sin (X(:, 1)) + 0.3 * X(:, 2) + 0.1 * randn (l, 1);
    end
    names = {'c_svc', 'nu_svc', 'one_class', 'epsilon_svr', 'nu_svr'};
    name = sprintf ('%s l=%d', names{f + 1}, l);
    if (f <= 1)
      name = sprintf ('%s %d classes', name, numel (unique (y)));
    end
    name = sprintf ('%s %s', name, kernel);
    pool(end+1) = struct ('name', name, 'l', l, 'f', f, 'K', K, 'y', y, ...
                          'p', [0 0 0 0 C cache tolerance f nu epsilon shrinking]);
  end
end

function nu = nu_limit (y)
% The smallest 2 min(n_i, n_j) / (n_i + n_j) over the pairs of classes:
% nu_svc refuses a nu at or above it.
  [~, ~, c] = unique (y);
  n = accumarray (c(:), 1);
  nu = 1;
  for i = 1:numel (n)
    for j = i+1:numel (n)
      nu = min (nu, 2 * min (n(i), n(j)) / (n(i) + n(j)));
    end
  end
end

function v = variants_of (f)
% The equivalent inputs that apply to formulation f (1: as trained).
  v = 1:8;
  if (f <= 1), v(end+1) = 9; end
  if (f == 2), v(end+1) = 10; end
end

function [args, variant] = equivalent_input (P, v)
% The problem's inputs (v = 1), or inputs the interface says give the same
% result: targets and parameters of another shape or longer, the
% parameters the formulation does not read set to NaN, fractional codes
% and labels that truncate to the same integers, one_class targets NaN.
  K = P.K; y = P.y; p = P.p; f = P.f;
  names = {'as trained', 'targets as a row', 'extra targets', 'extra parameters', ...
           'parameters as a column', 'params(1:4) NaN', 'unread parameters NaN', ...
           'fractional codes', 'fractional labels', 'one_class targets NaN'};
  switch (v)
    case 2, y = y.';
    case 3, y = [y; NaN; Inf; 1e300];
    case 4, p = [p, NaN, -1, Inf];
    case 5, p = p(:);
    case 6, p(1:4) = NaN;
    case 7
      if (f == 1 || f == 2), p(5) = NaN; end   % C
      if (f == 0 || f == 3), p(9) = NaN; end   % nu
      if (f ~= 3), p(10) = NaN; end            % epsilon
    case 8
      p(8) = f + 0.75;
      p(11) = p(11) * 3.5 + 0.25;              % 0.25 -> off, 3.75 -> on
    case 9, y = y + 0.5 * sign (y);            % truncates to the same labels
    case 10, y = NaN (size (y));
  end
  args = {K, y, p};
  variant = names{v};
end

% --- Rejected calls -------------------------------------------------------------

function kinds = rejection_kinds ()
% The kind of bad input and the identifier it must raise. outOfMemory,
% tooLarge and interrupted need more memory than a host has or a Ctrl-C
% and are not reached here.
  kinds = {
    'nargin',          'Pelvandor:nargin'
    'nargout',         'Pelvandor:nargout'
    'inputType',       'Pelvandor:inputType'
    'gramShape',       'Pelvandor:gramShape'
    'gramNotFinite',   'Pelvandor:gramNotFinite'
    'gramRange',       'Pelvandor:gramRange'
    'targets',         'Pelvandor:targets'
    'parameters',      'Pelvandor:parameters'
    'formulation',     'Pelvandor:formulation'
    'shrinking',       'Pelvandor:shrinking'
    'tolerance',       'Pelvandor:tolerance'
    'cacheSize',       'Pelvandor:cacheSize'
    'C',               'Pelvandor:C'
    'nu',              'Pelvandor:nu'
    'epsilon',         'Pelvandor:epsilon'
    'targetNotFinite', 'Pelvandor:targetNotFinite'
    'labelRange',      'Pelvandor:labelRange'
    'nuInfeasible',    'Pelvandor:nuInfeasible'
    'overflow',        'Pelvandor:overflow'
  };
end

function [args, nout, what] = rejected_input (kind, pool, k, u)
% Pool problem k with one input made bad in the given way; u(1) picks the
% output count, u(2) the bad value, u(3) where it goes.
  P = pool(k);
  if (strcmp (kind, 'nuInfeasible') && P.l < 3)
    P = pool(find ([pool.l] >= 3, 1));
  end
  K = P.K; y = P.y; p = P.p; l = P.l;
  nout = [0 1 3 5](1 + mod (floor (u(1) * 1e6), 4));
  pick = @(values) values{1 + floor (u(2) * numel (values))};
  choice = @(n) 1 + floor (u(2) * n);
  at = 1 + floor (u(3) * numel (K));       % a position in K, the last one in 1 of 5
  if (mod (floor (u(3) * 1e4), 5) == 0)
    at = numel (K);
  end
  what = sprintf ('%s on %s', kind, P.name);
  switch (kind)
    case 'nargin'
      args = pick ({{}, {K}, {K, y}, {K, y, p, p}, {K, y, p, [], []}});
    case 'nargout'
      args = {K, y, p};
      nout = pick ({6, 7});
    case 'inputType'
      args = {K, y, p};
      which = 1 + floor (u(3) * 3);
      x = args{which};
      switch (choice (9))
        case 1, x = complex (x, 1);
        case 2, x = complex (x, 0);
        case 3, x = sparse (x);
        case 4  % single is accepted for K only
          if (which == 1)
            x = int16 (x);
          else
            x = single (x);
          end
        case 5, x = int32 (x);
        case 6, x = logical (x ~= 0);
        case 7, x = {x};
        case 8, x = struct ('x', x);
        case 9, x = char (65 + mod (round (abs (x)), 26));
      end
      args{which} = x;
    case 'gramShape'
      switch (choice (5))
        case 1, K = K(:, 1:end-1);             % l x (l-1); 1 x 0 for l = 1
        case 2, K = K(1:end-1, :);
        case 3, K = [K K];
        case 4, K = zeros (0, l);
        case 5, K = cat (3, K, K);             % l x 2l to the module
      end
      args = {K, y, p};
    case 'gramNotFinite'
      K(at) = pick ({NaN, Inf, -Inf});
      args = {K, y, p};
    case 'gramRange'
      K(at) = pick ({3.5e38, -3.5e38, realmax, -1e300, 1e39});
      args = {K, y, p};
    case 'targets'
      args = {K, pick({y(1:end-1), [], y(1:end-1).'}), p};
    case 'parameters'
      args = {K, y, p(1:choice (11) - 1)};
    case 'formulation'
      p(8) = pick ({5, -1, NaN, Inf, -Inf, 5.5, 1e10, 2^31, -2^31 - 1});
      args = {K, y, p};
    case 'shrinking'
      p(11) = pick ({NaN, Inf, -Inf, 2^31, -2^31 - 1, 1e300});
      args = {K, y, p};
    case 'tolerance'
      p(7) = pick ({0, -0, -1e-3, NaN, Inf, -Inf});
      args = {K, y, p};
    case 'cacheSize'
      p(6) = pick ({-1, -1e-300, NaN, -Inf});
      args = {K, y, p};
    case 'C'
      if (~any (P.f == [0 3 4])), p(8) = 4; end
      p(5) = pick ({0, -0, -1, NaN, Inf, -Inf});
      args = {K, y, p};
    case 'nu'
      if (~any (P.f == [1 2 4])), p(8) = 2; end
      p(9) = pick ({0, -0.5, 1 + eps, 2, NaN, Inf});
      args = {K, y, p};
    case 'epsilon'
      p(8) = 3;
      p(10) = pick ({-1e-9, -1, NaN, Inf, -Inf});
      args = {K, y, p};
    case 'targetNotFinite'
      if (P.f == 2), p(8) = 3; end
      y(1 + floor (u(3) * l)) = pick ({NaN, Inf, -Inf});
      args = {K, y, p};
    case 'labelRange'
      if (P.f > 1), p(8) = 0; end
      y(1 + floor (u(3) * l)) = pick ({3e9, -3e9, 2^31, -2^31 - 1, 1e300});
      args = {K, y, p};
    case 'nuInfeasible'
      p(8) = 1;
      if (choice (2) == 1 || mod (l, 2) == 1)
        % One sample of class 2 among l >= 3: nu l / 2 > 1.
        p(9) = 0.9;
        y = ones (l, 1);
        y(1 + floor (u(3) * l)) = 2;
      else
        % Two classes of l / 2 with nu = 1: the boundary nu l / 2 = l / 2.
        p(9) = 1;
        y = 1 + mod ((0:l-1)', 2);
      end
      args = {K, y, p};
    case 'overflow'
      % Trained, then refused: kernel values near the single-precision
      % limit with an enormous C (c_svc with three classes, nu_svr), or
      % nu_svc on a constant kernel (r = 0).
      way = choice (3);
      if (l < 2), way = 2; end
      K = -8e37 * eye (l);
      switch (way)
        case 1
          y = 1 + mod ((0:l-1)', 3); p(5) = 1e308; p(8) = 0;
        case 2
          y = 1e308 * (-1) .^ (1:l)'; p(5) = 1e308; p(8) = 4;
        case 3
          K = 0.7 * ones (l); y = 1 + mod ((0:l-1)', 2); p(8) = 1; p(9) = 0.5;
      end
      args = {K, y, p};
  end
end

% --- The process ----------------------------------------------------------------

function kb = rss_kb ()
  kb = str2double (regexp (fileread ('/proc/self/status'), 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end

function n = thread_count ()
  n = numel (dir ('/proc/self/task')) - 2;   % less . and ..
end

function list = allowed_cpus ()
  list = regexp (fileread ('/proc/self/status'), 'Cpus_allowed_list:\s*(\S+)', 'tokens', 'once'){1};
end

function cpus = cpu_list (list)
% "0-3,8" -> [0 1 2 3 8]
  cpus = [];
  for part = strsplit (list, ',')
    r = str2double (strsplit (part{1}, '-'));
    cpus = [cpus, r(1):r(end)];
  end
end

function now_allowed = set_cpus (list, can_pin)
% Moves every thread of this process to the CPUs in list; returns the
% affinity read back.
  if (can_pin)
    system (sprintf ('taskset -a -p -c %s %d >/dev/null 2>&1', list, getpid ()));
  end
  now_allowed = allowed_cpus ();
end

% --- Helpers ----------------------------------------------------------------

function k = draw (weights)
  k = find (rand () * sum (weights) < cumsum (weights), 1);
  if (isempty (k)), k = numel (weights); end
end

function report (fid, varargin)
  fprintf (fid, varargin{:});
  fprintf (fid, '\n');
  fflush (fid);
end

function check (say, condition, name, detail)
  if (condition)
    say ('PASS %s', name);
  else
    say ('FAIL %s: %s', name, detail);
  end
end
