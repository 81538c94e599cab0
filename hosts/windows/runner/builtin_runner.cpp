// The same run as pelvandor_module_runner, with the entry linked in and
// called through the built-in host layer (hosts/builtin): the reference the
// loaded modules are compared with.
//
//   pelvandor_builtin_runner <K> <y> <params> <result> [interrupt-after-polls]
#include <cstdio>
#include <string>
#include <vector>

#include "builtin_host.h"
#include "problem_files.h"

int main(int argc, char** argv) {
  using namespace problem_files;
  Arguments arguments;
  if (!parse_arguments(argc, argv, 1, arguments)) {
    std::fprintf(stderr, "usage: pelvandor_builtin_runner <K> <y> <params> <result> [interrupt-after-polls]\n");
    return 2;
  }
  std::string error;
  Matrix matrices[3];
  mxArray* inputs[3] = {nullptr, nullptr, nullptr};
  for (int k = 0; k < 3; ++k) {
    if (!read_matrix(arguments.inputs[k], matrices[k], error)) {
      std::fprintf(stderr, "pelvandor_builtin_runner: %s\n", error.c_str());
      return 2;
    }
    if (matrices[k].single) {
      const std::vector<float> floats(matrices[k].values.begin(), matrices[k].values.end());
      inputs[k] = builtin_host::create_single(matrices[k].rows, matrices[k].cols, floats.data());
    } else {
      inputs[k] = builtin_host::create(matrices[k].rows, matrices[k].cols, matrices[k].values.data());
    }
    if (!inputs[k]) {
      std::fprintf(stderr, "pelvandor_builtin_runner: out of memory\n");
      return 2;
    }
  }

  builtin_host::request_interrupt(arguments.interrupt_after);
  mxArray* outputs[output_count];
  const mxArray* const_inputs[3] = {inputs[0], inputs[1], inputs[2]};
  const builtin_host::CallResult call = builtin_host::call_entry(output_count, outputs, 3, const_inputs);
  std::fflush(stdout);

  std::FILE* result = std::fopen(arguments.result, "wb");
  if (!result) {
    std::fprintf(stderr, "pelvandor_builtin_runner: cannot write %s\n", arguments.result);
    return 2;
  }
  if (call.failed) {
    write_error(result, call.identifier.c_str(), call.message.c_str());
  } else {
    OutputView views[output_count];
    for (int k = 0; k < output_count; ++k)
      views[k] = {builtin_host::rows(outputs[k]), builtin_host::cols(outputs[k]), builtin_host::values(outputs[k])};
    write_outputs(result, views, output_count);
    for (mxArray* output : outputs) builtin_host::destroy(output);
  }
  const bool written = std::fclose(result) == 0;
  for (mxArray* input : inputs) builtin_host::destroy(input);
  return written ? 0 : 2;
}
