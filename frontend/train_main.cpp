// pelvandor-train: trains through the very same entry the MATLAB and Octave
// builds export, on a MAT-file, with no MATLAB or Octave.
#include <cstdio>

#include "args.h"
#include "entry_call.h"
#include "errors.h"
#include "mat_io.h"

using namespace frontend;

namespace {

const char* const output_names[5] = {"coef", "sv", "rho", "nsv", "labels"};

int run(const TrainArgs& args) {
  EntryResult result;
  {
    MatReader input(args.input);
    const MatVariable gram = input.read(args.gram);
    const MatVariable targets = input.read(args.targets);
    const MatVariable params = input.read(args.params);
    result = call_training_entry(gram, targets, params);
  }
  std::fflush(stdout);
  if (result.failed) {
    std::fprintf(stderr, "error: %s: %s\n", result.identifier.c_str(), result.message.c_str());
    return exit_rejected;
  }
  if (args.timing) std::printf("training time: %.3f s\n", result.seconds);

  MatWriter output(args.output);
  for (int k = 0; k < 5; ++k) {
    const OutputMatrix& o = result.outputs[k];
    output.write(output_names[k], o.rows, o.cols, o.values.data());
  }
  output.close();
  return exit_success;
}

}  // namespace

int main(int argc, char** argv) {
  TrainArgs args;
  try {
    args = parse_train_args(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "pelvandor-train: %s\nTry 'pelvandor-train --help'.\n", e.what());
    return exit_usage;
  }
  if (args.help) {
    std::fputs(train_usage, stdout);
    return exit_success;
  }
  try {
    return run(args);
  } catch (const FileError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "pelvandor-train: %s\n", e.what());
    return exit_usage;
  }
}
