// Solver_NU: the dual problems of nu_svc and nu_svr, which also keep the sum
// of the variables of each sign fixed. It only steps pairs of equal sign,
// shrinks each sign class against its own maxima, and its rho computation
// yields r, stored in the summary.
#pragma once

#include "solver/solver.h"

namespace pelvandor {

class Solver_NU : public Solver {
 public:
  // Stores the summary (which compute_rho fills with r) and runs the common
  // optimize.
  void optimize(std::int32_t l, Kernel& view, const double* linear, const std::int8_t* y,
                double* alpha_io, double Cp, double Cn, double eps, SolveSummary& summary_io,
                std::int32_t shrinking);

 protected:
  std::int32_t choose_pair(std::int32_t& i, std::int32_t& j) override;
  double compute_rho() override;
  void shrink() override;
  int selection_groups() const override { return 4; }

  SolveSummary* summary = nullptr;  // filled by the running optimize call

 private:
  struct Maxima {
    double m1, m2, m3, m4;
    std::int32_t i_pos, j_pos, i_neg, j_neg;
  };
  Maxima gather_maxima();
};

}  // namespace pelvandor
