function [mexfile, buildlog] = pelvandor_build (outdir)
% pelvandor_build  Compile the Pelvandor MEX module from its sources.
%
%   pelvandor_build ()
%   pelvandor_build (outdir)
%   [mexfile, buildlog] = pelvandor_build (...)
%
%   Compiles the module from the source tree this file belongs to (the
%   folder above mfiles/) into outdir, by default the folder of this file,
%   so that the module lands next to Pelvandor.m (its help text): keep the
%   two in one folder, where the compiled module takes precedence.
%
%   In GNU Octave it runs mkoctfile --mex against Octave's mex.h and writes
%   Pelvandor.mex. In MATLAB it runs mex -largeArrayDims (64-bit indices)
%   against MATLAB's large-array API and writes Pelvandor.<mexext>.
%
%   The sources and flags come from module.txt at the top of the source
%   tree, the description every build of the module reads: -O2
%   -ffp-contract=off -fno-fast-math -std=c++17 with gcc and clang (and
%   -msse2 -mfpmath=sse on 32-bit x86) so that results are bit-identical
%   between builds; /O2 /fp:precise /std:c++17 with Microsoft's compiler.
%   In Octave the build fails if a compiler command lacks
%   -ffp-contract=off.
%
%   mexfile is the path of the module, buildlog the compiler commands.
%
%   See also: Pelvandor, pelvandor_predict, pelvandor_cv.

  here = fileparts (mfilename ('fullpath'));
  root = fileparts (here);
  if (nargin < 1 || isempty (outdir))
    outdir = here;
  end
  if (~exist (outdir, 'dir'))
    mkdir (outdir);
  end
  module = read_module (root);
  sources = paths (root, module.core);
  entry = paths (root, module.entry);

  if (exist ('OCTAVE_VERSION', 'builtin'))
    [mexfile, buildlog] = build_octave (root, outdir, entry{1}, sources, module);
  else
    [mexfile, buildlog] = build_matlab (root, outdir, entry{1}, sources, module);
  end
  if (nargout == 0)
    fprintf ('pelvandor_build: built %s\n', mexfile);
    clear mexfile;
  end
end

% The module's sources and flags, as module.txt (the one description every
% build path reads) lists them: a struct with one cell array of words per
% key (core, entry, numerics, numerics_i386, numerics_msvc, standard,
% optimise).
function module = read_module (root)
  file = fullfile (root, 'module.txt');
  if (~exist (file, 'file'))
    error ('pelvandor_build:sources', 'No module description %s.', file);
  end
  lines = regexp (fileread (file), '[^\r\n]+', 'match');
  keys = {'core', 'entry', 'numerics', 'numerics-i386', 'numerics-msvc', 'standard', 'optimise'};
  module = struct ();
  for k = 1:numel (keys)
    module.(strrep (keys{k}, '-', '_')) = {};
  end
  for k = 1:numel (lines)
    words = regexp (regexprep (lines{k}, '#.*', ''), '\S+', 'match');
    if (~isempty (words) && any (strcmp (words{1}, keys)))
      field = strrep (words{1}, '-', '_');
      module.(field) = [module.(field), words(2:end)];
    end
  end
  if (isempty (module.core) || isempty (module.entry))
    error ('pelvandor_build:sources', 'No core or entry sources in %s.', file);
  end
end

function files = paths (root, names)
  files = cell (1, numel (names));
  for k = 1:numel (names)
    files{k} = fullfile (root, strrep (names{k}, '/', filesep));
  end
end

function text = joined (words)
  text = sprintf ('%s ', words{:});
  text = text(1:end-1);
end

% Octave: mkoctfile takes the compiler flags from CXXFLAGS (it does not pass
% -f options from its command line), and -v echoes each command.
function [mexfile, buildlog] = build_octave (root, outdir, entry, sources, module)
  flags = [module.optimise, module.numerics, module.standard];
  if (~isempty (regexp (computer (), '^i[3-6]86', 'once')))
    flags = [flags, module.numerics_i386];
  end
  flags = joined (flags);
  saved = getenv ('CXXFLAGS');
  setenv ('CXXFLAGS', flags);
  restore = onCleanup (@() setenv ('CXXFLAGS', saved));
  mexfile = fullfile (outdir, 'Pelvandor.mex');
  % mkoctfile adds -I. for the working folder; compile from outdir, which
  % holds no headers of the project.
  previous = pwd ();
  back = onCleanup (@() cd (previous));
  cd (outdir);
  [buildlog, status] = mkoctfile ('-v', '--mex', ['-I' root], ['-I' fullfile(root, 'hosts', 'octave')], ...
                                  entry, fullfile (root, 'hosts', 'octave', 'host_interrupt.cpp'), ...
                                  sources{:}, '-o', mexfile);
  if (status ~= 0)
    error ('pelvandor_build:compile', 'mkoctfile failed:\n%s', buildlog);
  end
  lines = strsplit (buildlog, char (10));
  compiles = lines(~cellfun ('isempty', regexp (lines, '\s-c\s')));
  if (isempty (compiles) || ~all (cellfun (@(c) ~isempty (strfind (c, '-ffp-contract=off')), compiles)))
    error ('pelvandor_build:flags', 'A compiler command lacks -ffp-contract=off:\n%s', buildlog);
  end
  % Octave caches functions by file: make the new module the one called.
  clear ('Pelvandor');
end

% MATLAB: mex with the large-array API and the interrupt query from libut.
% (Written for MATLAB's mex command; not run on the build machines, which
% have no MATLAB.)
function [mexfile, buildlog] = build_matlab (root, outdir, entry, sources, module)
  args = {'-largeArrayDims', '-outdir', outdir, '-output', 'Pelvandor', ...
          ['-I' root], ['-I' fullfile(root, 'hosts', 'matlab')]};
  compiler = mex.getCompilerConfigurations ('C++', 'Selected');
  if (~isempty (compiler) && ~isempty (strfind (lower (compiler(1).ShortName), 'msvc')))
    args = [args, {['COMPFLAGS=$COMPFLAGS /std:c++17 ' joined(module.numerics_msvc)], 'OPTIMFLAGS=/O2 /DNDEBUG'}];
  else
    numerics = [module.standard, module.numerics];
    if (strcmp (computer ('arch'), 'win32') || strcmp (computer ('arch'), 'glnx86'))
      numerics = [numerics, module.numerics_i386];
    end
    args = [args, {['CXXFLAGS=$CXXFLAGS ' joined(numerics)], ['CXXOPTIMFLAGS=' joined(module.optimise) ' -DNDEBUG']}];
  end
  args = [args, {'-v', entry, fullfile(root, 'hosts', 'matlab', 'host_interrupt.cpp')}, sources, {'-lut'}];
  buildlog = evalc ('mex (args{:})');
  mexfile = fullfile (outdir, ['Pelvandor.' mexext()]);
  clear ('Pelvandor');
end
