// The host-free call of pelvandor_fit_mex: class weights on a problem
// solved by hand, the rejection of bad inputs of every kind with their
// identifiers (nothing left allocated), and failed allocations anywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/allocation.h"
#include "common/error.h"
#include "common/system_memory.h"
#include "gateway/fit_call.h"
#include "gateway/memory_plan.h"
#include "support/features.h"
#include "support/fixtures.h"

using namespace pelvandor;

namespace {

HostMatrix host(const double* v, std::size_t rows, std::size_t cols) {
  return HostMatrix{v, rows, cols, true, false, false, false};
}

struct FitInputs {
  std::vector<double> data, y, options, weights;
  std::size_t rows = 0, cols = 0, weight_rows = 0;
  FeatureHostMatrix in[fit_input_count];
  const FeatureHostMatrix* build() {
    in[0].matrix = host(data.data(), rows, cols);
    in[1].matrix = host(y.data(), y.size(), 1);
    in[2].matrix = host(options.data(), 1, options.size());
    in[3].matrix = host(weights.data(), weight_rows, weight_rows ? weights.size() / weight_rows : 0);
    return in;
  }
};

std::vector<double> default_options(double kernel = rbf, double formulation = c_svc) {
  return {formulation, kernel, 3, std::numeric_limits<double>::quiet_NaN(), 0, 1, 0.5, 0.1, 10, 1e-3, 1, 0, 0, 0};
}

// Runs the call; returns "" or the error's identifier as pelvandor_fit
// reports it.
std::string fit(FitInputs& f, FitCallState* keep = nullptr) {
  try {
    FitCallState state;
    fixtures::capture_stdout([&] { prepare_fit_model(keep ? *keep : state, f.build()); });
    return "";
  } catch (const Error& e) {
    char room[64];
    return fit_identifier(e.identifier(), room, sizeof room);
  }
}

}  // namespace

// Two samples x = 1 (class 1) and x = -1 (class -1), linear kernel: the
// dual is min 2 t^2 - 2 t with both coefficients t, so t = 1/2; a factor
// 1/4 on class -1 bounds its coefficient by C / 4 = 1/4, and t = 1/4.
TEST(FitCall, ClassWeightsMultiplyTheirClassPenalty) {
  for (double factor : {1.0, 0.25}) {
    FitInputs f;
    f.data = {1, -1};
    f.rows = 2;
    f.cols = 1;
    f.y = {1, -1};
    f.options = default_options(linear);
    f.weights = {-1, 7, factor, 3};  // label 7 is no class: warned, skipped
    f.weight_rows = 2;
    FitCallState state;
    ASSERT_EQ(fit(f, &state), "");
    const TrainedModel& m = *state.model;
    ASSERT_EQ(m.sv_count, 2);
    const double t = factor == 1 ? 0.5 : 0.25;
    EXPECT_DOUBLE_EQ(m.coefficients[0][0], t);
    EXPECT_DOUBLE_EQ(m.coefficients[0][1], -t);
  }
}

TEST(FitCall, BadInputsAreRefusedWithTheirIdentifiersAndLeaveNothing) {
  struct Case {
    const char* name;
    const char* identifier;
    void (*change)(FitInputs&);
  };
  static const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"options too short", "pelvandor_fit:options", [](FitInputs& f) { f.options.pop_back(); }},
      {"formulation 5", "pelvandor_fit:options", [](FitInputs& f) { f.options[fit_formulation] = 5; }},
      {"kernel 1.5", "pelvandor_fit:options", [](FitInputs& f) { f.options[fit_kernel] = 1.5; }},
      {"gamma 0", "pelvandor_fit:options", [](FitInputs& f) { f.options[fit_gamma] = 0; }},
      {"degree inf", "pelvandor_fit:options", [](FitInputs& f) { f.options[fit_degree] = inf; }},
      {"cache -1", "pelvandor_fit:options", [](FitInputs& f) { f.options[fit_cache_mb] = -1; }},
      {"C 0", "pelvandor_fit:C", [](FitInputs& f) { f.options[fit_C] = 0; }},
      {"tolerance 0", "pelvandor_fit:tolerance", [](FitInputs& f) { f.options[fit_tolerance] = 0; }},
      {"nu 2", "pelvandor_fit:nu",
       [](FitInputs& f) {
         f.options[fit_formulation] = nu_svc;
         f.options[fit_nu] = 2;
       }},
      {"nu infeasible", "pelvandor_fit:nuInfeasible",
       [](FitInputs& f) {
         f.options[fit_formulation] = nu_svc;
         f.options[fit_nu] = 1;
       }},
      {"no features", "pelvandor_fit:dataShape", [](FitInputs& f) { f.cols = 0; }},
      {"not square for precomputed", "pelvandor_fit:dataShape",
       [](FitInputs& f) { f.options[fit_kernel] = matrix; }},
      {"too few targets", "pelvandor_fit:targets", [](FitInputs& f) { f.y.resize(3); }},
      {"target NaN", "pelvandor_fit:targetNotFinite",
       [](FitInputs& f) { f.y[2] = std::numeric_limits<double>::quiet_NaN(); }},
      {"label beyond int32", "pelvandor_fit:labelRange", [](FitInputs& f) { f.y[0] = 3e9; }},
      {"feature NaN", "pelvandor_fit:notFinite",
       [](FitInputs& f) { f.data[5] = std::numeric_limits<double>::quiet_NaN(); }},
      {"feature inf", "pelvandor_fit:notFinite", [](FitInputs& f) { f.data[0] = -inf; }},
      {"weights of 3 columns", "pelvandor_fit:classWeights",
       [](FitInputs& f) {
         f.weights = {1, 2, 3};
         f.weight_rows = 1;
       }},
      {"weight factor 0", "pelvandor_fit:classWeights",
       [](FitInputs& f) {
         f.weights = {1, 0};
         f.weight_rows = 1;
       }},
      {"weight label 1e10", "pelvandor_fit:classWeights",
       [](FitInputs& f) {
         f.weights = {1e10, 2};
         f.weight_rows = 1;
       }},
  };
  for (const Case& c : cases) {
    FitInputs f;
    f.rows = 8;
    f.cols = 2;
    f.data = {0, 0, 1, 1, 2, 2, 3, 3, 0, 1, 0, 1, 2, 3, 2, 3};
    f.y = {1, 1, 1, 1, -1, -1, -1, -1};
    f.options = default_options();
    c.change(f);
    const std::int64_t live = allocation_hooks::live_blocks();
    EXPECT_EQ(fit(f), c.identifier) << c.name;
    EXPECT_EQ(allocation_hooks::live_blocks(), live) << c.name;
  }
}

// Every allocation of a call can fail: each failure is reported as running
// out of memory, leaves nothing allocated, and the next call trains as
// before.
TEST(FitCall, EveryFailedAllocationIsReportedAndLeavesNothing) {
  fixtures::FeatureData data = fixtures::make_features(40, 6, 0.3, false, 9);
  FitInputs f;
  f.rows = 40;
  f.cols = 6;
  f.data = data.dense;
  for (int i = 0; i < 40; ++i) f.y.push_back(i % 3);
  f.options = default_options();
  f.weights = {1, 2};
  f.weight_rows = 1;
  ASSERT_EQ(fit(f), "");
  allocation_hooks::reset_counts();
  ASSERT_EQ(fit(f), "");
  const std::int64_t total = allocation_hooks::attempts();
  ASSERT_GT(total, 10);
  for (std::int64_t k = 1; k <= total; ++k) {
    const std::int64_t live = allocation_hooks::live_blocks();
    allocation_hooks::fail_at(k);
    EXPECT_EQ(fit(f), "pelvandor_fit:outOfMemory") << "allocation " << k;
    allocation_hooks::fail_at(0);
    EXPECT_EQ(allocation_hooks::live_blocks(), live) << "allocation " << k;
  }
  EXPECT_EQ(fit(f), "");
}

// The default gamma: 1 / (d v) with v the variance of all entries, the
// same bits for a sparse matrix as for its full form.
TEST(FitCall, DefaultGammaIsThatOfTheFullForm) {
  fixtures::FeatureData data = fixtures::make_features(30, 5, 0.6, false, 4);
  const double full = default_gamma(data.as_double());
  const double sparse = default_gamma(data.as_sparse());
  EXPECT_EQ(full, sparse);
  double s = 0, s2 = 0;
  for (double v : data.dense) s += v;
  const double mean = s / 150;
  for (double v : data.dense) s2 += (v - mean) * (v - mean);
  EXPECT_NEAR(full, 1 / (5 * (s2 / 149)), 1e-9 * full);
  const std::vector<double> constant(10, 3.0);
  FeatureMatrix m = data.as_double();
  m.values = constant.data();
  m.rows = 5;
  m.cols = 2;
  m.leading = 5;
  EXPECT_EQ(default_gamma(m), 0.5);  // no variance: 1 / d
}

// The memory plan covers the feature route: with too little memory the call
// is refused before it trains, with room it trains, and the copy of the
// rows is part of what the plan counts.
TEST(FitCall, TheMemoryPlanRefusesWhatCannotFit) {
  fixtures::FeatureData data = fixtures::make_features(4000, 200, 0.2, true, 3);
  FitInputs f;
  f.rows = 4000;
  f.cols = 200;
  f.data = data.dense;
  for (int i = 0; i < 4000; ++i) f.y.push_back(data.at(i, 0) > 0 ? 1 : -1);  // an easy problem
  f.options = default_options(linear);
  f.options[fit_tolerance] = 0.1;  // a quick solve: this test is about memory
  struct Available {
    explicit Available(std::uint64_t b) { memory_hooks::set_available(b); }
    ~Available() { memory_hooks::set_available(memory_unknown); }
  };
  const std::int64_t live = allocation_hooks::live_blocks();
  {
    Available little(std::uint64_t{20} << 20);  // the 16 MB reserve and 4 MB: not the rows' copy
    EXPECT_EQ(fit(f), "pelvandor_fit:outOfMemory");
  }
  EXPECT_EQ(allocation_hooks::live_blocks(), live);
  {
    Available enough(std::uint64_t{200} << 20);
    EXPECT_EQ(fit(f), "");
  }
}

// The probability folds poll the host's interrupt query: a stop asked for
// once the model itself has trained ends the call with
// pelvandor_fit:interrupted (nothing left allocated), for the pair
// sigmoids and for the regression's Laplace scale.
namespace {
int polls = 0, polls_allowed = 0;
bool stop_after_allowed() { return ++polls > polls_allowed; }
}  // namespace

TEST(FitCall, ProbabilityFoldsStopOnAnInterrupt) {
  for (double formulation : {double(c_svc), double(epsilon_svr)}) {
    FitInputs f;
    for (int i = 0; i < 60; ++i) {
      f.data.push_back(std::sin(0.7 * i));
      f.y.push_back(formulation == c_svc ? (i % 3 == 0 ? 1 : 2) : std::cos(0.3 * i));
    }
    f.rows = 60;
    f.cols = 1;
    f.options = default_options(rbf, formulation);
    SolverOptions options;
    options.interrupt_pending = stop_after_allowed;
    // The polls of the model's own training: an unlimited allowance counts them.
    polls = 0;
    polls_allowed = 1 << 30;
    {
      FitCallState state;
      fixtures::capture_stdout([&] { prepare_fit_model(state, f.build(), options); });
    }
    const int model_polls = polls;
    f.options[fit_probability] = 1;
    polls = 0;
    polls_allowed = model_polls;
    const std::int64_t live = allocation_hooks::live_blocks();
    std::string id;
    try {
      FitCallState state;
      fixtures::capture_stdout([&] { prepare_fit_model(state, f.build(), options); });
    } catch (const Error& e) {
      char room[64];
      id = fit_identifier(e.identifier(), room, sizeof room);
    }
    EXPECT_EQ(id, "pelvandor_fit:interrupted") << formulation;
    EXPECT_GT(polls, model_polls) << formulation;
    EXPECT_EQ(allocation_hooks::live_blocks(), live) << formulation;
  }
}

// The plan of a fit with probability information bounds what the call
// allocates, its folds included: they train in lanes that keep their copies
// of the rows within one copy of the set, and share the cache budget.
TEST(FitCall, TheMemoryPlanBoundsTheProbabilityFolds) {
  const int l = 1200, d = 40;
  fixtures::FeatureData data = fixtures::make_features(l, d, 1.0, true, 5);
  for (double formulation : {double(c_svc), double(epsilon_svr)}) {
    for (int workers : {1, 4}) {
      for (double cache_mb : {0.0, 8.0}) {
        FitInputs f;
        f.rows = l;
        f.cols = d;
        f.data = data.dense;
        for (int i = 0; i < l; ++i)
          f.y.push_back(formulation == c_svc ? (i % 3) + (data.at(i, 0) > 0 ? 1 : 0) : data.at(i, 1));
        f.options = default_options(rbf, formulation);
        f.options[fit_gamma] = 0.05;
        f.options[fit_cache_mb] = cache_mb;
        f.options[fit_probability] = 1;
        const FeatureHostMatrix* in = f.build();
        FeatureScan scan;
        const FeatureMatrix features = scanned_features(in[0], "test", "data", scan);
        TrainParams p{};
        p.formulation = static_cast<std::int32_t>(formulation);
        p.cache_mb = cache_mb;
        const MemoryPlan plan = plan_feature_memory(l, f.y.data(), p, workers, features, memory_unknown, true);
        SolverOptions options;
        options.workers = workers;
        const std::int64_t before = allocation_hooks::live_bytes();
        allocation_hooks::reset_peak();
        {
          FitCallState state;
          fixtures::capture_stdout([&] { prepare_fit_model(state, in, options); });
        }
        const double used = static_cast<double>(allocation_hooks::peak_bytes() - before);
        EXPECT_LE(used, plan.fixed_bytes + (cache_mb > 0 ? plan.cache_bytes : 0))
            << formulation << ", " << workers << " workers, cache " << cache_mb;
      }
    }
  }
}
