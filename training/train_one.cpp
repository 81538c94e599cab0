/*
 * Builds the starting point, linear term and signs of one dual problem, has a solver work on them,
 * and turns the result into one signed coefficient per sample. train_one picks the run function by
 * formulation; each one fills the caller's alpha and a SolveSummary, from which train_one prints
 * its lines and takes rho. Within a run the order is fixed: the workspace is allocated, the kernel
 * view is built on its arrays, the solver is configured, then optimize runs. The two regression
 * forms solve over 2 * l variables and fold them back to l at the end.
 */
#include "training/train_one.h"

#include <algorithm>
#include <cmath>

#include "common/allocation.h"
#include "common/log_info.h"
#include "common/numeric_guard.h"
#include "kernel/one_class_q.h"
#include "kernel/svc_q.h"
#include "kernel/svr_q.h"
#include "solver/solver.h"
#include "solver/solver_nu.h"
#include "solver/workspace.h"

namespace pelvandor {

namespace {

// The problem's workspace owns every per-variable array: the view is built
// on the arrays this allocates, and the solver loads its state beside them.
void allocate_view(Workspace& ws, const TrainingSet& set, const TrainParams& params) {
  // The count passed is l for regression too, although its solver runs on 2 * l variables; the
  // formulation goes along with it.
  ws.allocate_view(params.formulation, set.count, Kernel::keeps_squared_norms(set.source, params.kernel_code));
}

void configure(Solver& solver, const SolverOptions& options, const RunContext& context) {
  solver.set_pass_limit(options.pass_limit);
  solver.set_context(context);
}

// A target of 0 or NaN falls to -1, since only a strictly positive one gives 1.
std::int8_t sign_of(double target) { return target > 0 ? 1 : -1; }

std::size_t regression_variables(std::int32_t l) {
  // 1073741823 is the largest l whose double, 2147483646, still fits a signed 32-bit integer. The
  // regression runs compute 2 * l and i + l in that type, so they call this before anything else.
  if (l > 1073741823) fail("Pelvandor:tooLarge", "A regression problem of %d samples has too many variables.", l);
  return 2 * static_cast<std::size_t>(l);
}

// The start is alpha = 0, which meets the equality constraint whatever the signs are. The
// coefficients stay non-negative until the last loop gives them their signs.
void run_c_svc(const TrainingSet& set, const TrainParams& params, double* alpha, SolveSummary& summary,
               double c_pos, double c_neg, const SolverOptions& options, const RunContext& context) {
  const std::int32_t l = set.count;
  const std::size_t n = static_cast<std::size_t>(l);
  Array<double> linear(n, "linear term");
  Array<std::int8_t> y(n, "sign array");
  for (std::int32_t i = 0; i < l; ++i) {
    alpha[i] = 0;
    linear[i] = -1;
    y[i] = sign_of(set.targets[i]);
  }
  {
    // The workspace is declared first so that it is destroyed last: the view is built on its
    // arrays. The inner block releases all three before the results are worked on.
    Workspace ws;
    allocate_view(ws, set, params);
    SVC_Q view(set, params, y.data(), context, &ws.view_arrays());
    Solver solver;
    configure(solver, options, context);
    solver.optimize(ws, l, view, linear.data(), y.data(), alpha, c_pos, c_neg, params.tolerance, summary,
                    params.use_shrinking);
  }
  double sum_alpha = 0;
  for (std::int32_t i = 0; i < l; ++i) sum_alpha += alpha[i];
  // The sum must be taken before the signs go on, or the two classes would cancel. With l = 4, C =
  // 2 and a sum of 4 this prints nu = 0.5.
  log_info(context, "nu = %f\n", sum_alpha / (l * params.C));
  for (std::int32_t i = 0; i < l; ++i) alpha[i] *= y[i];
}

void run_nu_svc(const TrainingSet& set, const TrainParams& params, double* alpha, SolveSummary& summary,
                const SolverOptions& options, const RunContext& context) {
  const std::int32_t l = set.count;
  const std::size_t n = static_cast<std::size_t>(l);
  Array<std::int8_t> y(n, "sign array");
  for (std::int32_t i = 0; i < l; ++i) y[i] = sign_of(set.targets[i]);
  // Each class gets half of nu * l, handed out in sample order at no more than 1 per variable. For
  // l = 6 and nu = 0.5 each half is 1.5, so the first three samples of a class start at 1, 0.5 and
  // 0.
  double sum_pos = params.nu * l / 2;
  double sum_neg = params.nu * l / 2;
  for (std::int32_t i = 0; i < l; ++i) {
    if (y[i] == 1) {
      alpha[i] = std::min(1.0, sum_pos);
      sum_pos -= alpha[i];
    } else {
      alpha[i] = std::min(1.0, sum_neg);
      sum_neg -= alpha[i];
    }
  }
  Array<double> linear = Array<double>::filled(n, 0.0, "linear term");
  {
    Workspace ws;
    allocate_view(ws, set, params);
    SVC_Q view(set, params, y.data(), context, &ws.view_arrays());
    Solver_NU solver;
    configure(solver, options, context);
    solver.optimize(ws, l, view, linear.data(), y.data(), alpha, 1.0, 1.0, params.tolerance, summary,
                    params.use_shrinking);
  }
  // The problem was solved with upper bounds of 1, and dividing by r brings it to the scale of a
  // c_svc with C = 1 / r. The objective is quadratic in alpha, hence r * r. With r = 0.5, an alpha
  // of 1 with sign -1 becomes -2 and the objective grows fourfold.
  const double r = summary.r;
  log_info(context, "C = %f\n", 1 / r);
  for (std::int32_t i = 0; i < l; ++i) alpha[i] = (y[i] / r) * alpha[i];
  summary.rho = summary.rho / r;
  summary.obj = summary.obj / (r * r);
  // The bounds are scaled like alpha, because train_one compares the scaled magnitudes with them
  // to count bounded support vectors.
  summary.bound_pos = 1 / r;
  summary.bound_neg = 1 / r;
}

void run_one_class(const TrainingSet& set, const TrainParams& params, double* alpha, SolveSummary& summary,
                   const SolverOptions& options, const RunContext& context) {
  const std::int32_t l = set.count;
  const std::size_t n = static_cast<std::size_t>(l);
  const double m = params.nu * l;
  // The fill rule fits alpha only for 0 <= nu l <= l.
  if (!(m >= 0 && m <= l))
    fail("Pelvandor:nu", "one_class needs 0 < nu <= 1 (nu = %g for %d samples).", params.nu, l);
  // The first variables take 1, the next one the fraction and the rest 0, so they sum to nu * l.
  // For l = 5 and nu = 0.5 that is 1, 1, 0.5, 0, 0.
  const std::int32_t whole = static_cast<std::int32_t>(m);
  for (std::int32_t i = 0; i < whole; ++i) alpha[i] = 1;
  // When nu * l equals l every variable is already 1 and alpha[l] would lie past the end.
  if (whole < l) alpha[whole] = m - whole;
  for (std::int32_t i = whole + 1; i < l; ++i) alpha[i] = 0;
  Array<double> linear = Array<double>::filled(n, 0.0, "linear term");
  Array<std::int8_t> ones = Array<std::int8_t>::filled(n, 1, "sign array");
  Workspace ws;
  allocate_view(ws, set, params);
  ONE_CLASS_Q view(set, params, context, &ws.view_arrays());
  Solver solver;
  configure(solver, options, context);
  solver.optimize(ws, l, view, linear.data(), ones.data(), alpha, 1.0, 1.0, params.tolerance, summary,
                  params.use_shrinking);
}

// Each sample has two variables, i with sign 1 and i + l with sign -1, and its coefficient is
// their difference.
void run_epsilon_svr(const TrainingSet& set, const TrainParams& params, double* alpha, SolveSummary& summary,
                     const SolverOptions& options, const RunContext& context) {
  const std::int32_t l = set.count;
  const std::size_t n = regression_variables(l);
  Array<double> variables(n, "regression variables");
  Array<double> linear(n, "linear term");
  Array<std::int8_t> y(n, "sign array");
  for (std::int32_t i = 0; i < l; ++i) {
    variables[i] = 0;
    // With a tube of 0.1 and a target of 2 the pair gets -1.9 here and 2.1 in the upper half.
    linear[i] = params.tube_epsilon - set.targets[i];
    y[i] = 1;
    variables[i + l] = 0;
    linear[i + l] = params.tube_epsilon + set.targets[i];
    y[i + l] = -1;
  }
  {
    Workspace ws;
    allocate_view(ws, set, params);
    SVR_Q view(set, params, context, &ws.view_arrays());
    Solver solver;
    configure(solver, options, context);
    solver.optimize(ws, 2 * l, view, linear.data(), y.data(), variables.data(), params.C, params.C,
                    params.tolerance, summary, params.use_shrinking);
  }
  double sum_alpha = 0;
  for (std::int32_t i = 0; i < l; ++i) {
    alpha[i] = variables[i] - variables[i + l];
    sum_alpha += std::fabs(alpha[i]);
  }
  log_info(context, "nu = %f\n", sum_alpha / (l * params.C));
}

void run_nu_svr(const TrainingSet& set, const TrainParams& params, double* alpha, SolveSummary& summary,
                const SolverOptions& options, const RunContext& context) {
  const std::int32_t l = set.count;
  const std::size_t n = regression_variables(l);
  const double C = params.C;
  // This is the total for each half of the variables, spent in sample order at no more than C
  // apiece. For C = 1, nu = 0.75 and l = 4 it is 1.5, giving 1, 0.5, 0, 0.
  double budget = C * params.nu * l / 2;
  Array<double> variables(n, "regression variables");
  Array<double> linear(n, "linear term");
  Array<std::int8_t> y(n, "sign array");
  for (std::int32_t i = 0; i < l; ++i) {
    const double v = std::min(budget, C);
    // Equal values in both halves keep the signed sum at 0, so every coefficient starts at 0 too.
    variables[i] = variables[i + l] = v;
    budget -= v;
    linear[i] = -set.targets[i];
    y[i] = 1;
    linear[i + l] = set.targets[i];
    y[i + l] = -1;
  }
  {
    Workspace ws;
    allocate_view(ws, set, params);
    SVR_Q view(set, params, context, &ws.view_arrays());
    Solver_NU solver;
    configure(solver, options, context);
    solver.optimize(ws, 2 * l, view, linear.data(), y.data(), variables.data(), C, C, params.tolerance, summary,
                    params.use_shrinking);
  }
  log_info(context, "epsilon = %f\n", -summary.r);
  for (std::int32_t i = 0; i < l; ++i) alpha[i] = variables[i] - variables[i + l];
}

}  // namespace

DecisionFunction train_one(const TrainingSet& set, const TrainParams& params, double c_pos, double c_neg,
                           const SolverOptions& options, const RunContext& context) {
  const std::int32_t l = set.count;
  // Every run function writes all l elements, so none is left unset when the counts below read
  // them.
  Array<double> alpha(static_cast<std::size_t>(l), "coefficient array");
  SolveSummary summary{};
  switch (params.formulation) {
    case c_svc: run_c_svc(set, params, alpha.data(), summary, c_pos, c_neg, options, context); break;
    case nu_svc: run_nu_svc(set, params, alpha.data(), summary, options, context); break;
    case one_class: run_one_class(set, params, alpha.data(), summary, options, context); break;
    case epsilon_svr: run_epsilon_svr(set, params, alpha.data(), summary, options, context); break;
    case nu_svr: run_nu_svr(set, params, alpha.data(), summary, options, context); break;
    default:
      fail("Pelvandor:formulation", "Formulation %d is unknown; expected 0 (c_svc) to 4 (nu_svr).",
           static_cast<int>(params.formulation));
  }
  log_info(context, "obj = %f, rho = %f\n", summary.obj, summary.rho);
  std::int32_t sv = 0;
  std::int32_t bounded = 0;
  for (std::int32_t i = 0; i < l; ++i) {
    const double magnitude = std::fabs(alpha[i]);
    // Only an exact 0 drops a sample from the count. In regression that happens when the sample's
    // two variables are equal.
    if (magnitude > 0) {
      ++sv;
      // For classification this is the same test as sign_of, so each sample is held against the
      // bound of its own class.
      if (set.targets[i] > 0) {
        if (magnitude >= summary.bound_pos) ++bounded;
      } else {
        if (magnitude >= summary.bound_neg) ++bounded;
      }
    }
  }
  log_info(context, "nSV = %d, nBSV = %d\n", static_cast<int>(sv), static_cast<int>(bounded));
  return DecisionFunction{alpha.take(), summary.rho};
}

}  // namespace pelvandor
