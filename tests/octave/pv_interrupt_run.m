% Run by the suite as "octave-cli FILE"; the suite sends SIGINT to this
% process after each READY line. Each long training (two classes, trained
% by the calling thread; four classes, whose pairs train on worker threads)
% must fail with Pelvandor:interrupted, and then a cross-validation whose
% folds train at once with pelvandor_cv:interrupted; the session must go on, and the
% next call must give the same bits as before. Prints the time of each
% error for the suite.
cases = pv_cases ();
small = cases(1);
before = pv_call (small);
l = 3000;
t = (1:l)';
X = [sin(t * 1.7), cos(t * 0.37), sin(t * 0.011)];
d = sum (X .^ 2, 2);
K = exp (-0.5 * (d + d' - 2 * (X * X')));
targets = {1 + (sin(t * 2.3) + 0.3 * X(:, 1) > 0), ...
           1 + (sin(t * 2.3) > 0) + 2 * (cos(t * 0.9) > 0)};
% A tolerance no pass reaches: each training runs to its pass limit (many
% seconds), so the signal always comes while it runs.
p = [0 0 0 0 100 1 1e-300 0 0.5 0.1 1];
for k = 1:numel (targets) + 1
  printf ('\nREADY %d\n', k);
  fflush (stdout);
  started = time ();
  try
    if (k <= numel (targets))
      [coef, sv, rho] = Pelvandor (K, targets{k}, p);
    else
      % The folds of a cross-validation, trained at once on worker threads.
      pelvandor_cv (X, targets{2}, 'C', 100, 'Gamma', 0.5, 'Tolerance', 1e-300);
    end
    printf ('\nFINISHED %d after %.3f s\n', k, time () - started);
  catch err
    printf ('\nCAUGHT %d %s %.6f\n', k, err.identifier, time ());
  end
  fflush (stdout);
end
printf ('ALIVE %d\n', 6 * 7);
after = pv_call (small);
if (isempty (pv_difference (before, after)))
  printf ('\nNEXT CALL SAME\n');
else
  printf ('\nNEXT CALL DIFFERENT: %s\n', pv_difference (before, after));
end
