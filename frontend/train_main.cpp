// pelvandor-train: trains through the very same entry the MATLAB and Octave
// builds export, on a MAT-file, with no MATLAB or Octave; with --cv N it
// cross-validates as mfiles/pelvandor_cv.m does; with --kernel it trains
// from feature vectors as mfiles/pelvandor_fit.m does.
#include <cmath>
#include <cstdio>
#include <vector>

#include "args.h"
#include "cross_validation.h"
#include "entry_call.h"
#include "errors.h"
#include "feature_model.h"
#include "mat_io.h"

using namespace frontend;

namespace {

const char* const output_names[5] = {"coef", "sv", "rho", "nsv", "labels"};

// "accuracy = 84.30%", "mean squared error = 12.5", ...
void print_score(Formulation formulation, double score) {
  if (std::isnan(score)) std::printf("no samples\n");
  else if (formulation == Formulation::one_class) std::printf("fraction predicted +1 = %.2f%%\n", 100 * score);
  else if (is_classification(formulation)) std::printf("accuracy = %.2f%%\n", 100 * score);
  else std::printf("mean squared error = %g\n", score);
}

int cross_validate(const TrainArgs& args) {
  CrossValidation cv;
  {
    MatReader input(args.input);
    const MatVariable gram = input.read(args.gram);
    const MatVariable targets = input.read(args.targets);
    const MatVariable params = input.read(args.params);
    try {
      cv = frontend::cross_validate(gram, targets, params, args.cv_folds);
    } catch (const CvArgumentError& e) {
      throw FileError("cannot cross-validate " + args.input + ": " + e.what());
    }
  }
  std::fflush(stdout);
  if (cv.failed) {
    std::fprintf(stderr, "error: %s: %s\n", cv.identifier.c_str(), cv.message.c_str());
    return exit_rejected;
  }
  for (std::size_t f = 0; f < cv.fold_scores.size(); ++f) {
    std::printf("Fold %zu (%zu samples): ", f + 1, cv.fold_sizes[f]);
    print_score(cv.formulation, cv.fold_scores[f]);
  }
  std::printf("Cross validation ");
  print_score(cv.formulation, cv.score);
  if (args.timing) std::printf("cross validation time: %.3f s\n", cv.seconds);

  if (!args.output.empty()) {
    const std::size_t l = cv.predicted.size();
    std::vector<double> fold(l);
    for (std::size_t i = 0; i < l; ++i) fold[i] = static_cast<double>(cv.fold[i] + 1);
    MatWriter output(args.output);
    output.write("predicted", l, 1, cv.predicted.data());
    output.write("fold", l, 1, fold.data());
    output.write("fold_scores", cv.fold_scores.size(), 1, cv.fold_scores.data());
    output.write("score", 1, 1, &cv.score);
    output.close();
  }
  return exit_success;
}

// --kernel: trains as pelvandor_fit.m does and writes its model struct.
int train_features(const TrainArgs& args) {
  EntryResult result;
  MatVariable model;
  {
    MatReader input(args.input);
    const MatVariable data = input.read(args.data);
    const MatVariable targets = input.read(args.targets);
    if (data.kind == MatVariable::Kind::sparse && data.column_start.empty())
      throw FileError("variable '" + args.data + "' of " + args.input + " is " + sparse_without_values);
    result = call_fit_entry(data, targets, fit_options(args.fit), fit_weights(args.fit));
    if (!result.failed) model = feature_model(args.fit, result, data);
  }
  std::fflush(stdout);
  if (result.failed) {
    std::fprintf(stderr, "error: %s: %s\n", result.identifier.c_str(), result.message.c_str());
    return exit_rejected;
  }
  if (args.timing) std::printf("training time: %.3f s\n", result.seconds);

  MatWriter output(args.output);
  output.write("model", model);
  output.close();
  return exit_success;
}

int run(const TrainArgs& args) {
  if (args.cv_folds != 0) return cross_validate(args);
  if (args.features) return train_features(args);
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
