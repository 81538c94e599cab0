// pelvandor-train: trains through the very same entry the MATLAB and Octave
// builds export, on a MAT-file, with no MATLAB or Octave; with --cv N it
// cross-validates as mfiles/pelvandor_cv.m does; with --kernel it trains
// from feature vectors as mfiles/pelvandor_fit.m does, and with --cv, --folds
// or --grid-c/--grid-gamma as well cross-validates that fit as
// mfiles/pelvandor_cv.m and mfiles/pelvandor_grid.m do.
#include <cmath>
#include <cstdio>
#include <vector>

#include "args.h"
#include "cross_validation.h"
#include "entry_call.h"
#include "errors.h"
#include "feature_cv.h"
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

// The module's refusal (status 1), after the lines it printed; true when
// there was one.
template <class Outcome>
bool report_refusal(const Outcome& outcome) {
  std::fflush(stdout);
  if (!outcome.failed) return false;
  std::fprintf(stderr, "error: %s: %s\n", outcome.identifier.c_str(), outcome.message.c_str());
  return true;
}

// The end of a training call: the module's error, or the time when asked
// for. True when the call failed.
bool report_training(const TrainArgs& args, const EntryResult& result) {
  if (report_refusal(result)) return true;
  if (args.timing) std::printf("training time: %.3f s\n", result.seconds);
  return false;
}

// A cross-validation of either route; its refusals of the file's contents
// are the command's (status 2).
template <class Run>
auto refusing_as_file_error(const TrainArgs& args, Run run) -> decltype(run()) {
  try {
    return run();
  } catch (const CvArgumentError& e) {
    throw FileError("cannot cross-validate " + args.input + ": " + e.what());
  }
}

// OUTPUT.mat of a cross-validation: the predictions, each sample's fold
// number (from 1), the folds' scores and the pooled one.
void write_cross_validation(const std::string& path, const std::vector<double>& predicted,
                            const std::vector<double>& fold, const std::vector<double>& fold_scores, double score) {
  MatWriter output(path);
  output.write("predicted", predicted.size(), 1, predicted.data());
  output.write("fold", fold.size(), 1, fold.data());
  output.write("fold_scores", fold_scores.size(), 1, fold_scores.data());
  output.write("score", 1, 1, &score);
  output.close();
}

// The lines of a cross-validation: each fold's score, then the pooled one.
void print_folds(Formulation formulation, const std::vector<std::size_t>& sizes, const double* fold_scores,
                 double score) {
  for (std::size_t f = 0; f < sizes.size(); ++f) {
    std::printf("Fold %zu (%zu samples): ", f + 1, sizes[f]);
    print_score(formulation, fold_scores[f]);
  }
  std::printf("Cross validation ");
  print_score(formulation, score);
}

int cross_validate(const TrainArgs& args) {
  CrossValidation cv;
  {
    MatReader input(args.input);
    const MatVariable gram = input.read(args.gram);
    const MatVariable targets = input.read(args.targets);
    const MatVariable params = input.read(args.params);
    cv = refusing_as_file_error(args, [&] { return frontend::cross_validate(gram, targets, params, args.cv_folds); });
  }
  if (report_refusal(cv)) return exit_rejected;
  print_folds(cv.formulation, cv.fold_sizes, cv.fold_scores.data(), cv.score);
  if (args.timing) std::printf("cross validation time: %.3f s\n", cv.seconds);

  if (!args.output.empty()) {
    const std::size_t l = cv.predicted.size();
    std::vector<double> fold(l);
    for (std::size_t i = 0; i < l; ++i) fold[i] = static_cast<double>(cv.fold[i] + 1);
    write_cross_validation(args.output, cv.predicted, fold, cv.fold_scores, cv.score);
  }
  return exit_success;
}

// The targets of a feature fit as pelvandor_fit.m takes them, double
// (y(:)): a logical vector (y = labels == 3) is the classes 0 and 1, an
// integer or single one (uint8 labels) its values, all in double. The fit
// and its cross-validation read them here; every other variable keeps its
// kind.
MatVariable fit_targets(MatReader& input, const std::string& name) {
  MatVariable targets = input.read(name);
  if (targets.kind == MatVariable::Kind::real_single) {
    targets.values.assign(targets.single_values.begin(), targets.single_values.end());
    targets.single_values.clear();
  }
  if (targets.kind == MatVariable::Kind::logical || targets.kind == MatVariable::Kind::integer ||
      targets.kind == MatVariable::Kind::real_single) {
    targets.kind = MatVariable::Kind::real_double;
    targets.class_name = "double";
  }
  return targets;
}

// --kernel: trains as pelvandor_fit.m does and writes its model struct.
int train_features(const TrainArgs& args) {
  EntryResult result;
  MatVariable model;
  {
    MatReader input(args.input);
    const MatVariable data = input.read(args.data);
    const MatVariable targets = fit_targets(input, args.targets);
    if (data.kind == MatVariable::Kind::sparse && data.column_start.empty())
      throw FileError("variable '" + args.data + "' of " + args.input + " is " + sparse_without_values);
    result = call_fit_entry(data, targets, fit_options(args.fit), fit_weights(args.fit));
    if (!result.failed) model = feature_model(args.fit, result, data);
  }
  if (report_training(args, result)) return exit_rejected;

  MatWriter output(args.output);
  output.write("model", model);
  output.close();
  return exit_success;
}

const char* score_name(Formulation formulation) {
  if (formulation == Formulation::one_class) return "fraction predicted +1";
  return is_classification(formulation) ? "accuracy" : "mean squared error";
}

// A score as the table shows it: a percentage, or the mean squared error.
void print_cell(Formulation formulation, double score) {
  if (std::isnan(score)) std::printf(" %11s", "-");
  else if (is_classification(formulation) || formulation == Formulation::one_class) std::printf(" %10.2f%%", 100 * score);
  else std::printf(" %11.5g", score);
}

// --kernel with --cv, --folds or a grid: every cell's folds in one call of
// the cross-validation entry.
int cross_validate_features(const TrainArgs& args) {
  const bool grid = !args.grid_c.empty();
  const std::vector<GridCell> cells =
      grid ? grid_cells(args.grid_c, args.grid_gamma) : std::vector<GridCell>{{args.fit.C, args.fit.gamma}};
  FeatureCrossValidation cv;
  {
    MatReader input(args.input);
    const MatVariable data = input.read(args.data);
    const MatVariable targets = fit_targets(input, args.targets);
    MatVariable folds;
    if (!args.folds_variable.empty()) folds = input.read(args.folds_variable);
    cv = refusing_as_file_error(args, [&] {
      return frontend::cross_validate_features(args.fit, cells, data, targets,
                                               args.folds_variable.empty() ? nullptr : &folds,
                                               args.cv_folds != 0 ? args.cv_folds : 5);
    });
  }
  if (report_refusal(cv)) return exit_rejected;
  if (!grid) {
    print_folds(cv.formulation, cv.fold_sizes, cv.fold_scores.data(), cv.scores[0]);
    if (args.timing) std::printf("cross validation time: %.3f s\n", cv.seconds);
    if (!args.output.empty()) write_cross_validation(args.output, cv.predicted, cv.fold, cv.fold_scores, cv.scores[0]);
    return exit_success;
  }

  // One line per gamma, one column per C.
  const std::vector<double>& Cs = args.grid_c;
  const std::vector<double>& gammas = args.grid_gamma;
  std::printf("Cross-validated %s, %zu folds (rows gamma, columns C):\n", score_name(cv.formulation), cv.folds);
  std::printf("%-12s", "gamma \\ C");
  for (double C : Cs) std::printf(" %11g", C);
  std::printf("\n");
  for (std::size_t j = 0; j < gammas.size(); ++j) {
    std::printf("%-12.4g", gammas[j]);
    for (std::size_t i = 0; i < Cs.size(); ++i) print_cell(cv.formulation, cv.scores[i + Cs.size() * j]);
    std::printf("\n");
  }
  const BestCell best = best_cell(Cs, gammas, cv.scores, cv.formulation);
  if (std::isnan(best.score)) {
    std::printf("best cell: none (no cell has a score)\n");
  } else {
    std::printf("best cell: C = %g, gamma = %.4g, cross-validated ", best.C, best.gamma);
    print_score(cv.formulation, best.score);
  }
  if (args.timing) std::printf("grid search time: %.3f s\n", cv.seconds);
  if (!args.output.empty()) {
    MatVariable best_struct;
    best_struct.kind = MatVariable::Kind::structure;
    best_struct.class_name = "struct";
    best_struct.rows = best_struct.cols = 1;
    best_struct.field_names = {"C", "Gamma", "Score"};
    best_struct.fields = {double_variable(1, 1, {best.C}), double_variable(1, 1, {best.gamma}),
                          double_variable(1, 1, {best.score})};
    MatWriter output(args.output);
    output.write("table", Cs.size(), gammas.size(), cv.scores.data());
    output.write("C", 1, Cs.size(), Cs.data());
    output.write("gamma", 1, gammas.size(), gammas.data());
    output.write("best", best_struct);
    output.close();
  }
  return exit_success;
}

int run(const TrainArgs& args) {
  if (args.features && args.cross_validating()) return cross_validate_features(args);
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
  if (report_training(args, result)) return exit_rejected;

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
