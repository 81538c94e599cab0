// Probability information of a model, from cross-validated decision
// values: for classification a sigmoid P(class i | f) = 1 / (1 + exp(A f +
// B)) per class pair, for regression the scale of a Laplace distribution of
// the errors. Every fold is a problem of its own, trained as the model's
// were; the folds are fixed, so the result is the same on any number of
// CPUs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/records.h"
#include "training/train_one.h"

namespace pelvandor {

constexpr std::int32_t probability_folds = 5;

struct Sigmoid {
  double A;
  double B;
};

// The sigmoid of n decision values, positive[t] true for the samples of the
// first class, fitted by Newton's method with a backtracking line search on
// the prior-smoothed targets (N+ + 1) / (N+ + 2) and 1 / (N- + 2): start
// A = 0, B = log((N- + 1) / (N+ + 1)); Hessian diagonal + 1e-12; stop when
// both gradient components are below 1e-5 in magnitude, after at most 100
// iterations, or when the step falls below 1e-10; sufficient decrease 1e-4.
Sigmoid fit_sigmoid(const double* values, const std::uint8_t* positive, std::int32_t n);

// The sigmoid of every class pair in pair order (A[p], B[p]), for c_svc and
// nu_svc: the pair's samples (class i's in order, then class j's) in five
// folds (the r-th sample of each class to fold r mod 5), each fold's
// decision values from the pair's problem trained on the others (class i
// positive, the class penalties of the model, weights included). The
// classes are those of set.targets; `options` gives the threads.
void pair_sigmoids(const TrainingSet& set, const TrainParams& params, const SolverOptions& options, double* A,
                   double* B);

// The fold problems the probability information trains at once on a pool
// of `capacity` threads, for the memory plan and for sharing the cache
// budget: how many at once, and the training samples of the largest that
// many, largest first. The folds run in lanes, as the pairs do: over
// feature rows (each fold copies its samples' rows) as many as fit within
// the rows of the whole set (or of the largest fold), so the call holds at
// most one copy of its data. counts: the samples of each of the k classes
// (c_svc, nu_svc); for regression k is 0 and the l samples form one set.
struct FoldsAtOnce {
  std::size_t count = 1;
  std::vector<std::int64_t> largest;
};
FoldsAtOnce folds_at_once(std::int32_t k, const std::int32_t* counts, std::int64_t l, bool over_features,
                          int capacity);

// For epsilon_svr and nu_svr: the residuals z of five folds (sample i to
// fold i mod 5); with s = sqrt(mean(z^2)), the mean |z| over |z| <= 5 s.
double laplace_scale(const TrainingSet& set, const TrainParams& params, const SolverOptions& options);

}  // namespace pelvandor
