function [best, table] = pelvandor_grid (data, y, varargin)
% pelvandor_grid  Choose C and gamma by cross-validation over a grid.
%
%   [best, table] = pelvandor_grid (data, y, 'C', Cs, 'Gamma', gammas, Name, Value, ...)
%
%   Cross-validates every cell of the grid Cs x gammas with pelvandor_cv
%   (the other options are those of pelvandor_cv and pelvandor_fit:
%   'Kernel', 'Formulation', 'KFold', 'Folds', 'ClassWeights', ...; the
%   folds are the same for every cell) and returns:
%
%   table  numel (Cs) x numel (gammas): each cell's cross-validated score
%          (accuracy for classification, the fraction predicted +1 for
%          one_class, the mean squared error for regression).
%   best   the options of the best cell, ready for pelvandor_fit:
%          a struct with fields C, Gamma and Score (the highest score, or
%          the lowest mean squared error for regression; ties go to the
%          smaller C, then the smaller gamma).
%
%   'Plot', FILE  also draws the table as a heat map into the PNG file
%          FILE: one block per cell (C down, gamma across, in the order
%          given), dark for low and bright for high scores (the reverse
%          for regression), the best cell framed in white.
%
%   Each fit uses all CPUs.
%
%   Example:
%     [best, table] = pelvandor_grid (X, y, 'C', 2 .^ (-1:2:7), 'Gamma', 2 .^ (-7:2:1) / size (X, 2));
%     model = pelvandor_fit (X, y, 'C', best.C, 'Gamma', best.Gamma);
%
%   See also: pelvandor_cv, pelvandor_fit, pelvandor_predict.

  if (nargin < 2 || mod (numel (varargin), 2) ~= 0)
    error ('pelvandor_grid:nargin', 'pelvandor_grid takes data, y and Name, Value pairs.');
  end
  Cs = [];
  gammas = [];
  plot_file = '';
  rest = {};
  regression = false;
  for k = 1:2:numel (varargin)
    name = varargin{k};
    value = varargin{k + 1};
    if (~ischar (name))
      error ('pelvandor_grid:options', 'Option %d is not a name.', (k + 1) / 2);
    end
    switch (lower (name))
      case 'c'
        Cs = value;
      case 'gamma'
        gammas = value;
      case 'plot'
        if (~ischar (value) || isempty (value))
          error ('pelvandor_grid:plot', 'Plot takes the name of a PNG file.');
        end
        plot_file = value;
      otherwise
        if (strcmpi (name, 'Formulation') && ischar (value))
          regression = any (strcmpi (value, {'epsilon_svr', 'nu_svr'}));
        end
        rest(end+1:end+2) = {name, value};
    end
  end
  if (~isnumeric (Cs) || isempty (Cs) || ~all (isfinite (Cs(:)) & Cs(:) > 0))
    error ('pelvandor_grid:C', 'C must be a non-empty vector of positive values.');
  end
  if (~isnumeric (gammas) || isempty (gammas) || ~all (isfinite (gammas(:)) & gammas(:) > 0))
    error ('pelvandor_grid:gamma', 'Gamma must be a non-empty vector of positive values.');
  end
  Cs = double (Cs(:)');
  gammas = double (gammas(:)');
  table = zeros (numel (Cs), numel (gammas));
  for i = 1:numel (Cs)
    for j = 1:numel (gammas)
      table(i, j) = pelvandor_cv (data, y, rest{:}, 'C', Cs(i), 'Gamma', gammas(j));
    end
  end
  % The best cell; ties: the smaller C, then the smaller gamma.
  best = struct ('C', NaN, 'Gamma', NaN, 'Score', NaN);
  for i = 1:numel (Cs)
    for j = 1:numel (gammas)
      v = table(i, j);
      better = isnan (best.Score) || (regression && v < best.Score) || (~regression && v > best.Score);
      tie = v == best.Score && (Cs(i) < best.C || (Cs(i) == best.C && gammas(j) < best.Gamma));
      if (~isnan (v) && (better || tie))
        best = struct ('C', Cs(i), 'Gamma', gammas(j), 'Score', v);
      end
    end
  end
  if (~isempty (plot_file))
    heat_map (table, best, Cs, gammas, regression, plot_file);
  end
end

function heat_map (table, best, Cs, gammas, regression, file)
  cell = 40;
  lo = min (table(:));
  hi = max (table(:));
  level = (table - lo) / max (hi - lo, eps);
  if (regression)
    level = 1 - level;
  end
  [rows, cols] = size (table);
  image = zeros (rows * cell, cols * cell, 3);
  for i = 1:rows
    for j = 1:cols
      v = level(i, j);
      colour = [v, 0.6 * v * (1 - v), 1 - v];  % blue (low) to red (high)
      r = (i - 1) * cell + (1:cell);
      c = (j - 1) * cell + (1:cell);
      for k = 1:3
        image(r, c, k) = colour(k);
      end
      if (Cs(i) == best.C && gammas(j) == best.Gamma)
        image(r([1:2, end-1:end]), c, :) = 1;
        image(r, c([1:2, end-1:end]), :) = 1;
      end
    end
  end
  imwrite (uint8 (round (255 * image)), file);
end

%!shared X, y
%! t = (1:40)';
%! X = [sin(1.3 * t) + (t > 20), cos(0.7 * t) - (t > 20)];
%! y = 1 + (t > 20);
%!test
%! % Every cell is pelvandor_cv's score for its C and gamma; the best is
%! % the highest, ties to the smaller C, then the smaller gamma.
%! Cs = [0.5 4];  gs = [0.1 1];
%! [best, table] = pelvandor_grid (X, y, 'C', Cs, 'Gamma', gs, 'KFold', 4);
%! for i = 1:2
%!   for j = 1:2
%!     assert (table(i, j), pelvandor_cv (X, y, 'KFold', 4, 'C', Cs(i), 'Gamma', gs(j)));
%!   end
%! end
%! top = max (table(:));
%! [i, j] = find (table == top, 1);
%! assert ([best.C, best.Gamma, best.Score], [Cs(i), gs(j), top]);
%!test
%! % The heat map is written.
%! f = [tempname() '.png'];
%! pelvandor_grid (X, y, 'C', [1 2], 'Gamma', [0.5 1], 'KFold', 2, 'Plot', f);
%! assert (exist (f, 'file') == 2);
%! img = imread (f);
%! delete (f);
%! assert (size (img), [80 80 3]);
%!error id=pelvandor_grid:C pelvandor_grid (X, y, 'C', [], 'Gamma', 1)
%!error id=pelvandor_grid:gamma pelvandor_grid (X, y, 'C', 1, 'Gamma', -1)
%!error id=pelvandor_grid:nargin pelvandor_grid (X, y, 'C')
%!error id=pelvandor_grid:plot pelvandor_grid (X, y, 'C', 1, 'Gamma', 1, 'Plot', 3)
