// pelvandor-predict: applies a model written by pelvandor-train to a test
// kernel matrix, or a model struct (pelvandor-train --kernel's, or
// pelvandor_fit's saved by MATLAB or Octave) to test features.
#include <cstdio>

#include "args.h"
#include "entry_call.h"
#include "errors.h"
#include "mat_io.h"
#include "model_predict.h"
#include "predict.h"

using namespace frontend;

namespace {

MatrixView view(const MatVariable& v) { return {v.values.data(), v.rows, v.cols}; }

// A model struct: the test features (or a precomputed model's test kernel)
// through the kernel entry and the rules of pelvandor_predict.m.
int run_struct(const PredictArgs& args, MatReader& file) {
  if (file.is_hdf5())
    throw FileError("cannot read variable '" + args.model_name + "' of " + args.model +
                    ": structs of version 7.3 (HDF5) MAT-files are not read; save the model with -v7 or -v6");
  if (args.formulation_given)
    throw FileError("--formulation applies to five-variable model files; the model struct in " + args.model +
                    " names its own");
  const MatVariable model = file.read(args.model_name);
  const MatVariable* kernel = model.field("Kernel");
  const bool precomputed = kernel && kernel->kind == MatVariable::Kind::text && kernel->text == "precomputed";
  const std::string name = precomputed ? args.kernel : args.data;
  const MatVariable data = MatReader(args.kernel_file).read(name);
  if (data.kind == MatVariable::Kind::sparse && data.column_start.empty())
    throw FileError("variable '" + name + "' of " + args.kernel_file + " is " + sparse_without_values);

  const ModelPrediction p =
      predict_with_model(model, data, args.sv_columns, args.probability, "variable '" + name + "' of " + args.kernel_file);
  MatWriter output(args.output);
  output.write("labels", p.decisions.rows, 1, p.decisions.labels.data());
  output.write("values", p.decisions.rows, p.decisions.value_cols, p.decisions.values.data());
  if (p.has_prob) output.write("prob", p.decisions.rows, p.prob_cols, p.prob.data());
  output.close();
  return exit_success;
}

int run(const PredictArgs& args) {
  // A file with the model struct takes its route; one with the five
  // outputs of Pelvandor the route it always had, with its messages: a
  // damaged struct is reported only when the five are not there either.
  std::string model_damage;
  {
    MatReader file(args.model);
    bool has_model = false;
    try {
      has_model = file.contains(args.model_name);
    } catch (const FileError& e) {
      model_damage = e.what();
    }
    if (has_model) return run_struct(args, file);
    if (args.model_name != "model" || args.sv_columns || args.probability || args.data != "X") {
      if (!model_damage.empty()) throw FileError(model_damage);
      throw FileError(args.model + " has no variable '" + args.model_name + "' (--model, --data, --columns and "
                      "--probability apply to a model struct)");
    }
  }
  MatVariable outputs[5];
  {
    MatReader model(args.model);
    const char* names[5] = {"coef", "sv", "rho", "nsv", "labels"};
    const int needed = is_classification(args.formulation) ? 5 : 3;
    try {
      for (int k = 0; k < needed; ++k) outputs[k] = model.read_real(names[k]);
    } catch (const MissingVariableError&) {
      if (!model_damage.empty()) throw FileError(model_damage);
      throw;
    }
  }
  MatVariable ktest = MatReader(args.kernel_file).read_real(args.kernel);

  const ModelView model{view(outputs[0]), view(outputs[1]), view(outputs[2]), view(outputs[3]), view(outputs[4])};
  const Prediction p =
      predict(model, args.formulation, view(ktest), "variable '" + args.kernel + "' of " + args.kernel_file);

  MatWriter output(args.output);
  output.write("labels", p.rows, 1, p.labels.data());
  output.write("values", p.rows, p.value_cols, p.values.data());
  output.close();
  return exit_success;
}

}  // namespace

int main(int argc, char** argv) {
  PredictArgs args;
  try {
    args = parse_predict_args(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "pelvandor-predict: %s\nTry 'pelvandor-predict --help'.\n", e.what());
    return exit_usage;
  }
  if (args.help) {
    std::fputs(predict_usage, stdout);
    return exit_success;
  }
  try {
    return run(args);
  } catch (const FileError& e) {
    std::fprintf(stderr, "pelvandor-predict: %s\n", e.what());
    return exit_usage;
  } catch (const PredictRefusal& e) {
    std::fprintf(stderr, "error: %s: %s\n", e.identifier.c_str(), e.what());
    return exit_rejected;
  } catch (const NotFiniteError& e) {
    std::fprintf(stderr, "error: %s: %s\n", NotFiniteError::identifier, e.what());
    return exit_rejected;
  } catch (const DataError& e) {
    std::fprintf(stderr, "pelvandor-predict: the model does not fit the kernel matrix: %s\n", e.what());
    return exit_rejected;
  }
}
