#include "training/probability.h"

#include <algorithm>
#include <atomic>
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
#include "training/pair_training.h"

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
  // The host's interrupt query, as the model's own training polls it; asked
  // once before the fold trains too, so that a stop never waits for a fold
  // too small to reach a shrinking check.
  context.interrupt_state = const_cast<SolverOptions*>(&options);
  context.interrupt_pending = [](void* state) {
    const SolverOptions* o = static_cast<const SolverOptions*>(state);
    return o->interrupt_pending && o->interrupt_pending();
  };
  if (context.interrupted()) fail("Pelvandor:interrupted", "Training was interrupted by the user.");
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

namespace {

// The samples of a class of n that fall in fold f: every fifth from the f-th.
std::int64_t in_fold(std::int64_t n, std::int64_t f) {
  return n / probability_folds + (f < n % probability_folds ? 1 : 0);
}

// Runs the `tasks` fold problems in `lanes` lanes, each lane taking the next
// task not yet taken; the threads beyond the lanes help inside the lanes'
// problems. After a task fails, the lanes take no further task.
template <class Task>
void run_in_lanes(WorkerPool& pool, std::size_t tasks, std::size_t lanes, Task& task) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto lane = [&](std::size_t, Team& team) {
    for (std::size_t t = next.fetch_add(1); t < tasks && !failed.load(); t = next.fetch_add(1)) {
      try {
        task(t, team);
      } catch (...) {
        failed.store(true);
        throw;
      }
    }
  };
  pool.run(std::min(lanes, tasks), lane);
}

}  // namespace

FoldsAtOnce folds_at_once(std::int32_t k, const std::int32_t* counts, std::int64_t l, bool over_features,
                          int capacity) {
  FoldsAtOnce at_once;
  const std::size_t threads = capacity > 1 ? static_cast<std::size_t>(capacity) : 1;
  std::vector<std::int64_t> sizes;
  std::int64_t total = l;
  std::size_t tasks = 0;
  if (k > 0) {
    // The largest m folds of all pairs are folds of pairs of the largest
    // m + 1 classes (a fold's size grows with its classes' sizes).
    std::vector<std::int64_t> classes(counts, counts + k);
    total = 0;
    for (std::int64_t c : classes) total += c;
    const std::size_t kn = static_cast<std::size_t>(k);
    const std::size_t pairs = kn > 1 ? checked_product(kn, kn - 1, "pair list") / 2 : 0;
    tasks = pairs > 0 ? checked_product(pairs, probability_folds, "fold list") : 0;
    const std::size_t top = std::min(kn, std::min(tasks, threads) + 1);
    std::partial_sort(classes.begin(), classes.begin() + static_cast<std::ptrdiff_t>(top), classes.end(),
                      [](std::int64_t a, std::int64_t b) { return a > b; });
    for (std::size_t a = 0; a < top; ++a)
      for (std::size_t b = a + 1; b < top; ++b)
        for (std::int64_t f = 0; f < probability_folds; ++f)
          sizes.push_back(classes[a] - in_fold(classes[a], f) + classes[b] - in_fold(classes[b], f));
  } else {
    tasks = probability_folds;
    for (std::int64_t f = 0; f < probability_folds; ++f) sizes.push_back(l - in_fold(l, f));
  }
  std::sort(sizes.begin(), sizes.end(), [](std::int64_t a, std::int64_t b) { return a > b; });
  const std::size_t most = std::max<std::size_t>(1, std::min(tasks, threads));
  at_once.count = most;
  if (over_features && !sizes.empty()) at_once.count = lanes_within(sizes, most, std::max(total, sizes[0]));
  sizes.resize(std::min(sizes.size(), at_once.count));
  at_once.largest = sizes;
  return at_once;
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

  // A pair's samples are class i's members in order, then class j's; the
  // r-th member of a class lies in fold r mod 5. Only the decision values
  // are kept, one a sample of the pair.
  struct PairData {
    std::int32_t i, j;
    std::vector<double> values;
  };
  std::vector<PairData> pairs;
  for (std::int32_t i = 0; i < k; ++i)
    for (std::int32_t j = i + 1; j < k; ++j) {
      PairData p;
      p.i = i;
      p.j = j;
      p.values.assign(members[i].size() + members[j].size(), 0.0);
      pairs.push_back(std::move(p));
    }

  // The folds share the call's pool and its cache budget.
  WorkerPool own(options.pool ? 1 : options.workers);
  WorkerPool& pool = options.pool ? *options.pool : own;
  const bool over_features = params.kernel_code != matrix && set.source->features;
  const FoldsAtOnce lanes = folds_at_once(k, table.counts.data(), l, over_features, pool.capacity());
  TrainParams fold_params = params;
  fold_params.cache_mb = params.cache_mb / static_cast<double>(lanes.count);
  auto task = [&](std::size_t index, Team& team) {
    PairData& p = pairs[index / probability_folds];
    const std::int32_t fold = static_cast<std::int32_t>(index % probability_folds);
    std::vector<std::int32_t> train, queries, at;
    std::vector<double> targets;
    bool has_i = false, has_j = false;
    std::int32_t s = 0;  // the sample's position in the pair
    for (std::int32_t c : {p.i, p.j}) {
      const std::vector<std::int32_t>& m = members[c];
      for (std::size_t r = 0; r < m.size(); ++r, ++s) {
        if (static_cast<std::int32_t>(r % probability_folds) == fold) {
          queries.push_back(m[r]);
          at.push_back(s);
        } else {
          train.push_back(m[r]);
          targets.push_back(c == p.i ? 1.0 : -1.0);
          (c == p.i ? has_i : has_j) = true;
        }
      }
    }
    if (queries.empty()) return;
    std::vector<double> out(queries.size());
    if (has_i && has_j) {
      fold_values(*set.source, fold_params, options, team, train, targets, class_C[p.i], class_C[p.j], queries,
                  out.data());
    } else {
      // One class (or none) to learn from: its side of the pair.
      for (double& v : out) v = has_i ? 1 : (has_j ? -1 : 0);
    }
    for (std::size_t q = 0; q < queries.size(); ++q) p.values[at[q]] = out[q];
  };
  run_in_lanes(pool, pairs.size() * probability_folds, lanes.count, task);
  std::vector<std::uint8_t> positive;
  for (std::size_t q = 0; q < pairs.size(); ++q) {
    positive.assign(pairs[q].values.size(), 0);
    std::fill(positive.begin(), positive.begin() + static_cast<std::ptrdiff_t>(members[pairs[q].i].size()), 1);
    const Sigmoid s =
        fit_sigmoid(pairs[q].values.data(), positive.data(), static_cast<std::int32_t>(pairs[q].values.size()));
    A[q] = s.A;
    B[q] = s.B;
  }
}

double laplace_scale(const TrainingSet& set, const TrainParams& params, const SolverOptions& options) {
  const std::int32_t l = set.count;
  std::vector<double> predicted(static_cast<std::size_t>(l), 0.0);
  WorkerPool own(options.pool ? 1 : options.workers);
  WorkerPool& pool = options.pool ? *options.pool : own;
  const bool over_features = params.kernel_code != matrix && set.source->features;
  const FoldsAtOnce lanes = folds_at_once(0, nullptr, l, over_features, pool.capacity());
  TrainParams fold_params = params;
  fold_params.cache_mb = params.cache_mb / static_cast<double>(lanes.count);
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
      fold_values(*set.source, fold_params, options, team, train, targets, 0.0, 0.0, queries, out.data());
    }
    for (std::size_t q = 0; q < queries.size(); ++q) predicted[at[q]] = out[q];
  };
  run_in_lanes(pool, probability_folds, lanes.count, task);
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
