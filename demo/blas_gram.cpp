/*
 * Computes RBF kernel matrices block by block, getting each squared distance from two squared
 * norms and a dot product, so that the heavy work is one BLAS matrix product per pair of blocks.
 * Both entry points check their arguments, compute the norms once, and then, for each pair, bring
 * the points to double, multiply, and turn the products into kernel values on several threads.
 * Points lie one after another in the input, and the output is column-major. The symmetric case
 * computes only the blocks on and above the diagonal and mirrors the others.
 */
#include "blas_gram.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace blas_gram {

namespace {

unsigned available_cpus() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs body(first, last) on contiguous shares of [0, count), one per thread,
// the calling thread taking the first share.
template <class Body>
void parallel_for(std::size_t count, unsigned threads, Body body) {
  const std::size_t shares = std::min<std::size_t>(threads, count);
  if (shares <= 1) {
    if (count) body(std::size_t{0}, count);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(shares - 1);
  // Neighbouring shares compute their common bound with the same expression, so they neither
  // overlap nor leave a gap: 10 items on 4 threads split at 0, 2, 5, 7 and 10. Bodies may hold
  // references to the caller's locals, because every thread is joined before the return.
  for (std::size_t t = 1; t < shares; ++t)
    pool.emplace_back([=] { body(count * t / shares, count * (t + 1) / shares); });
  body(std::size_t{0}, count / shares);
  for (std::thread& th : pool) th.join();
}

// The block of n points starting at `first` as doubles, point after point:
// double input is used where it is, float input converted into `buffer`.
const double* block_as_double(const double* x, std::size_t first, std::size_t, std::size_t dims,
                              std::vector<double>&, unsigned) {
  return x + first * dims;
}

const double* block_as_double(const float* x, std::size_t first, std::size_t n, std::size_t dims,
                              std::vector<double>& buffer, unsigned threads) {
  // The returned pointer holds only until the next call with the same buffer, so two blocks in use
  // together need a buffer each.
  buffer.resize(n * dims);
  const float* from = x + first * dims;
  double* to = buffer.data();
  // The split is by value, not by point: a share may begin in the middle of a point, since each
  // value is converted on its own.
  parallel_for(n * dims, threads, [=](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v) to[v] = from[v];
  });
  return buffer.data();
}

// |x_i|^2, summed in double in coordinate order.
template <class In>
std::vector<double> squared_norms(const In* x, std::size_t count, std::size_t dims, unsigned threads) {
  std::vector<double> norms(count);
  parallel_for(count, threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      double s = 0;
      for (std::size_t d = 0; d < dims; ++d) {
        const double v = x[i * dims + d];
        s += v * v;
      }
      norms[i] = s;
    }
  });
  return norms;
}

// G = A B^T, column-major na x nb (leading dimension na), for the blocks A
// (na points) and B (nb points), point after point.
void dot_products(const double* A, std::size_t na, const double* B, std::size_t nb, std::size_t dims, double* G) {
  // Without coordinates every product is 0, and so every kernel value 1. The BLAS cannot be asked,
  // as it requires leading dimensions of at least 1.
  if (dims == 0) {
    std::fill(G, G + na * nb, 0.0);
    return;
  }
  const int m = static_cast<int>(na), n = static_cast<int>(nb), k = static_cast<int>(dims);
  // Points stored one after another are the columns of a dims x n matrix, so the transposed A
  // times B puts the product of points i and j at G[i + na * j]. The factor 0.0 makes the BLAS
  // overwrite what G held from the previous block.
  cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, m, n, k, 1.0, A, k, B, k, 0.0, G, m);
}

double rbf(double gamma, double norm_a, double norm_b, double dot) {
  // For the points (1, 2) and (3, 4) this is (5 + 25) - 2 * 11 = 8. For nearly equal points
  // rounding can leave it slightly negative, and the clamp below then keeps the kernel value from
  // exceeding 1.
  const double d2 = (norm_a + norm_b) - 2 * dot;
  return std::exp(-gamma * (d2 > 0 ? d2 : 0.0));
}

struct Plan {
  unsigned threads;
  std::size_t block;
};

Plan plan(std::size_t dims, double gamma, const Options& o) {
  // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
  if (!(gamma >= 0) || !std::isfinite(gamma))
    throw std::invalid_argument("the RBF gamma must be finite and not negative, not " + std::to_string(gamma));
  // A block of 0 would keep the block loops from advancing. The upper limits checked next are what
  // make the casts to int in dot_products lossless.
  const std::size_t block = std::max<std::size_t>(o.block, 1);
  if (dims > static_cast<std::size_t>(INT_MAX) || block > static_cast<std::size_t>(INT_MAX))
    throw std::invalid_argument("blocks of " + std::to_string(block) + " points of " + std::to_string(dims) +
                                " values are beyond the BLAS's int sizes");
  return {o.threads ? o.threads : available_cpus(), block};
}

}  // namespace

// Writes the kernel value of a's point i and b's point j to out[i + rows * j].
template <class In, class Out>
void rbf_kernel(const In* a, std::size_t rows, const In* b, std::size_t cols, std::size_t dims, double gamma,
                Out* out, const Options& options) {
  const Plan p = plan(dims, gamma, options);
  if (rows == 0 || cols == 0) return;
  const std::vector<double> na = squared_norms(a, rows, dims, p.threads);
  const std::vector<double> nb = squared_norms(b, cols, dims, p.threads);
  // Sized for the largest pair of blocks. The smaller blocks at the edges use only the front of g,
  // packed with their own ni as the column stride.
  std::vector<double> buffer_a, buffer_b, g(std::min(rows, p.block) * std::min(cols, p.block));
  for (std::size_t j0 = 0; j0 < cols; j0 += p.block) {
    const std::size_t nj = std::min(p.block, cols - j0);
    const double* B = block_as_double(b, j0, nj, dims, buffer_b, p.threads);
    for (std::size_t i0 = 0; i0 < rows; i0 += p.block) {
      const std::size_t ni = std::min(p.block, rows - i0);
      const double* A = block_as_double(a, i0, ni, dims, buffer_a, p.threads);
      double* G = g.data();
      dot_products(A, ni, B, nj, dims, G);
      // Shares are whole columns, so no two threads write the same element.
      parallel_for(nj, p.threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) {
          Out* column = out + i0 + rows * (j0 + j);
          for (std::size_t i = 0; i < ni; ++i)
            column[i] = static_cast<Out>(rbf(gamma, na[i0 + i], nb[j0 + j], G[i + ni * j]));
        }
      });
    }
  }
}

// Fills the full count x count matrix, both triangles, from the block pairs with i0 <= j0. With 5
// points and blocks of 2, column block 4 is paired with row blocks 0, 2 and 4, and column block 0
// with itself alone.
template <class In, class Out>
void rbf_gram(const In* x, std::size_t count, std::size_t dims, double gamma, Out* out, const Options& options) {
  const Plan p = plan(dims, gamma, options);
  if (count == 0) return;
  const std::vector<double> norms = squared_norms(x, count, dims, p.threads);
  const std::size_t side = std::min(count, p.block);
  std::vector<double> buffer_i, buffer_j, g(side * side);
  constexpr std::size_t tile = 32;  // the transposed copy goes tile by tile
  for (std::size_t j0 = 0; j0 < count; j0 += p.block) {
    const std::size_t nj = std::min(p.block, count - j0);
    const double* B = block_as_double(x, j0, nj, dims, buffer_j, p.threads);
    for (std::size_t i0 = 0; i0 <= j0; i0 += p.block) {
      const std::size_t ni = std::min(p.block, count - i0);
      // On the diagonal both blocks are the same points, so float input is not converted a second
      // time.
      const double* A = i0 == j0 ? B : block_as_double(x, i0, ni, dims, buffer_i, p.threads);
      double* G = g.data();
      dot_products(A, ni, B, nj, dims, G);
      const bool diagonal = i0 == j0;
      // The kernel values in place, an off-diagonal block written to the
      // output as they come; a diagonal block keeps its upper triangle, the
      // diagonal itself exactly 1 (a point's distance to itself is 0,
      // whatever the rounding of the norms and products), and is then
      // completed from it, so that both triangles are the same bits.
      parallel_for(nj, p.threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) {
          double* values = G + ni * j;
          if (diagonal) {
            for (std::size_t i = 0; i < j; ++i) values[i] = rbf(gamma, norms[i0 + i], norms[j0 + j], values[i]);
            values[j] = 1.0;
            continue;
          }
          Out* column = out + i0 + count * (j0 + j);
          // The value is also kept in G as a double, and the transposed copy below converts that
          // same double, so both halves of the output agree bit for bit.
          for (std::size_t i = 0; i < ni; ++i)
            column[i] = static_cast<Out>(values[i] = rbf(gamma, norms[i0 + i], norms[j0 + j], values[i]));
        }
      });
      if (diagonal) {
        // Reads only above the diagonal and writes only below it, so the shares don't disturb each
        // other. It must follow the loop that fills the upper triangle, whose threads have all
        // been joined by now.
        parallel_for(ni, p.threads, [&](std::size_t begin, std::size_t end) {
          for (std::size_t i = begin; i < end; ++i)
            for (std::size_t j = i + 1; j < nj; ++j) G[j + ni * i] = G[i + ni * j];
        });
        parallel_for(nj, p.threads, [&](std::size_t begin, std::size_t end) {
          for (std::size_t j = begin; j < end; ++j) {
            Out* column = out + i0 + count * (j0 + j);
            for (std::size_t i = 0; i < ni; ++i) column[i] = static_cast<Out>(G[i + ni * j]);
          }
        });
      }
      // The transpose of an off-diagonal block at (j0, i0), tile by tile.
      if (!diagonal)
        parallel_for((ni + tile - 1) / tile, p.threads, [&](std::size_t begin, std::size_t end) {
          // Shares count tiles here, not points: 70 points make 3 tiles, starting at 0, 32 and 64,
          // the last cut to 6 points by the min. Each tile covers its own output columns, so
          // threads write apart.
          for (std::size_t ti = begin * tile; ti < std::min(end * tile, ni); ti += tile)
            for (std::size_t tj = 0; tj < nj; tj += tile)
              for (std::size_t i = ti; i < std::min(ti + tile, ni); ++i) {
                Out* column = out + j0 + count * (i0 + i);
                for (std::size_t j = tj; j < std::min(tj + tile, nj); ++j)
                  column[j] = static_cast<Out>(G[i + ni * j]);
              }
        });
    }
  }
}

// The BLAS's own thread count, which governs the matrix products; the threads option splits only
// the loops around them.
int blas_threads() { return openblas_get_num_threads(); }

// The template bodies are in this source file, so other sources can link only against the type
// combinations instantiated here.
template void rbf_kernel(const float*, std::size_t, const float*, std::size_t, std::size_t, double, float*,
                         const Options&);
template void rbf_kernel(const float*, std::size_t, const float*, std::size_t, std::size_t, double, double*,
                         const Options&);
template void rbf_kernel(const double*, std::size_t, const double*, std::size_t, std::size_t, double, float*,
                         const Options&);
template void rbf_kernel(const double*, std::size_t, const double*, std::size_t, std::size_t, double, double*,
                         const Options&);
template void rbf_gram(const float*, std::size_t, std::size_t, double, float*, const Options&);
template void rbf_gram(const float*, std::size_t, std::size_t, double, double*, const Options&);
template void rbf_gram(const double*, std::size_t, std::size_t, double, float*, const Options&);
template void rbf_gram(const double*, std::size_t, std::size_t, double, double*, const Options&);

}  // namespace blas_gram
