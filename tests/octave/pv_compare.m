function pv_compare (label, file_a, file_b)
% Prints one PASS or FAIL line per case: the two result files must agree
% bit for bit (every double's 64-bit pattern, every shape, every error
% identifier).
  cases = pv_cases ();
  a = pv_read_results (file_a, cases);
  b = pv_read_results (file_b, cases);
  for k = 1:numel (cases)
    why = pv_difference (a(k), b(k));
    if (isempty (why))
      printf ('PASS %s: %s\n', label, cases(k).name);
    else
      printf ('FAIL %s: %s: %s\n', label, cases(k).name, why);
    end
  end
end
