#include "training/probability.h"

#include <cmath>
#include <vector>

#include "common/allocation.h"
#include "common/error.h"
#include "common/portable_math.h"
#include "common/worker_pool.h"
#include "kernel/feature_rows.h"
#include "kernel/gram_column.h"
#include "kernel/kernel_matrix.h"
#include "training/class_table.h"

namespace pelvandor {

namespace {

// The objective of the sigmoid fit at (A, B): the cross-entropy of the
// targets, each term in the form that cannot overflow.
double sigmoid_objective(const double* f, const double* t, std::int32_t n, double A, double B) {
  double value = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double fApB = f[i] * A + B;
    if (fApB >= 0)
      value += t[i] * fApB + portable_log(1 + portable_exp(-fApB));
    else
      value += (t[i] - 1) * fApB + portable_log(1 + portable_exp(fApB));
  }
  return value;
}

// The decision values, at the `queries` places, of the function with
// coefficients alpha over the `train` places and offset rho: the sum of
// alpha K in the order of the training places, then rho subtracted.
void decision_values(const SampleSource& source, const TrainParams& params, const std::vector<std::int32_t>& train,
                     const double* alpha, double rho, const std::vector<std::int32_t>& queries, double* out) {
  std::vector<std::int32_t> sv;
  std::vector<double> coef;
  for (std::size_t t = 0; t < train.size(); ++t)
    if (std::fabs(alpha[t]) > 0) {
      sv.push_back(train[t]);
      coef.push_back(alpha[t]);
    }
  const std::int32_t nq = static_cast<std::int32_t>(queries.size()), ns = static_cast<std::int32_t>(sv.size());
  std::vector<double> row(sv.size() + 1);
  if (params.kernel_code == matrix) {
    for (std::int32_t q = 0; q < nq; ++q) {
      double f = 0;
      for (std::int32_t s = 0; s < ns; ++s)
        f += coef[s] * gram_value(source.gram, static_cast<std::size_t>(queries[q]), static_cast<std::size_t>(sv[s]));
      out[q] = f - rho;
    }
    return;
  }
  if (!source.features) fail("Pelvandor:internal", "Probabilities need feature rows or a Gram matrix.");
  const bool norms = params.kernel_code == rbf;
  const FeatureRows query_rows(*source.features, nq, queries.data(), norms, nullptr);
  const FeatureRows sv_rows(*source.features, ns, sv.data(), norms, nullptr);
  RowTerms terms = query_rows.make_terms();
  const KernelFormula formula{params.kernel_code, params.kernel_degree, params.kernel_gamma, params.kernel_shift};
  for (std::int32_t q = 0; q < nq; ++q) {
    double f = 0;
    if (ns > 0) {
      kernel_row(query_rows, q, sv_rows, formula, terms, row.data());
      for (std::int32_t s = 0; s < ns; ++s) f += coef[s] * row[s];
    }
    out[q] = f - rho;
  }
}

// One fold: train on `train` (targets in `train_targets`) and evaluate the
// queries. The fold's lines are discarded.
void fold_values(const SampleSource& source, const TrainParams& params, const SolverOptions& options, Team& team,
                 const std::vector<std::int32_t>& train, std::vector<double>& train_targets, double c_pos,
                 double c_neg, const std::vector<std::int32_t>& queries, double* out) {
  LogCapture discarded;
  RunContext context;
  context.capture = &discarded;
  context.team = &team;
  const TrainingSet set{static_cast<std::int32_t>(train.size()), train_targets.data(), train.data(), &source};
  SolverOptions quiet = options;
  quiet.sink = nullptr;
  const DecisionFunction f = train_one(set, params, c_pos, c_neg, quiet, context);
  struct Release {
    double* block;
    ~Release() { release(block); }
  } release_alpha{f.alpha};
  decision_values(source, params, train, f.alpha, f.rho, queries, out);
}

}  // namespace

Sigmoid fit_sigmoid(const double* f, const std::uint8_t* positive, std::int32_t n) {
  double prior1 = 0, prior0 = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (positive[i])
      prior1 += 1;
    else
      prior0 += 1;
  }
  const double hi = (prior1 + 1) / (prior1 + 2);
  const double lo = 1 / (prior0 + 2);
  std::vector<double> t(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) t[i] = positive[i] ? hi : lo;

  const int most_iterations = 100;
  const double min_step = 1e-10, sigma = 1e-12, eps = 1e-5;
  double A = 0, B = portable_log((prior0 + 1) / (prior1 + 1));
  double fval = sigmoid_objective(f, t.data(), n, A, B);
  for (int iter = 0; iter < most_iterations; ++iter) {
    double h11 = sigma, h22 = sigma, h21 = 0, g1 = 0, g2 = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      const double fApB = f[i] * A + B;
      double p, q;
      if (fApB >= 0) {
        p = portable_exp(-fApB) / (1 + portable_exp(-fApB));
        q = 1 / (1 + portable_exp(-fApB));
      } else {
        p = 1 / (1 + portable_exp(fApB));
        q = portable_exp(fApB) / (1 + portable_exp(fApB));
      }
      const double d2 = p * q;
      h11 += f[i] * f[i] * d2;
      h22 += d2;
      h21 += f[i] * d2;
      const double d1 = t[i] - p;
      g1 += f[i] * d1;
      g2 += d1;
    }
    if (std::fabs(g1) < eps && std::fabs(g2) < eps) break;
    const double det = h11 * h22 - h21 * h21;
    const double dA = -(h22 * g1 - h21 * g2) / det;
    const double dB = -(-h21 * g1 + h11 * g2) / det;
    const double gd = g1 * dA + g2 * dB;
    double step = 1;
    while (step >= min_step) {
      const double newA = A + step * dA, newB = B + step * dB;
      const double newf = sigmoid_objective(f, t.data(), n, newA, newB);
      if (newf < fval + 0.0001 * step * gd) {
        A = newA;
        B = newB;
        fval = newf;
        break;
      }
      step = step / 2;
    }
    if (step < min_step) break;  // no decrease along the Newton direction
  }
  return Sigmoid{A, B};
}

void pair_sigmoids(const TrainingSet& set, const TrainParams& params, const SolverOptions& options, double* A,
                   double* B) {
  const std::int32_t l = set.count;
  std::vector<std::int32_t> sample_class(static_cast<std::size_t>(l));
  const ClassTable table = discover_classes(set.targets, l, sample_class.data());
  const std::int32_t k = table.k;
  // Each class's samples (as places) in order, and its penalty.
  std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(k));
  for (std::int32_t i = 0; i < l; ++i) members[sample_class[i]].push_back(set.samples[i]);
  // The model's own penalties; its training has already warned of weights
  // that name no class.
  const Array<double> class_C = class_penalties(table, params, nullptr);

  struct PairData {
    std::int32_t i, j;
    std::vector<std::int32_t> places;  // class i's, then class j's
    std::vector<std::uint8_t> positive;
    std::vector<std::int32_t> fold;
    std::vector<double> values;
  };
  std::vector<PairData> pairs;
  for (std::int32_t i = 0; i < k; ++i)
    for (std::int32_t j = i + 1; j < k; ++j) {
      PairData p;
      p.i = i;
      p.j = j;
      for (std::int32_t c : {i, j}) {
        const std::vector<std::int32_t>& m = members[c];
        for (std::size_t r = 0; r < m.size(); ++r) {
          p.places.push_back(m[r]);
          p.positive.push_back(c == i ? 1 : 0);
          p.fold.push_back(static_cast<std::int32_t>(r % probability_folds));
        }
      }
      p.values.assign(p.places.size(), 0.0);
      pairs.push_back(std::move(p));
    }

  auto task = [&](std::size_t index, Team& team) {
    PairData& p = pairs[index / probability_folds];
    const std::int32_t fold = static_cast<std::int32_t>(index % probability_folds);
    std::vector<std::int32_t> train, queries, at;
    std::vector<double> targets;
    bool has_i = false, has_j = false;
    for (std::size_t s = 0; s < p.places.size(); ++s) {
      if (p.fold[s] == fold) {
        queries.push_back(p.places[s]);
        at.push_back(static_cast<std::int32_t>(s));
      } else {
        train.push_back(p.places[s]);
        targets.push_back(p.positive[s] ? 1.0 : -1.0);
        (p.positive[s] ? has_i : has_j) = true;
      }
    }
    if (queries.empty()) return;
    std::vector<double> out(queries.size());
    if (has_i && has_j) {
      fold_values(*set.source, params, options, team, train, targets, class_C[p.i], class_C[p.j], queries,
                  out.data());
    } else {
      // One class (or none) to learn from: its side of the pair.
      for (double& v : out) v = has_i ? 1 : (has_j ? -1 : 0);
    }
    for (std::size_t q = 0; q < queries.size(); ++q) p.values[at[q]] = out[q];
  };
  WorkerPool own(options.pool ? 1 : options.workers);
  WorkerPool& pool = options.pool ? *options.pool : own;
  pool.run(pairs.size() * probability_folds, task);
  for (std::size_t q = 0; q < pairs.size(); ++q) {
    const Sigmoid s =
        fit_sigmoid(pairs[q].values.data(), pairs[q].positive.data(), static_cast<std::int32_t>(pairs[q].values.size()));
    A[q] = s.A;
    B[q] = s.B;
  }
}

double laplace_scale(const TrainingSet& set, const TrainParams& params, const SolverOptions& options) {
  const std::int32_t l = set.count;
  std::vector<double> predicted(static_cast<std::size_t>(l), 0.0);
  auto task = [&](std::size_t index, Team& team) {
    const std::int32_t fold = static_cast<std::int32_t>(index);
    std::vector<std::int32_t> train, queries, at;
    std::vector<double> targets;
    for (std::int32_t i = 0; i < l; ++i) {
      if (i % probability_folds == fold) {
        queries.push_back(set.samples[i]);
        at.push_back(i);
      } else {
        train.push_back(set.samples[i]);
        targets.push_back(set.targets[i]);
      }
    }
    if (queries.empty()) return;
    std::vector<double> out(queries.size());
    if (train.empty()) {
      for (double& v : out) v = 0;
    } else {
      fold_values(*set.source, params, options, team, train, targets, 0.0, 0.0, queries, out.data());
    }
    for (std::size_t q = 0; q < queries.size(); ++q) predicted[at[q]] = out[q];
  };
  WorkerPool own(options.pool ? 1 : options.workers);
  WorkerPool& pool = options.pool ? *options.pool : own;
  pool.run(probability_folds, task);
  double squares = 0;
  for (std::int32_t i = 0; i < l; ++i) {
    const double z = set.targets[i] - predicted[i];
    squares += z * z;
  }
  const double s = std::sqrt(squares / l);
  double sum = 0;
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < l; ++i) {
    const double z = std::fabs(set.targets[i] - predicted[i]);
    if (z <= 5 * s) {
      sum += z;
      ++count;
    }
  }
  return count > 0 ? sum / count : 0;
}

}  // namespace pelvandor
