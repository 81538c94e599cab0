/*
 * Applies a fitted model struct to test data. predict_with_model checks the struct and the data,
 * obtains the matrix of kernel values with one row per test sample and one column per support
 * vector, and passes it with the model's arrays to decide; probabilities are then added if the
 * model holds what they need. The kernel matrix comes either from columns of the data itself, for
 * precomputed models, or from the kernel entry. Problems found on the way leave as a
 * PredictRefusal, whose identifier tells the kind of problem.
 */
#include "model_predict.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "args.h"
#include "entry_call.h"
#include "errors.h"
#include "training/class_probabilities.h"

namespace frontend {

namespace {

using Kind = MatVariable::Kind;

// Must never return: real_field, for one, dereferences its pointer right after the test that calls
// this.
[[noreturn]] void refuse(const char* mnemonic, const std::string& message) {
  throw PredictRefusal(std::string("pelvandor_predict:") + mnemonic, message);
}

// The reference points into `model`, which has to outlive it. A missing field and one of the wrong
// kind get the same message.
const MatVariable& real_field(const MatVariable& model, const char* name) {
  const MatVariable* f = model.field(name);
  if (!f || f->kind != Kind::real_double) refuse("model", std::string("model.") + name + " must be a real double matrix.");
  return *f;
}

double scalar_field(const MatVariable& model, const char* name) {
  const MatVariable& f = real_field(model, name);
  if (f.values.size() != 1) refuse("model", std::string("model.") + name + " must be a real double scalar.");
  return f.values[0];
}

// Copies nothing, so the variable must outlive the view.
MatrixView view(const MatVariable& v) { return {v.values.data(), v.rows, v.cols}; }

// A missing or non-text field becomes an empty string, which the caller has to refuse itself.
std::string text_field(const MatVariable& model, const char* name) {
  const MatVariable* f = model.field(name);
  return f && f->kind == Kind::text ? f->text : std::string();
}

// data as a full double matrix (single values widened, a sparse matrix's
// zeros filled in), as full (double (data)) makes it.
std::vector<double> full_doubles(const MatVariable& data) {
  // Relies on predict_with_model having let through only real double, single, or sparse data with
  // its column starts filled; any other kind would be taken for sparse below.
  if (data.kind == Kind::real_double) return data.values;
  std::vector<double> out(data.rows * data.cols, 0.0);
  if (data.kind == Kind::real_single) {
    for (std::size_t e = 0; e < out.size(); ++e) out[e] = data.single_values[e];
  } else {
    // Column c owns the entries from column_start[c] up to, not including, column_start[c + 1].
    // With 3 rows, an entry of row 2 in column 1 goes to 2 + 3 * 1 = 5.
    for (std::size_t c = 0; c < data.cols; ++c)
      for (std::size_t k = data.column_start[c]; k < data.column_start[c + 1]; ++k)
        out[data.row_index[k] + data.rows * c] = data.values[k];
  }
  return out;
}

std::string number(double v) {
  char text[32];
  // 17 significant digits tell any two doubles apart, while whole counts still print plainly, such
  // as 150.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The support vectors' columns of a precomputed model's test kernel.
std::vector<double> precomputed_columns(const MatVariable& model, const MatVariable& data, bool sv_columns,
                                        const std::string& data_name) {
  const MatVariable& sv = real_field(model, "sv");
  const std::size_t n = sv.values.size(), m = data.rows;
  const std::vector<double> full = full_doubles(data);
  std::vector<std::size_t> column(n);
  // Finds the data column of each support vector. For sv {0, 4, 7}, data with sv_columns set has
  // just 3 columns, taken in order; otherwise it has one column per training sample, and columns
  // 0, 4 and 7 are picked.
  if (sv_columns) {
    if (data.cols != n)
      refuse("sv", "With --columns sv the kernel matrix needs numel (model.sv) = " + std::to_string(n) + " columns.");
    for (std::size_t s = 0; s < n; ++s) column[s] = s;
  } else {
    // TrainingCount is optional: without a usable one, only the test of each position against the
    // column count remains.
    const MatVariable* count = model.field("TrainingCount");
    if (count && count->kind == Kind::real_double && count->values.size() == 1 &&
        count->values[0] != static_cast<double>(data.cols))
      refuse("sv", "The kernel matrix needs one column per training sample (" + number(count->values[0]) + ").");
    for (std::size_t s = 0; s < n; ++s) {
      const double v = sv.values[s];
      // Written as a negation so that NaN, for which every comparison is false, is refused too.
      // Infinity passes here but fails the next test, so the cast below gets only valid column
      // indices.
      if (!(v >= 0 && v == std::floor(v))) refuse("model", "model.sv must hold 0-based training positions.");
      if (v + 1 > static_cast<double>(data.cols))
        refuse("sv", "The kernel matrix has fewer columns than the support vectors need.");
      column[s] = static_cast<std::size_t>(v);
    }
  }
  std::vector<double> ks(m * n);
  // Only the columns in use are tested, so a NaN in a column no support vector needs does no harm.
  // The message counts rows and columns from 1 and names the column in the data, not in ks.
  for (std::size_t s = 0; s < n; ++s)
    for (std::size_t t = 0; t < m; ++t) {
      const double v = full[t + m * column[s]];
      if (!std::isfinite(v))
        refuse("notFinite", data_name + " holds " + (std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf") + " at row " +
                                std::to_string(t + 1) + ", column " + std::to_string(column[s] + 1) +
                                " (a support vector's); every value must be finite.");
      ks[t + m * s] = v;
    }
  return ks;
}

// The kernel values between the test rows and the support vectors, from
// the kernel entry.
std::vector<double> feature_columns(const MatVariable& model, const MatVariable& data, int kernel) {
  // Also optional; the feature counts are compared here only when the model holds a real scalar.
  const MatVariable* count = model.field("FeatureCount");
  if (count && count->kind == Kind::real_double && count->values.size() == 1 &&
      count->values[0] != static_cast<double>(data.cols))
    refuse("dataShape", "The test data has " + std::to_string(data.cols) + " features; the model was trained on " +
                            number(count->values[0]) + ".");
  const MatVariable* sv = model.field("SupportVectors");
  // A sparse matrix whose values were not read, such as a complex one, has no column starts and is
  // refused by the size test.
  if (!sv || !(sv->kind == Kind::real_double || sv->kind == Kind::real_single ||
               (sv->kind == Kind::sparse && sv->column_start.size() == sv->cols + 1)))
    refuse("model", "model.SupportVectors must be a real double, single or sparse matrix.");
  if (sv->rows != real_field(model, "sv").values.size())
    refuse("model", "model.SupportVectors must hold one row per support vector.");
  // The order is fixed: kernel number, degree, gamma, coef0. All three fields must be real
  // scalars, whichever kernel is used.
  const double options[4] = {static_cast<double>(kernel), scalar_field(model, "Degree"), scalar_field(model, "Gamma"),
                             scalar_field(model, "Coef0")};
  EntryResult r;
  try {
    r = call_kernel_entry(data, *sv, options);
  } catch (const FileError& e) {
    refuse("model", e.what());
  }
  // A failure reported by the entry keeps its own identifier and message, unlike a FileError,
  // which becomes a model refusal.
  if (r.failed) throw PredictRefusal(r.identifier, r.message);
  if (r.outputs.empty()) refuse("model", "the kernel entry gave no output");
  return std::move(r.outputs[0].values);
}

}  // namespace

ModelPrediction predict_with_model(const MatVariable& model, const MatVariable& data, bool sv_columns,
                                   bool require_prob, const std::string& data_name) {
  if (model.kind != Kind::structure || model.rows * model.cols != 1)
    refuse("model", "The model must be a 1 x 1 struct made by pelvandor_fit.");
  // Tests presence only; the kind of each field is checked where it is read.
  for (const char* name : {"coef", "sv", "rho", "nsv", "labels", "Formulation", "Kernel"})
    if (!model.field(name)) refuse("model", "The model lacks fields; expected a struct made by pelvandor_fit.");
  Formulation formulation = Formulation::c_svc;
  const std::string formulation_text = text_field(model, "Formulation"), kernel_text = text_field(model, "Kernel");
  // The position in kernel_names becomes the kernel's number; 4 is the precomputed kernel. It
  // stays -1 when no name matches.
  int kernel = -1;
  for (int k = 0; k < 5; ++k)
    if (kernel_text == kernel_names[k]) kernel = k;
  // Text that begins with a digit is refused before parse_formulation sees it, so a number cannot
  // stand in for a name.
  if (kernel < 0 || formulation_text.empty() || std::isdigit(static_cast<unsigned char>(formulation_text[0])) ||
      !parse_formulation(formulation_text, formulation))
    refuse("model", "The model names an unknown formulation or kernel.");
  if (!(data.kind == Kind::real_double || data.kind == Kind::real_single ||
        (data.kind == Kind::sparse && data.column_start.size() == data.cols + 1)))
    refuse("inputType", "data must be a real double or single matrix.");
  if (sv_columns && kernel != 4) refuse("options", "--columns applies to precomputed models only.");

  const MatVariable &coef = real_field(model, "coef"), &sv = real_field(model, "sv"), &rho = real_field(model, "rho"),
                    &nsv = real_field(model, "nsv"), &labels = real_field(model, "labels");
  const std::vector<double> ks =
      kernel == 4 ? precomputed_columns(model, data, sv_columns, data_name) : feature_columns(model, data, kernel);
  // Looks into ks, which therefore has to stay alive through the call of decide.
  const MatrixView ks_view{ks.data(), data.rows, sv.values.size()};
  ModelPrediction out;
  try {
    out.decisions = decide({view(coef), view(sv), view(rho), view(nsv), view(labels)}, formulation, ks_view);
  } catch (const DataError& e) {
    refuse("model", std::string("The model is inconsistent: ") + e.what() + ".");
  }

  const std::size_t m = data.rows;
  const MatVariable *sigma = model.field("ProbSigma"), *a = model.field("ProbA"), *b = model.field("ProbB");
  // ProbSigma takes precedence over ProbA and ProbB, and gives every test row the same value in a
  // single column. A model with only one of ProbA and ProbB counts as having no probabilities,
  // which is an error only if require_prob is set.
  if (sigma) {
    const double s = scalar_field(model, "ProbSigma");
    out.has_prob = true;
    out.prob_cols = 1;
    out.prob.assign(m, s);
  } else if (a && b) {
    // Four classes make 4 * 3 / 2 = 6 pairs and four probability columns. A single class makes no
    // pairs and one column, and the sizes of ProbA and ProbB are then not tested.
    const std::size_t k = labels.values.size(), pairs = k * (k - 1) / 2;
    const MatVariable &pa = real_field(model, "ProbA"), &pb = real_field(model, "ProbB");
    if (k > 1 && (pa.values.size() != pairs || pb.values.size() != pairs))
      refuse("model", "model.ProbA and model.ProbB must have one entry per class pair (" + std::to_string(pairs) + ").");
    out.has_prob = true;
    out.prob_cols = k == 1 ? 1 : k;
    out.prob.assign(m * out.prob_cols, 0.0);
    // Takes bare pointers, so the size test above and the allocation of `prob` must come first.
    pelvandor::class_probabilities(out.decisions.values.data(), m, k, pa.values.data(), pb.values.data(),
                                   out.prob.data());
  } else if (require_prob) {
    refuse("probability", "The model holds no probability information; fit it with 'Probability', true.");
  }
  return out;
}

}  // namespace frontend
