% first_call_session: the first training call of a fresh GNU Octave session
% against the two after it, as a user meets it. Run it in a new octave-cli
% with the module on the path, e.g.
%   PV_PAUSE=3 octave-cli --norc -p build-octave/mex bench/first_call_session.m | tail -n 1
% (taskset -c 0 in front for one CPU; the module's progress lines come
% first). Environment: PV_PROBLEM binary (T-shirt
% against shirt) or ovo10 (all ten classes), PV_L samples (9000), PV_CACHE MB
% (200), PV_PAUSE seconds between building K and the first call (0).
% Fashion-MNIST comes from Debian's dataset-fashion-mnist; K is the RBF
% kernel exp(-|x - z|^2 / 784) of the pixels scaled to [0, 1], built with
% the BLAS Octave uses; C = 10, tolerance 1e-3, shrinking on.
1;  % a script with a function of its own

function v = env_number (name, default)
  v = str2double (getenv (name));
  if (isnan (v))
    v = default;
  end
end

function first_call_session ()
  l = env_number ('PV_L', 9000);
  cache = env_number ('PV_CACHE', 200);
  pause_s = env_number ('PV_PAUSE', 0);
  problem = getenv ('PV_PROBLEM');
  if (isempty (problem))
    problem = 'binary';
  end
  folder = tempname ();
  mkdir (folder);
  unwind_protect
    data = '/usr/share/datasets/fashion-mnist/';
    images = gunzip ([data 'train-images-idx3-ubyte.gz'], folder);
    labels = gunzip ([data 'train-labels-idx1-ubyte.gz'], folder);
    f = fopen (images{1}, 'r');
    fread (f, 16, 'uint8');
    X = fread (f, [784, 60000], 'uint8=>double')';
    fclose (f);
    f = fopen (labels{1}, 'r');
    fread (f, 8, 'uint8');
    lab = fread (f, 60000, 'uint8');
    fclose (f);
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, 'local');
    rmdir (folder, 's');
  end_unwind_protect
  if (strcmp (problem, 'binary'))
    idx = sort ([find(lab == 0, l / 2); find(lab == 6, l / 2)]);
    y = double (lab(idx) == 0) * 2 - 1;
  else
    idx = [];
    for c = 0:9
      idx = [idx; find(lab == c, l / 10)];
    end
    idx = sort (idx);
    y = lab(idx);
  end
  X = X(idx, :) / 255;
  sq = sum (X .^ 2, 2);
  K = exp (-(1 / 784) * max (sq + sq' - 2 * (X * X'), 0));
  clear X sq;
  p = [0 0 1/784 0 10 cache 1e-3 0 0.5 0.1 1];
  if (pause_s > 0)
    pause (pause_s);
  end
  t = zeros (1, 3);
  for k = 1:3
    tic;
    [coef, sv, rho, nsv, labels] = Pelvandor (K, y, p);  %#ok: outputs as a user asks for them
    t(k) = toc;
  end
  printf ('%s l=%d cache=%g MB: first %.3f s, next %.3f s and %.3f s\n', problem, l, cache, t);
end

first_call_session ();
