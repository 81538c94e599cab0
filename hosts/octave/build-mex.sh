#!/usr/bin/env bash
# Builds every module of module.txt for GNU Octave (NAME.mex) with Octave's
# own mkoctfile --mex: the module's sources, the Octave host layer and the
# core, with the flags of module.txt, compiled against Octave's mex.h. The
# sources and flags come from module-lists/ (module.txt's lists, rewritten
# first by CMake's reader when CMake is installed). hosts/matlab is not on
# the include path here.
#
#   hosts/octave/build-mex.sh [OUTDIR]      (default: build-octave/mex)
#
# Environment: MKOCTFILE (default mkoctfile), JOBS (parallel compiles).
# Prints the path of each module built, one a line, the first module of
# module.txt (Pelvandor.mex) on the last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build-octave/mex}"
mkdir -p "$out/obj"
out="$(cd "$out" && pwd)"
mkoctfile="${MKOCTFILE:-mkoctfile}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

lists="$root/module-lists"
if command -v cmake >/dev/null 2>&1; then
  cmake -P "$root/cmake/ModuleLists.cmake" >&2
fi
list() { cat "$lists/$1.txt"; }

# mkoctfile takes its compiler flags from CXXFLAGS (it does not pass -f
# options given on its command line), so the numerics flags go there and
# replace the distribution's default flags.
flags=(optimise numerics standard)
case "$(uname -m)" in i?86) flags+=(numerics-i386) ;; esac
CXXFLAGS="$(for key in "${flags[@]}"; do list "$key"; done | tr '\n' ' ')"
export CXXFLAGS
mapfile -t modules < <(list modules)
mapfile -t core < <(list core)
mapfile -t host < <(list host-octave)
mapfile -t includes < <(list host-include-octave)
if [ ${#core[@]} -eq 0 ] || [ ${#modules[@]} -eq 0 ] || [ ${#host[@]} -eq 0 ] || [ ${#includes[@]} -eq 0 ]; then
  echo "build-mex: no core, module or Octave host layer in $lists" >&2
  exit 1
fi
shared=("${host[@]}" "${core[@]}")
sources=("${shared[@]}")
for name in "${modules[@]}"; do
  mapfile -t own < <(list "module-$name")
  sources+=("${own[@]}")
done

# One object per source, named after its path, compiled in parallel from the
# output folder (mkoctfile adds -I. for the working folder). mkoctfile -v
# echoes each compiler command; they are kept in build.log, where the test
# suite checks their flags.
object() { local obj; obj="$(echo "$1" | tr / _)"; echo "$out/obj/${obj%.cpp}.o"; }
cd "$out/obj"
rm -f ./*.o ./*.log
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} sh -c '
  src="$1" mkoctfile="$2" root="$3"; shift 3
  for dir do set -- "$@" "-I$root/$dir"; shift; done
  obj="$(echo "$src" | tr / _)"; obj="${obj%.cpp}.o"
  "$mkoctfile" -v --mex -c "-I$root" "$@" "$root/$src" -o "$obj" >"$obj.log" 2>&1 || { cat "$obj.log" >&2; exit 255; }
' _ {} "$mkoctfile" "$root" "${includes[@]}"
cat ./*.log >"$out/build.log"

# Each module: its own objects and the shared ones. The first module last,
# so that its path ends the output.
shared_objects=()
for src in "${shared[@]}"; do shared_objects+=("$(object "$src")"); done
for name in "${modules[@]:1}" "${modules[0]}"; do
  objects=()
  mapfile -t own < <(list "module-$name")
  for src in "${own[@]}"; do objects+=("$(object "$src")"); done
  "$mkoctfile" -v --mex -o "$out/$name.mex" "${objects[@]}" "${shared_objects[@]}" >>"$out/build.log" 2>&1 ||
    { cat "$out/build.log" >&2; exit 1; }
  echo "$out/$name.mex"
done
