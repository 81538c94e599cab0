% The feature route (pelvandor_fit, kernel on demand) against the Gram
% route (K built in Octave with its BLAS, then Pelvandor) on Fashion-MNIST:
% the binary T-shirt/shirt problem at l = 9000 and the 10-class problem at
% l = 15000, rbf gamma 1/784 on pixels in [0, 1], C = 10, cache 200 MB.
% Each route is timed on its first call in this session and once more.
%
%   octave-cli --eval "addpath ('bench/octave'); addpath (MODULE_DIR); feature_route (IDX_DIR)"
%
% IDX_DIR holds the uncompressed train-images-idx3-ubyte and
% train-labels-idx1-ubyte of Debian's dataset-fashion-mnist.
function feature_route (idx)
  f = fopen (fullfile (idx, 'train-images-idx3-ubyte'), 'r', 'b'); fread (f, 4, 'int32');
  X = fread (f, [784, 60000], 'uint8=>single')' / 255; fclose (f);
  f = fopen (fullfile (idx, 'train-labels-idx1-ubyte'), 'r', 'b'); fread (f, 2, 'int32');
  y = fread (f, 60000, 'uint8=>double'); fclose (f);
  g = 1 / 784;
  sel = find (y == 0 | y == 6);
  problems = {'binary-0v6', sel(1:9000); 'ovo-10', (1:15000)'};
  printf ('%-11s %6s %9s %9s %9s %9s %6s %s\n', 'problem', 'l', 'feat_1st', 'feat_2nd', 'gram_K', 'gram_trn', 'nSV', 'same SVs');
  for p = 1:rows (problems)
    Xp = X(problems{p, 2}, :);  yp = y(problems{p, 2});
    quiet = {'Gamma', g, 'C', 10, 'CacheMB', 200};
    tic; m = pelvandor_fit (Xp, yp, quiet{:}); t1 = toc;
    tic; pelvandor_fit (Xp, yp, quiet{:}); t2 = toc;
    tic; Xd = double (Xp); n2 = sum (Xd .^ 2, 2); K = exp (-g * ((n2 + n2') - 2 * (Xd * Xd'))); tk = toc;
    tic; [~, sv] = Pelvandor (K, yp, [0 3 g 0 10 200 1e-3 0 0.5 0.1 1]); tt = toc;
    printf ('%-11s %6d %9.3f %9.3f %9.3f %9.3f %6d %d\n', problems{p, 1}, numel (yp), t1, t2, tk, tt, numel (m.sv), ...
            isequal (sv, m.sv));
    clear K;
  end
end
