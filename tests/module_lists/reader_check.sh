#!/usr/bin/env bash
# module.txt's one reader (cmake/ModuleLists.cmake) on small trees of its
# own: the lists it writes for a description with two modules, comments,
# tabs, CRLF and repeated keys; the descriptions it refuses, each with its
# reason; and the repository's module-lists/, which must be what it writes
# for the repository's module.txt.
#
#   reader_check.sh CMAKE ROOT WORK
set -uo pipefail
cmake=$1
root=$2
work=$3
reader=$root/cmake/ModuleLists.cmake
rm -rf "$work"
mkdir -p "$work"
failed=0
pass() { echo "PASS $*"; }
fail() {
  echo "FAIL $*"
  failed=1
}

tree=$work/tree
mkdir -p "$tree/core" "$tree/entry" "$tree/hosts/a"
touch "$tree/core/one.cpp" "$tree/core/two.cpp" "$tree/entry/main_mex.cpp" "$tree/entry/fit_mex.cpp" \
  "$tree/entry/fit.cpp" "$tree/hosts/a/layer.cpp"
good() {
  printf '%s\n' \
    '# A whole-line comment' \
    'version 1.2.3   # a comment after the words' \
    "numerics -ffp-contract=off	-fno-fast-math" \
    'standard -std=c++17' \
    'optimise -O2' \
    'core core/one.cpp' \
    "core	core/two.cpp" \
    '' \
    'module Main entry/main_mex.cpp' \
    'module fit_mex entry/fit_mex.cpp entry/fit.cpp' \
    'host a hosts/a/layer.cpp' \
    'host-include a hosts/a'
}
read_into() {  # read_into LISTS-DIR: runs the reader on $tree/module.txt
  "$cmake" -DMODULE_FILE="$tree/module.txt" -DLISTS_DIR="$1" -P "$reader" 2>&1
}

# --- the lists of a good description --------------------------------------
good | sed '5s/$/\r/' >"$tree/module.txt"  # one CRLF line
lists=$work/lists
mkdir -p "$lists"
echo stale >"$lists/module-Old.txt"
if output=$(read_into "$lists"); then
  expect() {  # expect FILE CONTENT...
    local file=$1
    shift
    local want
    want=$(printf '%s\n' "$@")
    [ $# -eq 0 ] && want=""
    if [ -f "$lists/$file" ] && [ "$(cat "$lists/$file")" = "$want" ]; then
      pass "$file: $(echo "$want" | tr '\n' ' ')"
    else
      fail "$file holds '$(cat "$lists/$file" 2>/dev/null | tr '\n' ' ')', expected '$(echo "$want" | tr '\n' ' ')'"
    fi
  }
  expect version.txt 1.2.3
  expect numerics.txt -ffp-contract=off -fno-fast-math
  expect optimise.txt -O2
  expect numerics-i386.txt
  expect core.txt core/one.cpp core/two.cpp
  expect modules.txt Main fit_mex
  expect module-Main.txt entry/main_mex.cpp
  expect module-fit_mex.txt entry/fit_mex.cpp entry/fit.cpp
  expect hosts.txt a
  expect host-a.txt hosts/a/layer.cpp
  expect host-include-a.txt hosts/a
  if [ -e "$lists/module-Old.txt" ]; then fail "the list of a module no longer described is left"; else
    pass "the list of a module no longer described is removed"; fi
  if again=$(read_into "$lists") && ! grep -q wrote <<<"$again"; then
    pass "a second reading of the same description writes nothing"
  else
    fail "a second reading wrote: $again"
  fi
else
  fail "the good description is refused: $output"
fi

# --- descriptions the reader refuses -----------------------------------------
refused() {  # refused WHAT REASON SED-SCRIPT: the good description, edited
  good | sed "$3" >"$tree/module.txt"
  local output
  if output=$(read_into "$work/refused"); then
    fail "$1: accepted"
  elif tr "\n" " " <<<"$output" | tr -s " " | grep -qF -- "$2"; then
    pass "$1: refused ($2)"
  else
    fail "$1: refused without '$2': $output"
  fi
}
refused "an unknown key" "module.txt:6: unknown key 'cores'" 's/^core core/cores core/'
refused "a source that does not exist" "no source file core/three.cpp" 's|core/two.cpp|core/three.cpp|'
refused "a source outside the tree" "no source file ../tree/core/one.cpp" 's|^core core/one.cpp|core ../tree/core/one.cpp|'
refused "a source listed twice" "core/one.cpp is listed twice" 's|^module Main entry/main_mex.cpp|& core/one.cpp|'
refused "a module name MATLAB cannot call" "'2fit' is not a name MATLAB can call" 's/^module fit_mex/module 2fit/'
refused "a module listed twice" "module Main is listed twice" 's|^module fit_mex|module Main|'
refused "a module without sources" "module Lone lists nothing" '$a module Lone'
refused "no module" "no module" '/^module /d'
refused "no version" "one 'version'" '/^version /d'
refused "two versions" "one 'version'" '$a version 2'
refused "an include folder of no host" "host-include b names no host" '$a host-include b hosts/a'
refused "a folder that does not exist" "no folder hosts/b" 's|^host-include a hosts/a|& hosts/b|'
refused "a ';' in a word" "';', '[', ']' and '\\' are not allowed outside comments" 's/^optimise -O2/optimise -O2;-g/'

# --- the repository's lists ----------------------------------------------
current=$work/current
if output=$("$cmake" -DMODULE_FILE="$root/module.txt" -DLISTS_DIR="$current" -P "$reader" 2>&1) &&
  diff -r -x README.md "$current" "$root/module-lists" >"$work/current.diff" 2>&1; then
  pass "module-lists/ is what the reader writes for module.txt"
else
  fail "module-lists/ is not what the reader writes for module.txt (a CMake configure rewrites it): $output"
  head -n 20 "$work/current.diff"
fi
exit $failed
