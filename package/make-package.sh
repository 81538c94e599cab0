#!/usr/bin/env bash
# Makes the Octave package pelvandor-<version>.tar.gz from the current
# sources: the package files of this folder, the M files of mfiles/, and a
# copy of every module's sources, the Octave host layer and the core (as
# module.txt lists them, in module-lists/) under src/, where the package's
# Makefile builds each module (Pelvandor.mex, ...) at "pkg install" with the
# flags of module.txt. The lists are rewritten first by CMake's reader of
# module.txt when CMake is installed.
#
#   package/make-package.sh [OUTDIR]      (default: build-octave)
#
# Prints the path of the tarball on its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-octave}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

lists="$root/module-lists"
if command -v cmake >/dev/null 2>&1; then
  cmake -P "$root/cmake/ModuleLists.cmake" >&2
fi
list() { cat "$lists/$1.txt"; }
version="$(list version)"
[ -n "$version" ] || { echo "make-package: no version in $lists" >&2; exit 1; }
date="$(git -C "$root" log -1 --format=%cs 2>/dev/null || true)"
[ -n "$date" ] || date="$(date +%F)"

name="pelvandor-$version"
stage="$out/package-stage"
pkgdir="$stage/$name"
rm -rf "$stage"
mkdir -p "$pkgdir/inst" "$pkgdir/src"

sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$root/package/DESCRIPTION.in" >"$pkgdir/DESCRIPTION"
cp "$root/package/COPYING" "$root/package/INDEX" "$pkgdir/"
cp "$root/mfiles/pelvandor_fit.m" "$root/mfiles/pelvandor_predict.m" "$root/mfiles/pelvandor_cv.m" \
  "$root/mfiles/pelvandor_grid.m" "$pkgdir/inst/"
# Their private helpers (the fit options both pelvandor_fit and pelvandor_cv
# read); pkg installs inst/private/ beside them.
mkdir -p "$pkgdir/inst/private"
cp "$root"/mfiles/private/*.m "$pkgdir/inst/private/"
# Pelvandor.m is the module's help text: the Makefile puts it next to the
# module. FILES keeps pkg from copying it into inst/ as well.
cp "$root/mfiles/Pelvandor.m" "$root/package/src/Makefile" "$pkgdir/src/"
mapfile -t modules < <(list modules)
mapfile -t core < <(list core)
mapfile -t host < <(list host-octave)
mapfile -t includes < <(list host-include-octave)
[ ${#core[@]} -gt 0 ] && [ ${#modules[@]} -gt 0 ] && [ ${#host[@]} -gt 0 ] ||
  { echo "make-package: no core, module or Octave host layer in $lists" >&2; exit 1; }
printf '%s.mex\n' "${modules[@]}" >"$pkgdir/src/FILES"

shared=("${host[@]}" "${core[@]}")
sources=("${shared[@]}")
{
  echo "# Written by make-package.sh from module.txt: the modules, their sources and flags."
  printf 'PELVANDOR_CXXFLAGS = %s\n' "$(for key in optimise numerics standard; do list $key; done | tr '\n' ' ')"
  printf 'PELVANDOR_I386_FLAGS = %s\n' "$(list numerics-i386 | tr '\n' ' ')"
  printf 'PELVANDOR_INCLUDES = -I.%s\n' "$(printf ' -I%s' "${includes[@]}")"
  printf 'PELVANDOR_MODULES =%s\n' "$(printf ' %s.mex' "${modules[@]}")"
  printf 'PELVANDOR_SHARED ='
  printf ' \\\n  %s' "${shared[@]}"
  echo
  printf 'PELVANDOR_SOURCES = $(PELVANDOR_SHARED)'
  for module in "${modules[@]}"; do
    mapfile -t own < <(list "module-$module")
    sources+=("${own[@]}")
    printf ' %s' "${own[@]}"
  done
  echo
  for module in "${modules[@]}"; do
    mapfile -t own < <(list "module-$module")
    printf '%s.mex:%s $(PELVANDOR_SHARED:.cpp=.o)\n' "$module" "$(printf ' %s' "${own[@]/%.cpp/.o}")"
  done
} >"$pkgdir/src/sources.mk"

# The sources and every header of their folders and of the include folders.
for src in "${sources[@]}"; do
  mkdir -p "$pkgdir/src/$(dirname "$src")"
  cp "$root/$src" "$pkgdir/src/$src"
done
for dir in $( (printf '%s\n' "${sources[@]}" | xargs -n1 dirname; printf '%s\n' "${includes[@]}") | sort -u); do
  mkdir -p "$pkgdir/src/$dir"
  for header in "$root/$dir"/*.h; do
    [ -e "$header" ] && cp "$header" "$pkgdir/src/$dir/"
  done
done

tar -C "$stage" -czf "$out/$name.tar.gz" "$name"
echo "$out/$name.tar.gz"
