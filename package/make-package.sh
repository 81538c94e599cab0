#!/usr/bin/env bash
# Makes the Octave package pelvandor-<version>.tar.gz from the current
# sources: the package files of this folder, the M files of mfiles/, and a
# copy of the entry, the Octave host layer and the core (as module.txt lists
# them) under src/, where the package's Makefile builds Pelvandor.mex at
# "pkg install" with the flags of module.txt.
#
#   package/make-package.sh [OUTDIR]      (default: build-octave)
#
# Prints the path of the tarball on its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-octave}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

version="$(sed -n 's/^project(Pelvandor VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "make-package: no version in $root/CMakeLists.txt" >&2; exit 1; }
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
# Pelvandor.m is the module's help text: the Makefile puts it next to the
# module. FILES keeps pkg from copying it into inst/ as well.
cp "$root/mfiles/Pelvandor.m" "$root/package/src/Makefile" "$pkgdir/src/"
printf '%s\n' Pelvandor.mex pelvandor_fit_mex.mex pelvandor_kernel_mex.mex >"$pkgdir/src/FILES"

words() { "$root/hosts/octave/module-words.sh" "$root/module.txt" "$@"; }
mapfile -t entry < <(words entry)
mapfile -t core < <(words core)
[ ${#core[@]} -gt 0 ] && [ ${#entry[@]} -gt 0 ] || { echo "make-package: no sources in module.txt" >&2; exit 1; }
mapfile -t fit_entry < <(words fit-entry)
mapfile -t kernel_entry < <(words kernel-entry)
shared=(hosts/octave/host_interrupt.cpp "${core[@]}")
sources=("${entry[@]}" "${fit_entry[@]}" "${kernel_entry[@]}" "${shared[@]}")
list() {
  printf '%s =' "$1"
  shift
  printf ' \\\n  %s' "$@"
  echo
}
{
  echo "# Written by make-package.sh from module.txt: the sources and flags of the modules."
  printf 'PELVANDOR_CXXFLAGS = %s\n' "$(words optimise numerics standard | tr '\n' ' ')"
  printf 'PELVANDOR_I386_FLAGS = %s\n' "$(words numerics-i386 | tr '\n' ' ')"
  list PELVANDOR_SOURCES "${sources[@]}"
  list PELVANDOR_SHARED "${shared[@]}"
  list PELVANDOR_ENTRY "${entry[@]}"
  list PELVANDOR_FIT_ENTRY "${fit_entry[@]}"
  list PELVANDOR_KERNEL_ENTRY "${kernel_entry[@]}"
} >"$pkgdir/src/sources.mk"

# The sources and every header of their folders.
for src in "${sources[@]}"; do
  mkdir -p "$pkgdir/src/$(dirname "$src")"
  cp "$root/$src" "$pkgdir/src/$src"
done
for dir in $(printf '%s\n' "${sources[@]}" | xargs -n1 dirname | sort -u); do
  for header in "$root/$dir"/*.h; do
    [ -e "$header" ] && cp "$header" "$pkgdir/src/$dir/"
  done
done

tar -C "$stage" -czf "$out/$name.tar.gz" "$name"
echo "$out/$name.tar.gz"
