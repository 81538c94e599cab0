function [mexfile, buildlog, mexfiles] = pelvandor_build (outdir)
% pelvandor_build  Compile the Pelvandor MEX modules from their sources.
%
%   pelvandor_build ()
%   pelvandor_build (outdir)
%   [mexfile, buildlog, mexfiles] = pelvandor_build (...)
%
%   Compiles every module of the source tree this file belongs to (the
%   folder above mfiles/), Pelvandor first, into outdir, by default the
%   folder of this file, so that the module lands next to Pelvandor.m (its
%   help text): keep the two in one folder, where the compiled module takes
%   precedence.
%
%   In GNU Octave it runs mkoctfile --mex against Octave's mex.h and writes
%   Pelvandor.mex. In MATLAB it runs mex -largeArrayDims (64-bit indices)
%   against MATLAB's large-array API and writes Pelvandor.<mexext>.
%
%   The sources and flags are those of module.txt at the top of the source
%   tree, the description every build of the modules follows, as CMake
%   writes them into module-lists/ (rewritten first when cmake is on the
%   path): -O2 -ffp-contract=off -fno-fast-math -std=c++17 with gcc and
%   clang (and -msse2 -mfpmath=sse on 32-bit x86) so that results are
%   bit-identical between builds; /O2 /fp:precise /std:c++17 with
%   Microsoft's compiler. In Octave the build fails if a compiler command
%   lacks -ffp-contract=off.
%
%   mexfile is the path of the Pelvandor module, buildlog the compiler
%   commands, mexfiles the paths of every module built.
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
  module = read_lists (root);

  if (exist ('OCTAVE_VERSION', 'builtin'))
    [mexfiles, buildlog] = build_octave (root, outdir, module);
  else
    [mexfiles, buildlog] = build_matlab (root, outdir, module);
  end
  mexfile = mexfiles{1};
  if (nargout == 0)
    fprintf ('pelvandor_build: built %s\n', mexfiles{:});
    clear mexfile;
  end
end

% module.txt's lists (module-lists/, written by CMake, the one reader of
% module.txt; rewritten here first when cmake is on the path): a struct
% with one cell array of words per list (core, numerics, numerics_i386,
% numerics_msvc, standard, standard_msvc, optimise, optimise_msvc, modules,
% host_octave, host_matlab, host_include_octave, host_include_matlab) and
% the sources of each module in module.sources.(name).
function module = read_lists (root)
  [status, ~] = system ('cmake --version');
  if (status == 0)
    [status, text] = system (sprintf ('cmake -P "%s"', fullfile (root, 'cmake', 'ModuleLists.cmake')));
    if (status ~= 0)
      error ('pelvandor_build:sources', 'module.txt could not be read:\n%s', text);
    end
  end
  lists = fullfile (root, 'module-lists');
  names = {'core', 'numerics', 'numerics-i386', 'numerics-msvc', 'standard', 'standard-msvc', ...
           'optimise', 'optimise-msvc', 'modules', 'host-octave', 'host-matlab', ...
           'host-include-octave', 'host-include-matlab'};
  module = struct ();
  for k = 1:numel (names)
    module.(strrep (names{k}, '-', '_')) = read_list (lists, names{k});
  end
  module.sources = struct ();
  for k = 1:numel (module.modules)
    module.sources.(module.modules{k}) = read_list (lists, ['module-' module.modules{k}]);
  end
  if (isempty (module.core) || isempty (module.modules))
    error ('pelvandor_build:sources', 'No core sources or modules in %s.', lists);
  end
end

function words = read_list (lists, name)
  file = fullfile (lists, [name '.txt']);
  if (~exist (file, 'file'))
    error ('pelvandor_build:sources', 'No list %s: run cmake -P cmake/ModuleLists.cmake.', file);
  end
  words = regexp (fileread (file), '[^\r\n]+', 'match');
end

function files = paths (root, names)
  files = cell (1, numel (names));
  for k = 1:numel (names)
    files{k} = fullfile (root, strrep (names{k}, '/', filesep));
  end
end

function flags = includes (root, folders)
  flags = [{['-I' root]}, cellfun(@(f) ['-I' fullfile(root, strrep (f, '/', filesep))], folders, 'UniformOutput', false)];
end

function text = joined (words)
  text = sprintf ('%s ', words{:});
  text = text(1:end-1);
end

% Octave: mkoctfile takes the compiler flags from CXXFLAGS (it does not pass
% -f options from its command line), and -v echoes each command. Every
% source is compiled once, in a temporary folder, to an object named after
% its path; each module is linked from its own objects and the shared ones.
function [mexfiles, buildlog] = build_octave (root, outdir, module)
  flags = [module.optimise, module.numerics, module.standard];
  if (~isempty (regexp (computer (), '^i[3-6]86', 'once')))
    flags = [flags, module.numerics_i386];
  end
  saved = getenv ('CXXFLAGS');
  setenv ('CXXFLAGS', joined (flags));
  restore = onCleanup (@() setenv ('CXXFLAGS', saved));
  % mkoctfile adds -I. for the working folder: compile from a folder that
  % holds no headers of the project.
  objdir = tempname ();
  mkdir (objdir);
  previous = pwd ();
  back = onCleanup (@() leave_objects (previous, objdir));
  cd (objdir);
  include_flags = includes (root, module.host_include_octave);
  object = @(source) fullfile (objdir, [regexprep(strrep(source, '/', '_'), '\.cpp$', '') '.o']);
  shared = [module.host_octave, module.core];
  sources = shared;
  for m = 1:numel (module.modules)
    sources = [sources, module.sources.(module.modules{m})];
  end
  buildlog = '';
  for k = 1:numel (sources)
    source = paths (root, sources(k));
    [text, status] = mkoctfile ('-v', '--mex', '-c', include_flags{:}, source{1}, '-o', object (sources{k}));
    buildlog = [buildlog, line_of(text)];
    if (status ~= 0)
      error ('pelvandor_build:compile', 'mkoctfile failed:\n%s', buildlog);
    end
  end
  lines = strsplit (buildlog, char (10));
  compiles = lines(~cellfun ('isempty', regexp (lines, '\s-c\s')));
  if (isempty (compiles) || ~all (cellfun (@(c) ~isempty (strfind (c, '-ffp-contract=off')), compiles)))
    error ('pelvandor_build:flags', 'A compiler command lacks -ffp-contract=off:\n%s', buildlog);
  end
  mexfiles = cell (1, numel (module.modules));
  for m = 1:numel (module.modules)
    name = module.modules{m};
    mexfiles{m} = fullfile (outdir, [name '.mex']);
    linked = cellfun (object, [module.sources.(name), shared], 'UniformOutput', false);
    [text, status] = mkoctfile ('-v', '--mex', '-o', mexfiles{m}, linked{:});
    buildlog = [buildlog, line_of(text)];
    if (status ~= 0)
      error ('pelvandor_build:compile', 'mkoctfile failed:\n%s', buildlog);
    end
    % Octave caches functions by file: make the new module the one called.
    clear (name);
  end
end

% mkoctfile's output, ending in a line break.
function text = line_of (text)
  if (isempty (text) || text(end) ~= char (10))
    text = [text, char(10)];
  end
end

% Back to the folder the build started in; the objects and their folder go.
function leave_objects (previous, objdir)
  cd (previous);
  objects = dir (fullfile (objdir, '*.o'));
  for k = 1:numel (objects)
    delete (fullfile (objdir, objects(k).name));
  end
  rmdir (objdir);
end

% MATLAB: mex with the large-array API and the interrupt query from libut,
% one call per module. (Written for MATLAB's mex command; not run on the
% build machines, which have no MATLAB.)
function [mexfiles, buildlog] = build_matlab (root, outdir, module)
  common = [{'-largeArrayDims', '-outdir', outdir}, includes(root, module.host_include_matlab)];
  compiler = mex.getCompilerConfigurations ('C++', 'Selected');
  if (~isempty (compiler) && ~isempty (strfind (lower (compiler(1).ShortName), 'msvc')))
    common = [common, {['COMPFLAGS=$COMPFLAGS ' joined([module.standard_msvc, module.numerics_msvc])], ...
                       ['OPTIMFLAGS=' joined(module.optimise_msvc) ' /DNDEBUG']}];
  else
    numerics = [module.standard, module.numerics];
    if (strcmp (computer ('arch'), 'win32') || strcmp (computer ('arch'), 'glnx86'))
      numerics = [numerics, module.numerics_i386];
    end
    common = [common, {['CXXFLAGS=$CXXFLAGS ' joined(numerics)], ['CXXOPTIMFLAGS=' joined(module.optimise) ' -DNDEBUG']}];
  end
  shared = paths (root, [module.host_matlab, module.core]);
  buildlog = '';
  mexfiles = cell (1, numel (module.modules));
  for m = 1:numel (module.modules)
    name = module.modules{m};
    args = [common, {'-output', name, '-v'}, paths(root, module.sources.(name)), shared, {'-lut'}];
    buildlog = [buildlog, evalc('mex (args{:})')];
    mexfiles{m} = fullfile (outdir, [name '.' mexext()]);
    clear (name);
  end
end
