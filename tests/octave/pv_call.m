function result = pv_call (c)
% Calls Pelvandor on case c with c.nlhs outputs; a failure is kept with its
% identifier.
  result = struct ('failed', false, 'identifier', '', 'outputs', {{}});
  try
    if (c.nlhs == 0)
      Pelvandor (c.K, c.y, c.p);
      result.outputs = {ans};
    else
      outputs = cell (1, c.nlhs);
      [outputs{:}] = Pelvandor (c.K, c.y, c.p);
      result.outputs = outputs;
    end
  catch err
    result.failed = true;
    result.identifier = err.identifier;
  end
end
