function ok = pv_check (name, condition, detail)
% Prints the PASS or FAIL line of one check; the suite counts these lines.
  ok = logical (condition);
  if (ok)
    printf ('PASS %s\n', name);
  elseif (nargin > 2)
    printf ('FAIL %s: %s\n', name, detail);
  else
    printf ('FAIL %s\n', name);
  end
end
