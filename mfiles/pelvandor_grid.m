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
%          FILE: gamma up and C to the right, in the order given, each
%          cell's score written in it (accuracy in %), dark for low and
%          bright for high scores (the reverse for regression), the best
%          cell framed in red and named under the map, and a colour scale
%          (the lowest tenth of the cells share its bottom colour).
%   'Title', TEXT  the heat map's title (default 'Cross-validated
%          accuracy', or the score's name); its subtitle says the samples,
%          classes, folds, formulation and kernel.
%
%   For feature kernels the fits of all cells and folds run at once on all CPUs.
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
  plot_title = '';
  rest = {};
  regression = false;
  formulation = 'c_svc';
  kernel = 'rbf';
  folds = 5;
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
      case 'title'
        if (~ischar (value))
          error ('pelvandor_grid:plot', 'Title takes a text.');
        end
        plot_title = value;
      otherwise
        if (strcmpi (name, 'Formulation') && ischar (value))
          regression = any (strcmpi (value, {'epsilon_svr', 'nu_svr'}));
          formulation = lower (value);
        elseif (strcmpi (name, 'Kernel') && ischar (value))
          kernel = lower (value);
        elseif (strcmpi (name, 'KFold') && isnumeric (value) && isscalar (value))
          folds = double (value);
        elseif (strcmpi (name, 'Folds') && isnumeric (value) && ~isempty (value))
          folds = max (double (value(:)));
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
  % Every cell at once: pelvandor_cv's score for each C and gamma.
  table = pelvandor_cv (data, y, rest{:}, 'Grid', {Cs, gammas});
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
    heat_map (table, best, Cs, gammas, plot_look (data, y, regression, formulation, kernel, folds, plot_title), ...
              plot_file);
  end
end

% What the heat map writes: its title and subtitle, the score's name and
% how its values read.
function look = plot_look (data, y, regression, formulation, kernel, folds, plot_title)
  look.regression = regression;
  look.kernel = kernel;
  if (regression)
    look.score_name = 'mean squared error';
    look.format = @(v) sprintf ('%.3g', v);
    look.format_scale = look.format;
    look.format_best = look.format;
    look.beyond = '>';
  else
    if (strcmp (formulation, 'one_class'))
      look.score_name = 'fraction predicted +1';
    else
      look.score_name = 'accuracy';
    end
    look.format = @(v) sprintf ('%.1f', 100 * v);
    look.format_scale = @(v) sprintf ('%.1f%%', 100 * v);
    look.format_best = @(v) sprintf ('%.2f%%', 100 * v);
    look.beyond = '<';
  end
  look.title = plot_title;
  if (isempty (look.title))
    look.title = ['Cross-validated ', look.score_name];
  end
  l = size (data, 1);
  classes = '';
  if (~regression && ~strcmp (formulation, 'one_class'))
    classes = sprintf ('%d classes, ', numel (unique (fix (double (y(1:min (l, numel (y))))))));
  end
  look.subtitle = sprintf ('%d samples, %s%d folds, %s, %s kernel', l, classes, folds, formulation, kernel);
end

% The heat map: gamma up, C to the right, each cell's score written in it,
% the best cell framed in red and named under the map, a colour scale. The
% colours span the upper nine tenths of the scores, so that a few poor
% cells do not wash out the differences near the best; those below get the
% lowest colour, and the scale says so.
function heat_map (table, best, Cs, gammas, look, file)
  rows = numel (gammas);
  cols = numel (Cs);
  cell = 76;  left = 150;  top = 84;  bar_gap = 36;  bar_width = 26;
  map_w = cols * cell;
  map_h = rows * cell;
  width = left + map_w + bar_gap + bar_width + 112;
  height = top + map_h + 130;
  black = [0 0 0];  white = [255 255 255];  grey = [90 90 90];  mark = [230 30 30];
  img = repmat (reshape (uint8 (white), 1, 1, 3), height, width);

  sign = 1 - 2 * look.regression;             % higher is better after this
  good = sort (sign * table(isfinite (table)));
  if (isempty (good))
    good = 0;
  end
  lo = good(floor (numel (good) / 10) + 1);
  hi = good(end);
  clipped = good(1) < lo;
  if (hi > lo)
    level = @(v) (sign * v - lo) / (hi - lo);
  else
    level = @(v) 0.5;
  end

  img = text_at (img, left, 16, look.title, black);
  img = text_at (img, left, 42, look.subtitle, grey);
  for g = 1:rows
    for c = 1:cols
      v = table(c, g);
      x = left + (c - 1) * cell;
      y = top + (rows - g) * cell;            % gamma grows upward
      if (isfinite (v))
        colour = colour_at (level (v));
        value = look.format (v);
      else
        colour = [200 200 200];
        value = '-';
      end
      img = fill_rect (img, x, y, cell, cell, colour);
      img = text_at (img, x + floor ((cell - text_width (value)) / 2), y + floor ((cell - 14) / 2), value, ...
                     ink_on (colour));
    end
  end
  % The best cell: a frame and its value in bold.
  c = find (Cs == best.C, 1);
  g = find (gammas == best.Gamma, 1);
  if (~isempty (c) && ~isempty (g))
    x = left + (c - 1) * cell;
    y = top + (rows - g) * cell;
    img = frame_rect (img, x, y, cell, cell, 5, mark);
    value = look.format (best.Score);
    tx = x + floor ((cell - text_width (value)) / 2);
    ty = y + floor ((cell - 14) / 2);
    ink = ink_on (colour_at (level (best.Score)));
    img = text_at (img, tx + 1, ty, value, ink);
    img = text_at (img, tx, ty, value, ink);
  end

  % Axes: C below, gamma on the left, the ticks at the cell centres.
  for c = 1:cols
    t = sprintf ('%g', Cs(c));
    img = text_at (img, left + (c - 1) * cell + floor ((cell - text_width (t)) / 2), top + map_h + 10, t, black);
  end
  t = 'C (cost)';
  img = text_at (img, left + floor ((map_w - text_width (t)) / 2), top + map_h + 36, t, black);
  for g = 1:rows
    t = sprintf ('%.3g', gammas(g));
    img = text_at (img, left - 10 - text_width (t), top + (rows - g) * cell + floor ((cell - 14) / 2), t, black);
  end
  t = sprintf ('gamma (%s)', look.kernel);
  img = text_at (img, 24, top + floor ((map_h + text_width (t)) / 2), t, black, 2, true);

  % The colour scale, with its range and a few values between.
  bx = left + map_w + bar_gap;
  for y = 0:map_h-1
    img = fill_rect (img, bx, top + y, bar_width, 1, colour_at (1 - y / (map_h - 1)));
  end
  img = frame_rect (img, bx, top, bar_width, map_h, 1, grey);
  for k = 0:4
    v = sign * (lo + (hi - lo) * k / 4);
    y = top + map_h - 1 - round ((map_h - 1) * k / 4);
    img = fill_rect (img, bx + bar_width, y, 6, 1, grey);
    t = look.format_scale (v);
    if (k == 0 && clipped)
      t = [look.beyond, t];
    end
    img = text_at (img, bx + bar_width + 10, y - 7, t, black);
  end

  t = sprintf ('best (framed): C = %g, gamma = %.4g, %s %s', best.C, best.Gamma, look.score_name, ...
               look.format_best (best.Score));
  img = text_at (img, left, top + map_h + 70, t, mark);
  imwrite (img, file);
end

% Dark blue through teal and green to yellow, t in [0, 1].
function rgb = colour_at (t)
  stops = [68 1 84; 59 82 139; 33 145 140; 94 201 98; 253 231 37];
  t = min (1, max (0, t)) * 4;
  i = min (3, floor (t));
  f = t - i;
  rgb = round (stops(i + 1, :) + (stops(i + 2, :) - stops(i + 1, :)) * f);
end

% White text on dark colours, black on light ones.
function ink = ink_on (rgb)
  if (0.299 * rgb(1) + 0.587 * rgb(2) + 0.114 * rgb(3) < 140)
    ink = [255 255 255];
  else
    ink = [0 0 0];
  end
end

% The rectangle of width w and height h at the 0-based pixel (x, y),
% clipped to the picture.
function img = fill_rect (img, x, y, w, h, rgb)
  r = max (y, 0) + 1:min (y + h, size (img, 1));
  c = max (x, 0) + 1:min (x + w, size (img, 2));
  for k = 1:3
    img(r, c, k) = rgb(k);
  end
end

function img = frame_rect (img, x, y, w, h, line, rgb)
  img = fill_rect (img, x, y, w, line, rgb);
  img = fill_rect (img, x, y + h - line, w, line, rgb);
  img = fill_rect (img, x, y, line, h, rgb);
  img = fill_rect (img, x + w - line, y, line, h, rgb);
end

% The width of text s in pixels, each font pixel a square of `scale` pixels.
function w = text_width (s, scale)
  if (nargin < 2)
    scale = 2;
  end
  w = max (0, numel (s) * 6 * scale - scale);
end

% Text s with its top left corner at (x, y); `upward` turns it a quarter
% anticlockwise, (x, y) then its bottom left. Characters the font lacks
% show as boxes.
function img = text_at (img, x, y, s, rgb, scale, upward)
  if (nargin < 6)
    scale = 2;
  end
  if (nargin < 7)
    upward = false;
  end
  [chars, rows] = font ();
  box = [31 17 17 17 17 17 31 0];
  for n = 1:numel (s)
    g = find (chars == s(n), 1);
    if (isempty (g))
      bits = box;
    else
      bits = rows(g, :);
    end
    at = (n - 1) * 6 * scale;                 % along the line of text
    for r = 0:7
      for col = 0:4
        if (bitand (bits(r + 1), bitshift (16, -col)))
          if (upward)
            img = fill_rect (img, x + r * scale, y - at - (col + 1) * scale, scale, scale, rgb);
          else
            img = fill_rect (img, x + at + col * scale, y + r * scale, scale, scale, rgb);
          end
        end
      end
    end
  end
end

% The 5 x 7 font of the heat map's text: the characters, and for each
% eight rows (top first, the leftmost pixel in bit 4; the eighth row
% holds the descenders) as two hex digits a row.
function [chars, rows] = font ()
  chars = ' 0123456789.,:%=-+*()/_<>ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
  hex = [ ...
    '00000000000000000E11131519110E00040C040404040E000E11010204081F001F02040201110E0002060A121F020200', ...
    '1F101E0101110E000608101E11110E001F010204080808000E11110E11110E000E11110F01020C0000000000000C0C00', ...
    '000000000C040800000C0C000C0C0000181902040813030000001F001F0000000000001F000000000004041F04040000', ...
    '0004150E150400000204080808040200080402020204080000010204081000000000000000001F000204081008040200', ...
    '08040201020408000E11111F111111001E11111E11111E000E11101010110E001C12111111121C001F10101E10101F00', ...
    '1F10101E101010000E11101711110F001111111F111111000E04040404040E000702020202120C001112141814121100', ...
    '1010101010101F00111B15151111110011111915131111000E11111111110E001E11111E101010000E11111115120D00', ...
    '1E11111E141211000F10100E01011E001F040404040404001111111111110E0011111111110A04001111111515150A00', ...
    '11110A040A1111001111110A040404001F01020408101F0000000E010F110F001010161911111E0000000E1010110E00', ...
    '01010D1311110F0000000E111F100E000609081C0808080000000F11110F010E101016191111110004000C0404040E00', ...
    '020006020202120C10101214181412000C04040404040E0000001A1515111100000016191111110000000E1111110E00', ...
    '00001E11111E101000000F11110F0101000016191010100000000E100E011E0008081C08080906000000111111130D00', ...
    '00001111110A04000000111115150A000000110A040A110000001111110F010E00001F0204081F00', ...
  ];
  rows = reshape (hex2dec (reshape (hex, 2, []).'), 8, []).';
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
%! % The heat map: 76-pixel cells at (150, 84), gamma up; the best cell
%! % framed in red and filled with the top colour of the scale.
%! f = [tempname() '.png'];
%! Cs = [1 2];  gs = [0.5 1];
%! best = pelvandor_grid (X, y, 'C', Cs, 'Gamma', gs, 'KFold', 2, 'Plot', f, 'Title', 'Toy');
%! img = imread (f);
%! delete (f);
%! assert (size (img), [366 476 3]);
%! x = 150 + (find (Cs == best.C) - 1) * 76;
%! y0 = 84 + (2 - find (gs == best.Gamma)) * 76;
%! assert (squeeze (img(y0 + 1, x + 1, :))', uint8 ([230 30 30]));
%! assert (squeeze (img(y0 + 8, x + 8, :))', uint8 ([253 231 37]));
%! % Some text is drawn: the title's row holds black pixels.
%! assert (any (all (img(17:30, 150:200, :) == 0, 3)(:)));
%!error id=pelvandor_grid:C pelvandor_grid (X, y, 'C', [], 'Gamma', 1)
%!error id=pelvandor_grid:gamma pelvandor_grid (X, y, 'C', 1, 'Gamma', -1)
%!error id=pelvandor_grid:nargin pelvandor_grid (X, y, 'C')
%!error id=pelvandor_grid:plot pelvandor_grid (X, y, 'C', 1, 'Gamma', 1, 'Plot', 3)
%!error id=pelvandor_grid:plot pelvandor_grid (X, y, 'C', 1, 'Gamma', 1, 'Title', 3)
