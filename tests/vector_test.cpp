// The vector paths of the solver's loops against the plain loop: the same
// selection (value bits and position) and the same gradient bits, on data
// with ties, signed zeros, infinities, NaN and empty groups, over ranges of
// every length and offset; and whole trainings on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/entry_call.h"
#include "support/fixtures.h"
#include "vector/gather.h"
#include "vector/pass.h"
#include "vector/pass_paths.h"
#include "support/vector_paths.h"
#include "vector/vector_path.h"

using namespace pelvandor;
using fixtures::available_paths;
using fixtures::ForcedPath;

namespace {

// Compares bytes instead of using ==, so 0.0 and -0.0 count as different, while a NaN matches a
// NaN with the same bits.
bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Parallel arrays: entry k of each vector describes the same position. The selection tests read
// status 0 as at the lower bound, 1 as at the upper bound and 2 as between them.
struct Data {
  std::vector<double> grad;
  std::vector<float> col_i, col_j;
  std::vector<std::int8_t> signs;
  std::vector<std::uint8_t> status;
};

// Values drawn from a small set, so that ties are frequent, with the
// special values mixed in.
Data make_data(std::size_t n, std::uint64_t seed) {
  fixtures::Lcg rng(seed);
  // Eleven entries, matched by the r % 11 below. As 3 and 11 share no factor, a draw divisible by
  // 3 can still reach each of them.
  const double specials[] = {0.0, -0.0, 1.5, -1.5, 2.0, -2.0, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                             1e-300, -7.25};
  Data d;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t r = rng.next();
    // A draw r = 30 is divisible by 3 and takes specials[8], the NaN. Otherwise the value is one
    // of eight quarters from -1 to 0.75: a uniform 0.6 gives floor(4.8) / 4 - 1 = 0. The second
    // draw happens only in that case, so reordering or adding draws changes all the data that
    // follows.
    d.grad.push_back(r % 3 == 0 ? specials[r % 11] : std::floor(rng.uniform() * 8) / 4 - 1);
    d.col_i.push_back(static_cast<float>(rng.uniform() * 2 - 1));
    // Exact zeros in this column make the update add a zero term, even where the gradient is
    // infinite or NaN.
    d.col_j.push_back(r % 7 == 0 ? 0.0f : static_cast<float>(rng.uniform() - 0.5));
    d.signs.push_back(rng.next() % 2 ? 1 : -1);
    d.status.push_back(static_cast<std::uint8_t>(rng.next() % 3));
  }
  return d;
}

// Compares only the first `groups` entries of the two selections; the rest are left unchecked.
// Values are compared by bits, so the -inf of an empty group and the sign of a zero must match
// too.
void expect_same(const Selection& a, const Selection& b, int groups, const std::string& where) {
  for (int k = 0; k < groups; ++k) {
    EXPECT_EQ(a.index[k], b.index[k]) << where << ", group " << k;
    EXPECT_TRUE(same_double(a.value[k], b.value[k])) << where << ", group " << k << ": " << a.value[k] << " vs "
                                                     << b.value[k];
  }
}

}  // namespace

TEST(VectorPaths, SelectionAndUpdateMatchThePlainLoop) {
  // An odd length, so that it is no multiple of a vector width.
  const std::size_t n = 301;
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    const Data d = make_data(n, seed);
    for (int groups : {2, 4}) {
      for (std::int32_t begin : {0, 1, 3, 5, 8}) {
        // Each length from 0 to 40 is tried, then steps of 37. From begin = 0 the ends are 0, 1,
        // ..., 40, 77, 114, up to 299. This covers empty ranges, ranges shorter than one vector
        // and the various leftover tails.
        for (std::int32_t end = begin; end <= static_cast<std::int32_t>(n); end += (end < begin + 40 ? 1 : 37)) {
          // The update writes its gradient in place, so it works on a copy and d.grad stays the
          // common input of every path.
          std::vector<double> plain_grad = d.grad;
          const Selection plain_pick =
              scalar_path::select_candidates(groups, d.grad.data(), d.signs.data(), d.status.data(), begin, end);
          const Selection plain_step =
              scalar_path::update_and_select(groups, plain_grad.data(), d.col_i.data(), d.col_j.data(), 0.75,
                                             -1.25e-3, d.signs.data(), d.status.data(), begin, end);
          // The list starts with the scalar path, so the dispatching functions are also checked
          // when they lead to the plain loop.
          for (VectorPath path : available_paths()) {
            ForcedPath forced(path);
            const std::string where = std::string(vector_path_name(path)) + ", groups " + std::to_string(groups) +
                                      ", [" + std::to_string(begin) + ", " + std::to_string(end) + ")";
            expect_same(select_candidates(groups, d.grad.data(), d.signs.data(), d.status.data(), begin, end),
                        plain_pick, groups, where);
            std::vector<double> grad = d.grad;
            expect_same(update_and_select(groups, grad.data(), d.col_i.data(), d.col_j.data(), 0.75, -1.25e-3,
                                          d.signs.data(), d.status.data(), begin, end),
                        plain_step, groups, where + ", update");
            // Compares all n entries, not just [begin, end), so a write outside the range fails as
            // well.
            EXPECT_EQ(std::memcmp(grad.data(), plain_grad.data(), n * sizeof(double)), 0) << where;
            std::vector<double> out(d.grad.begin(), d.grad.end()), plain_out = out;
            add_scaled(out.data(), d.col_i.data(), -3.5, begin, end);
            scalar_path::add_scaled(plain_out.data(), d.col_i.data(), -3.5, begin, end);
            EXPECT_EQ(std::memcmp(out.data(), plain_out.data(), n * sizeof(double)), 0) << where;
          }
        }
      }
    }
  }
}

// The plain loop itself against the rules of the pair choice: ties go to
// the first position, NaN is never chosen, an empty group is -inf and -1.
TEST(VectorPaths, ThePlainLoopFollowsTheSequentialRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> grad = {-2, nan, -2, 3, 3, -5};
  const std::vector<std::int8_t> signs = {1, 1, 1, -1, -1, -1};
  const std::vector<std::uint8_t> status = {0, 2, 0, 2, 2, 1};
  for (VectorPath path : available_paths()) {
    ForcedPath forced(path);
    const Selection four = select_candidates(4, grad.data(), signs.data(), status.data(), 0, 6);
    EXPECT_EQ(four.index[0], 0) << vector_path_name(path);  // -g = 2 first at 0; NaN skipped
    EXPECT_EQ(four.value[0], 2);
    EXPECT_EQ(four.index[1], -1);  // y = +1 off the lower bound: only the NaN at 1
    EXPECT_EQ(four.value[1], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(four.index[2], 3);  // -g = -3 at 3 and 4; 5 is at its upper bound
    EXPECT_EQ(four.index[3], 3);  // g = 3 at 3 and 4, 5 has -5
    // With two groups both labels compete in each. Position 3 is off both bounds, so it may win
    // both groups at once.
    const Selection two = select_candidates(2, grad.data(), signs.data(), status.data(), 0, 6);
    EXPECT_EQ(two.index[0], 3) << vector_path_name(path);  // -y g: 2, 2 against 3, 3 at y = -1
    EXPECT_EQ(two.value[0], 3);
    EXPECT_EQ(two.index[1], 3);  // y g: NaN, then -3, -3 (5 is at its upper bound)
    EXPECT_EQ(two.value[1], -3);
  }
}

// Trains each formulation once on the scalar path, then on every available path, and requires
// identical outputs and printed text.
TEST(VectorPaths, EveryPathTrainsTheSameBits) {
  struct Case {
    int formulation;
    int classes;
  };
  const Case cases[] = {{0, 3}, {1, 2}, {2, 0}, {3, 0}, {4, 0}};
  const int l = 120;
  std::vector<double> x;
  const std::vector<double> gram = fixtures::rbf_gram(l, 2, 2.0, 31, &x);
  for (const Case& c : cases) {
    std::vector<double> y(l);
    // 5 shares no factor with 2 or 3, so the labels cycle evenly: for three classes 0, 2, 1, 0,
    // ..., 40 samples each. With classes = 0 the target is a smooth function of one coordinate;
    // the points have two dimensions, hence 2 * i.
    for (int i = 0; i < l; ++i) y[i] = c.classes ? (i * 5) % c.classes : std::sin(4 * x[2 * i]);
    const std::vector<fixtures::Matrix> in = {fixtures::square(gram), fixtures::column(y),
                                              fixtures::Matrix{1, 11, fixtures::parameters(c.formulation, 2, 0.3, 0.05)}};
    fixtures::EntryResult reference;
    {
      // The inner block ends this forcing before the loop sets its own; the destructor goes back
      // to the best path, not to the one forced before.
      ForcedPath forced(VectorPath::scalar);
      reference = fixtures::call(in);
    }
    // Stops here if the reference failed, since paths failing alike would prove nothing about the
    // training.
    ASSERT_FALSE(reference.failed) << reference.message;
    for (VectorPath path : available_paths()) {
      ForcedPath forced(path);
      const fixtures::EntryResult r = fixtures::call(in);
      EXPECT_TRUE(fixtures::same_outputs(r, reference)) << vector_path_name(path) << ", formulation " << c.formulation;
      EXPECT_EQ(r.out, reference.out) << vector_path_name(path);
    }
  }
}

// The column gather from a double or single matrix, with and without
// signs, over ranges of every length and offset, permuted places and
// signed zeros.
TEST(VectorPaths, ColumnGathersMatchThePlainLoop) {
  const std::int32_t n = 203;
  fixtures::Lcg rng(11);
  std::vector<double> wide(n);
  std::vector<float> narrow(n);
  for (std::int32_t k = 0; k < n; ++k) {
    // Multiples of 17 become zeros, signed by parity: k = 17 gives -0.0 and k = 34 gives 0.0.
    wide[k] = k % 17 == 0 ? (k % 2 ? -0.0 : 0.0) : (rng.uniform() - 0.5) * 1e6;
    // The factor shifts values by about the spacing of a float, so many entries differ from the
    // rounded double and mixing up the two sources would show. Zeros keep their sign.
    narrow[k] = static_cast<float>(wide[k] * 1.0000001);
  }
  std::vector<std::int32_t> places(n);
  std::vector<std::int8_t> signs(n);
  for (std::int32_t k = 0; k < n; ++k) {
    // A permutation, because 37 and 203 = 7 * 29 share no factor: the places run 11, 48, 85, ...,
    // 196, then wrap to 30. Changing n to a multiple of 37 would repeat places.
    places[k] = static_cast<std::int32_t>((k * 37 + 11) % n);
    signs[k] = rng.next() % 2 ? 1 : -1;
  }
  const std::int8_t* const sign_arrays[] = {nullptr, signs.data()};
  for (const std::int8_t* s : sign_arrays) {
    for (int sign : {1, -1}) {
      for (std::int32_t begin : {0, 1, 7}) {
        for (std::int32_t end = begin; end <= n; end += end < begin + 24 ? 1 : 29) {
          // The filler 9 marks entries that no gather should touch; the whole-array comparison
          // below then catches writes before begin or from end on.
          std::vector<float> plain_w(n, 9.0f), plain_n(n, 9.0f);
          scalar_path::gather_column(wide.data(), places.data(), s, sign, plain_w.data(), begin, end);
          scalar_path::gather_column(narrow.data(), places.data(), s, sign, plain_n.data(), begin, end);
          for (VectorPath path : available_paths()) {
            ForcedPath forced(path);
            std::vector<float> w(n, 9.0f), f(n, 9.0f);
            gather_column(wide.data(), places.data(), s, sign, w.data(), begin, end);
            gather_column(narrow.data(), places.data(), s, sign, f.data(), begin, end);
            // A byte comparison, so a zero gathered with the wrong sign fails although == would
            // accept it.
            EXPECT_EQ(std::memcmp(w.data(), plain_w.data(), n * sizeof(float)), 0)
                << vector_path_name(path) << " double [" << begin << ", " << end << ")";
            EXPECT_EQ(std::memcmp(f.data(), plain_n.data(), n * sizeof(float)), 0)
                << vector_path_name(path) << " single [" << begin << ", " << end << ")";
          }
        }
      }
    }
  }
}
