// The same run as pelvandor_module_runner, with the entries linked in and
// called through the built-in host layer (hosts/builtin): the reference the
// loaded modules are compared with.
//
//   pelvandor_builtin_runner [--entry MODULE] [--inputs N] [--outputs N]
//                            <input files> <result> [interrupt-after-polls]
//
// --entry names the module whose entry is called: Pelvandor (the default),
// pelvandor_fit_mex or pelvandor_kernel_mex.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "builtin_host.h"
#include "gateway/fit_entry.h"
#include "gateway/kernel_entry.h"
#include "problem_files.h"

namespace {

const char usage[] =
    "usage: pelvandor_builtin_runner [--entry MODULE] [--inputs N] [--outputs N] <input files> <result> "
    "[interrupt-after-polls]\n";

// Text is tested first, then single, and sparse last, so a matrix marked both single and sparse is
// passed as single_full.
builtin_host::Kind kind_of(const problem_files::Matrix& m) {
  if (m.text) return builtin_host::Kind::char_array;
  if (m.single) return builtin_host::Kind::single_full;
  return m.sparse ? builtin_host::Kind::double_sparse : builtin_host::Kind::double_full;
}

}  // namespace

// Returns 2 when no usable result was produced: bad usage, an unreadable input, a host fault, a
// wrong output count or a failed write. An error raised by the entry counts as a result: it is
// written to the file and the exit code is still 0.
int main(int argc, char** argv) {
  using namespace problem_files;
  // Stays null for "Pelvandor", named or by default; only the two feature modules set it.
  builtin_host::Entry entry = nullptr;
  CallShape shape;
  const int first = parse_options(argc, argv, shape, [&](const std::string& option, const char* value) {
    if (option != "--entry") return false;
    const std::string module = value;
    if (module == "pelvandor_fit_mex")
      entry = pelvandor_fit_entry;
    else if (module == "pelvandor_kernel_mex")
      entry = pelvandor_kernel_entry;
    else if (module != "Pelvandor")
      return false;
    return true;
  });
  Arguments arguments;
  // A zero from parse_options ends here, before parse_arguments could use it as an index.
  if (first == 0 || !parse_arguments(argc, argv, first, shape.inputs, arguments)) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::string error;
  std::vector<builtin_host::Matrix> inputs(static_cast<std::size_t>(shape.inputs));
  for (int k = 0; k < shape.inputs; ++k) {
    Matrix m;
    if (!read_matrix(arguments.inputs[k], m, error)) {
      std::fprintf(stderr, "pelvandor_builtin_runner: %s\n", error.c_str());
      return 2;
    }
    // Moving the values out before kind_of(m) runs is harmless, since kind_of reads only the
    // flags.
    inputs[k] = {static_cast<std::size_t>(m.rows), static_cast<std::size_t>(m.cols), std::move(m.values), kind_of(m)};
  }

  builtin_host::CallOptions options;
  options.entry = entry;
  options.nlhs = shape.outputs;
  options.interrupt_after_polls = arguments.interrupt_after;
  const builtin_host::CallResult call = builtin_host::host_call(inputs, options);
  // Pushes out what was printed during the call before any message goes to stderr.
  std::fflush(stdout);
  if (!call.fault.empty()) {
    std::fprintf(stderr, "pelvandor_builtin_runner: %s\n", call.fault.c_str());
    return 2;
  }

  // Opened only after the call, so a fault leaves an earlier result file untouched.
  std::FILE* result = std::fopen(arguments.result, "wb");
  if (!result) {
    std::fprintf(stderr, "pelvandor_builtin_runner: cannot write %s\n", arguments.result);
    return 2;
  }
  if (call.failed) {
    write_error(result, call.identifier.c_str(), call.message.c_str());
  } else if (call.outputs.size() != static_cast<std::size_t>(shape.outputs)) {
    std::fprintf(stderr, "pelvandor_builtin_runner: the entry filled %zu of %d outputs\n", call.outputs.size(),
                 shape.outputs);
    std::fclose(result);
    return 2;
  } else {
    // The views point into call.outputs without copying, so call must outlive write_outputs.
    OutputView views[most_outputs];
    for (int k = 0; k < shape.outputs; ++k) {
      const builtin_host::Matrix& o = call.outputs[static_cast<std::size_t>(k)];
      views[k] = {o.rows, o.cols, o.values.data()};
    }
    write_outputs(result, views, shape.outputs);
  }
  // Buffered bytes may reach the disk only at fclose, so its failure also means an incomplete
  // result.
  return std::fclose(result) == 0 ? 0 : 2;
}
