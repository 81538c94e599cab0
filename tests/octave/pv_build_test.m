function pv_build_test (outdir, reference_file)
% pelvandor_build (the users' build script) compiles a working module with
% the numerics flags, giving the same bits as the script build.
  [mexfile, buildlog] = pelvandor_build (outdir);
  pv_check ('pelvandor_build: Pelvandor.mex built', exist (mexfile, 'file') == 3 || exist (mexfile, 'file') == 2, mexfile);
  lines = strsplit (buildlog, "\n");
  compiles = lines(~cellfun ('isempty', regexp (lines, '^\S*g\+\+.*\s-c\s')));
  flagged = cellfun (@(c) ~isempty (strfind (c, ' -ffp-contract=off')) && ~isempty (strfind (c, ' -std=c++17')) ...
                          && ~isempty (strfind (c, ' -O2')) && isempty (strfind (c, 'hosts/matlab')), compiles);
  pv_check (sprintf ('pelvandor_build: all %d compiler commands carry -O2 -ffp-contract=off -std=c++17', numel (compiles)), ...
            numel (compiles) >= 3 && all (flagged), buildlog);
  cvfile = fullfile (outdir, ['pelvandor_cv_mex.' mexext()]);
  pv_check ('pelvandor_build: pelvandor_cv_mex built beside it', exist (cvfile, 'file') == 3 || exist (cvfile, 'file') == 2, cvfile);
  addpath (outdir);
  clear Pelvandor;
  pv_check ('pelvandor_build: the new module is the one called', strcmp (which ('Pelvandor'), mexfile), which ('Pelvandor'));
  pv_module_test ('pelvandor_build module bit-identical', reference_file);
end
