function pv_package_test (tarball, prefix, reference_file)
% Installs the package into a private prefix (the user's packages are not
% touched), loads it, and checks that Pelvandor, pelvandor_predict and
% pelvandor_cv work, that help and the tests run from the installed folder,
% and that the installed module gives the same bits as the script build.
  pkg ('prefix', fullfile (prefix, 'share'), fullfile (prefix, 'arch'));
  pkg ('local_list', fullfile (prefix, 'octave_packages'));
  pkg ('global_list', fullfile (prefix, 'global_packages'));
  pkg ('install', '-local', '-verbose', tarball);
  list = pkg ('list');
  names = cellfun (@(d) d.name, list, 'UniformOutput', false);
  pv_check ('package: pkg install lists pelvandor', any (strcmp (names, 'pelvandor')), strjoin (names, ', '));
  pkg ('load', 'pelvandor');
  w = which ('Pelvandor');
  pv_check ('package: pkg load makes the installed Pelvandor.mex callable', ...
            strncmp (w, prefix, numel (prefix)) && ~isempty (regexp (w, 'Pelvandor\.mex$', 'once')), w);
  pv_check ('package: the help file sits next to the module', ...
            exist (fullfile (fileparts (w), 'Pelvandor.m'), 'file') == 2, fileparts (w));
  for name = {'pelvandor_fit', 'pelvandor_predict', 'pelvandor_cv', 'pelvandor_grid', 'pelvandor_fit_mex', 'pelvandor_kernel_mex', 'pelvandor_cv_mex'}
    wp = which (name{1});
    pv_check (sprintf ('package: %s comes from the package', name{1}), strncmp (wp, prefix, numel (prefix)), wp);
  end
  text = evalc ('help Pelvandor');
  pv_check ('package: help Pelvandor', ~isempty (strfind (text, 'Train a support vector machine')), text);
  for name = {'Pelvandor', 'pelvandor_fit', 'pelvandor_predict', 'pelvandor_cv', 'pelvandor_grid'}
    [n, nmax] = test (name{1}, 'quiet', stdout);
    pv_check (sprintf ('package: test %s from the installed files (%d of %d)', name{1}, n, nmax), nmax > 0 && n == nmax);
  end
  cases = pv_cases ();
  [coef, sv, rho, nsv, labels] = Pelvandor (cases(1).K, cases(1).y, cases(1).p);
  predicted = pelvandor_predict (coef, sv, rho, nsv, labels, cases(1).p(8), cases(1).K);
  pv_check ('package: pelvandor_predict on the installed model', isequal (predicted, cases(1).y));
  pv_module_test ('package module bit-identical', reference_file);
  pkg ('unload', 'pelvandor');
  pv_check ('package: pkg unload removes Pelvandor', isempty (which ('Pelvandor')), which ('Pelvandor'));
end
