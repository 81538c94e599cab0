// The training driver: the formulations' set-ups and rescaling, the counts
// in their summary lines, class discovery and grouping, class weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "common/allocation.h"
#include "gateway/call_state.h"
#include "kernel/svc_q.h"
#include "solver/solver_nu.h"
#include "support/fixtures.h"
#include "training/train_model.h"
#include "training/train_one.h"

using namespace pelvandor;

namespace {

// A training problem ready for train_one or train_model. A non-empty g replaces the random RBF
// matrix and must be l x l. The body reads the members and not the arguments, because t has been
// moved from by then.
struct Problem {
  CallState state;
  std::vector<double> gram, targets;
  Problem(int l, std::vector<double> t, int formulation, double C = 1, double nu = 0.5, std::uint64_t seed = 4,
        std::vector<double> g = {})
      : gram(g.empty() ? fixtures::rbf_gram(l, 2, 2.0, seed) : g), targets(std::move(t)) {
    fixtures::build_state(state, gram, l, targets, fixtures::parameters(formulation, C, nu));
  }
  const TrainingSet& set() const { return state.current_set; }
  const TrainParams& params() const { return state.current_params; }
};

// Owns the coefficient array of one decision function. The destructor releases it on every way out
// of a test, so the leak check of the test runner holds after a thrown Error too. Two copies would
// release the same array, which is why train fills one through a reference.
struct Trained {
  DecisionFunction f{};
  std::string out;
  ~Trained() { release(f.alpha); }
};

// When train_one throws, neither t.f nor t.out is assigned, and capture_stdout ends its capture
// before passing the exception on.
void train(Trained& t, const Problem& s, double c_pos, double c_neg) {
  t.out = fixtures::capture_stdout([&] { t.f = train_one(s.set(), s.params(), c_pos, c_neg); });
}

// The two counts of the "nSV = %d, nBSV = %d" line.
std::pair<int, int> printed_counts(const std::string& out) {
  // Only the first matching line is read, so the text should come from a single two-class
  // training.
  std::smatch m;
  EXPECT_TRUE(std::regex_search(out, m, std::regex(R"(nSV = (\d+), nBSV = (\d+)\n)"))) << out;
  return {std::stoi(m[1]), std::stoi(m[2])};
}

// Expected numbers go through the same printf conversion as the summary lines, so the tests
// compare printed digits and not full precision.
std::string printed(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

TEST(TrainOne, CSvcCountsBoundsBySideAndTreatsZeroTargetsAsNegative) {
  // Targets 0.0 are -1 samples; their bound is c_neg in the nBSV count.
  std::vector<double> targets;
  // Ten samples get target 1 and twenty get 0.
  for (int i = 0; i < 30; ++i) targets.push_back(i % 3 == 0 ? 1.0 : 0.0);
  Problem s(30, targets, c_svc, 1.0);
  Trained t;
  const double c_pos = 0.8, c_neg = 0.3;
  train(t, s, c_pos, c_neg);
  int sv = 0, bounded = 0;
  double sum = 0;
  for (int i = 0; i < 30; ++i) {
    // The returned coefficient carries the sign of its class; its magnitude is the solver's
    // variable.
    const double a = std::fabs(t.f.alpha[i]);
    sum += a;
    if (targets[i] > 0) EXPECT_GE(t.f.alpha[i], 0);
    else EXPECT_LE(t.f.alpha[i], 0);
    if (a > 0) {
      ++sv;
      // The comparison has no tolerance: a variable counts as bounded only if it holds the bound's
      // exact value.
      if (a >= (targets[i] > 0 ? c_pos : c_neg)) ++bounded;
    }
  }
  EXPECT_EQ(printed_counts(t.out), std::make_pair(sv, bounded));
  // Without a bounded sample the comparison above would pass on 0 = 0 and show nothing about the
  // two sides.
  EXPECT_GT(bounded, 0);
  // The nu line divides by l * C of the parameters, not by either bound.
  EXPECT_NE(t.out.find("nu = " + printed("%f", sum / (30 * 1.0)) + "\n"), std::string::npos) << t.out;
}

TEST(TrainOne, NuSvcRescalesBy1OverR) {
  std::vector<double> targets;
  for (int i = 0; i < 24; ++i) targets.push_back(i % 2 ? 1.0 : -1.0);
  Problem s(24, targets, nu_svc, 1, 0.3);
  // The same problem solved directly, for r, rho and the raw variables.
  std::vector<std::int8_t> y(24);
  std::vector<double> raw(24);
  // Each class starts with a total of nu * l / 2 = 0.3 * 24 / 2 = 3.6. Its first three samples
  // take 1 each, the fourth the remaining 0.6 or so, and the other eight 0.
  double sum_pos = 0.3 * 24 / 2, sum_neg = sum_pos;
  for (int i = 0; i < 24; ++i) {
    y[i] = targets[i] > 0 ? 1 : -1;
    double& budget = y[i] > 0 ? sum_pos : sum_neg;
    raw[i] = std::min(1.0, budget);
    budget -= raw[i];
  }
  SolveSummary direct{};
  fixtures::capture_stdout([&] {
    SVC_Q view(s.set(), s.params(), y.data());
    Solver_NU solver;
    const std::vector<double> zero(24, 0.0);
    // raw is both the starting point and the result. The linear term is zero and both upper bounds
    // are 1, so the solution still has to be divided by r.
    solver.optimize(24, view, zero.data(), y.data(), raw.data(), 1, 1, s.params().tolerance, direct, 1);
  });
  const double r = direct.r;
  Trained t;
  train(t, s, 7, 9);  // the bounds are ignored by nu_svc
  EXPECT_EQ(t.f.rho, direct.rho / r);
  int sv = 0, bounded = 0;
  for (int i = 0; i < 24; ++i) {
    // The equality is exact, so the order of operations matters: y / r is rounded before the
    // multiplication, and y * raw / r could differ in the last bit.
    EXPECT_EQ(t.f.alpha[i], (y[i] / r) * raw[i]);
    if (std::fabs(t.f.alpha[i]) > 0) {
      ++sv;
      // The solver's bound of 1 becomes 1 / r after rescaling, which is also the value printed as
      // C.
      if (std::fabs(t.f.alpha[i]) >= 1 / r) ++bounded;
    }
  }
  EXPECT_EQ(printed_counts(t.out), std::make_pair(sv, bounded));
  EXPECT_NE(t.out.find("C = " + printed("%f", 1 / r) + "\n"), std::string::npos);
  // The objective is quadratic in the variables when the linear term is zero, so it is divided by
  // r twice, and rho only once.
  EXPECT_NE(t.out.find("obj = " + printed("%f", direct.obj / (r * r)) + ", rho = " + printed("%f", direct.rho / r)),
            std::string::npos);
}

TEST(TrainOne, OneClassStartsWithNuLOfTheVariablesAtOne) {
  // nu = 1: every variable starts, and stays, at its bound 1.
  Problem all(10, std::vector<double>(10, 0.0), one_class, 1, 1.0);
  Trained t;
  // The bounds passed are 0, yet the coefficients are expected to reach 1: one_class does not take
  // its limit from these arguments.
  train(t, all, 0, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t.f.alpha[i], 1.0);
  EXPECT_NE(t.out.find("nSV = 10, nBSV = 10\n"), std::string::npos) << t.out;
  // nu l = 3 exactly: the sum of the coefficients stays 3.
  Problem three(10, std::vector<double>(10, 0.0), one_class, 1, 0.3);
  Trained u;
  train(u, three, 0, 0);
  double sum = 0;
  for (int i = 0; i < 10; ++i) {
    EXPECT_GE(u.f.alpha[i], 0);
    EXPECT_LE(u.f.alpha[i], 1);
    sum += u.f.alpha[i];
  }
  EXPECT_NEAR(sum, 3.0, 1e-12);
}

TEST(TrainOne, RejectsUnknownFormulationsAndOneClassNuOutsideTheArray) {
  // 7 is the formulation code that train_one is expected to refuse.
  Problem s(4, {1, -1, 1, -1}, 7);
  try {
    Trained t;
    train(t, s, 1, 1);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.identifier(), "Pelvandor:formulation");
  }
  // nu * l = 1.5 * 4 = 6 variables would have to start at 1, but there are only 4.
  Problem big(4, {1, 1, 1, 1}, one_class, 1, 1.5);
  try {
    Trained t;
    train(t, big, 0, 0);
    // Reached only if nothing was thrown. The capture has ended by the time the Error is caught,
    // so one case does not disturb the next.
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.identifier(), "Pelvandor:nu");
  }
}

TEST(TrainOne, RegressionReturnsOneCoefficientPerSample) {
  for (int formulation : {epsilon_svr, nu_svr}) {
    std::vector<double> targets;
    for (int i = 0; i < 15; ++i) targets.push_back(std::cos(i * 0.7));
    Problem s(15, targets, formulation, 2.0, 0.5);
    Trained t;
    train(t, s, 0, 0);
    double balance = 0;
    for (int i = 0; i < 15; ++i) {
      // The limit is the C of 2.0 given to Problem, for both formulations; the bounds passed to
      // train are 0.
      EXPECT_LE(std::fabs(t.f.alpha[i]), 2.0);
      balance += t.f.alpha[i];
    }
    EXPECT_NEAR(balance, 0, 1e-9);  // sum of (a_i - a*_i) stays 0
  }
}

TEST(TrainModel, ClassesInOrderOfFirstAppearanceWithTruncatedLabels) {
  // 3, 1, 3, 2 and truncation: 1.9 and 1.2 are class 1, -0.7 is class 0.
  const std::vector<double> targets = {3, 1.9, 3.4, 2, 1.2, -0.7, 2.5, 3, 1, 2, -0.2, 0.9};
  Problem s(12, targets, c_svc);
  ModelHandle model;
  fixtures::capture_stdout([&] { model = train_model(s.set(), s.params()); });
  ASSERT_EQ(model->class_count, 4);
  // Truncation goes toward zero, so -0.7, -0.2 and 0.9 all fall into class 0. That class first
  // appears at position 5, after 3, 1 and 2, and so comes last.
  EXPECT_EQ(std::vector<std::int32_t>(model->class_labels, model->class_labels + 4),
            (std::vector<std::int32_t>{3, 1, 2, 0}));
  int total = 0;
  for (int c = 0; c < 4; ++c) total += model->class_sv_counts[c];
  EXPECT_EQ(total, model->sv_count);
  EXPECT_EQ(model->owns_vectors, 0);
  // Grouped order: class 3's samples first (positions 0, 2, 7).
  for (int s_index = 0; s_index < model->sv_count; ++s_index) {
    // support_vectors holds zero-based sample positions here, so it can index targets directly.
    const int position = model->support_vectors[s_index];
    const int label = static_cast<int>(targets[position]);
    int c = 0;
    while (model->class_labels[c] != label) ++c;
    // Support vectors are stored class by class, so class c begins after the counts of all classes
    // before it. An index outside that range means that the grouping and the counts disagree.
    int first = 0;
    for (int q = 0; q < c; ++q) first += model->class_sv_counts[q];
    EXPECT_GE(s_index, first);
    EXPECT_LT(s_index, first + model->class_sv_counts[c]);
  }
}

TEST(TrainModel, SeventeenClassesGrowTheTableOnce) {
  std::vector<double> targets;
  // The labels run 100, 97 and so on down to 52, and each occurs twice, 17 samples apart.
  for (int i = 0; i < 34; ++i) targets.push_back(100 - (i % 17) * 3);
  Problem s(34, targets, c_svc);
  ModelHandle model;
  const std::string out = fixtures::capture_stdout([&] { model = train_model(s.set(), s.params()); });
  ASSERT_EQ(model->class_count, 17);
  for (int c = 0; c < 17; ++c) EXPECT_EQ(model->class_labels[c], 100 - c * 3);
  std::size_t lines = 0;
  // Each pair of classes prints one such line, 17 * 16 / 2 = 136 in all. Searching for the newline
  // as well leaves out lines that have nSV further along.
  for (std::size_t k = out.find("\nnSV ="); k != std::string::npos; k = out.find("\nnSV =", k + 1)) ++lines;
  EXPECT_EQ(lines, 17u * 16u / 2u);
}

TEST(TrainModel, CoefficientOfAPairWhereTheSampleIsNotASupportVectorIsZero) {
  // Row r of a class-0 support vector holds its coefficient against class
  // r + 1; where it is not a support vector of that pair, the cell is 0.
  Problem s(36, [] {
    // Three classes of twelve samples each, interleaved.
    std::vector<double> t;
    for (int i = 0; i < 36; ++i) t.push_back(i % 3);
    return t;
  }(), c_svc, 1, 0.5, 8);
  ModelHandle model;
  fixtures::capture_stdout([&] { model = train_model(s.set(), s.params()); });
  bool found_zero = false;
  for (int col = 0; col < model->sv_count; ++col) {
    // With three classes each support vector has two coefficients, one for each other class.
    const double a = model->coefficients[0][col], b = model->coefficients[1][col];
    EXPECT_TRUE(a != 0 || b != 0) << col;  // a support vector of some pair
    found_zero = found_zero || a == 0 || b == 0;
  }
  // If every vector supported both of its pairs, the test would never see a cell that has to be
  // zero.
  EXPECT_TRUE(found_zero);
}

TEST(TrainModel, ClassWeightsMultiplyAndUnknownLabelsWarn) {
  // Orthogonal samples (identity Gram): the one positive sample's
  // coefficient balances the six negative ones and is capped by its own
  // bound C * 0.5 * 0.4, both weights of label 1 applied.
  const int l = 7;
  std::vector<double> identity(l * l, 0.0);
  for (int i = 0; i < l; ++i) identity[i * l + i] = 1;
  Problem s(l, {1, 2, 2, 2, 2, 2, 2}, c_svc, 0.1, 0.5, 1, identity);
  // Label 1 occurs twice, so its factors must multiply, and 9 is no sample's label. The model
  // borrows these arrays, so they have to outlive its use.
  std::int32_t labels[] = {1, 9, 1};
  double factors[] = {0.5, 5, 0.4};
  TrainParams p = s.params();
  p.weight_count = 3;
  p.weight_labels = labels;
  p.weight_factors = factors;
  ModelHandle model;
  testing::internal::CaptureStderr();
  fixtures::capture_stdout([&] { model = train_model(s.set(), p); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "warning: class label 9 specified in weight is not found\n");
  ASSERT_EQ(model->class_labels[0], 1);
  // The bound is 0.1 * 0.5 * 0.4 = 0.02, while the six negatives may reach 0.1 each, so the
  // positive side is the one that limits. The exact comparison relies on the factors being applied
  // in this order.
  EXPECT_EQ(model->coefficients[0][0], 0.1 * 0.5 * 0.4);
  EXPECT_EQ(model->params.weight_labels, labels);  // borrowed, not copied

  // nu_svc ignores the bounds but still warns.
  p.formulation = nu_svc;
  // The single positive sample must carry nu * l / 2, which may not exceed 1: 0.2 gives 0.7,
  // whereas the default 0.5 would give 1.75.
  p.nu = 0.2;
  testing::internal::CaptureStderr();
  fixtures::capture_stdout([&] { model = train_model(s.set(), p); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: class label 9 specified in weight is not found\n");
}

TEST(TrainModel, FailureInALaterPairReleasesEverything) {
  std::vector<double> targets;
  for (int i = 0; i < 18; ++i) targets.push_back(i % 3);
  Problem s(18, targets, c_svc);
  // Taken after Problem is built, so its own blocks belong to the baseline.
  const std::int64_t live = allocation_hooks::live_blocks();
  SolverOptions options;
  allocation_hooks::reset_counts();
  // A complete run counts the allocations of one training, so that the failure can be placed near
  // the end whatever their number. The model dies inside the lambda and leaves nothing live.
  fixtures::capture_stdout([&] { ModelHandle m = train_model(s.set(), s.params(), options); });
  const std::int64_t total = allocation_hooks::attempts();
  allocation_hooks::fail_at(total - 3);  // inside the last steps of assembly
  EXPECT_THROW(fixtures::capture_stdout([&] { ModelHandle m = train_model(s.set(), s.params(), options); }), Error);
  allocation_hooks::reset_counts();
  // By now two pairs and part of the model existed when the failure struck; the count returns to
  // the baseline only if the unwinding released them all.
  EXPECT_EQ(allocation_hooks::live_blocks(), live);
}

TEST(TrainOne, EveryFailedAllocationOfEachFormulationIsReportedAndReleased) {
  // The problem's workspace, its view on the workspace's arrays and the
  // solver's state: whichever allocation fails, train_one reports it and
  // nothing stays behind; the next call gives the same coefficients.
  for (int formulation : {c_svc, nu_svc, one_class, epsilon_svr, nu_svr}) {
    std::vector<double> targets;
    for (int i = 0; i < 16; ++i) targets.push_back(i % 2 ? 1.0 : -1.0);
    Problem s(16, targets, formulation, 1, 0.5);
    Trained reference;
    train(reference, s, 1, 1);
    const std::int64_t live = allocation_hooks::live_blocks();
    allocation_hooks::reset_counts();
    {
      Trained counted;
      train(counted, s, 1, 1);
    }
    const std::int64_t total = allocation_hooks::attempts();
    for (std::int64_t k = 1; k <= total; ++k) {
      allocation_hooks::fail_at(k);
      try {
        Trained t;
        train(t, s, 1, 1);
        ADD_FAILURE() << "formulation " << formulation << ": allocation " << k << " of " << total << " did not fail";
      } catch (const Error& e) {
        EXPECT_STREQ(e.identifier(), "Pelvandor:outOfMemory") << formulation << ", allocation " << k;
      }
      allocation_hooks::reset_counts();
      EXPECT_EQ(allocation_hooks::live_blocks(), live) << "formulation " << formulation << ", allocation " << k;
    }
    Trained after;
    train(after, s, 1, 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after.f.alpha[i], reference.f.alpha[i]) << formulation << ", " << i;
  }
}
