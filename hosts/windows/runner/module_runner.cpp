// Loads a built Pelvandor module (Pelvandor.mexw32, .mexw64 or .mexa64) the
// way MATLAB does, by file name at run time, finds mexFunction and calls it
// with nlhs = 5 on three matrices read from files, through the test host's
// libmx, libmex and libut. Writes the outputs or the error to the result
// file; the module's own lines go to standard output as usual.
//
//   pelvandor_module_runner <module> <K> <y> <params> <result> [interrupt-after-polls]
//
// Exit status: 0 when a result was written (the module's error included),
// 2 when the module or a file could not be used.
#include <cstdio>
#include <string>

#include "problem_files.h"
#include "testhost.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

MexEntry load_entry(const char* path, std::string& error) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path);
  if (!module) {
    error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return nullptr;
  }
  MexEntry entry = reinterpret_cast<MexEntry>(reinterpret_cast<void*>(GetProcAddress(module, "mexFunction")));
#else
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    error = dlerror();
    return nullptr;
  }
  MexEntry entry = reinterpret_cast<MexEntry>(dlsym(module, "mexFunction"));
#endif
  if (!entry) error = "the module has no mexFunction";
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace problem_files;
  Arguments arguments;
  if (argc < 2 || !parse_arguments(argc, argv, 2, arguments)) {
    std::fprintf(stderr,
                 "usage: pelvandor_module_runner <module> <K> <y> <params> <result> [interrupt-after-polls]\n");
    return 2;
  }
  std::string error;
  Matrix matrices[3];
  mxArray* inputs[3] = {nullptr, nullptr, nullptr};
  for (int k = 0; k < 3; ++k) {
    if (!read_matrix(arguments.inputs[k], matrices[k], error)) {
      std::fprintf(stderr, "pelvandor_module_runner: %s\n", error.c_str());
      return 2;
    }
    inputs[k] = mxCreateDoubleMatrix_730(matrices[k].rows, matrices[k].cols, mxREAL);
    if (!inputs[k]) {
      std::fprintf(stderr, "pelvandor_module_runner: out of memory\n");
      return 2;
    }
    if (!matrices[k].values.empty()) {
      double* to = mxGetPr(inputs[k]);
      for (std::size_t e = 0; e < matrices[k].values.size(); ++e) to[e] = matrices[k].values[e];
    }
  }
  MexEntry entry = load_entry(argv[1], error);
  if (!entry) {
    std::fprintf(stderr, "pelvandor_module_runner: %s: %s\n", argv[1], error.c_str());
    return 2;
  }

  testhost_request_interrupt(arguments.interrupt_after);
  mxArray* outputs[output_count];
  char identifier[256];
  char message[4096];
  const mxArray* const_inputs[3] = {inputs[0], inputs[1], inputs[2]};
  const int failed = testhost_call_entry(entry, output_count, outputs, 3, const_inputs, identifier,
                                         sizeof identifier, message, sizeof message);
  std::fflush(stdout);

  std::FILE* result = std::fopen(arguments.result, "wb");
  if (!result) {
    std::fprintf(stderr, "pelvandor_module_runner: cannot write %s\n", arguments.result);
    return 2;
  }
  if (failed) {
    write_error(result, identifier, message);
  } else {
    OutputView views[output_count];
    for (int k = 0; k < output_count; ++k) views[k] = {mxGetM(outputs[k]), mxGetN(outputs[k]), mxGetPr(outputs[k])};
    write_outputs(result, views, output_count);
  }
  const bool written = std::fclose(result) == 0;
  if (!failed)
    for (mxArray* output : outputs) mxDestroyArray(output);
  for (mxArray* input : inputs) mxDestroyArray(input);
  return written ? 0 : 2;
}
