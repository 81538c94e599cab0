/*
 * Generates seeded Gram matrices and parameter vectors, and turns them into a CallState by way of
 * the gateway's own decoding. Both kernels go through gram_of_points, which leaves only the
 * function of the squared distance to the caller, so equal seeds and sizes give both the same
 * points. The stdout helper is split into a begin and an end call that must come in pairs.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "gateway/decode.h"

namespace fixtures {

namespace {

// l random points in [-1, 1)^dims and the Gram matrix of a kernel of their
// squared distances, column-major.
template <class KernelOfDistance>
std::vector<double> gram_of_points(int l, int dims, std::uint64_t seed, std::vector<double>* points,
                                   KernelOfDistance kernel) {
  Lcg rng(seed);
  std::vector<double> x(static_cast<std::size_t>(l) * dims);
  for (double& v : x) v = rng.uniform() * 2 - 1;
  std::vector<double> gram(static_cast<std::size_t>(l) * l);
  for (int i = 0; i < l; ++i)
    for (int j = 0; j < l; ++j) {
      double d2 = 0;
      for (int k = 0; k < dims; ++k) {
        // Points lie one after another in x, dims values each. Swapping i and j only flips the
        // sign of d, so the squares, and with them the matrix, are exactly symmetric.
        const double d = x[i * dims + k] - x[j * dims + k];
        d2 += d * d;
      }
      gram[static_cast<std::size_t>(j) * l + i] = kernel(d2);
    }
  if (points) *points = x;
  return gram;
}

}  // namespace

std::vector<double> rbf_gram(int l, int dims, double gamma, std::uint64_t seed, std::vector<double>* points) {
  return gram_of_points(l, dims, seed, points, [gamma](double d2) { return std::exp(-gamma * d2); });
}

std::vector<double> cauchy_gram(int l, int dims, double gamma, std::uint64_t seed, std::vector<double>* points) {
  return gram_of_points(l, dims, seed, points, [gamma](double d2) { return 1 / (1 + gamma * d2); });
}

std::vector<double> parameters(int formulation, double C, double nu, double epsilon, double tolerance,
                               double cache_mb, double shrinking) {
  // Elements 0 to 3 stay 0; the arguments fill the other seven, in an order that differs from that
  // of the signature.
  std::vector<double> p(11, 0.0);
  p[4] = C;
  p[5] = cache_mb;
  p[6] = tolerance;
  p[7] = formulation;
  p[8] = nu;
  p[9] = epsilon;
  p[10] = shrinking;
  return p;
}

void build_state(pelvandor::CallState& state, const std::vector<double>& gram, int l,
                 const std::vector<double>& targets, const std::vector<double>& params) {
  pelvandor::decode_params(state, params.data());
  pelvandor::build_training_set(state, l, l, pelvandor::GramMatrix{gram.data(), pelvandor::gram_double,
                                                                   static_cast<std::size_t>(l)},
                                targets.data());
}

// Flushing first keeps text printed earlier out of a capture that begins, and brings buffered text
// into one that ends. The begin call returns an empty string.
std::string captured_stdout_begin_end(bool begin) {
  std::fflush(stdout);
  if (begin) {
    testing::internal::CaptureStdout();
    return {};
  }
  return testing::internal::GetCapturedStdout();
}

}  // namespace fixtures
