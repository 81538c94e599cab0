// Test access to a solver's state and protected operations.
#pragma once

#include <vector>

#include "solver/solver.h"
#include "solver/solver_nu.h"
#include "support/matrix_view.h"

template <class Base>
class SolverProbe : public Base {
 public:
  // Loads a state of n variables; grad_bar and linear_term are zero unless
  // given, positions are in caller order, all n active.
  void load(fixtures::MatrixView& view, std::vector<std::int8_t> y, std::vector<double> g,
            std::vector<double> a, double Cp, double Cn, double tol) {
    using pelvandor::Array;
    const std::size_t n = y.size();
    this->q_view = &view;
    this->variable_count = static_cast<std::int32_t>(n);
    this->active_count = static_cast<std::int32_t>(n);
    this->signs = Array<std::int8_t>::copy_of(y.data(), n, "test");
    this->grad = Array<double>::copy_of(g.data(), n, "test");
    this->alpha = Array<double>::copy_of(a.data(), n, "test");
    this->linear_term = Array<double>::filled(n, 0.0, "test");
    this->grad_bar = Array<double>::filled(n, 0.0, "test");
    this->active_order = Array<std::int32_t>(n, "test");
    this->status = Array<std::uint8_t>(n, "test");
    this->c_pos = Cp;
    this->c_neg = Cn;
    this->tolerance = tol;
    this->unshrunk = false;
    this->run_selections = Array<typename Base::RunSelection>(1, "test");
    for (std::size_t t = 0; t < n; ++t) {
      this->active_order[t] = static_cast<std::int32_t>(t);
      this->refresh_status(static_cast<std::int32_t>(t));
    }
  }
  // The summary a nu solver's compute_rho writes r into.
  void attach(pelvandor::SolveSummary& target) { this->summary = &target; }
  // The state may have been changed behind the solver's back: choices are
  // made afresh.
  std::int32_t choose(std::int32_t& i, std::int32_t& j) {
    this->forget_candidates();
    return this->choose_pair(i, j);
  }
  double rho() { return this->compute_rho(); }
  void run_shrink() {
    this->forget_candidates();
    this->shrink();
  }
  std::int32_t& active() { return this->active_count; }
  bool& expanded() { return this->unshrunk; }
  double grad_at(std::int32_t t) const { return this->grad[t]; }
  std::int32_t order_at(std::int32_t t) const { return this->active_order[t]; }
  std::uint8_t status_at(std::int32_t t) const { return this->status[t]; }
};
