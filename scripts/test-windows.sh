#!/usr/bin/env bash
# The MATLAB targets and the 32-bit builds, in build-windows/:
#
#  1. builds Pelvandor.mexw32, Pelvandor.mexw64 and Pelvandor.mexa64 with
#     their test hosts (scripts/build-mex.sh);
#  2. checks that each module exports mexFunction and nothing else, imports
#     exactly the host functions the entry uses from libmx, libmex and
#     libut, and otherwise needs only system libraries;
#  3. runs every problem of pelvandor_make_problems through the built-in
#     host (the reference), through Pelvandor.mexa64 loaded with dlopen, and
#     through Pelvandor.mexw32 and Pelvandor.mexw64 loaded with LoadLibrary
#     under Wine, and requires byte-identical result files (every double as
#     its bit pattern) and byte-identical standard output. A Windows console
#     program writes "\n" as "\r\n" (text mode), so in Wine's output each
#     "\r\n" is read as "\n" before comparing; nothing else is changed;
#  4. builds the unit tests with -m32 (GoogleTest from /usr/src/googletest)
#     and runs them with ctest.
#
# Closing line: "windows: N passed, N failed". Without the tools it prints
# "windows: SKIPPED (<tool> not installed)" (a failure when CI is "true").
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-windows
jobs=$(nproc 2>/dev/null || echo 2)

skip() {
  echo "windows: SKIPPED ($1 not installed)"
  [ "${CI:-}" = true ] && exit 1
  exit 0
}
for tool in wine i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ i686-w64-mingw32-dlltool x86_64-w64-mingw32-dlltool \
            i686-w64-mingw32-objdump x86_64-w64-mingw32-objdump cmake g++ nm readelf perl; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool"
done
[ -x /usr/lib/wine/wine ] || skip "wine32"
[ -x /usr/lib/wine/wine64 ] || skip "wine64"
echo 'int main() { return 0; }' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null || skip "g++-multilib"
[ -f /usr/src/googletest/CMakeLists.txt ] || skip "googletest"

passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok   $*"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL $*"
}
finish() {
  echo "windows: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

mkdir -p "$out"

# 1. The three modules and their test hosts.
if ! "$root/scripts/build-mex.sh" --build-dir "$out" --jobs "$jobs" mexa64 mexw32 mexw64; then
  fail "build of Pelvandor.mexa64, Pelvandor.mexw32 and Pelvandor.mexw64"
  finish
fi
pass "build of Pelvandor.mexa64, Pelvandor.mexw32 and Pelvandor.mexw64"
native=$out/mexa64/bin
w32=$out/mexw32/bin
w64=$out/mexw64/bin

# 2. Exports and imports.
host_mx="mxCreateDoubleMatrix_730 mxGetM mxGetN mxGetPr mxIsComplex mxIsDouble mxIsSparse"
host_mex="mexErrMsgIdAndTxt"
host_ut="utIsInterruptPending"
words() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '; }

# "dll function" for every import of a PE file, the DLL name in lower case.
pe_imports() {
  "$1" -p "$2" | awk '
    /^\tDLL Name: / { dll = tolower($3); next }
    /^$/ { dll = "" }
    dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print dll, $NF }'
}
pe_exports() {
  "$1" -p "$2" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
    /^$/ { table = 0 }
    table && /^\t\[ *[0-9]+\] / { print $NF }'
}
check_pe() {
  local objdump=$1 module=$2 label
  label=$(basename "$module")
  local imports problems=""
  imports=$(pe_imports "$objdump" "$module")
  [ "$(pe_exports "$objdump" "$module" | words)" = "mexFunction " ] ||
    problems+=" exports: $(pe_exports "$objdump" "$module" | words);"
  for lib in mx mex ut; do
    local expected
    case $lib in mx) expected=$host_mx ;; mex) expected=$host_mex ;; ut) expected=$host_ut ;; esac
    local got
    got=$(awk -v d="lib$lib.dll" '$1 == d { print $2 }' <<<"$imports" | words)
    [ "$got" = "$(echo "$expected" | words)" ] || problems+=" from lib$lib.dll: '$got';"
  done
  local others
  others=$(awk '{ print $1 }' <<<"$imports" | sort -u | grep -vxE 'lib(mx|mex|ut)\.dll|kernel32\.dll|msvcrt\.dll')
  [ -z "$others" ] || problems+=" other DLLs: $(echo "$others" | words);"
  if [ -z "$problems" ]; then
    pass "$label exports only mexFunction and imports only the host functions, kernel32 and msvcrt"
  else
    fail "$label:$problems"
  fi
}
check_pe i686-w64-mingw32-objdump "$w32/Pelvandor.mexw32"
check_pe x86_64-w64-mingw32-objdump "$w64/Pelvandor.mexw64"

check_elf() {
  local module=$1 problems=""
  local defined
  defined=$(nm -D --defined-only "$module" | awk '{ print $3 }' | words)
  [ "$defined" = "mexFunction " ] || problems+=" defines: $defined;"
  # Undefined: the host functions (unversioned), and otherwise only
  # versioned C-library symbols or weak ones.
  local host_wanted host_got strays
  host_wanted=$(echo "$host_mx $host_mex $host_ut" | words)
  host_got=$(nm -D --undefined-only "$module" | awk '$1 == "U" && $2 !~ /@/ { print $2 }' | words)
  [ "$host_got" = "$host_wanted" ] || problems+=" unversioned undefined: $host_got;"
  strays=$(nm -D --undefined-only "$module" | awk '$1 == "U" && $2 ~ /@/ && $2 !~ /@GLIBC_/ { print $2 }' | words)
  [ -z "$strays" ] || problems+=" other undefined: $strays;"
  local needed
  needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | words)
  [ "$(echo "$needed" | tr ' ' '\n' | grep -cxE 'lib(mx|mex|ut)\.so')" = 3 ] || problems+=" needed: $needed;"
  local other_needed
  other_needed=$(echo "$needed" | tr ' ' '\n' | sed '/^$/d' | grep -vxE 'lib(mx|mex|ut)\.so|libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2')
  [ -z "$other_needed" ] || problems+=" other needed: $other_needed;"
  ! readelf -d "$module" | grep -qE '\((RPATH|RUNPATH)\)' || problems+=" has a run path;"
  if [ -z "$problems" ]; then
    pass "$(basename "$module") defines only mexFunction and needs only the host functions, libmx/libmex/libut.so and libc"
  else
    fail "$(basename "$module"):$problems"
  fi
}
check_elf "$native/Pelvandor.mexa64"

# 3. The same problems through every module.
problems_dir=$out/problems
results=$out/results
rm -rf "$problems_dir" "$results"
mkdir -p "$results"
if ! "$native/pelvandor_make_problems" "$problems_dir"; then
  fail "writing the problems"
  finish
fi

export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The prefix's own server (wineboot's, then the persistent one below) is
# stopped on exit.
trap 'timeout 30 wineserver -k >/dev/null 2>&1' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix $WINEPREFIX"
  timeout 300 wineboot --init >"$out/wineboot.log" 2>&1 || {
    fail "wineboot --init (log: $out/wineboot.log)"
    finish
  }
fi
# One server for all the runs below.
wineserver -p >/dev/null 2>&1

# Compares a run with the reference; $1 label, $2 and $3 the result prefixes.
same_run() {
  if cmp -s "$2.res" "$3.res" && cmp -s "$2.out" "$3.out"; then
    pass "$1"
  else
    fail "$1"
    diff -u "$2.res" "$3.res" | head -n 12
    diff -u "$2.out" "$3.out" | head -n 12
  fi
}

for dir in "$problems_dir"/*/; do
  name=$(basename "$dir")
  inputs=("$dir/K.bin" "$dir/y.bin" "$dir/params.bin")
  win_inputs=("Z:$dir/K.bin" "Z:$dir/y.bin" "Z:$dir/params.bin")
  interrupt=()
  [ -f "$dir/interrupt" ] && interrupt=("$(cat "$dir/interrupt")")
  expect=$(cat "$dir/expect")

  ref=$results/$name.builtin
  "$native/pelvandor_builtin_runner" "${inputs[@]}" "$ref.res" "${interrupt[@]}" >"$ref.out"
  status=$?
  if [ "$expect" = ok ]; then want="status ok"; else want="status error
identifier $expect"; fi
  if [ $status -eq 0 ] && [ "$(head -n "$(echo "$want" | wc -l)" "$ref.res")" = "$want" ]; then
    pass "$name: built-in host ends with $expect"
  else
    fail "$name: built-in host (exit $status) ends with $(head -n 2 "$ref.res" 2>/dev/null | tr '\n' ' '), expected $expect"
  fi

  got=$results/$name.mexa64
  if "$native/pelvandor_module_runner" "$native/Pelvandor.mexa64" "${inputs[@]}" "$got.res" "${interrupt[@]}" \
       >"$got.out"; then
    same_run "$name: Pelvandor.mexa64 loaded with dlopen matches" "$ref" "$got"
  else
    fail "$name: the dlopen runner of Pelvandor.mexa64 exited with $?"
  fi

  for arch in w32 w64; do
    bin=$w32
    [ $arch = w64 ] && bin=$w64
    got=$results/$name.mex$arch
    timeout 300 wine "$bin/pelvandor_module_runner.exe" "Z:$bin/Pelvandor.mex$arch" "${win_inputs[@]}" \
      "Z:$got.res" "${interrupt[@]}" >"$got.raw" 2>"$got.err"
    status=$?
    # Text mode: each "\r\n" back to "\n"; a lone "\r" stays and differs.
    perl -pe 's/\r\n/\n/' "$got.raw" >"$got.out"
    if [ $status -ne 0 ]; then
      fail "$name: Pelvandor.mex$arch under Wine exited with $status ($(head -c 300 "$got.err"))"
      continue
    fi
    same_run "$name: Pelvandor.mex$arch under Wine matches" "$ref" "$got"
  done
done

# 4. The unit tests as 32-bit x86 code.
m32=$out/m32
werror=OFF
[ "${CI:-}" = true ] && werror=ON
if cmake -S "$root" -B "$m32" -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 \
     -DPELVANDOR_GTEST_SOURCE=/usr/src/googletest -DPELVANDOR_WERROR=$werror >"$out/m32.log" 2>&1 &&
   cmake --build "$m32" -j "$jobs" >>"$out/m32.log" 2>&1; then
  pass "-m32 build of the unit tests"
  flags=$m32/CMakeFiles/pelvandor_core.dir/flags.make
  if grep -q -- '-m32' "$flags" && grep -q -- '-msse2' "$flags" && grep -q -- '-mfpmath=sse' "$flags" &&
     readelf -h "$m32/tests/pelvandor_unit_tests" | grep -q 'Class: *ELF32'; then
    pass "-m32 core is 32-bit code built with -msse2 -mfpmath=sse"
  else
    fail "-m32 core flags ($(grep CXX_FLAGS "$flags" | head -n 1))"
  fi
  if (cd "$m32" && ctest --output-on-failure -j "$jobs" >"$out/m32-ctest.log" 2>&1); then
    pass "-m32 unit tests: $(grep -E 'tests passed' "$out/m32-ctest.log")"
  else
    fail "-m32 unit tests (log: $out/m32-ctest.log)"
    grep -E 'Failed|tests passed' "$out/m32-ctest.log" | head -n 20
  fi
else
  fail "-m32 build of the unit tests (log: $out/m32.log)"
  tail -n 20 "$out/m32.log"
fi

finish
