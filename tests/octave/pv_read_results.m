function results = pv_read_results (file, cases)
% Reads the results of the given cases, as written by pv_write_results or
% tests/octave/builtin_run.cpp. Doubles are read as raw 64-bit patterns.
  fid = fopen (file, 'rb');
  if (fid < 0)
    error ('pv:io', 'cannot read %s', file);
  end
  results = struct ('failed', {}, 'identifier', {}, 'outputs', {});
  for k = 1:numel (cases)
    r = struct ('failed', false, 'identifier', '', 'outputs', {{}});
    r.failed = fread (fid, 1, 'int32') ~= 0;
    if (r.failed)
      n = fread (fid, 1, 'uint32');
      r.identifier = char (fread (fid, n, 'char')');
    else
      for o = 1:max (cases(k).nlhs, 1)
        rows = fread (fid, 1, 'uint64');
        cols = fread (fid, 1, 'uint64');
        r.outputs{o} = reshape (fread (fid, rows * cols, 'uint64=>uint64'), rows, cols);
      end
    end
    results(end+1) = r;
  end
  extra = fread (fid, 1, 'uint8');
  fclose (fid);
  if (~isempty (extra))
    error ('pv:io', '%s holds more than %d results', file, numel (cases));
  end
end
