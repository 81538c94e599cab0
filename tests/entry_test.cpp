// The entry through the built-in host: output shapes and contents, fewer
// outputs, repeated calls, the printed lines, and what bad input gets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "common/allocation.h"
#include "support/entry_call.h"
#include "support/fixtures.h"

using namespace fixtures;

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The inputs are built afresh on each call, in the order the entry takes them: Gram matrix,
// targets as a column, parameters as one row. A test can therefore change targets or params after
// building the problem and the next inputs() picks the change up.
struct Problem {
  int l;
  std::vector<double> gram, targets, params;
  std::vector<Matrix> inputs() const { return {square(gram), column(targets), Matrix{1, params.size(), params}}; }
};

// Sample i gets label i mod the length of the cycle, so {5, 1, 3, 3, 1} over 30 samples gives
// class 5 six samples and classes 1 and 3 twelve each. The cycle must not be empty, since its size
// is the divisor.
Problem classification(int l, std::vector<double> labels_cycle, int formulation = 0, std::uint64_t seed = 3) {
  Problem p;
  p.l = l;
  p.gram = rbf_gram(l, 2, 2.0, seed);
  for (int i = 0; i < l; ++i) p.targets.push_back(labels_cycle[static_cast<std::size_t>(i) % labels_cycle.size()]);
  p.params = parameters(formulation, 1.0, 0.2);
  return p;
}

// The targets are a smooth function of the same points x the Gram matrix was computed from. The
// seed is fixed, so two problems of equal size differ only in their formulation.
Problem regression(int l, int formulation) {
  Problem p;
  p.l = l;
  std::vector<double> x;
  p.gram = rbf_gram(l, 1, 1.0, 9, &x);
  for (int i = 0; i < l; ++i) p.targets.push_back(std::sin(3 * x[i]));
  p.params = parameters(formulation, 2.0, 0.4, 0.1);
  return p;
}

// Inside the brackets the dot and the star are literal characters, so the class matches any run of
// progress marks, even none. The escaped star after it demands that the run ends in a star just
// before the line break.
const std::string mark_line = R"([.*]*\*\noptimization finished, #iter = \d+\n)";
// Six decimals are what %f prints. The inf and nan branches let a format check pass on a value
// that is not finite, because these patterns test the layout of the lines and not their numbers.
const std::string number = R"(-?(\d+\.\d{6}|inf|nan))";
const std::string tail_lines = "obj = " + number + ", rho = " + number + R"(\nnSV = \d+, nBSV = \d+\n)";

}  // namespace

TEST(Entry, ThreeClassModelLayout) {
  // Labels in order of first appearance 5, 1, 3.
  const Problem p = classification(30, {5, 1, 3, 3, 1});
  const EntryResult r = call(p.inputs());
  ASSERT_FALSE(r.failed) << r.identifier << ": " << r.message;
  ASSERT_EQ(r.outputs.size(), 5u);
  const Matrix &coef = r.outputs[0], &sv = r.outputs[1], &rho = r.outputs[2], &nsv = r.outputs[3],
               &labels = r.outputs[4];
  EXPECT_EQ(labels.values, (std::vector<double>{5, 1, 3}));
  ASSERT_EQ(nsv.cols, 3u);
  // The per-class counts must add up to the number of columns in both the coefficient and the
  // position arrays, which the checks below tie together.
  const std::size_t n = static_cast<std::size_t>(nsv.values[0] + nsv.values[1] + nsv.values[2]);
  // Three classes give k - 1 = 2 coefficient rows. The three offsets checked below come from the
  // pairs, k (k - 1) / 2 = 3, and equal the class count only because k is 3.
  EXPECT_EQ(coef.rows, 2u);
  EXPECT_EQ(coef.cols, n);
  EXPECT_EQ(sv.rows, 1u);
  EXPECT_EQ(sv.cols, n);
  EXPECT_EQ(rho.cols, 3u);
  // Support vectors are grouped by class, ascending within a class.
  std::size_t s = 0;
  // The column s is not reset between classes: it walks all support vectors once, while t counts
  // within the class. After the loops it must have reached n.
  for (int c = 0; c < 3; ++c) {
    // Starting at -1 lets position 0 pass the strict comparison. The reset for each class is
    // needed because positions ascend only within a class and may drop where the next class
    // begins.
    double previous = -1;
    for (int t = 0; t < nsv.values[c]; ++t, ++s) {
      const double position = sv.values[s];
      EXPECT_EQ(p.targets[static_cast<std::size_t>(position)], labels.values[c]);
      EXPECT_GT(position, previous);
      previous = position;
    }
  }
  EXPECT_EQ(s, n);
  // c_svc signs: in pair (0, j) class 0's coefficients (row j-1) are >= 0.
  for (std::size_t col = 0; col < static_cast<std::size_t>(nsv.values[0]); ++col) {
    // The array is stored by columns with two rows, so element (r, col) lies at col * 2 + r. Row 0
    // holds the coefficients for pair (0, 1) and row 1 those for pair (0, 2).
    EXPECT_GE(coef.values[col * 2 + 0], 0);
    EXPECT_GE(coef.values[col * 2 + 1], 0);
  }
}

// One class leaves no pair to train, so the call succeeds without any solver lines and prints only
// the total. The coefficients, positions and offsets are empty, while the label and its count of
// zero are still reported.
TEST(Entry, SingleClassGivesEmptyModel) {
  Problem p = classification(6, {4});
  const EntryResult r = call(p.inputs());
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(r.out, "Total nSV = 0\n");
  EXPECT_EQ(r.outputs[0].rows, 0u);
  EXPECT_EQ(r.outputs[0].cols, 0u);
  EXPECT_EQ(r.outputs[1].cols, 0u);
  EXPECT_EQ(r.outputs[2].cols, 0u);
  EXPECT_EQ(r.outputs[3].values, (std::vector<double>{0}));
  EXPECT_EQ(r.outputs[4].values, (std::vector<double>{4}));
}

// Conversion to an integer label drops the fraction toward zero: 2.7 becomes 2 and -1.2 becomes
// -1, where rounding down would give -2. The positions 0 and 1 show that no one-based shift is
// applied to the support vector indices.
TEST(Entry, PositionsCountFromZeroAndLabelsTruncate) {
  // Two samples of different classes: both are support vectors.
  const std::vector<double> gram = {1, 0.5, 0.5, 1};
  const EntryResult r = call({square(gram), column({2.7, -1.2}), Matrix{1, 11, parameters(0)}});
  ASSERT_FALSE(r.failed) << r.message;
  EXPECT_EQ(r.outputs[1].values, (std::vector<double>{0, 1}));
  EXPECT_EQ(r.outputs[4].values, (std::vector<double>{2, -1}));
}

TEST(Entry, RegressionAndOneClassShapes) {
  // Formulations 2, 3 and 4 are one_class, epsilon_svr and nu_svr. Each trains a single decision
  // function, hence one coefficient row and one offset.
  for (int formulation : {2, 3, 4}) {
    const Problem p = regression(25, formulation);
    const EntryResult r = call(p.inputs());
    ASSERT_FALSE(r.failed) << r.message;
    const Matrix& coef = r.outputs[0];
    const Matrix& sv = r.outputs[1];
    EXPECT_EQ(coef.rows, 1u);
    EXPECT_EQ(coef.cols, sv.cols);
    EXPECT_GT(sv.cols, 0u);
    for (std::size_t s = 0; s < sv.cols; ++s) {
      // A sample whose coefficient is zero is not a support vector and must not take up a column.
      EXPECT_NE(coef.values[s], 0);
      if (s > 0) {
        EXPECT_GT(sv.values[s], sv.values[s - 1]);
      }
    }
    EXPECT_EQ(r.outputs[2].cols, 1u);
    // These formulations have no classes, yet the count and label outputs keep two elements, both
    // zero. The line with the total number of support vectors is likewise left out for them.
    EXPECT_EQ(r.outputs[3].values, (std::vector<double>{0, 0}));
    EXPECT_EQ(r.outputs[4].values, (std::vector<double>{0, 0}));
    EXPECT_EQ(r.out.find("Total nSV"), std::string::npos);
  }
}

TEST(Entry, PrintedLinesComeInOrderWithExactFormats) {
  struct Case {
    int formulation;
    std::string pattern;
  };
  // The line between the finish mark and the objective depends on the formulation: nu for c_svc
  // and epsilon_svr, C for nu_svc, epsilon for nu_svr, and no such line for one_class.
  const std::string pair_block_c = mark_line + "nu = " + number + R"(\n)" + tail_lines;
  const std::string pair_block_nu = mark_line + "C = " + number + R"(\n)" + tail_lines;
  // Three classes make three pairs, and each pair prints a whole block, hence the {3}. The total
  // follows once, after the last block.
  const Case cases[] = {
      {0, "(" + pair_block_c + "){3}" + R"(Total nSV = \d+\n)"},
      {1, "(" + pair_block_nu + "){3}" + R"(Total nSV = \d+\n)"},
      {2, mark_line + tail_lines},
      {3, mark_line + "nu = " + number + R"(\n)" + tail_lines},
      {4, mark_line + "epsilon = " + number + R"(\n)" + tail_lines},
  };
  for (const Case& c : cases) {
    Problem p = c.formulation <= 1 ? classification(24, {1, 2, 3}, c.formulation) : regression(24, c.formulation);
    const EntryResult r = call(p.inputs());
    ASSERT_FALSE(r.failed) << r.message;
    // regex_match has to cover the whole text, so an extra line, a missing line or a changed order
    // fails just as a wrong format does.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.pattern))) << c.formulation << ":\n" << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(Entry, FewerOutputsAreHandedOutAndNothingElseIsWritten) {
  const Problem p = classification(20, {1, -1});
  const EntryResult all = call(p.inputs(), 5);
  ASSERT_FALSE(all.failed);
  for (int nlhs : {0, 1, 3}) {
    const EntryResult r = call(p.inputs(), nlhs);
    ASSERT_FALSE(r.failed) << nlhs;
    // Asking for no outputs still yields one, as MATLAB does for a call whose result is not
    // assigned. The counts 0, 1 and 3 therefore give 1, 1 and 3 matrices.
    ASSERT_EQ(r.outputs.size(), static_cast<std::size_t>(nlhs < 1 ? 1 : nlhs));
    for (std::size_t k = 0; k < r.outputs.size(); ++k) EXPECT_TRUE(same_bits(r.outputs[k], all.outputs[k]));
    // The number of outputs must not change the training, so the printed text is that of the call
    // with all five.
    EXPECT_EQ(r.out, all.out);
  }
}

TEST(Entry, RepeatedCallsEqualFreshCalls) {
  const Problem a = classification(30, {1, 2, 3});
  const Problem b = regression(20, 4);
  const EntryResult a1 = call(a.inputs());
  const EntryResult b1 = call(b.inputs());
  // The calls alternate between a classifier and a regression of another size, so anything one
  // call left behind for the next would show as a difference between a1 and a2 or b1 and b2.
  const EntryResult a2 = call(a.inputs());
  const EntryResult b2 = call(b.inputs());
  EXPECT_TRUE(same_outputs(a1, a2));
  EXPECT_TRUE(same_outputs(b1, b2));
  EXPECT_EQ(a1.out, a2.out);
}

// Each case spoils a good problem in one respect and expects the matching identifier, with no
// printed text, no outputs and nothing still allocated afterwards.
TEST(Entry, BadInputIsRejectedBeforeTraining) {
  const Problem good = classification(6, {1, -1});
  struct Case {
    const char* name;
    const char* identifier;
    std::vector<Matrix> inputs;
    int nlhs = 5;
  };
  // The formulation goes into element 7 first and the tested value second, so for k = 7 the tested
  // value wins: with_param(7, 5) ends with formulation 5 and not the default 0.
  auto with_param = [&](int k, double v, double formulation = 0) {
    std::vector<double> p = good.params;
    p[7] = formulation;
    p[static_cast<std::size_t>(k)] = v;
    return std::vector<Matrix>{square(good.gram), column(good.targets), Matrix{1, 11, p}};
  };
  // Short lists are filled up to six samples by repeating the last value: {1, NaN} becomes one 1
  // and five NaNs. The list must hold at least one element, because back() is called on it.
  auto with_targets = [&](std::vector<double> t, double formulation) {
    std::vector<double> p = good.params;
    p[7] = formulation;
    t.resize(6, t.back());
    return std::vector<Matrix>{square(good.gram), column(t), Matrix{1, 11, p}};
  };
  auto with_gram = [&](Matrix g) { return std::vector<Matrix>{g, column(good.targets), Matrix{1, 11, good.params}}; };
  std::vector<double> nan_gram = good.gram;
  // In the 6 x 6 matrix element 7 is the second diagonal entry, and element 0 below is the first.
  nan_gram[7] = nan_value;
  std::vector<double> inf_gram = good.gram;
  inf_gram[0] = -inf;
  std::vector<double> huge_gram = good.gram;
  // This value is still finite as a float, whose largest is about 3.4e38, so the accepted limit
  // lies below the float range. Its negative sign makes the case test the magnitude and not just
  // an upper bound. That is also why the same matrix can be reused in single precision.
  huge_gram[13] = -8.6e37;
  std::vector<Case> cases = {
      {"two inputs", "Pelvandor:nargin", {square(good.gram), column(good.targets)}},
      {"four inputs", "Pelvandor:nargin", {square(good.gram), column(good.targets), column(good.params), column({1})}},
      {"six outputs", "Pelvandor:nargout", good.inputs(), 6},
      {"sparse Gram", "Pelvandor:inputType", with_gram(Matrix{6, 6, good.gram, builtin_host::Kind::double_sparse})},
      {"complex targets", "Pelvandor:inputType",
       {square(good.gram), Matrix{6, 1, good.targets, builtin_host::Kind::double_complex}, Matrix{1, 11, good.params}}},
      {"char parameters", "Pelvandor:inputType",
       {square(good.gram), column(good.targets), Matrix{1, 11, good.params, builtin_host::Kind::char_array}}},
      {"empty Gram", "Pelvandor:gramShape", with_gram(Matrix{0, 0, {}})},
      {"non-square Gram", "Pelvandor:gramShape", with_gram(Matrix{6, 5, std::vector<double>(good.gram.begin(), good.gram.begin() + 30)})},
      {"NaN in Gram", "Pelvandor:gramNotFinite", with_gram(square(nan_gram))},
      {"infinity in Gram", "Pelvandor:gramNotFinite", with_gram(square(inf_gram))},
      {"Gram beyond single precision", "Pelvandor:gramRange", with_gram(square(huge_gram))},
      {"NaN in single Gram", "Pelvandor:gramNotFinite", with_gram(single(square(nan_gram)))},
      {"infinity in single Gram", "Pelvandor:gramNotFinite", with_gram(single(square(inf_gram)))},
      {"single Gram beyond the limit", "Pelvandor:gramRange", with_gram(single(square(huge_gram)))},
      {"single targets", "Pelvandor:inputType", {square(good.gram), single(column(good.targets)), Matrix{1, 11, good.params}}},
      {"single parameters", "Pelvandor:inputType",
       {square(good.gram), column(good.targets), single(Matrix{1, 11, good.params})}},
      {"non-square single Gram", "Pelvandor:gramShape",
       with_gram(single(Matrix{6, 5, std::vector<double>(good.gram.begin(), good.gram.begin() + 30)}))},
      {"too few targets", "Pelvandor:targets", {square(good.gram), column({1, -1, 1}), Matrix{1, 11, good.params}}},
      {"ten parameters", "Pelvandor:parameters",
       {square(good.gram), column(good.targets), Matrix{1, 10, std::vector<double>(good.params.begin(), good.params.begin() + 10)}}},
      {"formulation 5", "Pelvandor:formulation", with_param(7, 5)},
      {"formulation -1", "Pelvandor:formulation", with_param(7, -1)},
      {"formulation NaN", "Pelvandor:formulation", with_param(7, nan_value)},
      {"formulation huge", "Pelvandor:formulation", with_param(7, 1e20)},
      {"shrinking NaN", "Pelvandor:shrinking", with_param(10, nan_value)},
      {"shrinking 2^31", "Pelvandor:shrinking", with_param(10, 2147483648.0)},
      {"tolerance 0", "Pelvandor:tolerance", with_param(6, 0)},
      {"tolerance NaN", "Pelvandor:tolerance", with_param(6, nan_value)},
      {"tolerance inf", "Pelvandor:tolerance", with_param(6, inf)},
      {"cache negative", "Pelvandor:cacheSize", with_param(5, -1)},
      {"cache NaN", "Pelvandor:cacheSize", with_param(5, nan_value)},
      {"C zero, c_svc", "Pelvandor:C", with_param(4, 0, 0)},
      {"C inf, epsilon_svr", "Pelvandor:C", with_param(4, inf, 3)},
      {"C NaN, nu_svr", "Pelvandor:C", with_param(4, nan_value, 4)},
      {"nu 0, nu_svc", "Pelvandor:nu", with_param(8, 0, 1)},
      {"nu 1.5, one_class", "Pelvandor:nu", with_param(8, 1.5, 2)},
      {"nu NaN, nu_svr", "Pelvandor:nu", with_param(8, nan_value, 4)},
      {"epsilon negative", "Pelvandor:epsilon", with_param(9, -0.1, 3)},
      {"epsilon inf", "Pelvandor:epsilon", with_param(9, inf, 3)},
      {"NaN target, c_svc", "Pelvandor:targetNotFinite", with_targets({1, nan_value}, 0)},
      {"inf target, epsilon_svr", "Pelvandor:targetNotFinite", with_targets({1, inf}, 3)},
      {"label beyond int32", "Pelvandor:labelRange", with_targets({1, 3e9}, 1)},
      {"nu at the feasibility boundary", "Pelvandor:nuInfeasible", [&] {
         // With nu = 1 and six samples, each sign needs nu l / 2 = 3, which is exactly the number
         // of samples it has. The sum can be reached, but only with every variable at its bound.
         auto in = with_targets({1, 1, 1, -1, -1, -1}, 1);
         in[2].values[8] = 1;  // every variable pinned at 1: the offset would be NaN
         return in;
       }()},
      {"infeasible nu", "Pelvandor:nuInfeasible", [&] {
         auto in = with_targets({1, 1, 1, 1, 1, -1}, 1);
         in[2].values[8] = 0.5;  // needs 1.5 of each sign; the -1 class has 1 sample
         return in;
       }()},
  };
  // Both counters are read before the first failing call and compared once after the last, so a
  // block or matrix kept by any error path shows up in the totals.
  const std::int64_t live_blocks = pelvandor::allocation_hooks::live_blocks();
  const long live_matrices = builtin_host::live_matrices();
  for (const Case& c : cases) {
    const EntryResult r = call(c.inputs, c.nlhs);
    EXPECT_TRUE(r.failed) << c.name;
    EXPECT_EQ(r.identifier, c.identifier) << c.name << ": " << r.message;
    EXPECT_FALSE(r.message.empty()) << c.name;
    EXPECT_EQ(r.out, "") << c.name << ": training must not start";
    EXPECT_TRUE(r.outputs.empty()) << c.name;
  }
  EXPECT_EQ(pelvandor::allocation_hooks::live_blocks(), live_blocks);
  EXPECT_EQ(builtin_host::live_matrices(), live_matrices);
}

TEST(Entry, OneClassAcceptsAnyTargetsAndUnusedFields) {
  Problem p = regression(10, 2);
  // one_class does not use the targets, so values that other formulations reject must pass here,
  // as must a bad C or epsilon. The checks have to depend on the formulation.
  p.targets.assign(10, nan_value);
  p.params[4] = -5;          // C is not read by one_class
  p.params[9] = nan_value;   // nor epsilon
  p.params[0] = nan_value;   // element 0 is never read
  const EntryResult r = call(p.inputs());
  EXPECT_FALSE(r.failed) << r.identifier << ": " << r.message;
}

TEST(Entry, EveryFailedAllocationIsReportedAndLeavesNothingBehind) {
  const Problem p = classification(12, {1, 2, 3});
  const EntryResult reference = call(p.inputs());
  ASSERT_FALSE(reference.failed);
  // Count the allocations of one call, then make each of them fail in turn.
  pelvandor::allocation_hooks::reset_counts();
  // A full call has already run for the reference, so the count comes from a repeated call, like
  // the calls in the loop below. Its result is not needed.
  call(p.inputs());
  const std::int64_t total = pelvandor::allocation_hooks::attempts();
  // If the hooks counted nothing, the loop would run zero times and the test would pass without
  // trying a single failure.
  ASSERT_GT(total, 20);
  const std::int64_t live = pelvandor::allocation_hooks::live_blocks();
  // The allocation count must be the same from call to call, since each k up to the total is
  // expected to hit an allocation and make the call fail.
  for (std::int64_t k = 1; k <= total; ++k) {
    pelvandor::allocation_hooks::fail_at(k);
    const EntryResult r = call(p.inputs());
    // The hook is reset before the checks so that the planned failure does not carry over; the
    // last call after the loop has to succeed and repeat the reference bit for bit.
    pelvandor::allocation_hooks::reset_counts();
    EXPECT_TRUE(r.failed) << "allocation " << k;
    EXPECT_EQ(r.identifier, "Pelvandor:outOfMemory") << "allocation " << k;
    EXPECT_EQ(pelvandor::allocation_hooks::live_blocks(), live) << "allocation " << k;
  }
  const EntryResult after = call(p.inputs());
  EXPECT_TRUE(same_outputs(after, reference));
  EXPECT_EQ(after.out, reference.out);
}

TEST(Entry, InterruptStopsTrainingAndTheNextCallIsCorrect) {
  Problem p = classification(300, {1, -1});
  // Element 6 is the tolerance. A very small one, with 300 samples, keeps the solver iterating
  // long enough for the interrupt to be noticed while it trains.
  p.params[6] = 1e-12;
  const EntryResult reference = call(p.inputs());
  builtin_host::request_interrupt(1);
  const EntryResult r = call(p.inputs());
  // The request is withdrawn before the checks, or the following call, which must equal the
  // reference, would be interrupted too.
  builtin_host::request_interrupt(0);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.identifier, "Pelvandor:interrupted");
  const EntryResult after = call(p.inputs());
  EXPECT_TRUE(same_outputs(after, reference));
}

TEST(Entry, ADegenerateOrOverflowedModelIsAnError) {
  struct Case {
    const char* name;
    int formulation;
    int param;
    double value;
  };
  // Both inputs pass the parameter checks and fail only through their numbers. With l = 20, l / 2
  // is 10, so C = 1.7e308 leaves the double range of about 1.8e308 for any nu above roughly 0.106.
  // With nu = 1 in one_class, nu l = 20 equals the sample count and no variable is left below its
  // bound.
  const Case cases[] = {
      {"nu_svr, C nu l / 2 overflows", 4, 4, 1.7e308},
      {"one_class, nu = 1: every sample at its bound", 2, 8, 1.0},
  };
  for (const Case& c : cases) {
    Problem p = regression(20, c.formulation);
    p.params[static_cast<std::size_t>(c.param)] = c.value;
    const EntryResult r = call(p.inputs());
    EXPECT_TRUE(r.failed) << c.name;
    EXPECT_EQ(r.identifier, "Pelvandor:overflow") << c.name << ": " << r.message;
    EXPECT_TRUE(r.outputs.empty());
  }
}

TEST(Entry, TheFirstNonFiniteGramValueIsNamed) {
  // Large enough that several threads copy the records; the earliest bad
  // value in storage order is reported, whichever thread found it.
  const int l = 2100;
  // All entries but the diagonal are zero, so the two values planted below are the only ones that
  // can be reported.
  std::vector<double> gram(static_cast<std::size_t>(l) * l, 0.0);
  for (int i = 0; i < l; ++i) gram[static_cast<std::size_t>(i) * l + i] = 1;
  // This entry lies at storage index 4200005, after the NaN at 1470009, although its row number is
  // smaller. Choosing by row, or by whichever thread finishes first, could name the wrong one. The
  // message counts rows and columns from one.
  gram[static_cast<std::size_t>(2000) * l + 5] = std::numeric_limits<double>::infinity();
  gram[static_cast<std::size_t>(700) * l + 9] = nan_value;  // row 10, column 701
  std::vector<double> targets(l);
  for (int i = 0; i < l; ++i) targets[i] = i % 2;
  const EntryResult r = call({square(gram), column(targets), Matrix{1, 11, parameters(0)}});
  EXPECT_EQ(r.identifier, "Pelvandor:gramNotFinite");
  EXPECT_NE(r.message.find("row 10, column 701"), std::string::npos) << r.message;
  EXPECT_EQ(r.out, "");
}

// A single-precision Gram matrix is read as the doubles its values widen to:
// every output bit and printed byte equals the call with double(K).
TEST(Entry, SingleGramGivesTheBitsOfItsDoubleCopy) {
  // The five problems cover all five formulations, and each runs with shrinking off and on.
  std::vector<Problem> problems = {classification(40, {1, 2, 3}, 0), classification(40, {1, -1}, 1),
                                   regression(40, 2), regression(40, 3), regression(40, 4)};
  for (Problem& p : problems) {
    // Rounding comes first because the comparison holds only for values a float can represent.
    // Without it the double call would see digits that the narrowed copy has lost, and the outputs
    // could differ.
    for (double& v : p.gram) v = static_cast<double>(static_cast<float>(v));  // double(single(K))
    for (double shrinking : {0.0, 1.0}) {
      p.params[10] = shrinking;
      const EntryResult wide = call(p.inputs());
      std::vector<Matrix> in = p.inputs();
      // Only the Gram matrix is narrowed; targets and parameters stay double, since the entry
      // rejects them in single precision.
      in[0] = single(in[0]);
      const EntryResult narrow = call(in);
      const int formulation = static_cast<int>(p.params[7]);
      ASSERT_FALSE(wide.failed) << formulation << ": " << wide.message;
      EXPECT_FALSE(narrow.failed) << formulation << ": " << narrow.message;
      EXPECT_TRUE(same_outputs(wide, narrow)) << formulation;
      EXPECT_EQ(wide.out, narrow.out) << formulation;
      EXPECT_EQ(wide.err, narrow.err) << formulation;
    }
  }
}
