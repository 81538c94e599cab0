// Kernel evaluation: sparse dot products, the four pair functions, the Gram
// lookup by place and the exchange of positions.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "common/allocation.h"
#include "common/portable_math.h"
#include "gateway/call_state.h"
#include "kernel/kernel.h"
#include "support/fixtures.h"

using namespace pelvandor;

namespace {

// Exposes the Kernel base for testing.
class PlainKernel : public Kernel {
 public:
  // Raw form for the sparse tests: the count, the place array and the source are passed straight
  // to the base class, so the caller can also hand over 0 and null pointers.
  PlainKernel(std::int32_t l, const std::int32_t* at, const SampleSource* from, const TrainParams& p)
      : Kernel(l, at, from, p) {}
  PlainKernel(const TrainingSet& set, const TrainParams& p) : Kernel(set.count, set.samples, set.source, p) {}
  // No test here asks for a column, so a null result is enough to complete the override.
  const float* get_column(std::int32_t, std::int32_t) override { return nullptr; }
  // Both arguments are places, so the answer for a given pair changes after swap_samples.
  double gram(std::int32_t a, std::int32_t b) const { return gram_lookup(a, b); }
  double value(std::int32_t a, std::int32_t b) const { return pair_value(a, b); }
};

// Sparse-form records at places 0 .. n - 1.
struct SparseSamples {
  std::vector<std::int32_t> places;
  SampleSource source{};
  // Only the pointers are stored: the entry arrays stay with the test and must outlive this
  // object. source.records points into this object's own vector, so a copy would still refer to
  // the original's buffer.
  explicit SparseSamples(std::vector<SampleRecord*> r) : records(std::move(r)) {
    for (std::size_t k = 0; k < records.size(); ++k) places.push_back(static_cast<std::int32_t>(k));
    source.records = records.data();
  }
  std::vector<SampleRecord*> records;
};

// Fields not named here stay zero through p{}. The order is degree, gamma, shift, so rbf and
// sigmoid calls pass 0 for the degree first.
TrainParams params_with(std::int32_t kernel, double degree = 0, double gamma = 0, double shift = 0) {
  TrainParams p{};
  p.kernel_code = kernel;
  p.kernel_degree = degree;
  p.kernel_gamma = gamma;
  p.kernel_shift = shift;
  return p;
}

}  // namespace

TEST(SparseDot, MergesByIndex) {
  // Index -1 ends a record. Its value of 99 would add 9801 to the product if the merge took the
  // two end entries for a match.
  SampleEntry a[] = {{1, 2}, {3, 4}, {7, 1}, {-1, 99}};
  SampleEntry b[] = {{2, 5}, {3, 3}, {7, 2}, {9, 8}, {-1, 99}};
  SampleEntry c[] = {{2, 1}, {4, 1}, {-1, 0}};
  SampleEntry end_only[] = {{-1, 5}};
  EXPECT_EQ(sparse_dot(a, b), 4 * 3 + 1 * 2);
  EXPECT_EQ(sparse_dot(a, c), 0);  // no common index
  EXPECT_EQ(sparse_dot(a, end_only), 0);
  EXPECT_EQ(sparse_dot(end_only, end_only), 0);
  EXPECT_EQ(sparse_dot(a, a), 2 * 2 + 4 * 4 + 1 * 1);  // entry 0 included
}

TEST(Kernel, PairFunctions) {
  SampleEntry x[] = {{1, 1}, {2, 2}, {-1, 0}};
  SampleEntry z[] = {{1, 3}, {3, 5}, {-1, 0}};
  // The shared index 1 gives the dot product 1 * 3 = 3; the squared norms are 1 + 4 = 5 and 9 + 25
  // = 34.
  SparseSamples records({x, z});
  const double d = 3;  // x . z
  PlainKernel lin(2, records.places.data(), &records.source, params_with(linear));
  EXPECT_EQ(lin.value(0, 1), d);
  PlainKernel poly(2, records.places.data(), &records.source, params_with(polynomial, 0.5, 2, 3));
  EXPECT_EQ(poly.value(0, 1), portable_pow(2 * d + 3, 0.5));
  EXPECT_EQ(poly.value(0, 1), std::sqrt(9.0));
  // The base is -2 * 3 + 0 = -6, and a negative base under a fractional power has no real value.
  PlainKernel negative_base(2, records.places.data(), &records.source, params_with(polynomial, 0.5, -2, 0));
  EXPECT_TRUE(std::isnan(negative_base.value(0, 1)));
  PlainKernel gauss(2, records.places.data(), &records.source, params_with(rbf, 0, 0.1));
  EXPECT_EQ(gauss.value(0, 0), 1.0);
  EXPECT_EQ(gauss.value(1, 1), 1.0);
  // The comparison is exact, so the grouping matters: norms are summed first, then twice the dot
  // product is taken off, giving -0.1 * (39 - 6).
  EXPECT_EQ(gauss.value(0, 1), portable_exp(-0.1 * ((5.0 + 34.0) - 2 * d)));
  PlainKernel sig(2, records.places.data(), &records.source, params_with(sigmoid, 0, 0.5, -1));
  EXPECT_EQ(sig.value(0, 1), portable_tanh(0.5 * d - 1));
}

TEST(Kernel, UnknownKernelTypeIsRejected) {
  for (std::int32_t code : {-1, 5, 1000}) {
    try {
      PlainKernel k(0, nullptr, nullptr, params_with(code));
      // Reached only when the constructor accepts the code; with no samples given, the code is
      // what is under test.
      ADD_FAILURE() << code;
    } catch (const Error& e) {
      EXPECT_STREQ(e.identifier(), "Pelvandor:badKernel");
    }
  }
}

TEST(Kernel, EmptyKernelAllocatesNothing) {
  // Reset before construction, so the attempts counted below include the constructor's.
  allocation_hooks::reset_counts();
  PlainKernel k(0, nullptr, nullptr, params_with(rbf));
  EXPECT_EQ(allocation_hooks::attempts(), 0);
}

TEST(Kernel, GramLookupFollowsTheSamplesThroughSwaps) {
  // Asymmetric on purpose: the lookup at (i, j) reads row j, column i.
  const int l = 3;
  // Each value spells its one-based row and column: 21 is row 2, column 1, stored at index 0 * 3 +
  // 1.
  const std::vector<double> gram = {11, 21, 31, 12, 22, 32, 13, 23, 33};  // column-major
  const std::vector<double> targets(l, 1.0);
  CallState state;
  fixtures::build_state(state, gram, l, targets, fixtures::parameters(c_svc));
  PlainKernel k(state.current_set, state.current_params);
  EXPECT_EQ(k.gram(0, 1), 21);  // row 1, column 0
  EXPECT_EQ(k.gram(1, 0), 12);
  // Read before the swap, while place 1 still holds sample 1: 12 and 22.
  const double before_10 = k.gram(1, 0), before_11 = k.gram(1, 1);
  k.swap_samples(0, 1);
  EXPECT_EQ(k.gram(0, 1), before_10);
  EXPECT_EQ(k.gram(0, 0), before_11);
  k.swap_samples(2, 2);
  EXPECT_EQ(k.gram(2, 2), 33);
  // Place 0 now holds sample 1 and place 2 is unchanged, so this reads row 2, column 1.
  EXPECT_EQ(k.gram(0, 2), 32);
}

TEST(Kernel, SwapKeepsSquaredNormsWithTheirSamples) {
  SampleEntry x[] = {{1, 1}, {-1, 0}};
  SampleEntry z[] = {{1, 3}, {-1, 0}};
  SparseSamples records({x, z});
  PlainKernel gauss(2, records.places.data(), &records.source, params_with(rbf, 0, 0.25));
  const double before = gauss.value(0, 1);
  gauss.swap_samples(0, 1);
  EXPECT_EQ(gauss.value(1, 0), before);
  // The diagonal exposes norms left behind by the swap: place 0 now holds z, and a stale norm of 1
  // would give exp(-0.25 * (2 - 18)) instead of 1. The mixed pair above cannot, since its norms
  // sum to 10 either way.
  EXPECT_EQ(gauss.value(0, 0), 1.0);
}
