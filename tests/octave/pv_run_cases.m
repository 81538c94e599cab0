function pv_run_cases (cases_file, results_file)
% Writes the fixed cases, runs them through Pelvandor and writes the
% results. Prints nothing itself: standard output holds only the module's
% lines, which the test compares with the built-in host's.
  cases = pv_cases ();
  pv_write_cases (cases_file, cases);
  results = struct ('failed', {}, 'identifier', {}, 'outputs', {});
  for k = 1:numel (cases)
    results(end+1) = pv_call (cases(k));
  end
  pv_write_results (results_file, results);
end
