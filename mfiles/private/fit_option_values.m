function [options, weights, balanced, opt, kernel_name, formulation_name] = fit_option_values (data, y, args)
% pelvandor_fit's Name, Value pairs args (an even number of cells) read and
% checked with its messages and identifiers, and the data and targets
% checked for their type: options, the 1 x 14 option vector of
% pelvandor_fit_mex; weights, the m x 2 [label factor] rows (none when
% balanced); opt, the values by lower-case name; kernel_name and
% formulation_name as pelvandor_fit's model records them. pelvandor_fit
% and pelvandor_cv both read their fit options here.
  opt = struct ('kernel', 'rbf', 'gamma', NaN, 'degree', 3, 'coef0', 0, 'formulation', 'c_svc', ...
                'c', 1, 'nu', 0.5, 'epsilon', 0.1, 'cachemb', 200, 'tolerance', 1e-3, ...
                'shrinking', true, 'classweights', zeros (0, 2), 'verbose', false, 'probability', false);
  for k = 1:2:numel (args)
    name = args{k};
    if (~ischar (name) || ~isrow (name))
      error ('pelvandor_fit:options', 'Option %d is not a name.', (k + 1) / 2);
    end
    key = lower (name);
    if (~isfield (opt, key))
      error ('pelvandor_fit:options', 'Unknown option ''%s''.', name);
    end
    opt.(key) = args{k + 1};
  end

  kernels = {'linear', 'polynomial', 'rbf', 'sigmoid', 'precomputed'};
  kernel = choice (opt.kernel, kernels, 'Kernel', 'pelvandor_fit:kernel');
  formulations = {'c_svc', 'nu_svc', 'one_class', 'epsilon_svr', 'nu_svr'};
  formulation = choice (opt.formulation, formulations, 'Formulation', 'pelvandor_fit:formulation');

  number (opt.degree, 'Degree', 'pelvandor_fit:degree', @(v) isfinite (v));
  number (opt.coef0, 'Coef0', 'pelvandor_fit:coef0', @(v) isfinite (v));
  number (opt.gamma, 'Gamma', 'pelvandor_fit:gamma', @(v) isnan (v) || (isfinite (v) && v > 0));
  number (opt.c, 'C', 'pelvandor_fit:C', @(v) isfinite (v) && v > 0);
  number (opt.nu, 'Nu', 'pelvandor_fit:nu', @(v) v > 0 && v <= 1);
  number (opt.epsilon, 'Epsilon', 'pelvandor_fit:epsilon', @(v) isfinite (v) && v >= 0);
  number (opt.cachemb, 'CacheMB', 'pelvandor_fit:cacheSize', @(v) v >= 0);
  number (opt.tolerance, 'Tolerance', 'pelvandor_fit:tolerance', @(v) isfinite (v) && v > 0);
  flag (opt.shrinking, 'Shrinking', 'pelvandor_fit:shrinking');
  flag (opt.verbose, 'Verbose', 'pelvandor_fit:verbose');
  flag (opt.probability, 'Probability', 'pelvandor_fit:probability');
  if (logical (opt.probability) && formulation == 3)
    error ('pelvandor_fit:probability', 'one_class gives no probabilities; train without Probability.');
  end
  weights = opt.classweights;
  balanced = ischar (weights) && strcmpi (weights, 'balanced');
  if (balanced)
    weights = zeros (0, 2);
  end
  if (~isnumeric (weights) || ~isreal (weights) || issparse (weights) ...
      || ~(isempty (weights) || (ndims (weights) == 2 && size (weights, 2) == 2)) ...
      || ~all (isfinite (weights(:))))
    error ('pelvandor_fit:classWeights', 'ClassWeights must be a finite m x 2 matrix of [label factor] rows.');
  end
  weights = double (reshape (weights, [], 2));
  if (any (weights(:, 2) <= 0))
    error ('pelvandor_fit:classWeights', 'Every ClassWeights factor must be positive.');
  end

  if (~(isnumeric (data) && isreal (data) && ndims (data) == 2 && (isa (data, 'double') || isa (data, 'single'))))
    error ('pelvandor_fit:inputType', 'data must be a real double or single l x d matrix.');
  end
  % Logical targets (y = labels == 3) are the classes 0 and 1.
  if (~((isnumeric (y) && isreal (y) || islogical (y)) && ~issparse (y)))
    error ('pelvandor_fit:inputType', 'y must be a real numeric or logical vector.');
  end
  kernel_name = kernels{kernel};
  formulation_name = formulations{formulation};
  options = [formulation - 1, kernel - 1, double(opt.degree), double(opt.gamma), double(opt.coef0), ...
             double(opt.c), double(opt.nu), double(opt.epsilon), double(opt.cachemb), ...
             double(opt.tolerance), double(logical (opt.shrinking)), double(logical (opt.verbose)), ...
             double(logical (opt.probability)), double(balanced)];
end

function k = choice (value, names, what, id)
  if (~ischar (value) || ~isrow (value))
    error (id, '%s must be one of: %s.', what, strjoin (names, ', '));
  end
  k = find (strcmpi (value, names), 1);
  if (isempty (k))
    error (id, '%s ''%s'' is unknown; expected one of: %s.', what, value, strjoin (names, ', '));
  end
end

function number (value, what, id, ok)
  if (~(isnumeric (value) && isreal (value) && isscalar (value)) || ~ok (double (value)))
    error (id, '%s has a value it cannot take (%s).', what, num2str (value));
  end
end

function flag (value, what, id)
  if (~((islogical (value) || isnumeric (value)) && isscalar (value) && isreal (value) && isfinite (double (value))))
    error (id, '%s must be true or false.', what);
  end
end
