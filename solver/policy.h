// Policy: what distinguishes the dual problems the solver handles, as a
// set of functions over the workspace. The plain policy (c_svc,
// epsilon_svr, one_class) keeps one equality, sum y_t a_t; the nu policy
// (nu_svc, nu_svr) also keeps the sum of each sign's variables, so it steps
// only pairs of equal sign, shrinks each sign class against its own maxima
// and computes r besides rho. The solver's loops, its shrinking and its
// expansion are the same for both.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "solver/workspace.h"
#include "vector/pass.h"

namespace pelvandor {

// The scores a bound variable must reach to stay active (and, after the
// expansion's rebuild, to come back): -grad for one at its lower bound,
// grad for one at its upper bound, by its sign.
struct ShrinkThresholds {
  bool shrinks;  // false: the set is optimal in a way that leaves nothing to shrink
  double lower_pos, lower_neg, upper_pos, upper_neg;
};

struct Policy {
  // How many groups of candidates the pair choice keeps (vector/pass.h).
  int groups;
  // The pair to step from the candidates of the active set: 0 and i, j
  // set, or 1 when no pair violates the tolerance (i, j untouched).
  std::int32_t (*choose_pair)(const Selection& candidates, const Workspace& ws, std::int32_t& i, std::int32_t& j);
  ShrinkThresholds (*thresholds)(const Selection& candidates, const Workspace& ws);
  // rho from the active set; the nu policy also writes r into `summary`.
  double (*compute_rho)(const Workspace& ws, SolveSummary& summary);
};

extern const Policy plain_policy;
extern const Policy nu_policy;

// The policy of a Formulation code.
const Policy& policy_for(std::int32_t formulation);

}  // namespace pelvandor
