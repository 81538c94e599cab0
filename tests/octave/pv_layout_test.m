function pv_layout_test (rundir, scratch)
% Pelvandor.m next to Pelvandor.mex: the MEX runs and help shows the M
% file's text. Pelvandor.m alone: calling it says the module is missing.
  addpath (rundir);
  w = which ('Pelvandor');
  pv_check ('layout: which Pelvandor is the MEX next to Pelvandor.m', ...
            strcmp (w, fullfile (rundir, 'Pelvandor.mex')) && exist (fullfile (rundir, 'Pelvandor.m'), 'file'), w);
  [coef, sv, rho, nsv, labels] = Pelvandor (1, 3, [0 0 0 0 1 1 1e-3 0 0.5 0.1 1]);
  pv_check ('layout: the MEX answers a call', isequal (labels, 3) && isequal (nsv, 0) && isempty (coef));
  text = evalc ('help Pelvandor');
  pv_check ('layout: help Pelvandor shows the help text', ...
            ~isempty (strfind (text, 'Train a support vector machine from a precomputed kernel matrix')) ...
            && ~isempty (strfind (text, 'Pelvandor:nuInfeasible')) ...
            && ~isempty (strfind (text, '[coef, sv, rho, nsv, labels] = Pelvandor (K, y, params)')), text);
  text = evalc ('help pelvandor_predict');
  pv_check ('layout: help pelvandor_predict shows the help text', ...
            ~isempty (strfind (text, 'one against one')), text);
  text = evalc ('help pelvandor_cv');
  pv_check ('layout: help pelvandor_cv shows the help text', ...
            ~isempty (strfind (text, 'mod (r - 1, folds) + 1')) && ~isempty (strfind (text, 'pelvandor_cv:folds')), text);

  % The help file alone, in a folder of its own, ahead of the module.
  alone = fullfile (scratch, 'help-only');
  mkdir (alone);
  copyfile (fullfile (rundir, 'Pelvandor.m'), alone);
  addpath (alone);
  clear Pelvandor;
  id = ''; message = '';
  try
    Pelvandor (1, 3, [0 0 0 0 1 1 1e-3 0 0.5 0.1 1]);
  catch err
    id = err.identifier; message = err.message;
  end
  pv_check ('layout: Pelvandor.m alone says the module is missing', ...
            strcmp (id, 'Pelvandor:notBuilt') && ~isempty (strfind (message, 'pelvandor_build')), ...
            sprintf ('%s: %s', id, message));
  % The module's folder back in front: the MEX runs again.
  addpath (rundir);
  clear Pelvandor;
  labels = nthargout (5, @Pelvandor, 1, 3, [0 0 0 0 1 1 1e-3 0 0.5 0.1 1]);
  pv_check ('layout: with both folders on the path the first one wins, here the MEX', ...
            isequal (labels, 3) && strcmp (which ('Pelvandor'), fullfile (rundir, 'Pelvandor.mex')));
end
