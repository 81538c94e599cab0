// Input decoding: the parameter table, truncation, the training set over
// the host's Gram matrix, and the scan of its values.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/allocation.h"
#include "common/worker_pool.h"
#include "gateway/decode.h"
#include "gateway/gram_scan.h"
#include "kernel/gram_column.h"
#include "kernel/one_class_q.h"
#include "support/fixtures.h"

using namespace pelvandor;

namespace {

// The values all differ, so a field read from the wrong position shows up as a wrong value.
std::vector<double> all_parameters() { return {99, 2.5, 0.25, -1.5, 10, 40, 0.01, 3.7, 0.3, 0.2, 1}; }

}  // namespace

TEST(DecodeParams, CopiesEveryElementAndFixesKernelAndWeights) {
  CallState state;
  state.current_params.weight_count = 7;  // stale values must be overwritten
  // The temporary vector lives only until this statement ends, so the decoded record must not keep
  // a pointer into it.
  decode_params(state, all_parameters().data());
  const TrainParams& p = state.current_params;
  EXPECT_EQ(p.kernel_degree, 2.5);
  EXPECT_EQ(p.kernel_gamma, 0.25);
  EXPECT_EQ(p.kernel_shift, -1.5);
  EXPECT_EQ(p.C, 10);
  EXPECT_EQ(p.cache_mb, 40);
  EXPECT_EQ(p.tolerance, 0.01);
  // The codes are compared after truncation; rounding 3.7 to the nearest integer would give 4 and
  // select nu_svr instead.
  EXPECT_EQ(p.formulation, epsilon_svr);  // 3.7 truncates to 3
  EXPECT_EQ(p.nu, 0.3);
  EXPECT_EQ(p.tube_epsilon, 0.2);
  EXPECT_EQ(p.use_shrinking, 1);
  EXPECT_EQ(p.kernel_code, matrix);
  EXPECT_EQ(p.weight_count, 0);
  EXPECT_EQ(p.weight_labels, nullptr);
  EXPECT_EQ(p.weight_factors, nullptr);
}

TEST(DecodeParams, TruncatesTowardZero) {
  struct Case {
    double formulation, shrinking;
    std::int32_t want_formulation, want_shrinking;
  };
  // The negative row separates truncation from rounding down: floor(-0.5) is -1, which is not
  // c_svc.
  const Case cases[] = {
      {1.9, 0.99, nu_svc, 0},   // 1.9 selects nu_svc; 0.99 switches shrinking off
      {-0.5, -1, c_svc, -1},    // -0.5 gives 0; -1 is non-zero, so shrinking is on
      {4.999, 2.5, nu_svr, 2},
  };
  for (const Case& c : cases) {
    std::vector<double> p = all_parameters();
    // Positions 7 and 10 of the table hold the formulation and the shrinking switch; the other
    // elements keep their valid values.
    p[7] = c.formulation;
    p[10] = c.shrinking;
    CallState state;
    decode_params(state, p.data());
    EXPECT_EQ(state.current_params.formulation, c.want_formulation) << c.formulation;
    EXPECT_EQ(state.current_params.use_shrinking, c.want_shrinking) << c.shrinking;
  }
}

TEST(DecodeParams, ElementZeroAndLaterElementsAreNotRead) {
  std::vector<double> a = all_parameters();
  std::vector<double> b = all_parameters();
  // NaN compares unequal even to itself, so if element 0 reached any of the floating-point fields,
  // the comparisons below would fail.
  b[0] = std::numeric_limits<double>::quiet_NaN();
  b.push_back(123);
  CallState sa, sb;
  decode_params(sa, a.data());
  decode_params(sb, b.data());
  const TrainParams &x = sa.current_params, &z = sb.current_params;
  // Field by field: the record's padding bytes are not part of it.
  EXPECT_EQ(x.formulation, z.formulation);
  EXPECT_EQ(x.kernel_code, z.kernel_code);
  for (double TrainParams::*field : {&TrainParams::kernel_degree, &TrainParams::kernel_gamma, &TrainParams::kernel_shift,
                                     &TrainParams::cache_mb, &TrainParams::tolerance, &TrainParams::C, &TrainParams::nu,
                                     &TrainParams::tube_epsilon})
    EXPECT_EQ(x.*field, z.*field);
  EXPECT_EQ(x.weight_count, z.weight_count);
  EXPECT_EQ(x.use_shrinking, z.use_shrinking);
}

// Borrows the data of k, which must outlive the matrix. The last member is the distance between
// the starts of two columns, equal to the rows here because there is no padding.
GramMatrix double_gram(const std::vector<double>& k, std::size_t l) { return GramMatrix{k.data(), gram_double, l}; }

TEST(BuildTrainingSet, ReadsTheHostMatrixInPlace) {
  // First row (a, b), second row (c, d): column-major data a, c, b, d.
  const double a = 1.5, b = 2.5, c = 3.5, d = 4.5;
  // The matrix is deliberately not symmetric: b and c differ, so a swap of rows and columns would
  // be noticed.
  const std::vector<double> gram = {a, c, b, d};
  const std::vector<double> targets = {7, -3, 99};  // the third target is not read
  CallState state;
  // Resetting here, after the inputs and the state exist, leaves only the allocations of the build
  // in the count.
  allocation_hooks::reset_counts();
  build_training_set(state, 2, 2, double_gram(gram, 2), targets.data());
  // Two arrays of l elements (targets, places) and nothing of the matrix.
  EXPECT_EQ(allocation_hooks::attempts(), 2);
  const TrainingSet& set = state.current_set;
  ASSERT_EQ(set.count, 2);
  EXPECT_EQ(set.targets[0], 7);
  EXPECT_EQ(set.targets[1], -3);
  EXPECT_EQ(set.samples[0], 0);
  EXPECT_EQ(set.samples[1], 1);
  // Equal addresses, not just equal values, show that the matrix was not copied.
  EXPECT_EQ(set.source->gram.data, gram.data());
  EXPECT_EQ(set.source->records, nullptr);
  // The matrix kernel value of samples 0 and 1 is row 1, column 0.
  TrainParams params{};
  params.kernel_code = matrix;
  params.cache_mb = 1;
  // The view reads through set into state and gram, so both must stay alive while it is used.
  ONE_CLASS_Q view(set, params);
  const float* column0 = view.get_column(0, 2);
  // Columns are delivered in single precision, so the expected doubles are narrowed the same way
  // before an exact comparison.
  EXPECT_EQ(column0[0], static_cast<float>(a));
  EXPECT_EQ(column0[1], static_cast<float>(c));
  const float* column1 = view.get_column(1, 2);
  EXPECT_EQ(column1[0], static_cast<float>(b));
  EXPECT_EQ(column1[1], static_cast<float>(d));
}

TEST(BuildTrainingSet, OneByOne) {
  const std::vector<double> gram = {0.75};
  const double target = 1;
  CallState state;
  build_training_set(state, 1, 1, double_gram(gram, 1), &target);
  ASSERT_EQ(state.current_set.count, 1);
  EXPECT_EQ(state.current_set.samples[0], 0);
  // Read through the state's own source record, which describes the host's matrix.
  EXPECT_EQ(gram_value(state.source.gram, 0, 0), 0.75);
}

TEST(BuildTrainingSet, FailedAllocationLeavesNothingBehind) {
  const std::vector<double> gram = {1, 0, 0, 1};
  const std::vector<double> targets = {1, -1};
  // The build makes two allocations, as the test above counts, so k = 1 and k = 2 fail each of
  // them in turn.
  for (int k = 1; k <= 2; ++k) {
    const std::int64_t live = allocation_hooks::live_blocks();
    {
      // The inner scope destroys the state before the live blocks are counted, so whatever a
      // partial build left in it must have been freed by then.
      CallState state;
      allocation_hooks::fail_at(k);
      try {
        build_training_set(state, 2, 2, double_gram(gram, 2), targets.data());
        ADD_FAILURE() << "allocation " << k << " should have failed";
      } catch (const Error& e) {
        EXPECT_STREQ(e.identifier(), "Pelvandor:outOfMemory");
      }
      // Clears the armed failure so that it cannot hit an allocation in the next round or a later
      // test.
      allocation_hooks::reset_counts();
    }
    EXPECT_EQ(allocation_hooks::live_blocks(), live) << "after failing allocation " << k;
  }
}

TEST(GramValues, ElementsOfEitherPrecisionReadAsTheSameDoubles) {
  const std::vector<float> narrow = {0.1f, -3.5f, 1e30f, 7.0f};
  // Widened from the floats rather than written as literals: 0.1f as a double is not the double
  // 0.1, and the comparison is exact.
  const std::vector<double> wide(narrow.begin(), narrow.end());
  const GramMatrix single{narrow.data(), gram_single, 2};
  const GramMatrix twin{wide.data(), gram_double, 2};
  for (std::size_t e = 0; e < 4; ++e) {
    // Element e lies in row e % 2 and column e / 2, so e = 2 is row 0 of column 1.
    EXPECT_EQ(gram_value(single, e % 2, e / 2), wide[e]);
    EXPECT_EQ(gram_value(twin, e % 2, e / 2), wide[e]);
  }
  // A leading dimension beyond the rows skips the padding.
  const std::vector<double> padded = {1, 2, -1, 3, 4, -1};
  const GramMatrix strided{padded.data(), gram_double, 3};
  EXPECT_EQ(gram_value(strided, 1, 0), 2);
  // Row 0 of column 1 is element 0 + 1 * 3 = 3, which holds 3; a step of 2 would land on the
  // padding value -1.
  EXPECT_EQ(gram_value(strided, 0, 1), 3);
}

// The scan finds the first value in storage order that does not fit, the
// same on one thread and many, and whichever run of columns holds it.
TEST(GramScan, FindsTheFirstUnfitValueOnAnyNumberOfThreads) {
  const std::size_t l = 3000;  // several runs of columns
  std::vector<double> gram(l * l, 0.5);
  std::vector<float> narrow(l * l, 0.5f);
  // One past the last position, the scan's answer when every value fits.
  const std::size_t none = l * l;
  struct Case {
    std::vector<std::size_t> bad;  // positions made unfit
    std::size_t expected;
  };
  // Positions are listed out of order on purpose, since the smallest must win. In the last case
  // 1500 * 3000 + 2999 = 4502999 comes before 2000 * 3000 = 6000000, although its row is larger.
  const Case cases[] = {
      {{}, none},
      {{l * l - 1}, l * l - 1},
      {{5 * l + 7, l * 2900 + 1, 3}, 3},
      {{l * 2000, l * 1500 + 2999}, l * 1500 + 2999},
  };
  // The last two are finite, in single precision too, but lie beyond the limit on magnitude, so a
  // test for finiteness alone would miss them.
  const double unfit[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e38, -8.6e37};
  for (const Case& c : cases) {
    for (double value : unfit) {
      for (std::size_t e : c.bad) {
        gram[e] = value;
        narrow[e] = static_cast<float>(value);
      }
      // All thread counts and both precisions scan the same positions, so the result may depend on
      // neither.
      for (int threads : {1, 3, 8}) {
        WorkerPool pool(threads);
        EXPECT_EQ(find_unfit_gram_value(GramMatrix{gram.data(), gram_double, l}, l, pool), c.expected);
        EXPECT_EQ(find_unfit_gram_value(GramMatrix{narrow.data(), gram_single, l}, l, pool), c.expected);
      }
      // The large arrays are shared by all rounds. A bad value left in place would become the
      // first one found in a later round and spoil the final check as well.
      for (std::size_t e : c.bad) {
        gram[e] = 0.5;
        narrow[e] = 0.5f;
      }
    }
  }
  // The limit itself fits.
  gram[10] = gram_value_limit;
  gram[11] = -gram_value_limit;
  WorkerPool pool(4);
  EXPECT_EQ(find_unfit_gram_value(GramMatrix{gram.data(), gram_double, l}, l, pool), none);
}

TEST(GramScan, ReportsRowAndColumnOfTheFirstUnfitValue) {
  struct Case {
    double value;
    const char* identifier;
  };
  const Case cases[] = {{std::numeric_limits<double>::quiet_NaN(), "Pelvandor:gramNotFinite"},
                        {-std::numeric_limits<double>::infinity(), "Pelvandor:gramNotFinite"},
                        {1e38, "Pelvandor:gramRange"}};
  for (const Case& c : cases) {
    std::vector<double> gram(9, 1.0);
    // Element 7 of a 3 by 3 matrix is row 7 % 3 = 1 and column 7 / 3 = 2 counted from 0; the
    // message counts from 1.
    gram[7] = c.value;  // row 2, column 3
    // A later NaN must not change the report: in the 1e38 case the identifier has to remain
    // gramRange.
    gram[8] = std::numeric_limits<double>::quiet_NaN();
    WorkerPool pool(2);
    try {
      check_gram_values(GramMatrix{gram.data(), gram_double, 3}, 3, pool);
      ADD_FAILURE() << c.identifier << " expected";
    } catch (const Error& e) {
      EXPECT_STREQ(e.identifier(), c.identifier);
      EXPECT_NE(std::string(e.what()).find("row 2, column 3"), std::string::npos) << e.what();
    }
  }
}
