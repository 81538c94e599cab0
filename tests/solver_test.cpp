// The SMO solver: the workspace a state is loaded into, pair choice and its
// tie rules, rho, shrinking and its one-time expansion, the nu policy, the
// progress marks and their schedule, the pass limit, and solutions checked
// against an exact solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/allocation.h"
#include "gateway/call_state.h"
#include "kernel/one_class_q.h"
#include "kernel/svc_q.h"
#include "kernel/svr_q.h"
#include "solver/nu_policy.h"
#include "solver/solver.h"
#include "solver/workspace.h"
#include "support/fixtures.h"
#include "support/matrix_view.h"

using namespace pelvandor;
using fixtures::MatrixView;

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::numeric_limits<double>::quiet_NaN();

MatrixView identity_view(int n) {
  std::vector<float> q(static_cast<std::size_t>(n) * n, 0.0f);
  for (int t = 0; t < n; ++t) q[static_cast<std::size_t>(t) * n + t] = 1.0f;
  return MatrixView(n, q);
}

// A state of n variables in a workspace, with a solver of the given policy
// attached to it: gradients as given, linear term as given or zero, bound
// gradient zero, positions in caller order, all active.
struct Loaded {
  Workspace ws;
  Solver solver;
  Loaded(MatrixView& view, const std::vector<std::int8_t>& y, const std::vector<double>& g,
         const std::vector<double>& a, double Cp, double Cn, double tol, const Policy& policy = plain_policy,
         std::vector<double> linear = {})
      : solver(policy) {
    linear.resize(y.size(), 0.0);
    ws.load(static_cast<std::int32_t>(y.size()), linear.data(), y.data(), a.data(), Cp, Cn, tol);
    for (std::size_t t = 0; t < g.size(); ++t) ws.grad()[t] = g[t];
    solver.attach(ws, view);
  }
  // The caller's indices of the variables behind the active set, ascending.
  std::vector<std::int32_t> inactive() const {
    std::vector<std::int32_t> out(ws.order() + ws.active(), ws.order() + ws.variables());
    std::sort(out.begin(), out.end());
    return out;
  }
  double rho() {
    SolveSummary summary{};
    return solver.compute_rho(summary);
  }
};

int count_char(const std::string& s, char c) { return static_cast<int>(std::count(s.begin(), s.end(), c)); }

// A c_svc-like dual of l random points: Q = yyK, p = -1, start 0.
struct Dual {
  int l;
  std::vector<std::int8_t> y;
  std::vector<float> q;
  std::vector<double> p;
  Dual(int n, std::uint64_t seed, double gamma = 1.0) : l(n), y(n), p(n, -1.0) {
    fixtures::Lcg rng(seed * 7 + 1);
    for (int t = 0; t < n; ++t) y[t] = rng.uniform() < 0.5 ? 1 : -1;
    q = fixtures::signed_q(fixtures::rbf_gram(n, 2, gamma, seed), y);
  }
  std::vector<double> q_double() const { return std::vector<double>(q.begin(), q.end()); }
};

struct SolveRun {
  std::vector<double> alpha;
  SolveSummary summary{};
  std::string out;
};

SolveRun solve(int l, const std::vector<float>& q, const std::vector<double>& p, const std::vector<std::int8_t>& y,
          std::vector<double> alpha, double Cp, double Cn, double tol, int shrinking, std::int64_t limit = 0,
          const Policy& policy = plain_policy) {
  SolveRun run;
  run.alpha = std::move(alpha);
  MatrixView view(l, q);
  Solver solver(policy);
  solver.set_pass_limit(limit);
  run.out = fixtures::capture_stdout([&] {
    solver.optimize(l, view, p.data(), y.data(), run.alpha.data(), Cp, Cn, tol, run.summary, shrinking);
  });
  return run;
}

// Largest violation m_up + m_low of a solution, in the caller's order.
double violation(const std::vector<double>& q, const std::vector<double>& p, const std::vector<std::int8_t>& y,
                 const std::vector<double>& a, double Cp, double Cn) {
  const std::size_t n = p.size();
  double m_up = -inf, m_low = -inf;
  for (std::size_t t = 0; t < n; ++t) {
    double g = p[t];
    for (std::size_t s = 0; s < n; ++s) g += q[s * n + t] * a[s];
    const double C = y[t] > 0 ? Cp : Cn;
    const bool upper = a[t] >= C, lower = a[t] <= 0;
    if ((y[t] > 0 && !upper) || (y[t] < 0 && !lower)) m_up = std::max(m_up, -y[t] * g);
    if ((y[t] > 0 && !lower) || (y[t] < 0 && !upper)) m_low = std::max(m_low, y[t] * g);
  }
  return m_up + m_low;
}

}  // namespace

TEST(Workspace, LoadsAStateAndSizesItsArraysAsItAllocatesThem) {
  const std::vector<std::int8_t> y = {1, -1, 1, -1, 1};
  const std::vector<double> linear = {-1, -2, -3, -4, -5};
  const std::vector<double> a = {0, 2, 0.5, 0, 3};  // bounds 3 (+1) and 2 (-1)
  const std::int64_t before = allocation_hooks::live_bytes();
  Workspace ws;
  ws.load(5, linear.data(), y.data(), a.data(), 3, 2, 0.01);
  EXPECT_EQ(static_cast<double>(allocation_hooks::live_bytes() - before), Workspace::bytes(5, 0));
  EXPECT_EQ(Workspace::bytes(5, 40), Workspace::bytes(5, 0) + 7 * 40);
  EXPECT_EQ(ws.variables(), 5);
  EXPECT_EQ(ws.active(), 5);
  EXPECT_FALSE(ws.expanded());
  EXPECT_EQ(ws.tolerance(), 0.01);
  const std::uint8_t want_status[] = {AT_LOWER, AT_UPPER, INTERIOR, AT_LOWER, AT_UPPER};
  for (int t = 0; t < 5; ++t) {
    EXPECT_EQ(ws.status()[t], want_status[t]) << t;
    EXPECT_EQ(ws.order()[t], t);
    EXPECT_EQ(ws.grad()[t], linear[t]);
    EXPECT_EQ(ws.grad_bar()[t], 0);
  }
  ws.swap(0, 4);
  EXPECT_EQ(ws.order()[0], 4);
  EXPECT_EQ(ws.alpha()[0], 3);
  EXPECT_EQ(ws.linear()[4], -1);
  EXPECT_EQ(ws.status()[0], AT_UPPER);
  ws.release();
  EXPECT_EQ(allocation_hooks::live_bytes(), before);
  // The regressions have two variables a sample.
  EXPECT_EQ(Workspace::variables_of(epsilon_svr, 10), 20);
  EXPECT_EQ(Workspace::variables_of(nu_svr, 10), 20);
  EXPECT_EQ(Workspace::variables_of(nu_svc, 10), 10);
  EXPECT_EQ(Workspace::bytes(0, 40), 0);
}

TEST(Workspace, OwnsAndSizesEveryPerVariableArrayOfAProblem) {
  // A problem's workspace, with its view built on the workspace's arrays as
  // train_one builds it over a Gram matrix, holds what
  // Workspace::problem_bytes reports for the memory plan (the bytes as
  // requested, and one allocator header a block): the view allocates none
  // of its per-sample arrays itself. Releasing the state leaves the view's
  // arrays for the view.
  for (int formulation : {c_svc, nu_svc, one_class, epsilon_svr, nu_svr}) {
    for (int l : {1, 8, 150}) {
      const std::vector<double> gram = fixtures::rbf_gram(l, 3, 0.7, 5);
      CallState state;
      fixtures::build_state(state, gram, l, std::vector<double>(static_cast<std::size_t>(l), 1.0),
                            fixtures::parameters(formulation, 1, 0.5, 0.1, 0.001, 1));
      const bool regression = formulation == epsilon_svr || formulation == nu_svr;
      const std::size_t n = static_cast<std::size_t>(regression ? 2 * l : l);
      std::vector<std::int8_t> y(n, 1);
      for (std::size_t t = n / 2; t < n; ++t) y[t] = -1;
      const std::vector<double> linear(n, -1.0), alpha(n, 0.0);
      const std::int64_t bytes = allocation_hooks::live_bytes(), blocks = allocation_hooks::live_blocks();
      {
        Workspace ws;
        const TrainingSet& set = state.current_set;
        const TrainParams& params = state.current_params;
        ws.allocate_view(formulation, l, Kernel::keeps_squared_norms(set.source, params.kernel_code));
        std::unique_ptr<Kernel> view;
        if (regression)
          view = std::make_unique<SVR_Q>(set, params, plain_context(), &ws.view_arrays());
        else if (formulation == one_class)
          view = std::make_unique<ONE_CLASS_Q>(set, params, plain_context(), &ws.view_arrays());
        else
          view = std::make_unique<SVC_Q>(set, params, y.data(), plain_context(), &ws.view_arrays());
        ws.load(static_cast<std::int32_t>(n), linear.data(), y.data(), alpha.data(), 1, 1, 0.001);
        const double reported = Workspace::problem_bytes(formulation, l, 0);
        EXPECT_EQ(static_cast<double>(allocation_hooks::live_bytes() - bytes), reported)
            << "formulation " << formulation << ", l = " << l;
        EXPECT_EQ(static_cast<double>(allocation_hooks::live_blocks() - blocks),
                  Workspace::problem_bytes(formulation, l, 1) - reported)
            << "formulation " << formulation << ", l = " << l;
        ws.release();
        EXPECT_EQ(static_cast<double>(allocation_hooks::live_bytes() - bytes),
                  ViewArrays::bytes(view_kind_of(formulation), l, 0))
            << "formulation " << formulation << ", l = " << l;
        EXPECT_EQ(view->get_column(0, 1)[0], static_cast<float>(gram[0]));
      }
      EXPECT_EQ(allocation_hooks::live_bytes(), bytes);
    }
  }
}

TEST(Policy, NuFormulationsTakeTheNuPolicy) {
  EXPECT_EQ(&policy_for(nu_svc), &nu_policy);
  EXPECT_EQ(&policy_for(nu_svr), &nu_policy);
  for (std::int32_t f : {c_svc, one_class, epsilon_svr}) EXPECT_EQ(&policy_for(f), &plain_policy) << f;
}

TEST(ChoosePair, MaximalViolatingPairWithLowestPositionTies) {
  auto view = identity_view(4);
  // Positions 0 and 2 tie for m_up (-grad = 2); 1 and 3 tie for m_low.
  Loaded s(view, {1, 1, 1, -1}, {-2, 1, -2, -1}, {0.5, 0.5, 0.5, 0.5}, 1, 1, 0.001);
  std::int32_t i = -7, j = -7;
  ASSERT_EQ(s.solver.choose_pair(i, j), 0);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(j, 1);
}

TEST(ChoosePair, ReportsOptimalWhenAGroupIsEmptyOrTheViolationIsSmall) {
  auto view = identity_view(3);
  std::int32_t i = -7, j = -7;
  Loaded all_lower(view, {1, 1, 1}, {-5, 3, -100}, {0, 0, 0}, 1, 1, 0.001);  // sign +1 at 0: nothing may move down
  EXPECT_EQ(all_lower.solver.choose_pair(i, j), 1);
  Loaded small(view, {1, 1, 1}, {0.1, 0.1, 0.1000001}, {0.5, 0.5, 0.5}, 1, 1, 0.001);
  EXPECT_EQ(small.solver.choose_pair(i, j), 1);
  EXPECT_EQ(i, -7);  // not written
  Loaded with_nan(view, {1, 1, 1}, {nan_value, 2, -3}, {0.5, 0.5, 0.5}, 1, 1, 0.001);  // a NaN score never wins
  ASSERT_EQ(with_nan.solver.choose_pair(i, j), 0);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(j, 1);
}

TEST(ComputeRho, MeanOfInteriorOrMidpointOfBounds) {
  auto view = identity_view(4);
  struct Case {
    const char* name;
    std::vector<std::int8_t> y;
    std::vector<double> g, a;
    double want;
  };
  const Case cases[] = {
      // Interior variables only count: (1*0.5 + -1*-0.25) / 2.
      {"interior", {1, -1, 1, 1}, {0.5, -0.25, 9, -9}, {0.5, 0.5, 0, 1}, 0.375},
      // ub from (lower, +1) and (upper, -1), lb from (lower, -1) and (upper, +1).
      {"midpoint", {1, -1, -1, 1}, {0.5, 0.25, 2, -3}, {0, 1, 0, 1}, -1.125},
      {"one side empty", {1, 1, 1, 1}, {1, 2, 3, 4}, {0, 0, 0, 0}, -inf},
  };
  for (const Case& c : cases) {
    Loaded s(view, c.y, c.g, c.a, 1, 1, 0.001);
    EXPECT_EQ(s.rho(), c.want) << c.name;
  }
}

TEST(Shrink, OptimalSetRemovesNothingAndNeverExpands) {
  auto view = identity_view(3);
  Loaded s(view, {1, 1, 1}, {-5, 3, -100}, {0, 0, 0}, 1, 1, 0.001);
  s.solver.shrink();
  EXPECT_EQ(s.ws.active(), 3);
  EXPECT_FALSE(s.ws.expanded());
}

TEST(Shrink, ExpansionStartsAtExactlyTenTimesTheTolerance) {
  // Two interior variables: violation 1.25 = 10 * 0.125 exactly.
  for (double bump : {0.0, std::ldexp(1.0, -40)}) {
    auto view = identity_view(2);
    Loaded s(view, {1, 1}, {-0.625, 0.625 + bump}, {0.5, 0.5}, 1, 1, 0.125);
    s.solver.shrink();
    EXPECT_EQ(s.ws.expanded(), bump == 0.0) << bump;
  }
}

TEST(Shrink, RemovesFailingBoundVariablesAndBringsNoneBackAfterTheExpansion) {
  // Position 1 is at 0 with sign +1 and -grad far below -m_low: it leaves,
  // and with the expansion already done it stays out.
  auto view = identity_view(3);
  Loaded s(view, {1, 1, 1}, {-0.6, 50, 0.6}, {0.5, 0, 0.5}, 1, 1, 0.125);
  s.ws.set_expanded(true);
  s.solver.shrink();
  EXPECT_EQ(s.ws.active(), 2);
  EXPECT_EQ(s.ws.order()[2], 1);  // moved behind the active set
}

TEST(Shrink, BoundVariableWithNaNGradientLeaves) {
  auto view = identity_view(3);
  Loaded s(view, {1, 1, 1}, {-3, nan_value, 3}, {0.5, 1, 0.5}, 1, 1, 0.001);
  s.ws.set_expanded(true);
  s.solver.shrink();
  EXPECT_EQ(s.ws.active(), 2);
  EXPECT_EQ(s.ws.order()[2], 1);
}

TEST(Shrink, RemovingTheLastActiveVariableSwapsItWithItself) {
  auto view = identity_view(3);
  Loaded s(view, {1, 1, 1}, {-3, 3, 50}, {0.5, 0.5, 0}, 1, 1, 0.001);
  s.ws.set_expanded(true);
  s.solver.shrink();
  EXPECT_EQ(s.ws.active(), 2);
  EXPECT_EQ(s.ws.order()[2], 2);
}

TEST(Shrink, EachKindOfBoundVariableMeetsItsOwnThreshold) {
  // The interior variables set the maxima; every bound variable is placed
  // so that any other kind's threshold would decide it the other way.
  struct Case {
    const char* name;
    const Policy* policy;
    std::vector<std::int8_t> y;
    std::vector<double> g, a;
    std::vector<std::int32_t> leave;
  };
  const Case cases[] = {
      // m_up = 1, m_low = 2: thresholds -2 (+1 lower, -1 upper), -1 (+1
      // upper, -1 lower). Positions 2-5: +1 lower, +1 upper, -1 lower, -1 upper.
      {"plain", &plain_policy, {1, 1, 1, 1, -1, -1}, {-1, 2, 1.5, -1.5, 1.5, -1.5}, {0.5, 0.5, 0, 1, 0, 1}, {3, 4}},
      // Thresholds -2 (+1 lower), -1 (+1 upper), -8 (-1 lower), -4 (-1
      // upper). Positions 4-9: +1 lower twice, +1 upper, -1 lower, -1 upper twice.
      {"nu",
       &nu_policy,
       {1, 1, -1, -1, 1, 1, 1, -1, -1, -1},
       {-1, 2, -4, 8, 3, 1.5, -1.5, 5, -5, -3},
       {0.5, 0.5, 0.5, 0.5, 0, 0, 1, 0, 1, 1},
       {4, 6, 8}},
  };
  for (const Case& c : cases) {
    auto view = identity_view(static_cast<int>(c.y.size()));
    Loaded s(view, c.y, c.g, c.a, 1, 1, 0.001, *c.policy);
    s.ws.set_expanded(true);
    s.solver.shrink();
    EXPECT_EQ(s.inactive(), c.leave) << c.name;
  }
}

TEST(Shrink, TheExpansionBringsBackWhatTheRebuiltGradientReturnsToItsThreshold) {
  // m_up = 1, m_low = 2 and tolerance 0.3: the violation 3 is 10 tol, so
  // the expansion follows the removal. Positions 2 and 3 (+1, at 0, -grad
  // below -2) leave; the rebuilt gradient is their linear term (Q is the
  // identity), which brings 2 back (-1.5 >= -2) and leaves 3 out.
  auto view = identity_view(4);
  Loaded s(view, {1, 1, 1, 1}, {-1, 2, 3, 3}, {0.5, 0.5, 0, 0}, 1, 1, 0.3, plain_policy, {0, 0, 1.5, 3});
  s.solver.shrink();
  EXPECT_TRUE(s.ws.expanded());
  EXPECT_EQ(s.inactive(), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(s.ws.grad()[s.ws.active()], 3);  // rebuilt: linear term plus nothing
}

TEST(SolverNU, ChoosesTheNegativeClassOnATie) {
  auto view = identity_view(4);
  // P = 1 + 1 and N = 1 + 1 (interior variables of each sign).
  for (double bump : {0.0, 1e-9}) {
    Loaded s(view, {1, 1, -1, -1}, {-1, 1 + bump, -1, 1}, {0.5, 0.5, 0.5, 0.5}, 1, 1, 0.001, nu_policy);
    std::int32_t i, j;
    ASSERT_EQ(s.solver.choose_pair(i, j), 0);
    if (bump == 0.0) {
      EXPECT_EQ(i, 2);
      EXPECT_EQ(j, 3);
    } else {
      EXPECT_EQ(i, 0);
      EXPECT_EQ(j, 1);
    }
  }
}

TEST(SolverNU, ShrinkRunsOnAnOptimalSetAndDropsAClassAtZero) {
  auto view = identity_view(4);
  // The negative class sits at 0: M4 = -inf, so T3 = +inf and both leave.
  Loaded s(view, {1, 1, -1, -1}, {0.1, 0.1, 5, 6}, {0.5, 0.5, 0, 0}, 1, 1, 0.001, nu_policy);
  std::int32_t i, j;
  EXPECT_EQ(s.solver.choose_pair(i, j), 1);  // optimal
  s.solver.shrink();
  EXPECT_EQ(s.ws.active(), 2);
  EXPECT_TRUE(s.ws.expanded());  // violation at most 10 tol: the expansion ran
}

TEST(SolverNU, RhoAndR) {
  auto view = identity_view(4);
  struct Case {
    std::vector<double> g, a;
    double rho, r;
  };
  const Case cases[] = {
      // Means 0.5 (class +1) and -1.5 (class -1).
      {{0.25, 0.75, -1, -2}, {0.5, 0.5, 0.5, 0.5}, 1.0, -0.5},
      // No interior negative: r2 = midpoint of ub (at 0: -1) and lb (at bound: -3).
      {{0.25, 0.75, -1, -3}, {0.5, 0.5, 0, 1}, (0.5 - -2) * 0.5, (0.5 + -2) * 0.5},
  };
  for (const Case& c : cases) {
    Loaded s(view, {1, 1, -1, -1}, c.g, c.a, 1, 1, 0.001, nu_policy);
    SolveSummary summary{};
    EXPECT_EQ(s.solver.compute_rho(summary), c.rho);
    EXPECT_EQ(summary.r, c.r);
  }
}

TEST(Optimize, AlreadyOptimalStartPrintsOneMarkAndKeepsAlpha) {
  // All variables at their upper bound with sign +1: nothing may move up.
  const int l = 4;
  Dual d(l, 3);
  const std::vector<std::int8_t> y(l, 1);
  const std::vector<double> start(l, 1.0);
  const SolveRun run = solve(l, d.q, std::vector<double>(l, 0.0), y, start, 1, 1, 0.001, 1);
  EXPECT_EQ(run.out, "*\noptimization finished, #iter = 0\n");
  EXPECT_EQ(run.alpha, start);
  EXPECT_EQ(run.summary.bound_pos, 1);
  EXPECT_EQ(run.summary.bound_neg, 1);
}

TEST(Optimize, IdenticalSamplesMoveToTheEndOfTheSegmentInOneStep) {
  // Q = [1 1; 1 1] with equal signs: q = 0, the step is infinite and the
  // clipping leaves the pair at the end of its feasible segment.
  const std::vector<float> q = {1, 1, 1, 1};
  const SolveRun run = solve(2, q, {0, -1}, {1, 1}, {0.5, 0.5}, 1, 1, 0.001, 0);
  EXPECT_EQ(run.alpha, (std::vector<double>{0, 1}));
  EXPECT_EQ(run.out, "*\noptimization finished, #iter = 1\n");
  EXPECT_EQ(run.summary.obj, -0.5);
}

TEST(Optimize, ProgressMarkSchedule) {
  // With a tolerance no pass reaches, the run goes on until the pass limit
  // and prints no "*". "." falls on pass min(l,1000)+1 and then every
  // min(l,1000) passes, shrinking on or off (off here).
  struct Case {
    int l;
    std::int64_t passes;
    int dots;
  };
  const Case cases[] = {{5, 5, 0}, {5, 6, 1}, {5, 10, 1}, {5, 11, 2}, {5, 16, 3},
                        {1000, 1000, 0}, {1000, 1001, 1}, {1000, 2000, 1}, {1000, 2001, 2}, {1200, 2001, 2}};
  for (const Case& c : cases) {
    Dual d(c.l, 1, 0.05);
    testing::internal::CaptureStderr();
    const SolveRun run = solve(c.l, d.q, d.p, d.y, std::vector<double>(c.l, 0.0), 1e6, 1e6, 1e-300, 0, c.passes);
    testing::internal::GetCapturedStderr();
    const std::string want = std::string(static_cast<std::size_t>(c.dots), '.') +
                             "\noptimization finished, #iter = " + std::to_string(c.passes) + "\n";
    EXPECT_EQ(run.out, want) << "l = " << c.l << ", passes = " << c.passes;
  }
}

TEST(Optimize, PassLimitStopsWithOneWarningAndAFinishedSummary) {
  const int l = 40;
  Dual d(l, 5, 0.05);
  testing::internal::CaptureStderr();
  const SolveRun run = solve(l, d.q, d.p, d.y, std::vector<double>(l, 0.0), 1e6, 1e6, 1e-300, 1, 25);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_char(err, '\n'), 1);
  EXPECT_NE(err.find("25 passes"), std::string::npos) << err;
  EXPECT_NE(run.out.find("#iter = 25\n"), std::string::npos);
  EXPECT_TRUE(std::isfinite(run.summary.rho));
  EXPECT_TRUE(std::isfinite(run.summary.obj));
  EXPECT_NEAR(run.summary.obj, fixtures::objective(d.q_double(), d.p, run.alpha), 1e-9 * std::fabs(run.summary.obj));
  double balance = 0;
  for (int t = 0; t < l; ++t) balance += d.y[t] * run.alpha[t];
  EXPECT_NEAR(balance, 0, 1e-9);
}

TEST(Optimize, MatchesTheExactSolutionOfSmallProblems) {
  for (int l = 2; l <= 8; ++l) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      Dual d(l, seed * 100 + l);
      const double C = 0.5 + seed;
      const SolveRun run = solve(l, d.q, d.p, d.y, std::vector<double>(l, 0.0), C, C, 1e-9, 1);
      std::vector<double> yrow(d.y.begin(), d.y.end());
      const auto exact = fixtures::exact_box_qp(d.q_double(), d.p, {yrow}, {0.0}, std::vector<double>(l, C));
      ASSERT_TRUE(exact.found);
      EXPECT_NEAR(run.summary.obj, exact.objective, 1e-7 * (1 + std::fabs(exact.objective))) << l << " " << seed;
      EXPECT_LT(violation(d.q_double(), d.p, d.y, run.alpha, C, C), 1e-9);
    }
  }
}

TEST(OptimizeNU, MatchesTheExactSolutionOfSmallProblems) {
  // nu-style: p = 0, bounds 1, each sign's sum fixed by the start.
  for (int l = 4; l <= 8; ++l) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      Dual d(l, seed * 31 + l);
      d.y[0] = 1;
      d.y[1] = -1;
      d.q = fixtures::signed_q(fixtures::rbf_gram(l, 2, 1.0, seed * 31 + l), d.y);
      std::vector<double> start(l, 0.0), pos_row(l, 0.0), neg_row(l, 0.0);
      double pos_budget = 0.7, neg_budget = 0.7;
      for (int t = 0; t < l; ++t) {
        double& budget = d.y[t] > 0 ? pos_budget : neg_budget;
        start[t] = std::min(0.4, budget);
        budget -= start[t];
        (d.y[t] > 0 ? pos_row : neg_row)[t] = 1;
      }
      const std::vector<double> p(l, 0.0);
      const SolveRun run = solve(l, d.q, p, d.y, start, 1, 1, 1e-9, 1, 0, policy_for(nu_svc));
      const double pos_sum = 0.7 - pos_budget, neg_sum = 0.7 - neg_budget;
      const auto exact =
          fixtures::exact_box_qp(d.q_double(), p, {pos_row, neg_row}, {pos_sum, neg_sum}, std::vector<double>(l, 1.0));
      ASSERT_TRUE(exact.found);
      EXPECT_NEAR(run.summary.obj, exact.objective, 1e-7) << l << " " << seed;
      double got_pos = 0, got_neg = 0;
      for (int t = 0; t < l; ++t) (d.y[t] > 0 ? got_pos : got_neg) += run.alpha[t];
      EXPECT_NEAR(got_pos, pos_sum, 1e-12);
      EXPECT_NEAR(got_neg, neg_sum, 1e-12);
    }
  }
}

TEST(Optimize, ShrinkingOnAndOffAgreeAndWriteBackInCallerOrder) {
  int reports_followed_by_check = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    const int l = 150;
    Dual d(l, seed, 3.0);
    const double tol = 0.001;
    const SolveRun on = solve(l, d.q, d.p, d.y, std::vector<double>(l, 0.0), 10, 10, tol, 1);
    const SolveRun off = solve(l, d.q, d.p, d.y, std::vector<double>(l, 0.0), 10, 10, tol, 0);
    // Both solutions, read in the caller's order, satisfy the tolerance.
    EXPECT_LT(violation(d.q_double(), d.p, d.y, on.alpha, 10, 10), tol) << seed;
    EXPECT_LT(violation(d.q_double(), d.p, d.y, off.alpha, 10, 10), tol) << seed;
    EXPECT_NEAR(on.summary.obj, off.summary.obj, 10 * tol * (1 + std::fabs(off.summary.obj)));
    // An optimality report that is not final is followed by a pair step and
    // then, on the next pass, by a shrinking check.
    const std::string& out = on.out;
    const std::size_t last = out.rfind('*');
    for (std::size_t k = out.find('*'); k < last; k = out.find('*', k + 1)) {
      EXPECT_EQ(out[k + 1], '.') << out;
      ++reports_followed_by_check;
    }
  }
  EXPECT_GT(reports_followed_by_check, 0) << "no run exercised a rebuild that found a violating pair";
}
