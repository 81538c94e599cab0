function pv_module_test (label, reference_file)
% Runs the fixed cases through the Pelvandor now on the path (a module
% built by pelvandor_build, or the installed package's) and compares them
% bit for bit with the results of the script-built module.
  cases = pv_cases ();
  reference = pv_read_results (reference_file, cases);
  for k = 1:numel (cases)
    d = pv_difference (pv_call (cases(k)), reference(k));
    if (isempty (d))
      printf ('PASS %s: %s\n', label, cases(k).name);
    else
      printf ('FAIL %s: %s: %s\n', label, cases(k).name, d);
    end
  end
end
