// Decision values and predicted labels of a trained model on test samples,
// from the m x l kernel matrix between the test samples and all l training
// samples (column sv(s) for support vector s).
//
// Classification: for the pair p = (i, j) of class indices, i < j, in the
// order (0,1), (0,2), ..., (1,2), ..., the value is the sum over the support
// vectors s of class i of coef(j-1, s) K(x, s), then over those of class j of
// coef(i, s) K(x, s), minus rho(p); a positive value votes for class i,
// otherwise class j. The class with most votes wins, a tie going to the
// class first in labels. Regression and one_class: the sum over all s of
// coef(0, s) K(x, s) minus rho(0); one_class predicts +1 when the value is
// positive, else -1; regression predicts the value itself. Sums run in
// support-vector order.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace frontend {

enum class Formulation { c_svc = 0, nu_svc = 1, one_class = 2, epsilon_svr = 3, nu_svr = 4 };

// Accepts a name (c_svc, ...) or its number 0-4.
bool parse_formulation(const std::string& text, Formulation& out);
bool is_classification(Formulation f);
const char* formulation_name(Formulation f);

// A column-major matrix that someone else owns.
struct MatrixView {
  const double* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::size_t size() const { return rows * cols; }
};

// The five outputs of training. sv, rho, nsv and labels may be row or
// column vectors; nsv and labels are read for classification only.
struct ModelView {
  MatrixView coef, sv, rho, nsv, labels;
};

struct Prediction {
  std::size_t rows = 0;        // m, the number of test samples
  std::size_t value_cols = 0;  // class pairs for classification, else 1
  std::vector<double> labels;  // m
  std::vector<double> values;  // m x value_cols, column-major
};

// A test kernel (or feature) matrix with an entry that is not finite: no
// prediction can be made from its row. Its identifier is the M-function's.
struct NotFiniteError : std::runtime_error {
  using std::runtime_error::runtime_error;
  static constexpr const char* identifier = "pelvandor_predict:notFinite";
};

// Throws NotFiniteError when an entry of m is NaN or infinite, naming `what`
// ("the test kernel matrix", "variable 'Ktest' of k.mat"), the first such
// entry in storage order and its row and column (from 1).
void require_finite(const MatrixView& m, const std::string& what);

// Throws NotFiniteError when the kernel matrix has an entry that is not
// finite (any entry, whether a support vector's column or not), DataError
// when the outputs of training disagree with each other or with the size
// of the kernel matrix.
Prediction predict(const ModelView& model, Formulation formulation, const MatrixView& ktest,
                   const std::string& ktest_name = "the test kernel matrix");

// The same decisions from ks, the m x n kernel columns of the support
// vectors in model order (model.sv is not read), with no check that they
// are finite: a model struct's kernel values are computed from checked
// features, as pelvandor_predict.m takes them. Throws DataError.
Prediction decide(const ModelView& model, Formulation formulation, const MatrixView& ks);

}  // namespace frontend
