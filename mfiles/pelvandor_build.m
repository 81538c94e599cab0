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
%   Every build uses -O2 -ffp-contract=off -fno-fast-math -std=c++17 (gcc
%   and clang) so that results are bit-identical between builds; with
%   Microsoft's compiler it uses /O2 /fp:precise /std:c++17. In Octave the
%   build fails if a compiler command lacks -ffp-contract=off.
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
  sources = core_sources (root);
  entry = fullfile (root, 'gateway', 'mex_entry.cpp');

  if (exist ('OCTAVE_VERSION', 'builtin'))
    [mexfile, buildlog] = build_octave (root, outdir, entry, sources);
  else
    [mexfile, buildlog] = build_matlab (root, outdir, entry, sources);
  end
  if (nargout == 0)
    fprintf ('pelvandor_build: built %s\n', mexfile);
    clear mexfile;
  end
end

% The sources of the pelvandor_core library, as listed in the top-level
% CMakeLists.txt.
function files = core_sources (root)
  text = fileread (fullfile (root, 'CMakeLists.txt'));
  block = regexp (text, 'add_library\(\s*pelvandor_core\s+STATIC([^)]*)\)', 'tokens', 'once');
  if (isempty (block))
    error ('pelvandor_build:sources', 'No pelvandor_core library in %s.', fullfile (root, 'CMakeLists.txt'));
  end
  body = regexprep (block{1}, '#[^\n]*', '');
  names = regexp (body, '\S+\.(cpp|cc|cxx)', 'match');
  files = cell (1, numel (names));
  for k = 1:numel (names)
    files{k} = fullfile (root, strrep (names{k}, '/', filesep));
  end
end

% Octave: mkoctfile takes the compiler flags from CXXFLAGS (it does not pass
% -f options from its command line), and -v echoes each command.
function [mexfile, buildlog] = build_octave (root, outdir, entry, sources)
  flags = '-O2 -ffp-contract=off -fno-fast-math -std=c++17';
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
function [mexfile, buildlog] = build_matlab (root, outdir, entry, sources)
  args = {'-largeArrayDims', '-outdir', outdir, '-output', 'Pelvandor', ...
          ['-I' root], ['-I' fullfile(root, 'hosts', 'matlab')]};
  compiler = mex.getCompilerConfigurations ('C++', 'Selected');
  if (~isempty (compiler) && ~isempty (strfind (lower (compiler(1).ShortName), 'msvc')))
    args = [args, {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise', 'OPTIMFLAGS=/O2 /DNDEBUG'}];
  else
    args = [args, {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math', ...
                   'CXXOPTIMFLAGS=-O2 -DNDEBUG'}];
  end
  args = [args, {'-v', entry, fullfile(root, 'hosts', 'matlab', 'host_interrupt.cpp')}, sources, {'-lut'}];
  buildlog = evalc ('mex (args{:})');
  mexfile = fullfile (outdir, ['Pelvandor.' mexext()]);
  clear ('Pelvandor');
end
