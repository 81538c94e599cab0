// pelvandor-predict: applies a model written by pelvandor-train to a test
// kernel matrix.
#include <cstdio>

#include "args.h"
#include "errors.h"
#include "mat_io.h"
#include "predict.h"

using namespace frontend;

namespace {

MatrixView view(const MatVariable& v) { return {v.values.data(), v.rows, v.cols}; }

int run(const PredictArgs& args) {
  MatVariable outputs[5];
  {
    MatReader model(args.model);
    const char* names[5] = {"coef", "sv", "rho", "nsv", "labels"};
    const int needed = is_classification(args.formulation) ? 5 : 3;
    for (int k = 0; k < needed; ++k) outputs[k] = model.read_real(names[k]);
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
  } catch (const NotFiniteError& e) {
    std::fprintf(stderr, "error: %s: %s\n", NotFiniteError::identifier, e.what());
    return exit_rejected;
  } catch (const DataError& e) {
    std::fprintf(stderr, "pelvandor-predict: the model does not fit the kernel matrix: %s\n", e.what());
    return exit_rejected;
  }
}
