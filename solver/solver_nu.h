// Solver_NU: the solver under the nu policy (solver/nu_policy.h), for the
// dual problems of nu_svc and nu_svr; the same as Solver(nu_policy).
#pragma once

#include "solver/nu_policy.h"
#include "solver/solver.h"

namespace pelvandor {

class Solver_NU : public Solver {
 public:
  Solver_NU() : Solver(nu_policy) {}
};

}  // namespace pelvandor
