function why = pv_difference (a, b)
% Empty when results a and b are bit-identical; otherwise what differs.
% Outputs may be doubles or raw uint64 patterns.
  why = '';
  if (a.failed ~= b.failed)
    why = sprintf ('one failed (%s%s), the other did not', a.identifier, b.identifier);
  elseif (a.failed)
    if (~strcmp (a.identifier, b.identifier))
      why = sprintf ('identifiers %s and %s', a.identifier, b.identifier);
    end
  elseif (numel (a.outputs) ~= numel (b.outputs))
    why = sprintf ('%d and %d outputs', numel (a.outputs), numel (b.outputs));
  else
    for o = 1:numel (a.outputs)
      x = bits (a.outputs{o});
      y = bits (b.outputs{o});
      if (~isequal (size (x), size (y)))
        why = sprintf ('output %d is %s and %s', o, mat2str (size (x)), mat2str (size (y)));
        return;
      end
      d = find (x(:) ~= y(:), 1);
      if (~isempty (d))
        why = sprintf ('output %d differs first at element %d (%s vs %s)', o, d, ...
                       num2str (typecast (x(d), 'double'), 17), num2str (typecast (y(d), 'double'), 17));
        return;
      end
    end
  end
end

function u = bits (x)
  if (isa (x, 'uint64'))
    u = x;
  else
    u = reshape (typecast (x(:), 'uint64'), size (x));
  end
end
