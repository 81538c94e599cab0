function pv_write_results (file, results)
% Writes call results in the format of tests/octave/builtin_run.cpp.
  fid = fopen (file, 'wb');
  if (fid < 0)
    error ('pv:io', 'cannot write %s', file);
  end
  for k = 1:numel (results)
    fwrite (fid, results(k).failed, 'int32');
    if (results(k).failed)
      fwrite (fid, numel (results(k).identifier), 'uint32');
      fwrite (fid, results(k).identifier, 'char');
    else
      for o = 1:numel (results(k).outputs)
        a = results(k).outputs{o};
        fwrite (fid, size (a, 1), 'uint64');
        fwrite (fid, size (a, 2), 'uint64');
        fwrite (fid, a, 'double');
      end
    end
  end
  fclose (fid);
end
