#!/usr/bin/env bash
# Builds Pelvandor.mex for GNU Octave with Octave's own mkoctfile --mex:
# the entry, the Octave interrupt query and the core sources, with the
# flags of module.txt, compiled against Octave's mex.h. hosts/matlab is not
# on the include path here.
#
#   hosts/octave/build-mex.sh [OUTDIR]      (default: build-octave/mex)
#
# Environment: MKOCTFILE (default mkoctfile), JOBS (parallel compiles).
# Prints the path of the built module on its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build-octave/mex}"
mkdir -p "$out/obj"
out="$(cd "$out" && pwd)"
mkoctfile="${MKOCTFILE:-mkoctfile}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

# mkoctfile takes its compiler flags from CXXFLAGS (it does not pass -f
# options given on its command line), so the numerics flags go there and
# replace the distribution's default flags.
words() { "$root/hosts/octave/module-words.sh" "$root/module.txt" "$@"; }
numerics=(numerics)
case "$(uname -m)" in i?86) numerics+=(numerics-i386) ;; esac
CXXFLAGS="$(words optimise "${numerics[@]}" standard | tr '\n' ' ')"
export CXXFLAGS
mapfile -t entry < <(words entry)
mapfile -t core < <(words core)
if [ ${#core[@]} -eq 0 ] || [ ${#entry[@]} -eq 0 ]; then
  echo "build-mex: no entry or core sources found in $root/module.txt" >&2
  exit 1
fi
mapfile -t fit_entry < <(words fit-entry)
mapfile -t kernel_entry < <(words kernel-entry)
sources=("${entry[@]}" "${fit_entry[@]}" "${kernel_entry[@]}" hosts/octave/host_interrupt.cpp "${core[@]}")

# One object per source, named after its path, compiled in parallel from the
# output folder (mkoctfile adds -I. for the working folder). mkoctfile -v
# echoes each compiler command; they are kept in build.log, where the test
# suite checks that every one carries -ffp-contract=off.
cd "$out/obj"
rm -f ./*.o ./*.log
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} sh -c '
  src="$1"; obj="$(echo "$src" | tr / _)"; obj="${obj%.cpp}.o"
  "$2" -v --mex -c -I"$3" -I"$3/hosts/octave" "$3/$src" -o "$obj" >"$obj.log" 2>&1 || { cat "$obj.log" >&2; exit 255; }
' _ {} "$mkoctfile" "$root"
object_of() { local obj; obj="$(echo "$1" | tr / _)"; echo "$out/obj/${obj%.cpp}.o"; }
shared=("$(object_of hosts/octave/host_interrupt.cpp)")
for src in "${core[@]}"; do shared+=("$(object_of "$src")"); done
cat ./*.log >"$out/build.log"
# Each module: its entry, the interrupt query and the core.
link() {
  local name="$1"; shift
  local objects=()
  for src in "$@"; do objects+=("$(object_of "$src")"); done
  "$mkoctfile" -v --mex -o "$out/$name.mex" "${objects[@]}" "${shared[@]}" >>"$out/build.log" 2>&1 || { cat "$out/build.log" >&2; exit 1; }
}
[ ${#fit_entry[@]} -eq 0 ] || link pelvandor_fit_mex "${fit_entry[@]}"
[ ${#kernel_entry[@]} -eq 0 ] || link pelvandor_kernel_mex "${kernel_entry[@]}"
link Pelvandor "${entry[@]}"
echo "$out/Pelvandor.mex"
