// A Q-matrix view over an explicit matrix, for driving the solver on any Q
// (indefinite, degenerate, hand-made). Swaps exchange rows and columns of
// the stored matrix, so columns always follow the current order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/records.h"
#include "kernel/kernel.h"

namespace fixtures {

class MatrixView : public pelvandor::Kernel {
 public:
  // q: n x n, column-major, already in single precision.
  MatrixView(std::int32_t n, std::vector<float> q)
      : Kernel(0, nullptr, nullptr, matrix_params()), n_(n), q_(std::move(q)) {}
  const float* get_column(std::int32_t i, std::int32_t) override {
    ++columns_served;
    return q_.data() + static_cast<std::size_t>(i) * n_;
  }
  // Columns point into the stored matrix: all of them stay valid.
  std::int64_t columns_held(std::int32_t) const override { return n_; }
  void swap_samples(std::int32_t a, std::int32_t b) override {
    if (a == b) return;
    for (std::int32_t t = 0; t < n_; ++t) std::swap(at(a, t), at(b, t));
    for (std::int32_t t = 0; t < n_; ++t) std::swap(at(t, a), at(t, b));
  }
  long columns_served = 0;

 private:
  static pelvandor::TrainParams matrix_params() {
    pelvandor::TrainParams p{};
    p.kernel_code = pelvandor::matrix;
    return p;
  }
  float& at(std::int32_t row, std::int32_t col) { return q_[static_cast<std::size_t>(col) * n_ + row]; }
  std::int32_t n_;
  std::vector<float> q_;
};

// Q_ij = y_i y_j K_ij in single precision, from a column-major double K.
std::vector<float> signed_q(const std::vector<double>& gram, const std::vector<std::int8_t>& y);

// The exact minimum of 1/2 a'Qa + p'a subject to rows of `equalities`
// (each n coefficients) times a equal to `rhs`, and 0 <= a_t <= upper_t, by
// enumerating every assignment of the variables to lower bound, upper bound
// or free and solving the KKT system of the free ones. For n <= 8.
struct ExactSolution {
  bool found = false;
  double objective = 0;
  std::vector<double> alpha;
};
ExactSolution exact_box_qp(const std::vector<double>& q, const std::vector<double>& p,
                           const std::vector<std::vector<double>>& equalities, const std::vector<double>& rhs,
                           const std::vector<double>& upper);

double objective(const std::vector<double>& q, const std::vector<double>& p, const std::vector<double>& alpha);

}  // namespace fixtures
