// Input decoding: the parameter table, truncation, and the layout of the
// Gram-form records in their single block.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "common/allocation.h"
#include "gateway/decode.h"
#include "support/fixtures.h"

using namespace pelvandor;

namespace {

std::vector<double> all_parameters() { return {99, 2.5, 0.25, -1.5, 10, 40, 0.01, 3.7, 0.3, 0.2, 1}; }

}  // namespace

TEST(DecodeParams, CopiesEveryElementAndFixesKernelAndWeights) {
  CallState state;
  state.current_params.weight_count = 7;  // stale values must be overwritten
  decode_params(state, all_parameters().data());
  const TrainParams& p = state.current_params;
  EXPECT_EQ(p.kernel_degree, 2.5);
  EXPECT_EQ(p.kernel_gamma, 0.25);
  EXPECT_EQ(p.kernel_shift, -1.5);
  EXPECT_EQ(p.C, 10);
  EXPECT_EQ(p.cache_mb, 40);
  EXPECT_EQ(p.tolerance, 0.01);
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
  const Case cases[] = {
      {1.9, 0.99, nu_svc, 0},   // 1.9 selects nu_svc; 0.99 switches shrinking off
      {-0.5, -1, c_svc, -1},    // -0.5 gives 0; -1 is non-zero, so shrinking is on
      {4.999, 2.5, nu_svr, 2},
  };
  for (const Case& c : cases) {
    std::vector<double> p = all_parameters();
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

TEST(BuildTrainingSet, TwoByTwoColumnMajorLayout) {
  // First row (a, b), second row (c, d): column-major data a, c, b, d.
  const double a = 1.5, b = 2.5, c = 3.5, d = 4.5;
  const std::vector<double> gram = {a, c, b, d};
  const std::vector<double> targets = {7, -3, 99};  // the third target is not read
  CallState state;
  build_training_set(state, 2, 2, gram.data(), targets.data());
  const TrainingSet& set = state.current_set;
  ASSERT_EQ(set.count, 2);
  EXPECT_EQ(set.targets[0], 7);
  EXPECT_EQ(set.targets[1], -3);
  const SampleRecord* r0 = set.samples[0];
  const SampleRecord* r1 = set.samples[1];
  EXPECT_EQ(r0[0].index, 1);
  EXPECT_EQ(r0[0].value, 1);
  EXPECT_EQ(r0[1].index, 2);
  EXPECT_EQ(r0[1].value, a);
  EXPECT_EQ(r0[2].index, 3);
  EXPECT_EQ(r0[2].value, c);
  EXPECT_EQ(r1[0].index, 1);
  EXPECT_EQ(r1[0].value, 2);
  EXPECT_EQ(r1[1].value, b);
  EXPECT_EQ(r1[2].value, d);
  // The matrix kernel value of samples 0 and 1 sits at the offset of 1's
  // serial in 0's record: row 1, column 0 of the input.
  EXPECT_EQ(r0[static_cast<int>(r1[0].value)].value, c);
}

TEST(BuildTrainingSet, OneByOne) {
  const double gram = 0.75, target = 1;
  CallState state;
  build_training_set(state, 1, 1, &gram, &target);
  ASSERT_EQ(state.entry_pool.size(), 2u);
  EXPECT_EQ(state.current_set.samples[0], state.entry_pool.data());
  EXPECT_EQ(state.entry_pool[0].index, 1);
  EXPECT_EQ(state.entry_pool[0].value, 1);
  EXPECT_EQ(state.entry_pool[1].index, 2);
  EXPECT_EQ(state.entry_pool[1].value, 0.75);
}

TEST(BuildTrainingSet, RecordsLieBackToBackInOneBlock) {
  const int l = 5;
  std::vector<double> gram(l * l);
  for (int k = 0; k < l * l; ++k) gram[k] = k * 0.5;
  std::vector<double> targets(l, 1.0);
  CallState state;
  build_training_set(state, l, l, gram.data(), targets.data());
  ASSERT_EQ(state.entry_pool.size(), static_cast<std::size_t>(l * (l + 1)));
  for (int i = 0; i < l; ++i) {
    const SampleRecord* record = state.current_set.samples[i];
    EXPECT_EQ(record, state.entry_pool.data() + i * (l + 1));
    EXPECT_EQ(record[0].index, 1);
    EXPECT_EQ(record[0].value, i + 1);
    for (int p = 1; p <= l; ++p) {
      EXPECT_EQ(record[p].index, p + 1);
      EXPECT_EQ(record[p].value, gram[i * l + (p - 1)]);
    }
  }
}

TEST(BuildTrainingSet, OversizedCountIsRejectedBeforeAnyAllocation) {
  const double dummy = 0;
  const std::int64_t live = allocation_hooks::live_blocks();
  allocation_hooks::reset_counts();
  CallState state;
  try {
    build_training_set(state, 2147483647, 2147483647, &dummy, &dummy);
    FAIL() << "an l of 2^31 - 1 must not be sized";
  } catch (const Error& e) {
    EXPECT_STREQ(e.identifier(), "Pelvandor:tooLarge");
  }
  EXPECT_EQ(allocation_hooks::attempts(), 0);
  EXPECT_EQ(allocation_hooks::live_blocks(), live);
}

TEST(BuildTrainingSet, FailedAllocationLeavesNothingBehind) {
  const std::vector<double> gram = {1, 0, 0, 1};
  const std::vector<double> targets = {1, -1};
  for (int k = 1; k <= 3; ++k) {
    const std::int64_t live = allocation_hooks::live_blocks();
    {
      CallState state;
      allocation_hooks::fail_at(k);
      try {
        build_training_set(state, 2, 2, gram.data(), targets.data());
        ADD_FAILURE() << "allocation " << k << " should have failed";
      } catch (const Error& e) {
        EXPECT_STREQ(e.identifier(), "Pelvandor:outOfMemory");
      }
      allocation_hooks::reset_counts();
    }
    EXPECT_EQ(allocation_hooks::live_blocks(), live) << "after failing allocation " << k;
  }
}

TEST(BuildTrainingSet, ThreadsFillTheSameBlock) {
  // Large enough for the copy to be split between threads.
  const int l = 2100;
  std::vector<double> gram(static_cast<std::size_t>(l) * l);
  for (std::size_t k = 0; k < gram.size(); ++k) gram[k] = static_cast<double>(k % 1009) / 7;
  std::vector<double> targets(l);
  for (int i = 0; i < l; ++i) targets[i] = i % 5;
  CallState one, many;
  std::size_t bad_one = 0, bad_many = 0;
  build_training_set(one, l, l, gram.data(), targets.data(), 1, &bad_one);
  build_training_set(many, l, l, gram.data(), targets.data(), 5, &bad_many);
  EXPECT_EQ(bad_one, gram.size());
  EXPECT_EQ(bad_many, gram.size());
  ASSERT_EQ(one.entry_pool.size(), many.entry_pool.size());
  std::size_t differences = 0;
  for (std::size_t e = 0; e < one.entry_pool.size(); ++e)
    if (one.entry_pool[e].index != many.entry_pool[e].index || one.entry_pool[e].value != many.entry_pool[e].value)
      ++differences;
  EXPECT_EQ(differences, 0u);
  for (int i = 0; i < l; ++i) {
    EXPECT_EQ(many.current_set.samples[i] - many.entry_pool.data(), one.current_set.samples[i] - one.entry_pool.data());
    EXPECT_EQ(many.current_set.targets[i], targets[i]);
  }
}
