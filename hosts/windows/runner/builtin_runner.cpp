// The same run as pelvandor_module_runner, with the entry linked in and
// called through the built-in host layer (hosts/builtin): the reference the
// loaded modules are compared with.
//
//   pelvandor_builtin_runner <K> <y> <params> <result> [interrupt-after-polls]
#include <cstdio>
#include <string>
#include <utility>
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
  std::vector<builtin_host::Matrix> inputs(3);
  for (int k = 0; k < 3; ++k) {
    Matrix m;
    if (!read_matrix(arguments.inputs[k], m, error)) {
      std::fprintf(stderr, "pelvandor_builtin_runner: %s\n", error.c_str());
      return 2;
    }
    inputs[k] = {static_cast<std::size_t>(m.rows), static_cast<std::size_t>(m.cols), std::move(m.values),
                 m.single ? builtin_host::Kind::single_full : builtin_host::Kind::double_full};
  }

  builtin_host::CallOptions options;
  options.nlhs = output_count;
  options.interrupt_after_polls = arguments.interrupt_after;
  const builtin_host::CallResult call = builtin_host::host_call(inputs, options);
  std::fflush(stdout);
  if (!call.fault.empty()) {
    std::fprintf(stderr, "pelvandor_builtin_runner: %s\n", call.fault.c_str());
    return 2;
  }

  std::FILE* result = std::fopen(arguments.result, "wb");
  if (!result) {
    std::fprintf(stderr, "pelvandor_builtin_runner: cannot write %s\n", arguments.result);
    return 2;
  }
  if (call.failed) {
    write_error(result, call.identifier.c_str(), call.message.c_str());
  } else {
    OutputView views[output_count];
    for (int k = 0; k < output_count; ++k) {
      const builtin_host::Matrix& o = call.outputs[static_cast<std::size_t>(k)];
      views[k] = {o.rows, o.cols, o.values.data()};
    }
    write_outputs(result, views, output_count);
  }
  return std::fclose(result) == 0 ? 0 : 2;
}
