// The entries of pelvandor_fit_mex and pelvandor_kernel_mex through the
// built-in host: sparse, single and double data give one model; the
// progress lines go to the host's console when asked for and nowhere
// otherwise; rejected calls leave nothing behind; the kernel values are the
// training formulas and refuse what is not finite; the probability form
// gives the core's class probabilities and refuses what they cannot use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "builtin_host.h"
#include "common/portable_math.h"
#include "gateway/fit_call.h"
#include "gateway/fit_entry.h"
#include "gateway/kernel_entry.h"
#include "support/features.h"
#include "training/class_probabilities.h"

namespace {

using builtin_host::Kind;
using builtin_host::Matrix;

// A row of fourteen values in which only the twelfth, verbose, varies between tests. The entry
// reads the values by position, so the length counts too:
// RejectedCallsNameTheirErrorAndLeaveNothing drops the last one and expects the thirteen that
// remain to be refused.
std::vector<double> options(double verbose = 0) {
  return {0, 2, 3, std::numeric_limits<double>::quiet_NaN(), 0, 2, 0.5, 0.1, 10, 1e-3, 1, verbose, 0, 0};
}

// Runs the fit entry once with four inputs: the data, y as a column, the options as a row and an
// empty 0 x 0 matrix. The row's width comes from o.size(), so a short vector reaches the entry
// short instead of being padded.
builtin_host::CallResult fit(const Matrix& data, const std::vector<double>& y, const std::vector<double>& o,
                             int nlhs = 6) {
  builtin_host::CallOptions call;
  call.entry = pelvandor_fit_entry;
  call.nlhs = nlhs;
  // With capture on, the result keeps console and standard output apart, which the tests of the
  // progress lines rely on.
  call.capture = true;
  return builtin_host::host_call({data, Matrix{y.size(), 1, y}, Matrix{1, o.size(), o}, Matrix{0, 0, {}}}, call);
}

// Compares shape and then raw bytes, so 0.0 and -0.0 differ while NaNs of the same bits agree; ==
// on doubles would do the opposite. The byte count comes from a alone, so both matrices must hold
// rows x cols values. The kind is not compared.
bool same_bits(const Matrix& a, const Matrix& b) {
  return a.rows == b.rows && a.cols == b.cols &&
         (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

// A char row of the given text, as the host hands 'text' over.
Matrix text(const std::string& t) {
  // Each character becomes its code as a double, the form in which Matrix carries every kind, char
  // arrays included.
  std::vector<double> codes(t.begin(), t.end());
  return Matrix{1, t.size(), codes, Kind::char_array};
}

// Takes the whole input list, the leading name included, so that a test can also vary the name,
// the number of inputs and the number of outputs.
builtin_host::CallResult probabilities(std::vector<Matrix> inputs, int nlhs = 1) {
  builtin_host::CallOptions call;
  call.entry = pelvandor_kernel_entry;
  call.nlhs = nlhs;
  return builtin_host::host_call(inputs, call);
}

}  // namespace

TEST(FitEntry, SparseSingleAndDoubleDataGiveOneModel) {
  fixtures::FeatureData data = fixtures::make_features(60, 9, 0.6, true, 12);
  std::vector<double> y(60);
  // The class follows from the first two features alone; a sum of exactly zero falls into class 2.
  for (int i = 0; i < 60; ++i) y[i] = data.at(i, 0) + data.at(i, 1) > 0 ? 1 : 2;
  const builtin_host::CallResult full = fit(Matrix{60, 9, data.dense, Kind::double_full}, y, options());
  ASSERT_FALSE(full.failed) << full.identifier << ": " << full.message;
  EXPECT_EQ(full.fault, "");
  ASSERT_EQ(full.outputs.size(), 6u);
  // Without this, a model with an empty second output would still pass the comparisons below,
  // since two empty matrices of one shape count as equal.
  EXPECT_GT(full.outputs[1].values.size(), 0u);
  for (Kind kind : {Kind::double_sparse, Kind::single_full}) {
    // The same doubles go in each time and the host converts them to the kind. A value that does
    // not fit a float exactly would reach the entry changed in the single case.
    const builtin_host::CallResult other = fit(Matrix{60, 9, data.dense, kind}, y, options());
    ASSERT_FALSE(other.failed) << other.identifier << ": " << other.message;
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(same_bits(other.outputs[k], full.outputs[k])) << "output " << k + 1;
  }
}

TEST(FitEntry, LinesGoToTheConsoleOnlyWhenAskedFor) {
  fixtures::FeatureData data = fixtures::make_features(30, 4, 0.2, false, 2);
  std::vector<double> y(30);
  // Labels 0, 1, 2 in turn: three classes of ten samples each.
  for (int i = 0; i < 30; ++i) y[i] = i % 3;
  const builtin_host::CallResult quiet = fit(Matrix{30, 4, data.dense}, y, options(0));
  ASSERT_FALSE(quiet.failed) << quiet.message;
  EXPECT_EQ(quiet.console, "");
  EXPECT_EQ(quiet.out, "");
  const builtin_host::CallResult loud = fit(Matrix{30, 4, data.dense}, y, options(1));
  ASSERT_FALSE(loud.failed) << loud.message;
  EXPECT_NE(loud.console.find("optimization finished"), std::string::npos) << loud.console;
  EXPECT_NE(loud.console.find("Total nSV = "), std::string::npos) << loud.console;
  // The lines must go through the host's console even when asked for; one written straight to
  // standard output would land here.
  EXPECT_EQ(loud.out, "");
}

TEST(FitEntry, RejectedCallsNameTheirErrorAndLeaveNothing) {
  fixtures::FeatureData data = fixtures::make_features(20, 3, 0.2, false, 5);
  std::vector<double> y(20, 1.0);
  y[3] = -1;
  std::vector<double> bad = data.dense;
  // Values are stored by column, so index 7 of the 20 x 3 matrix is row 8 of column 1.
  bad[7] = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    builtin_host::CallResult result;
    const char* identifier;
  };
  std::vector<double> short_options = options();
  short_options.pop_back();
  // The four calls run while this table is built; the loop below only inspects their results.
  const Case cases[] = {
      {"infinite value", fit(Matrix{20, 3, bad}, y, options()), "pelvandor_fit:notFinite"},
      {"complex data", fit(Matrix{20, 3, data.dense, Kind::double_complex}, y, options()), "pelvandor_fit:inputType"},
      {"short options", fit(Matrix{20, 3, data.dense}, y, short_options), "pelvandor_fit:options"},
      {"nine outputs", fit(Matrix{20, 3, data.dense}, y, options(), 9), "pelvandor_fit:nargout"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.result.failed) << c.name;
    EXPECT_EQ(c.result.identifier, c.identifier) << c.name << ": " << c.result.message;
    // The host reports matrices left behind, changed inputs and writes past the output slots as a
    // fault, so an empty one shows that the refusal cleaned up.
    EXPECT_EQ(c.result.fault, "") << c.name;
  }
}

TEST(KernelEntry, ValuesAreTheTrainingFormulasAndMustBeFinite) {
  const std::vector<double> a = {0, 1, 2, 0, 0, 1};  // 3 x 2: (0,0) (1,0) (2,1)
  const std::vector<double> b = {1, 0, 1, 3};        // 2 x 2: (1,1) (0,3)
  builtin_host::CallOptions call;
  call.entry = pelvandor_kernel_entry;
  call.nlhs = 1;
  const double gamma = 0.25;
  const builtin_host::CallResult r = builtin_host::host_call(
      {Matrix{3, 2, a}, Matrix{2, 2, b, Kind::double_sparse}, Matrix{1, 4, {2, 3, gamma, 0}}}, call);
  ASSERT_FALSE(r.failed) << r.identifier << ": " << r.message;
  ASSERT_EQ(r.outputs.size(), 1u);
  const Matrix& K = r.outputs[0];
  ASSERT_EQ(K.rows, 3u);
  ASSERT_EQ(K.cols, 2u);
  for (int t = 0; t < 3; ++t)
    for (int s = 0; s < 2; ++s) {
      const double x0 = a[t], x1 = a[3 + t], z0 = b[s], z1 = b[2 + s];
      const double d = x0 * z0 + x1 * z1;
      // The squared distance comes from the two squared norms less twice the dot product. For
      // (2,1) and (1,1) that is 5 + 2 - 2 * 3 = 1, giving exp(-0.25). With small integers and
      // gamma a power of two, all of this is exact before the exponential, so the strict equality
      // below rests on portable_exp; std::exp may differ in the last bit.
      const double want = pelvandor::portable_exp(-gamma * ((x0 * x0 + x1 * x1) + (z0 * z0 + z1 * z1) - 2 * d));
      EXPECT_EQ(K.values[s * 3 + t], want) << t << ", " << s;
    }
  std::vector<double> nan_a = a;
  // Index 4 of a 3 x 2 matrix is row 2, column 2.
  nan_a[4] = std::numeric_limits<double>::quiet_NaN();
  const builtin_host::CallResult bad =
      builtin_host::host_call({Matrix{3, 2, nan_a}, Matrix{2, 2, b}, Matrix{1, 4, {2, 3, gamma, 0}}}, call);
  EXPECT_TRUE(bad.failed);
  EXPECT_EQ(bad.identifier, "pelvandor_predict:notFinite");
  EXPECT_EQ(bad.fault, "");
  // Three columns against the two of a: the samples do not have the same number of features.
  const builtin_host::CallResult shape =
      builtin_host::host_call({Matrix{3, 2, a}, Matrix{1, 3, {1, 2, 3}}, Matrix{1, 4, {2, 3, gamma, 0}}}, call);
  EXPECT_EQ(shape.identifier, "pelvandor_predict:dataShape");
}

TEST(KernelEntry, TheProbabilityFormGivesTheCoresClassProbabilities) {
  // Three samples of a three-class model: 3 x 3 decision values.
  const std::vector<double> values = {0.5, -1, 2, 0.25, -0.75, 3, -0.5, 1.25, 0};
  // Three classes make 3 * 2 / 2 = 3 pairs, hence three values in each. The call passes one as a
  // row and the other as a column, and both must be accepted.
  const std::vector<double> a = {-2, -1.5, -0.5}, b = {0.1, -0.2, 0.3};
  const builtin_host::CallResult r =
      probabilities({text("probabilities"), Matrix{3, 3, values}, Matrix{1, 3, a}, Matrix{3, 1, b}});
  ASSERT_FALSE(r.failed) << r.identifier << ": " << r.message;
  EXPECT_EQ(r.fault, "");
  ASSERT_EQ(r.outputs.size(), 1u);
  Matrix want{3, 3, std::vector<double>(9)};
  pelvandor::class_probabilities(values.data(), 3, 3, a.data(), b.data(), want.values.data());
  EXPECT_TRUE(same_bits(r.outputs[0], want));
  // One class: no pairs, a column of ones; no samples: 0 x k.
  const builtin_host::CallResult one =
      probabilities({text("probabilities"), Matrix{2, 0, {}}, Matrix{1, 0, {}}, Matrix{1, 0, {}}});
  ASSERT_FALSE(one.failed) << one.identifier << ": " << one.message;
  EXPECT_TRUE(same_bits(one.outputs[0], Matrix{2, 1, {1, 1}}));
  const builtin_host::CallResult none =
      probabilities({text("probabilities"), Matrix{0, 3, {}}, Matrix{1, 3, a}, Matrix{1, 3, b}});
  ASSERT_FALSE(none.failed) << none.identifier << ": " << none.message;
  // The class count comes from the number of pairs, not from the samples: three columns still mean
  // three classes when there are no rows.
  EXPECT_EQ(none.outputs[0].rows, 0u);
  EXPECT_EQ(none.outputs[0].cols, 3u);
}

TEST(KernelEntry, TheProbabilityFormRefusesWhatItCannotUse) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // A valid set of inputs for two samples and three classes; the cases below each spoil one thing,
  // so the identifier can be put down to that.
  const Matrix values{2, 3, {0.5, -1, 2, 0.25, -0.75, 3}}, a{1, 3, {-2, -1.5, -0.5}}, b{1, 3, {0.1, -0.2, 0.3}};
  const Matrix name = text("probabilities");
  struct Case {
    const char* what;
    std::vector<Matrix> inputs;
    int nlhs;
    const char* identifier;
  };
  // k classes have k(k-1)/2 pairs: 0, 1, 3, 6 and so on. Two pairs fit no k, so that case is
  // refused although its three matrices agree with each other. The text "abc" is 1 x 3, which has
  // the right number of columns, so only its kind can be at fault.
  const Case cases[] = {
      {"another form's name", {text("prob"), values, a, b}, 1, "pelvandor_predict:options"},
      {"a name longer than any form's", {text(std::string(40, 'p')), values, a, b}, 1, "pelvandor_predict:options"},
      {"three inputs", {name, values, a}, 1, "pelvandor_predict:nargin"},
      {"five inputs", {name, values, a, b, b}, 1, "pelvandor_predict:nargin"},
      {"two outputs", {name, values, a, b}, 2, "pelvandor_predict:nargout"},
      {"single values", {name, Matrix{2, 3, values.values, Kind::single_full}, a, b}, 1, "pelvandor_predict:inputType"},
      {"sparse ProbA", {name, values, Matrix{1, 3, a.values, Kind::double_sparse}, b}, 1, "pelvandor_predict:inputType"},
      {"complex ProbB", {name, values, a, Matrix{1, 3, b.values, Kind::double_complex}}, 1,
       "pelvandor_predict:inputType"},
      {"text values", {name, text("abc"), a, b}, 1, "pelvandor_predict:inputType"},
      {"ProbA of another length", {name, values, Matrix{1, 2, {-2, -1.5}}, b}, 1, "pelvandor_predict:model"},
      {"ProbB of another length", {name, values, a, Matrix{1, 4, {0, 0, 0, 0}}}, 1, "pelvandor_predict:model"},
      {"two pairs: no class count", {name, Matrix{2, 2, {1, 2, 3, 4}}, Matrix{1, 2, {-1, -1}}, Matrix{1, 2, {0, 0}}},
       1, "pelvandor_predict:model"},
      {"NaN decision value", {name, Matrix{2, 3, {0.5, -1, nan, 0.25, -0.75, 3}}, a, b}, 1,
       "pelvandor_predict:notFinite"},
      {"infinite ProbA", {name, values, Matrix{1, 3, {-2, inf, -0.5}}, b}, 1, "pelvandor_predict:notFinite"},
      {"infinite ProbB", {name, values, a, Matrix{1, 3, {0.1, -0.2, -inf}}}, 1, "pelvandor_predict:notFinite"},
  };
  for (const Case& c : cases) {
    const builtin_host::CallResult r = probabilities(c.inputs, c.nlhs);
    EXPECT_TRUE(r.failed) << c.what;
    EXPECT_EQ(r.identifier, c.identifier) << c.what << ": " << r.message;
    EXPECT_EQ(r.fault, "") << c.what;
  }
  // The message names the first value that is not finite.
  const builtin_host::CallResult r = probabilities({name, Matrix{2, 3, {0.5, -1, 2, nan, -0.75, inf}}, a, b});
  // By columns the values are (0.5, -1), (2, nan), (-0.75, inf): nan is at row 2, column 2, and
  // the infinity in column 3 goes unmentioned. Rows and columns are counted from 1.
  EXPECT_EQ(r.message, "There is nan in the decision values (input 2) at row 2, column 2; every value must be finite.");
}
