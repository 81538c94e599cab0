function pv_write_cases (file, cases)
% Writes the cases in the format tests/octave/builtin_run.cpp reads.
  fid = fopen (file, 'wb');
  if (fid < 0)
    error ('pv:io', 'cannot write %s', file);
  end
  fwrite (fid, numel (cases), 'uint32');
  for k = 1:numel (cases)
    fwrite (fid, cases(k).nlhs, 'int32');
    write_matrix (fid, cases(k).K);
    write_matrix (fid, cases(k).y);
    write_matrix (fid, cases(k).p);
  end
  fclose (fid);
end

function write_matrix (fid, a)
  % 0: double, 1: single, 2: a class the module rejects
  fwrite (fid, isa (a, 'single') + 2 * ~isfloat (a), 'uint32');
  fwrite (fid, size (a, 1), 'uint64');
  fwrite (fid, size (a, 2), 'uint64');
  fwrite (fid, a, 'double');
end
