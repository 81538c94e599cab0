function pv_session_test ()
% One Octave session: failing calls interleaved with successful ones. Each
% failure must raise its identifier, the session must go on, and every
% success must give the same bits as before; the inputs stay untouched.
  cases = pv_cases ();
  good = cases(1:5);                       % formulations 0..4
  reference = pv_call (good(1));
  for g = 2:numel (good)
    reference(g) = pv_call (good(g));
  end
  K = good(1).K; y = good(1).y; p = good(1).p; r = good(4).y;
  pr = good(4).p;
  K_bits = typecast (K(:), 'uint64'); y_bits = typecast (y(:), 'uint64'); p_bits = typecast (p(:), 'uint64');

  bad = {
    'Pelvandor:nargin',          @() Pelvandor (K, y)
    'Pelvandor:nargin',          @() Pelvandor (K, y, p, p)
    'Pelvandor:nargout',         @() six_outputs (K, y, p)
    'Pelvandor:inputType',       @() Pelvandor (complex (K, 1), y, p)
    'Pelvandor:inputType',       @() Pelvandor (sparse (K), y, p)
    'Pelvandor:inputType',       @() Pelvandor (int16 (K), y, p)
    'Pelvandor:inputType',       @() Pelvandor (single (K), single (y), p)
    'Pelvandor:inputType',       @() Pelvandor (K, char (y + 70), p)
    'Pelvandor:gramShape',       @() Pelvandor (K(1:end-1, :), y, p)
    'Pelvandor:gramNotFinite',   @() Pelvandor (with (K, 5, NaN), y, p)
    'Pelvandor:targets',         @() Pelvandor (K, y(1:end-1), p)
    'Pelvandor:parameters',      @() Pelvandor (K, y, p(1:10))
    'Pelvandor:formulation',     @() Pelvandor (K, y, with (p, 8, 5))
    'Pelvandor:formulation',     @() Pelvandor (K, y, with (p, 8, NaN))
    'Pelvandor:tolerance',       @() Pelvandor (K, y, with (p, 7, 0))
    'Pelvandor:cacheSize',       @() Pelvandor (K, y, with (p, 6, -1))
    'Pelvandor:C',               @() Pelvandor (K, y, with (p, 5, 0))
    'Pelvandor:C',               @() Pelvandor (K, y, with (p, 5, -2))
    'Pelvandor:nu',              @() Pelvandor (K, y, with (with (p, 8, 1), 9, 1.5))
    'Pelvandor:nu',              @() Pelvandor (K, y, with (with (p, 8, 2), 9, 0))
    'Pelvandor:epsilon',         @() Pelvandor (K, r, with (pr, 10, -0.1))
    'Pelvandor:targetNotFinite', @() Pelvandor (K, with (y, 3, NaN), p)
    'Pelvandor:nuInfeasible',    @() Pelvandor (K, [y(1:end-2); 4; 4], with (with (p, 8, 1), 9, 0.4))
  };
  rounds = 3;
  raised = true (size (bad, 1), 1);
  got = cell (size (bad, 1), 1);
  stable = true;
  why = '';
  for round = 1:rounds
    for b = 1:size (bad, 1)
      id = '';
      try
        bad{b, 2} ();
      catch err
        id = err.identifier;
      end
      raised(b) = raised(b) && strcmp (id, bad{b, 1});
      if (~strcmp (id, bad{b, 1}))
        got{b} = id;
      end
      g = 1 + mod (b + round, numel (good));
      d = pv_difference (reference(g), pv_call (good(g)));
      if (~isempty (d))
        stable = false;
        why = sprintf ('%s after %s: %s', good(g).name, bad{b, 1}, d);
      end
    end
  end
  for b = 1:size (bad, 1)
    pv_check (sprintf ('session: %s raised between successful calls (case %d)', bad{b, 1}, b), ...
              raised(b), sprintf ('got "%s"', got{b}));
  end
  pv_check (sprintf ('session: %d successful calls among %d failures give the same bits', ...
                     rounds * size (bad, 1), rounds * size (bad, 1)), stable, why);
  pv_check ('session: inputs unchanged by the calls', ...
            isequal (typecast (K(:), 'uint64'), K_bits) && isequal (typecast (y(:), 'uint64'), y_bits) ...
            && isequal (typecast (p(:), 'uint64'), p_bits));
end

function six_outputs (K, y, p)
  [a, b, c, d, e, f] = Pelvandor (K, y, p);
end

function x = with (x, k, v)
  x(k) = v;
end
