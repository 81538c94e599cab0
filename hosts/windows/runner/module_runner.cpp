// Loads a built module (Pelvandor.mexw32, .mexw64, .mexa64, or another
// module of module.txt) the way MATLAB does, by file name at run time,
// finds mexFunction and calls it on matrices read from files (of class
// single, or sparse, when the file holds one), through the test host's
// libmx, libmex and libut: Pelvandor's three inputs with nlhs = 5 unless
// --inputs and --outputs say otherwise. Writes the outputs or the error to
// the result file; the module's own lines go to standard output as usual.
//
//   pelvandor_module_runner [--inputs N] [--outputs N] [--cpus N] [--thread-report FILE]
//                           <module> <input files> <result> [interrupt-after-polls]
//
// --cpus N (Windows): before the module is loaded, restricts the process's
// affinity mask to the first N CPUs of the mask it has.
// --thread-report FILE (Windows): writes what was seen of the threads the
// call started:
//   cpus <CPUs in the process's affinity mask during the call>
//   threads started <threads that began during the call>
//   threads at once <the most of those alive at one time>
//   threads busy <those that had used CPU time when they ended>
//   process threads before <threads of the process just before the call>
//   process threads most <the most threads of the process seen during it>
// The first three counts come from libmex.dll's loader notifications
// (testhost_thread_counts); the last two from Toolhelp snapshots of the
// process, taken every millisecond by a watcher thread.
//
// Exit status: 0 when a result was written (the module's error included),
// 2 when the module, an option or a file could not be used.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "module_loader.h"
#include "problem_files.h"
#include "testhost.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <tlhelp32.h>
#endif

namespace {

const char usage[] =
    "usage: pelvandor_module_runner [--inputs N] [--outputs N] [--cpus N] [--thread-report FILE] <module> "
    "<input files> <result> [interrupt-after-polls]\n";

// A sparse matrix of the non-zero values, by columns, as MATLAB stores it.
mxArray* create_sparse_input(const problem_files::Matrix& m) {
  std::size_t nonzeros = 0;
  for (double v : m.values) nonzeros += v != 0;
  mxArray* array = testhost_create_sparse_matrix(m.rows, m.cols, nonzeros > 0 ? nonzeros : 1);
  if (!array) return array;
  double* values = mxGetPr(array);
  mwIndex* rows = mxGetIr(array);
  mwIndex* starts = mxGetJc(array);
  std::size_t e = 0;
  for (std::size_t c = 0; c < m.cols; ++c) {
    starts[c] = e;
    for (std::size_t r = 0; r < m.rows; ++r) {
      const double v = m.values[c * m.rows + r];
      if (v == 0) continue;
      values[e] = v;
      rows[e] = r;
      ++e;
    }
  }
  starts[m.cols] = e;
  return array;
}

// A char matrix of the codes, as MATLAB stores text (16 bits a character).
mxArray* create_text_input(const problem_files::Matrix& m) {
  mxArray* array = testhost_create_char_matrix(m.rows, m.cols);
  if (!array) return array;
  std::uint16_t* to = static_cast<std::uint16_t*>(mxGetData(array));
  for (std::size_t e = 0; e < m.values.size(); ++e) to[e] = static_cast<std::uint16_t>(m.values[e]);
  return array;
}

mxArray* create_input(const problem_files::Matrix& m) {
  if (m.sparse) return create_sparse_input(m);
  if (m.text) return create_text_input(m);
  mxArray* array = m.single ? testhost_create_single_matrix(m.rows, m.cols) : mxCreateDoubleMatrix_730(m.rows, m.cols, mxREAL);
  if (!array || m.values.empty()) return array;
  if (m.single) {
    float* to = static_cast<float*>(mxGetData(array));
    for (std::size_t e = 0; e < m.values.size(); ++e) to[e] = static_cast<float>(m.values[e]);
  } else {
    double* to = mxGetPr(array);
    for (std::size_t e = 0; e < m.values.size(); ++e) to[e] = m.values[e];
  }
  return array;
}

#if defined(_WIN32)

int cpus_in_mask() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  int n = 0;
  for (; process; process &= process - 1) ++n;
  return n;
}

bool restrict_cpus(long n, std::string& error) {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    error = "GetProcessAffinityMask failed with error " + std::to_string(GetLastError());
    return false;
  }
  DWORD_PTR mask = 0;
  for (DWORD_PTR rest = process; rest && n > 0; rest &= rest - 1, --n) mask |= rest & (~rest + 1);
  if (n > 0) {
    error = "the process may run on only " + std::to_string(cpus_in_mask()) + " CPUs";
    return false;
  }
  if (!SetProcessAffinityMask(GetCurrentProcess(), mask)) {
    error = "SetProcessAffinityMask failed with error " + std::to_string(GetLastError());
    return false;
  }
  return true;
}

long process_threads() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  long n = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++n;
  CloseHandle(snapshot);
  return n;
}

// Samples the process's thread count until told to stop.
struct Watcher {
  volatile LONG stop = 0;
  volatile LONG most = 0;
  volatile LONG samples = 0;
};

DWORD WINAPI watch(void* argument) {
  Watcher& w = *static_cast<Watcher*>(argument);
  while (!w.stop) {
    const long n = process_threads();
    if (n > w.most) w.most = n;
    InterlockedIncrement(&w.samples);
    Sleep(1);
  }
  return 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace problem_files;
  long cpus = 0;
  const char* thread_report = nullptr;
  CallShape shape;
  const int first = parse_options(argc, argv, shape, [&](const std::string& option, const char* value) {
    if (option == "--cpus") {
      char* end = nullptr;
      cpus = std::strtol(value, &end, 10);
      return end && *end == 0 && cpus >= 1;
    }
    if (option != "--thread-report") return false;
    thread_report = value;
    return true;
  });
  if (first == 0) {
    std::fputs(usage, stderr);
    return 2;
  }
#if !defined(_WIN32)
  if (cpus || thread_report) {
    std::fprintf(stderr, "pelvandor_module_runner: --cpus and --thread-report are for the Windows runner\n");
    return 2;
  }
#endif
  Arguments arguments;
  if (argc < first + 1 || !parse_arguments(argc, argv, first + 1, shape.inputs, arguments)) {
    std::fputs(usage, stderr);
    return 2;
  }
  const char* module_path = argv[first];
  std::string error;
  Matrix matrices[most_inputs];
  mxArray* inputs[most_inputs] = {nullptr, nullptr, nullptr, nullptr};
  for (int k = 0; k < shape.inputs; ++k) {
    if (!read_matrix(arguments.inputs[k], matrices[k], error)) {
      std::fprintf(stderr, "pelvandor_module_runner: %s\n", error.c_str());
      return 2;
    }
    inputs[k] = create_input(matrices[k]);
    if (!inputs[k]) {
      std::fprintf(stderr, "pelvandor_module_runner: out of memory\n");
      return 2;
    }
  }
#if defined(_WIN32)
  if (cpus && !restrict_cpus(cpus, error)) {
    std::fprintf(stderr, "pelvandor_module_runner: --cpus %ld: %s\n", cpus, error.c_str());
    return 2;
  }
#endif
  MexEntry entry = load_entry(module_path, error);
  if (!entry) {
    std::fprintf(stderr, "pelvandor_module_runner: %s: %s\n", module_path, error.c_str());
    return 2;
  }

#if defined(_WIN32)
  // The watcher starts before the call and reserves a small stack, so it
  // starts even in a runner whose threads get a huge default stack.
  Watcher watcher;
  HANDLE watcher_thread = nullptr;
  long threads_before = 0;
  if (thread_report) {
    watcher_thread = CreateThread(nullptr, 256 * 1024, watch, &watcher, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!watcher_thread) {
      std::fprintf(stderr, "pelvandor_module_runner: cannot start the thread watcher (error %lu)\n", GetLastError());
      return 2;
    }
    while (watcher.samples == 0) Sleep(1);
    threads_before = process_threads();
  }
#endif
  testhost_request_interrupt(arguments.interrupt_after);
  mxArray* outputs[most_outputs] = {};
  char identifier[256];
  char message[4096];
  const mxArray* const_inputs[most_inputs] = {inputs[0], inputs[1], inputs[2], inputs[3]};
  const int failed = testhost_call_entry(entry, shape.outputs, outputs, shape.inputs, const_inputs, identifier,
                                         sizeof identifier, message, sizeof message);
  std::fflush(stdout);

#if defined(_WIN32)
  if (thread_report) {
    watcher.stop = 1;
    WaitForSingleObject(watcher_thread, INFINITE);
    CloseHandle(watcher_thread);
    long started = 0, at_once = 0, busy = 0;
    testhost_thread_counts(&started, &at_once, &busy);
    std::FILE* report = std::fopen(thread_report, "wb");
    if (!report ||
        std::fprintf(report,
                     "cpus %d\nthreads started %ld\nthreads at once %ld\nthreads busy %ld\nprocess threads before %ld\n"
                     "process threads most %ld\n",
                     cpus_in_mask(), started, at_once, busy, threads_before, static_cast<long>(watcher.most)) < 0 ||
        std::fclose(report) != 0) {
      std::fprintf(stderr, "pelvandor_module_runner: cannot write %s\n", thread_report);
      return 2;
    }
  }
#endif

  std::FILE* result = std::fopen(arguments.result, "wb");
  if (!result) {
    std::fprintf(stderr, "pelvandor_module_runner: cannot write %s\n", arguments.result);
    return 2;
  }
  bool filled = true;
  for (int k = 0; k < shape.outputs && !failed; ++k) filled = filled && outputs[k];
  if (failed) {
    write_error(result, identifier, message);
  } else if (filled) {
    OutputView views[most_outputs];
    for (int k = 0; k < shape.outputs; ++k) views[k] = {mxGetM(outputs[k]), mxGetN(outputs[k]), mxGetPr(outputs[k])};
    write_outputs(result, views, shape.outputs);
  }
  const bool written = std::fclose(result) == 0;
  if (!failed)
    for (mxArray* output : outputs) mxDestroyArray(output);
  for (mxArray* input : inputs) mxDestroyArray(input);
  if (!filled) std::fprintf(stderr, "pelvandor_module_runner: the module left an output slot empty\n");
  return written && filled ? 0 : 2;
}
