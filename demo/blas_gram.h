// RBF kernel matrices exp(-gamma |a - b|^2) through the BLAS (OpenBLAS's
// cblas_dgemm). The squared distance is |a|^2 + |b|^2 - 2 a.b: the dot
// products of one block of points against another are one matrix product,
// each point's squared norm is summed once, and a distance that rounding
// makes negative counts as 0. The result is written block by block into the
// caller's column-major buffer, so the extra memory is a few blocks (two
// blocks of points as doubles and one block x block matrix of doubles)
// whatever the size of the matrix.
//
// The products run in double precision: a product of two floats is exact in
// a double, so the distances carry about 1e-16 of relative error where
// single-precision products would carry about 1e-6. With whole-number
// coordinates (such as raw 0-255 pixel values) every product and partial
// sum is a whole number below 2^53 and therefore exact: the matrix is then
// the same bits whatever the BLAS's blocking, processor and thread count.
#pragma once

#include <cstddef>

namespace blas_gram {

struct Options {
  // Threads for the exponentials and conversions (0: every CPU the process
  // may run on); the matrix products run on the BLAS's own threads.
  unsigned threads = 0;
  std::size_t block = 4096;  // points a block (at least 1)
};

// The rows x cols matrix K(i, j) = exp(-gamma |a_i - b_j|^2) between the
// points a (rows of them) and b (cols of them), both stored point after
// point with `dims` values each, into out (column-major: out[i + rows j]).
// In and Out are float or double. Throws std::invalid_argument for a gamma
// that is negative or not finite, or a size the BLAS cannot take.
template <class In, class Out>
void rbf_kernel(const In* a, std::size_t rows, const In* b, std::size_t cols, std::size_t dims, double gamma,
                Out* out, const Options& options = {});

// The count x count Gram matrix of one set of points: each pair of blocks
// is computed once and written to both triangles, so K(i, j) and K(j, i)
// are the same bits, and the diagonal is exactly 1.
template <class In, class Out>
void rbf_gram(const In* x, std::size_t count, std::size_t dims, double gamma, Out* out,
              const Options& options = {});

// The number of threads the BLAS runs its products on.
int blas_threads();

}  // namespace blas_gram
