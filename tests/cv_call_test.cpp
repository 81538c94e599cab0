// The host-free call of pelvandor_cv_mex: the predictions do not depend on
// the number of workers or of tasks at once (dense, single and sparse data;
// classification with balanced weights, regression, one_class), and bad
// inputs, an interrupt and too little memory are refused with their
// identifiers, before any training where they can be.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "builtin_host.h"
#include "common/error.h"
#include "common/system_memory.h"
#include "gateway/cv_call.h"
#include "gateway/cv_entry.h"
#include "gateway/fit_call.h"
#include "support/features.h"

using namespace pelvandor;

namespace {

// As a gamma option this asks for the default, and the "not finite" case also writes it into a
// feature as a plain NaN.
const double no_gamma = std::numeric_limits<double>::quiet_NaN();  // the default

// Keeps the pointer v and copies nothing, so the storage behind it must stay alive and must not be
// resized until the call has ended.
HostMatrix host(const double* v, std::size_t rows, std::size_t cols) {
  return HostMatrix{v, rows, cols, true, false, false, false};
}

// Owns the storage of the inputs together with the descriptors that point into it. A test edits
// the vectors first, and run() calls build() just before the call.
struct CvInputs {
  fixtures::FeatureData x;
  int kind = 0;  // 0 double, 1 single, 2 sparse
  std::vector<double> y, options, weights, folds;
  // Weights are stored by columns, labels first and then factors: {3, -1, 2, 0.5} with 2 rows
  // gives label 3 factor 2 and label -1 factor 0.5. Zero rows describe an empty matrix.
  std::size_t weight_rows = 0;
  // Kept apart from the options themselves so that a test can declare a wrong shape over the same
  // values.
  std::size_t option_rows = fit_option_count;
  FeatureHostMatrix in[cv_input_count];
  // The descriptors hold raw pointers into the vectors, so this must run again after any change to
  // them. The array returned is a member and lives as long as the object.
  const FeatureHostMatrix* build() {
    HostMatrix& m = in[0].matrix;
    m = host(x.dense.data(), x.l, x.d);
    // Only the storage changes with the kind. The row and column counts set from the dense data
    // above hold for single and sparse data too.
    if (kind == 1) {
      m.data = x.single.data();
      m.is_double = false;
      m.is_single = true;
    } else if (kind == 2) {
      m.data = x.sparse_values.data();
      m.is_sparse = true;
      in[0].sparse_rows = x.row_index.data();
      in[0].sparse_starts = x.column_starts.data();
    }
    in[1].matrix = host(y.data(), y.size(), 1);
    // The number of columns follows from the declared rows, one column for each cell of the grid.
    in[2].matrix = host(options.data(), option_rows, options.size() / option_rows);
    in[3].matrix = host(weights.data(), weight_rows, weight_rows ? 2 : 0);
    in[4].matrix = host(folds.data(), folds.size(), 1);
    return in;
  }
};

// One column of the options matrix, in the order that the fit_ indices address. Appending the
// results of several calls to options gives a matrix with one column per cell.
std::vector<double> cell(double formulation, double C, double gamma, double balanced = 0) {
  return {formulation, rbf, 3, gamma, 0, C, 0.2, 0.1, 1, 1e-3, 1, 0, 0, balanced};
}

// 60 samples of 5 features; three classes (or a curve for regression);
// folds 1 2 3 4 in turn.
CvInputs problem(int kind, double formulation) {
  // Options and weights are left empty, so the caller must append at least one cell before run().
  CvInputs f;
  f.kind = kind;
  f.x = fixtures::make_features(60, 5, kind == 2 ? 0.5 : 0.1, kind == 1, 7);
  for (std::int32_t i = 0; i < f.x.l; ++i) {
    const double s = f.x.at(i, 0) + 0.5 * f.x.at(i, 1);
    // Formulations from epsilon_svr upward get the curve and the others get labels: s = 0.7 gives
    // 3, s = 0 gives -1 and s = -0.8 gives 7. The labels are neither consecutive nor sorted, so
    // class numbers cannot pass for them.
    f.y.push_back(formulation >= epsilon_svr ? std::sin(s) : (s > 0.5 ? 3 : s > -0.5 ? -1 : 7));
    f.folds.push_back(i % 4 + 1);
  }
  return f;
}

// Returns an empty string on success or the identifier of the Error thrown. Other exceptions are
// not caught and fail the test.
std::string run(CvInputs& f, std::vector<double>& out, int workers, int most_at_once = 0,
                bool (*interrupt)() = nullptr) {
  CvOptions o;
  o.workers = workers;
  o.most_at_once = most_at_once;
  o.interrupt_pending = interrupt;
  const FeatureHostMatrix* in = f.build();
  // The fill value is neither a label nor a value the curve can take, so an untouched output can
  // be recognised. There is one value per sample and cell: 60 samples and 2 cells give 120.
  out.assign(static_cast<std::size_t>(f.x.l) * (f.options.size() / fit_option_count), -12345);
  try {
    cross_validate(in, out.data(), o);
    return "";
  } catch (const Error& e) {
    char room[64];
    // The identifier may lie in room, so it is returned as a std::string, which copies the text
    // before room goes out of scope.
    return fit_identifier(e.identifier(), room, sizeof room);
  }
}

// Compares bytes, so even 0.0 and -0.0 count as different. The sizes are compared first to keep
// memcmp within both arrays.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(CvCall, PredictionsDoNotDependOnWorkersOrTasksAtOnce) {
  struct Case {
    int kind;
    double formulation;
    double balanced;
  } cases[] = {{0, c_svc, 1}, {1, nu_svc, 0}, {2, c_svc, 0}, {0, epsilon_svr, 0}, {2, nu_svr, 0}, {0, one_class, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << ", formulation " << k.formulation);
    CvInputs f = problem(k.kind, k.formulation);
    // Gamma varies fastest, giving four cells: (0.5, default), (0.5, 0.3), (8, default) and (8,
    // 0.3).
    for (double C : {0.5, 8.0})
      for (double gamma : {no_gamma, 0.3}) {
        const std::vector<double> o = cell(k.formulation, C, gamma, k.balanced);
        f.options.insert(f.options.end(), o.begin(), o.end());
      }
    if (k.formulation == c_svc && !k.balanced) {
      f.weights = {3, -1, 2, 0.5};  // labels 3 and -1, factors 2 and 0.5
      f.weight_rows = 2;
    }
    // One worker gives the reference; the other two runs use eight workers, the last with at most
    // two tasks at once.
    std::vector<double> one, many, two;
    ASSERT_EQ(run(f, one, 1), "");
    ASSERT_EQ(run(f, many, 8), "");
    ASSERT_EQ(run(f, two, 8, 2), "");
    EXPECT_TRUE(same_bits(one, many));
    EXPECT_TRUE(same_bits(one, two));
    for (double p : one) {
      ASSERT_TRUE(std::isfinite(p));
      if (k.formulation <= nu_svc) {
        EXPECT_TRUE(p == 3 || p == -1 || p == 7) << p;
      } else if (k.formulation == one_class) {
        EXPECT_TRUE(p == 1 || p == -1) << p;
      }
    }
    // The cells differ: C and gamma reach the tasks.
    const std::size_t l = static_cast<std::size_t>(f.x.l);
    // With 60 samples and four cells this compares values 0 to 59 with values 180 to 239, the
    // cells that differ in both C and gamma.
    EXPECT_NE(std::vector<double>(one.begin(), one.begin() + l), std::vector<double>(one.end() - l, one.end()));
  }
}

TEST(CvCall, BadInputsAreRefusedWithTheirIdentifiers) {
  struct Case {
    const char* what;
    void (*spoil)(CvInputs&);
    const char* identifier;
  } cases[] = {
      {"C of the second cell", [](CvInputs& f) { f.options[fit_option_count + fit_C] = 0; }, "pelvandor_fit:C"},
      {"formulation", [](CvInputs& f) { f.options[fit_formulation] = 5; }, "pelvandor_fit:options"},
      {"gamma", [](CvInputs& f) { f.options[fit_gamma] = -1; }, "pelvandor_fit:options"},
      {"precomputed", [](CvInputs& f) { f.options[fit_kernel] = matrix; }, "pelvandor_cv:kernel"},
      {"option rows", [](CvInputs& f) { f.option_rows = 2; }, "pelvandor_cv:options"},
      {"fold 0", [](CvInputs& f) { f.folds[3] = 0; }, "pelvandor_cv:folds"},
      {"fold 1.5", [](CvInputs& f) { f.folds[3] = 1.5; }, "pelvandor_cv:folds"},
      {"fold count", [](CvInputs& f) { f.folds.pop_back(); }, "pelvandor_cv:folds"},
      {"one fold", [](CvInputs& f) { f.folds.assign(f.folds.size(), 1); }, "pelvandor_fit:dataShape"},
      {"targets", [](CvInputs& f) { f.y.resize(10); }, "pelvandor_fit:targets"},
      {"not finite", [](CvInputs& f) { f.x.dense[17] = no_gamma; }, "pelvandor_fit:notFinite"},
      {"weights", [](CvInputs& f) { f.weights = {3, -2}; f.weight_rows = 1; }, "pelvandor_fit:classWeights"},
      {"nu infeasible", [](CvInputs& f) {
         // A pair of classes is feasible only if nu times half its samples does not exceed the
         // smaller class. With 10 and 20 samples, 0.95 * 15 = 14.25 is more than 10.
         f.options[fit_formulation] = nu_svc;
         f.options[fit_nu] = 0.95;
       }, "pelvandor_fit:nuInfeasible"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case starts from a fresh valid problem, so its own change is the sole reason for a
    // refusal.
    CvInputs f = problem(0, c_svc);
    // Two cells let a case spoil the second one while the first stays valid.
    for (int c = 0; c < 2; ++c) {
      const std::vector<double> o = cell(c_svc, 1, 0.5);
      f.options.insert(f.options.end(), o.begin(), o.end());
    }
    k.spoil(f);
    std::vector<double> out;
    EXPECT_EQ(run(f, out, 4), k.identifier);
    // Refused before any task wrote a prediction.
    for (double p : out) EXPECT_EQ(p, -12345);
  }
}

TEST(CvCall, AnInterruptStopsEveryTask) {
  CvInputs f = problem(0, c_svc);
  for (int c = 0; c < 6; ++c) {
    const std::vector<double> o = cell(c_svc, 100, 2);
    f.options.insert(f.options.end(), o.begin(), o.end());
  }
  std::vector<double> out;
  // The callback reports an interrupt at every poll, so the first poll is enough to stop the call.
  EXPECT_EQ(run(f, out, 4, 0, [] { return true; }), "pelvandor_cv:interrupted");
  // The stop is the call's own: the next call runs to its end.
  EXPECT_EQ(run(f, out, 4), "");
}

TEST(CvCall, TooLittleMemoryIsRefusedBeforeTraining) {
  CvInputs f = problem(0, c_svc);
  const std::vector<double> o = cell(c_svc, 1, 0.5);
  f.options = o;
  std::vector<double> out;
  // This setting outlives the call, so it is put back before the checks below and cannot reach
  // later tests.
  memory_hooks::set_available(20u << 20);  // the reserve and a little
  // The larger data replaces the 60 samples, so targets and folds must grow to 3000 entries as
  // well, or the call would be refused for their lengths instead.
  f.x = fixtures::make_features(3000, 20, 0.1, false, 3);
  f.y.assign(3000, 1);
  for (std::size_t i = 0; i < 3000; i += 2) f.y[i] = -1;
  f.folds.resize(3000);
  // Labels alternate with period 2 and folds with period 5, so each of the five folds holds 300
  // samples of either class.
  for (std::size_t i = 0; i < 3000; ++i) f.folds[i] = static_cast<double>(i % 5 + 1);
  const std::string refused = run(f, out, 4);
  memory_hooks::set_available(memory_unknown);
  EXPECT_EQ(refused, "pelvandor_cv:outOfMemory");
  for (double p : out) EXPECT_EQ(p, -12345);
}

// The entry through the built-in host: the call's predictions as the
// output, and errors and an interrupt reported with nothing left behind.
TEST(CvEntry, ReturnsThePredictionsAndReportsErrorsCleanly) {
  CvInputs f = problem(0, c_svc);
  for (double C : {1.0, 10.0}) {
    const std::vector<double> o = cell(c_svc, C, 0.4);
    f.options.insert(f.options.end(), o.begin(), o.end());
  }
  // The direct call on one worker gives the values that the entry must reproduce bit for bit.
  std::vector<double> want;
  ASSERT_EQ(run(f, want, 1), "");
  using builtin_host::Matrix;
  const Matrix data{static_cast<std::size_t>(f.x.l), static_cast<std::size_t>(f.x.d), f.x.dense};
  const Matrix options{fit_option_count, 2, f.options};
  auto call = [&](const std::vector<double>& folds, long interrupt_after_polls, int nrhs) {
    builtin_host::CallOptions how;
    how.entry = pelvandor_cv_entry;
    how.nlhs = 1;
    how.capture = true;
    how.interrupt_after_polls = interrupt_after_polls;
    std::vector<Matrix> in = {data, Matrix{f.y.size(), 1, f.y}, options, Matrix{0, 0, {}},
                              Matrix{folds.size(), 1, folds}};
    // Inputs are dropped from the end: with nrhs = 4 the folds are missing, which must give the
    // nargin error.
    in.resize(static_cast<std::size_t>(nrhs));
    return builtin_host::host_call(in, how);
  };
  const builtin_host::CallResult ok = call(f.folds, 0, 5);
  ASSERT_FALSE(ok.failed) << ok.message;
  EXPECT_EQ(ok.fault, "");
  ASSERT_EQ(ok.outputs.size(), 1u);
  EXPECT_EQ(ok.outputs[0].rows, f.y.size());
  EXPECT_EQ(ok.outputs[0].cols, 2u);
  EXPECT_TRUE(same_bits(ok.outputs[0].values, want));

  std::vector<double> bad = f.folds;
  bad[0] = -1;
  const builtin_host::CallResult refused = call(bad, 0, 5);
  EXPECT_EQ(refused.identifier, "pelvandor_cv:folds");
  EXPECT_EQ(refused.fault, "");
  EXPECT_EQ(call(f.folds, 0, 4).identifier, "pelvandor_cv:nargin");
  // The same valid inputs as the successful call, so only the interrupt can end this one early.
  const builtin_host::CallResult stopped = call(f.folds, 1, 5);
  EXPECT_EQ(stopped.identifier, "pelvandor_cv:interrupted");
  EXPECT_EQ(stopped.fault, "");
}
