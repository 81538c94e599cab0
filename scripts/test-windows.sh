#!/usr/bin/env bash
# The MATLAB targets and the 32-bit builds, in build-windows/:
#
#  1. builds Pelvandor.mexw32, Pelvandor.mexw64 and Pelvandor.mexa64 (and
#     every other module of module.txt) with their test hosts
#     (scripts/build-mex.sh);
#  2. checks that each module exports mexFunction and nothing else, imports
#     only host functions from libmx, libmex and libut (for Pelvandor,
#     pelvandor_kernel_mex and the host probe exactly those their entries
#     use; for other modules any that hosts/windows/imports lists), and
#     otherwise needs only
#     system libraries (so no DLL of the toolchain: winpthread and the C
#     and C++ runtimes are linked in); loads the host probe
#     (tests/support/host_probe.h) into the test host, natively and under
#     Wine: real sparse matrices and mexPrintf, under the large-array
#     API's names;
#  3. runs every problem of pelvandor_make_problems through the built-in
#     host (the reference), through Pelvandor.mexa64 loaded with dlopen, and
#     through Pelvandor.mexw32 and Pelvandor.mexw64 loaded with LoadLibrary
#     under Wine, and requires byte-identical result files (every double as
#     its bit pattern) and byte-identical standard output. A Windows console
#     program writes "\n" as "\r\n" (text mode), so in Wine's output each
#     "\r\n" is read as "\n" before comparing; nothing else is changed.
#     The Windows modules run with the process's affinity mask left as it
#     is, set to one CPU and to several (up to 4), and the threads each call
#     starts are checked against the mask (check_threads below); on the
#     problems with many class pairs, 32-bit runners whose threads cannot
#     all get their stacks show that a thread start failure means fewer
#     workers and the same bytes. A problem with a single-precision variant
#     also runs with K of class single, through every host, and must give
#     the bytes of the double call;
#  3b. runs the C library's exp, pow, tanh and log and our own
#     (common/portable_math) on a million arguments of the ranges the
#     kernels and probability fits see, in the Linux build and in both
#     Windows builds under Wine: ours must give the same bits in all three
#     (the counts of the libraries' own differences are printed, for the
#     record);
#  3c. runs the feature modules' problems (pelvandor_make_problems' second
#     folder: pelvandor_fit_mex on full double, single and sparse rows
#     with every kernel, class weights and probabilities;
#     pelvandor_kernel_mex on test rows, and its class probabilities
#     of 1, 2, 3, 4 and 10 classes, its first input a char row; and
#     rejected inputs of each)
#     through the built-in host (the reference), the .mexa64 loaded with
#     dlopen and the .mexw32 and .mexw64 under Wine, on every CPU and on
#     one, with the same byte comparisons as for Pelvandor;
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
for tool in wine i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix i686-w64-mingw32-dlltool x86_64-w64-mingw32-dlltool \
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

# 2. Exports and imports. The host functions each module imports: Pelvandor,
# pelvandor_kernel_mex and the probe exactly these; any other module any
# the import lists name.
host_mx="mxCreateDoubleMatrix_730 mxGetData mxGetM mxGetN mxGetPr mxIsComplex mxIsDouble mxIsSingle mxIsSparse"
host_mex="mexErrMsgIdAndTxt"
host_ut="utIsInterruptPending"
# The kernel form reads sparse test rows; the probability form's name is
# text (mxIsChar, mxGetString_730).
kernel_mx="mxCreateDoubleMatrix_730 mxGetData mxGetIr_730 mxGetJc_730 mxGetM mxGetN mxGetPr mxGetString_730 mxIsChar
           mxIsComplex mxIsDouble mxIsSingle mxIsSparse"
kernel_mex="mexErrMsgIdAndTxt"
kernel_ut="utIsInterruptPending"
probe_mx="mxCreateDoubleMatrix_730 mxGetIr_730 mxGetJc_730 mxGetM mxGetN mxGetNzmax_730 mxGetPr mxIsComplex mxIsDouble
          mxIsSparse"
probe_mex="mexErrMsgIdAndTxt mexPrintf"
probe_ut="utIsInterruptPending"
words() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '; }
# The names a .def file exports.
def_names() { sed -n '/^EXPORTS$/,$p' "$root/hosts/windows/imports/$1.def" | sed '1d;/^;/d;/^$/d' | words; }
mapfile -t modules <"$root/module-lists/modules.txt"
# expected_imports MODULE-FILE LIB: the host functions wanted from libLIB,
# or "any" for a module with no list of its own here.
expected_imports() {
  case $(basename "$1") in
    Pelvandor.*) eval "echo \$host_$2" ;;
    pelvandor_kernel_mex.*) eval "echo \$kernel_$2" ;;
    pelvandor_host_probe.*) eval "echo \$probe_$2" ;;
    *) echo any ;;
  esac
}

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
# True when every word of $1 is one of $2.
all_among() {
  local word
  for word in $1; do
    [[ " $2 " == *" $word "* ]] || return 1
  done
}
check_pe() {
  local objdump=$1 module=$2 label
  label=$(basename "$module")
  local imports problems=""
  imports=$(pe_imports "$objdump" "$module")
  [ "$(pe_exports "$objdump" "$module" | words)" = "mexFunction " ] ||
    problems+=" exports: $(pe_exports "$objdump" "$module" | words);"
  for lib in mx mex ut; do
    local expected got
    expected=$(expected_imports "$module" $lib)
    got=$(awk -v d="lib$lib.dll" '$1 == d { print $2 }' <<<"$imports" | words)
    if [ "$expected" = any ]; then
      all_among "$got" "$(def_names lib$lib)" || problems+=" from lib$lib.dll, not in lib$lib.def: '$got';"
    else
      [ "$got" = "$(echo "$expected" | words)" ] || problems+=" from lib$lib.dll: '$got';"
    fi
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
for name in "${modules[@]}" pelvandor_host_probe; do
  check_pe i686-w64-mingw32-objdump "$w32/$name.mexw32"
  check_pe x86_64-w64-mingw32-objdump "$w64/$name.mexw64"
done

check_elf() {
  local module=$1 problems=""
  local defined
  defined=$(nm -D --defined-only "$module" | awk '{ print $3 }' | words)
  [ "$defined" = "mexFunction " ] || problems+=" defines: $defined;"
  # Undefined: the host functions (unversioned), and otherwise only
  # versioned C-library symbols or weak ones.
  local host_wanted host_got strays
  host_got=$(nm -D --undefined-only "$module" | awk '$1 == "U" && $2 !~ /@/ { print $2 }' | words)
  if [ "$(expected_imports "$module" mx)" = any ]; then
    all_among "$host_got" "$(def_names libmx) $(def_names libmex) $(def_names libut)" ||
      problems+=" unversioned undefined, not host functions: $host_got;"
  else
    host_wanted=$(echo "$(expected_imports "$module" mx) $(expected_imports "$module" mex)" \
      "$(expected_imports "$module" ut)" | words)
    [ "$host_got" = "$host_wanted" ] || problems+=" unversioned undefined: $host_got;"
  fi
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
for name in "${modules[@]}" pelvandor_host_probe; do
  check_elf "$native/$name.mexa64"
done

# The probe in the test host: natively, and (below, once Wine is up) under
# Wine. $1 label, $2 the runner's standard output, $3 its exit status.
check_probe() {
  local label=$1 output=$2 status=$3
  local oks fails
  oks=$(grep -c '^ok ' <<<"$output")
  fails=$(grep '^FAIL ' <<<"$output")
  if [ "$status" -eq 0 ] && [ -z "$fails" ] && [ "$oks" -ge 5 ] &&
     [ "$(grep -cx 'probe: standard output' <<<"$output")" = 1 ]; then
    pass "$label: sparse input, mexPrintf apart from standard output, the error call ($oks checks)"
  else
    fail "$label: exit $status, $(tr '\n' ' ' <<<"$output" | head -c 600)"
  fi
}
probe_out=$("$native/pelvandor_probe_runner" "$native/pelvandor_host_probe.mexa64" 2>&1)
check_probe "pelvandor_host_probe.mexa64 loaded with dlopen" "$probe_out" $?

# 3. The same problems through every module.
problems_dir=$out/problems
results=$out/results
rm -rf "$problems_dir" "$results"
mkdir -p "$results"
feature_problems=$out/feature-problems
rm -rf "$feature_problems"
if ! "$native/pelvandor_make_problems" "$problems_dir" "$feature_problems"; then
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

for arch in w32 w64; do
  bin=$w32
  [ $arch = w64 ] && bin=$w64
  timeout 120 wine "$bin/pelvandor_probe_runner.exe" "Z:$bin/pelvandor_host_probe.mex$arch" >"$out/probe.$arch.raw" 2>&1
  status=$?
  check_probe "pelvandor_host_probe.mex$arch under Wine" "$(perl -pe 's/\r\n/\n/' "$out/probe.$arch.raw")" $status
done

# Compares a run with the reference; $1 label, $2 and $3 the result
# prefixes; $4, if given, is appended to the label when they match.
same_run() {
  if cmp -s "$2.res" "$3.res" && cmp -s "$2.out" "$3.out"; then
    pass "$1${4:-}"
  else
    fail "$1"
    diff -u "$2.res" "$3.res" | head -n 12
    diff -u "$2.out" "$3.out" | head -n 12
  fi
}

# One run of a Windows runner under Wine:
#   run_windows LABEL RUNNER MODULE RESULT-PREFIX [RUNNER OPTIONS] -- ARGS
# (ARGS: the input files, three unless the options say --inputs N, then
# the interrupt poll if any). Writes PREFIX.res, PREFIX.out (each CRLF read
# as LF) and PREFIX.err; fails the check and returns 1 when the runner did
# not write a result.
run_windows() {
  local label=$1 runner=$2 module=$3 got=$4
  shift 4
  local options=() count=3
  while [ "$1" != -- ]; do
    [ "$1" = --inputs ] && count=$2
    options+=("$1")
    shift
  done
  shift
  local args=("$@")
  local inputs=("${args[@]:0:$count}") rest=("${args[@]:$count}")
  timeout 300 wine "$runner" "${options[@]}" "Z:$module" "${inputs[@]/#/Z:}" "Z:$got.res" "${rest[@]}" \
    >"$got.raw" 2>"$got.err"
  local status=$?
  # Wine's launcher can fail to start a program on a loaded machine
  # (before any of the runner's code runs): once more then.
  if [ $status -eq 1 ] && grep -q '^ShellExecuteEx failed' "$got.raw" "$got.err"; then
    echo "     $label: Wine could not start the runner; once more"
    timeout 300 wine "$runner" "${options[@]}" "Z:$module" "${inputs[@]/#/Z:}" "Z:$got.res" "${rest[@]}" \
      >"$got.raw" 2>"$got.err"
    status=$?
  fi
  # Text mode: each "\r\n" back to "\n"; a lone "\r" stays and differs.
  perl -pe 's/\r\n/\n/' "$got.raw" >"$got.out"
  if [ $status -ne 0 ]; then
    fail "$label: exited with $status ($(head -c 300 "$got.err"))"
    return 1
  fi
}

# The value of one line of a thread report ("threads started 4" -> 4).
report() { sed -n "s/^$2 //p" "$1"; }

# Checks a thread report of a call of a problem with $3 class pairs; $1
# label, $2 the report. On one CPU the call starts no thread. Otherwise it
# starts no more threads than the mask's CPUs, and never has more of them
# alive at once, as the loader saw them and as Toolhelp snapshots saw them;
# with several pairs it starts at least one for each CPU up to the pairs.
# The 10-class problem (45 pairs) trains long enough for the CPU time of
# its workers to show (Windows counts it in ticks): several must have used
# some.
check_threads() {
  local label=$1 file=$2 pairs=$3
  local cpus started at_once busy before most problems=""
  cpus=$(report "$file" cpus)
  started=$(report "$file" "threads started")
  at_once=$(report "$file" "threads at once")
  busy=$(report "$file" "threads busy")
  before=$(report "$file" "process threads before")
  most=$(report "$file" "process threads most")
  if [ -z "$cpus" ] || [ -z "$started" ] || [ -z "$at_once" ] || [ -z "$busy" ] || [ -z "$before" ] ||
     [ -z "$most" ]; then
    fail "$label: no thread report ($(tr '\n' ' ' <"$file" 2>/dev/null))"
    return
  fi
  if [ "$cpus" -eq 1 ]; then
    [ "$started" -eq 0 ] || problems+=" started $started threads on one CPU;"
  fi
  [ "$started" -le "$cpus" ] || problems+=" started $started threads on $cpus CPUs;"
  [ "$at_once" -le "$cpus" ] || problems+=" $at_once threads at once on $cpus CPUs;"
  [ $((most - before)) -le "$cpus" ] || problems+=" Toolhelp saw $before then $most threads on $cpus CPUs;"
  if [ "$cpus" -ge 2 ] && [ "$pairs" -ge 2 ]; then
    local workers=$((cpus < pairs ? cpus : pairs))
    [ "$started" -ge "$workers" ] || problems+=" started $started threads for $pairs pairs on $cpus CPUs;"
    if [ "$pairs" -ge 45 ] && [ "$busy" -lt 2 ]; then
      problems+=" only $busy of the $started threads used CPU time;"
    fi
  fi
  if [ -z "$problems" ]; then
    pass "$label: $started threads started, $at_once at once, $busy with CPU time, on $cpus CPU(s)" \
      "(Toolhelp: $before before, at most $most)"
  else
    fail "$label:$problems"
  fi
}

cpus=$(nproc 2>/dev/null || echo 1)
several=$((cpus < 4 ? cpus : 4))
if [ "$several" -lt 2 ]; then
  echo "windows: the runs on several CPUs SKIPPED (the process may run on $cpus CPU)"
  [ "${CI:-}" = true ] && fail "runs on several CPUs need 2 CPUs"
fi
cpu_counts=(all 1)
[ "$several" -ge 2 ] && cpu_counts+=("$several")

for dir in "$problems_dir"/*/; do
  dir=${dir%/}
  name=$(basename "$dir")
  inputs=("$dir/K.bin" "$dir/y.bin" "$dir/params.bin")
  interrupt=()
  [ -f "$dir/interrupt" ] && interrupt=("$(cat "$dir/interrupt")")
  expect=$(cat "$dir/expect")
  pairs=$(cat "$dir/pairs")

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

  # The variants of the call: the problem as it is, and with K of class
  # single when the problem has that variant.
  variants=(double)
  [ -f "$dir/K-single.bin" ] && variants+=(single)
  for variant in "${variants[@]}"; do
    gram=$dir/K.bin
    suffix=""
    if [ "$variant" = single ]; then
      gram=$dir/K-single.bin
      suffix=-single
    fi
    args=("$gram" "$dir/y.bin" "$dir/params.bin" "${interrupt[@]}")
    # The reference of every run: the built-in host on the double matrix.
    if [ "$variant" = single ]; then
      got=$results/$name$suffix.builtin
      if "$native/pelvandor_builtin_runner" "${args[@]:0:3}" "$got.res" "${args[@]:3}" >"$got.out"; then
        same_run "$name$suffix: built-in host matches the double matrix" "$ref" "$got"
      else
        fail "$name$suffix: the built-in runner exited with $?"
      fi
    fi

    got=$results/$name$suffix.mexa64
    if "$native/pelvandor_module_runner" "$native/Pelvandor.mexa64" "${args[@]:0:3}" "$got.res" "${args[@]:3}" \
         >"$got.out"; then
      same_run "$name$suffix: Pelvandor.mexa64 loaded with dlopen matches" "$ref" "$got"
    else
      fail "$name$suffix: the dlopen runner of Pelvandor.mexa64 exited with $?"
    fi

    for arch in w32 w64; do
      bin=$w32
      [ $arch = w64 ] && bin=$w64
      # Every CPU of the process, one, and several: the same bytes, and
      # never more threads than the affinity mask allows. The single
      # variant runs on every CPU.
      counts=("${cpu_counts[@]}")
      [ "$variant" = single ] && counts=(all)
      for count in "${counts[@]}"; do
        options=(--thread-report "Z:$results/$name$suffix.mex$arch.cpus-$count.threads")
        [ "$count" = all ] || options+=(--cpus "$count")
        got=$results/$name$suffix.mex$arch.cpus-$count
        label="$name$suffix: Pelvandor.mex$arch under Wine on $count CPU(s)"
        run_windows "$label" "$bin/pelvandor_module_runner.exe" "$bin/Pelvandor.mex$arch" "$got" \
          "${options[@]}" -- "${args[@]}" || continue
        same_run "$label matches" "$ref" "$got"
        busy=$(report "$got.threads" "threads busy")
        if [ "$pairs" -ge 45 ] && [ "${busy:-0}" -lt 2 ] && [ "$count" != 1 ]; then
          # On a loaded machine one thread can take all of a small problem's
          # pairs before the others are scheduled: the call runs once more
          # before that counts against the threads.
          again=(--thread-report "Z:$got.again.threads")
          [ "$count" = all ] || again+=(--cpus "$count")
          run_windows "$label, again" "$bin/pelvandor_module_runner.exe" "$bin/Pelvandor.mex$arch" "$got.again" \
            "${again[@]}" -- "${args[@]}" && mv "$got.again.threads" "$got.threads"
        fi
        check_threads "$label" "$got.threads" "$pairs"
      done
    done
  done

  # Thread start failures, met for real by the 32-bit runners whose
  # threads reserve 512 MB (one worker fits) or 768 MB (none does) of the
  # 2 GB address space: fewer workers, the same bytes.
  stacks=()
  [ "$pairs" -ge 15 ] && [ "$several" -ge 2 ] && stacks=(512m 768m)
  for stack in "${stacks[@]}"; do
    got=$results/$name.mexw32.stack$stack
    label="$name: Pelvandor.mexw32 on $several CPUs with $stack thread stacks"
    run_windows "$label" "$w32/pelvandor_module_runner_stack$stack.exe" "$w32/Pelvandor.mexw32" "$got" \
      --cpus "$several" --thread-report "Z:$got.threads" -- "${inputs[@]}" || continue
    started=$(report "$got.threads" "threads started")
    fewer=false
    case $stack in
      512m) [ -n "$started" ] && [ "$started" -ge 1 ] && [ "$started" -lt "$several" ] && fewer=true ;;
      768m) [ "$started" = 0 ] && fewer=true ;;
    esac
    if $fewer; then
      same_run "$label matches" "$ref" "$got" " with $started threads started where $several were wanted"
    else
      fail "$label: $started threads started where $several were wanted ($(tr '\n' ' ' <"$got.threads"))"
    fi
  done
done

# 3b. exp, pow, tanh and log: the C libraries' and ours, in every build.
survey=$out/math-survey
mkdir -p "$survey"
draws=1000000
if "$native/pelvandor_math_survey" write $draws "$survey/mexa64.bin"; then
  for arch in w32 w64; do
    bin=$w32
    [ $arch = w64 ] && bin=$w64
    if ! timeout 300 wine "$bin/pelvandor_math_survey.exe" write $draws "Z:$survey/mex$arch.bin" >/dev/null 2>&1; then
      fail "pelvandor_math_survey under Wine ($arch) exited with $?"
      continue
    fi
    "$native/pelvandor_math_survey" compare "$survey/mexa64.bin" "$survey/mex$arch.bin" >"$survey/mex$arch.txt"
    rm -f "$survey/mex$arch.bin"
    # The libraries' own, for the record.
    grep -v '^portable' "$survey/mex$arch.txt" | sed "s/^/     glibc and mingw-w64 ($arch): /"
    if [ "$(grep -c '^portable.*: 0 of '"$draws"' differ$' "$survey/mex$arch.txt")" = 6 ]; then
      pass "our exp, pow, tanh and log give the bits of the Linux build in the mex$arch build ($draws draws each)"
    else
      fail "our functions differ between the Linux and the mex$arch builds: $(grep '^portable' "$survey/mex$arch.txt" |
        tr '\n' ';')"
    fi
  done
  rm -f "$survey/mexa64.bin"
else
  fail "pelvandor_math_survey (Linux) exited with $?"
fi

# 3c. The feature modules: each problem through every host, on every CPU
# and on one (the rejected inputs on every CPU only).
for dir in "$feature_problems"/*/; do
  dir=${dir%/}
  name=$(basename "$dir")
  module=$(cat "$dir/module")
  expect=$(cat "$dir/expect")
  inputs=("$dir"/in*.bin)
  shape=(--inputs "${#inputs[@]}" --outputs "$(cat "$dir/outputs")")
  ref=$results/$name.builtin
  "$native/pelvandor_builtin_runner" --entry "$module" "${shape[@]}" "${inputs[@]}" "$ref.res" >"$ref.out"
  status=$?
  if [ "$expect" = ok ]; then want="status ok"; else want="status error
identifier $expect"; fi
  if [ $status -eq 0 ] && [ "$(head -n "$(echo "$want" | wc -l)" "$ref.res")" = "$want" ]; then
    pass "$name: built-in host ($module) ends with $expect"
  else
    fail "$name: built-in host ($module, exit $status) ends with $(head -n 2 "$ref.res" 2>/dev/null | tr '\n' ' ')," \
      "expected $expect"
  fi

  got=$results/$name.mexa64
  if "$native/pelvandor_module_runner" "${shape[@]}" "$native/$module.mexa64" "${inputs[@]}" "$got.res" >"$got.out"; then
    same_run "$name: $module.mexa64 loaded with dlopen matches" "$ref" "$got"
  else
    fail "$name: the dlopen runner of $module.mexa64 exited with $?"
  fi

  counts=(all 1)
  [ "$expect" = ok ] || counts=(all)
  for arch in w32 w64; do
    bin=$w32
    [ $arch = w64 ] && bin=$w64
    for count in "${counts[@]}"; do
      options=("${shape[@]}")
      [ "$count" = all ] || options+=(--cpus "$count")
      got=$results/$name.mex$arch.cpus-$count
      label="$name: $module.mex$arch under Wine on $count CPU(s)"
      run_windows "$label" "$bin/pelvandor_module_runner.exe" "$bin/$module.mex$arch" "$got" "${options[@]}" \
        -- "${inputs[@]}" || continue
      same_run "$label matches" "$ref" "$got"
    done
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
  # The reliability suite's time bounds only catch a call that runs away;
  # 32-bit code runs the pass-limit cases at about half the native speed
  # (6-9 s against a 10 s bound, over it under load), so they get the room
  # the sanitizer builds get a part of.
  if (cd "$m32" && PELVANDOR_TIME_SCALE=4 ctest --output-on-failure -j "$jobs" >"$out/m32-ctest.log" 2>&1); then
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
