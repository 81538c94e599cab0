// Small problems and helpers shared by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"
#include "gateway/call_state.h"

namespace fixtures {

// A deterministic generator, identical on every platform.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed ^ 0x9E3779B97F4A7C15ULL) {
    for (int k = 0; k < 4; ++k) next();  // small seeds would start alike
  }
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Uniform in [0, 1), from 31 random bits: exact on every platform.
  double uniform() { return (next() & 0x7fffffffu) / 2147483648.0; }

 private:
  std::uint64_t state_;
};

// An l x l RBF Gram matrix (column-major) of l random points in `dims`
// dimensions. Symmetric and positive definite for distinct points.
std::vector<double> rbf_gram(int l, int dims, double gamma, std::uint64_t seed,
                             std::vector<double>* points = nullptr);

// An l x l Cauchy-kernel Gram matrix 1 / (1 + gamma |x - z|^2) of random
// points: positive definite, and built from + - * / only, so it is the same
// bits on every platform (unlike exp from different math libraries).
std::vector<double> cauchy_gram(int l, int dims, double gamma, std::uint64_t seed,
                                std::vector<double>* points = nullptr);

// Parameter vector of 11 elements: formulation, C, nu, epsilon, tolerance,
// cache, shrinking.
std::vector<double> parameters(int formulation, double C = 1, double nu = 0.5, double epsilon = 0.1,
                               double tolerance = 0.001, double cache_mb = 100, double shrinking = 1);

// Decodes parameters and builds the training set, as the entry does.
void build_state(pelvandor::CallState& state, const std::vector<double>& gram, int l,
                 const std::vector<double>& targets, const std::vector<double>& params);

// Standard output written while `body` runs.
template <class Body>
std::string capture_stdout(Body body);

std::string captured_stdout_begin_end(bool begin);

template <class Body>
std::string capture_stdout(Body body) {
  captured_stdout_begin_end(true);
  try {
    body();
  } catch (...) {
    captured_stdout_begin_end(false);
    throw;
  }
  return captured_stdout_begin_end(false);
}

}  // namespace fixtures
