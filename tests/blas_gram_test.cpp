// The demos' BLAS kernel-matrix routine (demo/blas_gram.h) against kernel
// values computed directly, across block sizes that cut the matrix at
// every kind of boundary.
#include "blas_gram.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Points lie one after another, so coordinate d of point i is x[i * dims + d]. The fixed seed
// makes every run use the same points, and two different seeds give two different sets.
std::vector<double> random_points(std::size_t count, std::size_t dims, std::uint32_t seed, double scale = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, scale);
  std::vector<double> x(count * dims);
  for (double& v : x) v = u(rng);
  return x;
}

// exp(-gamma |a - b|^2) with the differences taken directly, in long double.
double direct(const double* a, const double* b, std::size_t dims, double gamma) {
  long double s = 0;
  for (std::size_t d = 0; d < dims; ++d) {
    // Widening a[d] first makes the subtraction itself run in long double, so close coordinates
    // lose nothing before squaring.
    const long double e = static_cast<long double>(a[d]) - b[d];
    s += e * e;
  }
  return static_cast<double>(std::exp(-static_cast<long double>(gamma) * s));
}

struct Shape {
  std::size_t rows, cols, dims, block;
  unsigned threads;
};

// One block, blocks that divide the size, a ragged last block, one-point
// blocks, one-value points, more threads than columns.
const Shape shapes[] = {
    {9, 9, 5, 64, 0}, {12, 8, 5, 4, 3}, {20, 13, 7, 7, 2}, {6, 11, 3, 1, 4}, {5, 3, 1, 2, 16}, {17, 17, 40, 5, 1},
};

TEST(BlasGram, KernelMatchesDirectValuesInEveryBlockLayout) {
  const double gamma = 0.3;
  for (const Shape& s : shapes) {
    SCOPED_TRACE("rows " + std::to_string(s.rows) + " cols " + std::to_string(s.cols) + " block " +
                 std::to_string(s.block));
    const std::vector<double> a = random_points(s.rows, s.dims, 1), b = random_points(s.cols, s.dims, 2);
    // Kernel values are never negative, so an entry the routine skipped keeps its -1 and fails the
    // comparison below.
    std::vector<double> k(s.rows * s.cols, -1.0);
    std::vector<float> kf(s.rows * s.cols, -1.0f);
    blas_gram::rbf_kernel(a.data(), s.rows, b.data(), s.cols, s.dims, gamma, k.data(), {s.threads, s.block});
    blas_gram::rbf_kernel(a.data(), s.rows, b.data(), s.cols, s.dims, gamma, kf.data(), {s.threads, s.block});
    for (std::size_t j = 0; j < s.cols; ++j)
      for (std::size_t i = 0; i < s.rows; ++i) {
        const double want = direct(&a[i * s.dims], &b[j * s.dims], s.dims, gamma);
        // The result is stored by columns, entry (i, j) at i + rows * j, while the points are
        // stored by rows. The tolerance is relative, so small kernel values are held to as many
        // digits as large ones.
        ASSERT_NEAR(k[i + s.rows * j], want, 1e-13 * want) << "at " << i << ", " << j;
        // The allowed error is one float step upward from the rounded reference. Since want is at
        // most 1, nextafter toward 2 always moves up and the bound is positive.
        ASSERT_LE(std::fabs(kf[i + s.rows * j] - static_cast<float>(want)),
                  std::nextafter(static_cast<float>(want), 2.0f) - static_cast<float>(want))
            << "at " << i << ", " << j;
      }
  }
}

TEST(BlasGram, GramIsSymmetricToTheBitWithAUnitDiagonal) {
  const double gamma = 0.3;
  for (const Shape& s : shapes) {
    // Only the row count is used here, as one set is paired with itself: the shape with 20 rows
    // and block 7 is cut into 7, 7 and 6.
    const std::size_t n = s.rows;
    SCOPED_TRACE("count " + std::to_string(n) + " block " + std::to_string(s.block));
    const std::vector<double> x = random_points(n, s.dims, 3);
    std::vector<double> k(n * n, -1.0);
    std::vector<float> kf(n * n, -1.0f);
    blas_gram::rbf_gram(x.data(), n, s.dims, gamma, k.data(), {s.threads, s.block});
    blas_gram::rbf_gram(x.data(), n, s.dims, gamma, kf.data(), {s.threads, s.block});
    for (std::size_t j = 0; j < n; ++j) {
      ASSERT_EQ(k[j + n * j], 1.0);
      ASSERT_EQ(kf[j + n * j], 1.0f);
      // Only pairs above the diagonal are compared with direct values; exact equality with the
      // mirrored entry then covers those below.
      for (std::size_t i = 0; i < j; ++i) {
        const double want = direct(&x[i * s.dims], &x[j * s.dims], s.dims, gamma);
        ASSERT_NEAR(k[i + n * j], want, 1e-13 * want) << "at " << i << ", " << j;
        ASSERT_EQ(k[i + n * j], k[j + n * i]) << "at " << i << ", " << j;
        ASSERT_EQ(kf[i + n * j], kf[j + n * i]) << "at " << i << ", " << j;
        // The float matrix must equal the double one rounded once at the end, which a calculation
        // done in float throughout would not generally meet.
        ASSERT_EQ(kf[i + n * j], static_cast<float>(k[i + n * j])) << "at " << i << ", " << j;
      }
    }
  }
}

// With whole-number coordinates every product and sum is exact, so each
// entry is exp(-gamma d2) of the exact squared distance, whatever the
// blocks and threads.
TEST(BlasGram, WholeNumberPixelsGiveTheSameBitsForAnyBlocksAndThreads) {
  const std::size_t n = 23, dims = 784;
  // Dividing by 255 squared has the effect of scaling pixels to 0..1. The largest squared distance
  // is 784 * 65025 = 50979600, so the exponent stays above -31.4 and exp is far from underflow.
  const double gamma = 0.04 / (255.0 * 255.0);
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> pixel(0, 255);
  std::vector<float> x(n * dims);
  for (float& v : x) v = static_cast<float>(pixel(rng));
  // Options hold threads, then block size. For 23 points, 4096 gives a single block, 5 gives four
  // full blocks and one of 3, and 1 gives a block per point.
  for (const blas_gram::Options o : {blas_gram::Options{1, 4096}, blas_gram::Options{3, 5}, blas_gram::Options{2, 1}}) {
    std::vector<double> k(n * n), kt(n * n);
    blas_gram::rbf_gram(x.data(), n, dims, gamma, k.data(), o);
    blas_gram::rbf_kernel(x.data(), n, x.data(), n, dims, gamma, kt.data(), o);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) {
        std::int64_t d2 = 0;
        for (std::size_t d = 0; d < dims; ++d) {
          const std::int64_t e = static_cast<std::int64_t>(x[i * dims + d]) - static_cast<std::int64_t>(x[j * dims + d]);
          d2 += e * e;
        }
        const double want = std::exp(-gamma * static_cast<double>(d2));
        ASSERT_EQ(k[i + n * j], want) << "block " << o.block << " at " << i << ", " << j;
        ASSERT_EQ(kt[i + n * j], want) << "block " << o.block << " at " << i << ", " << j;
      }
  }
}

// Far from the origin |a|^2 + |b|^2 - 2 a.b cancels: a point against its
// own copy may come out a little below 0, which must not give a kernel
// value above 1.
TEST(BlasGram, CancellationNeverGivesAValueAboveOne) {
  const std::size_t n = 200, dims = 300;
  std::vector<double> x = random_points(n, dims, 5, 1e-3);
  // Squared norms become about 300 * 333.3^2 = 3.3e7, where neighbouring doubles are about 4e-9
  // apart, while true squared distances are at most about 3e-4. The offset is no whole number, so
  // the products have to round.
  for (double& v : x) v += 1000.0 / 3;
  std::vector<double> k(n * n);
  blas_gram::rbf_kernel(x.data(), n, x.data(), n, dims, 1.0, k.data());
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) ASSERT_LE(k[i + n * j], 1.0) << "at " << i << ", " << j;
}

TEST(BlasGram, EmptySetsWriteNothingAndBadArgumentsThrowBeforeAnyWrite) {
  const std::vector<double> x = random_points(4, 3, 6);
  std::vector<double> k(16, -1.0);
  blas_gram::rbf_kernel(x.data(), 0, x.data(), 4, 3, 1.0, k.data());
  blas_gram::rbf_kernel(x.data(), 4, x.data(), 0, 3, 1.0, k.data());
  blas_gram::rbf_gram(x.data(), 0, 3, 1.0, k.data());
  // Points with no coordinates are all at distance 0.
  blas_gram::rbf_kernel(x.data(), 2, x.data(), 2, 0, 1.0, k.data());
  EXPECT_EQ(std::vector<double>(k.begin(), k.begin() + 4), std::vector<double>(4, 1.0));
  EXPECT_EQ(std::vector<double>(k.begin() + 4, k.end()), std::vector<double>(12, -1.0));

  const double nan = std::nan("");
  for (double gamma : {-1.0, nan, HUGE_VAL}) {
    EXPECT_THROW(blas_gram::rbf_gram(x.data(), 4, 3, gamma, k.data()), std::invalid_argument) << gamma;
    EXPECT_THROW(blas_gram::rbf_kernel(x.data(), 4, x.data(), 4, 3, gamma, k.data()), std::invalid_argument) << gamma;
  }
  // The cast comes before the addition because INT_MAX + 1 would overflow in int.
  const std::size_t too_wide = static_cast<std::size_t>(INT_MAX) + 1;
  // x holds only 4 * 3 values, so the width has to be rejected before any point is read.
  EXPECT_THROW(blas_gram::rbf_gram(x.data(), 4, too_wide, 1.0, k.data()), std::invalid_argument);
  EXPECT_THROW(blas_gram::rbf_kernel(x.data(), 4, x.data(), 4, 3, 1.0, k.data(), {0, too_wide}),
               std::invalid_argument);
  EXPECT_EQ(std::vector<double>(k.begin() + 4, k.end()), std::vector<double>(12, -1.0));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
