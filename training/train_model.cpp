#include "training/train_model.h"

#include <cmath>

#include "common/allocation.h"
#include "common/log_info.h"
#include "training/class_table.h"
#include "training/pair_training.h"

namespace pelvandor {

namespace {

void train_single_function(TrainedModel& model, const TrainingSet& set, const TrainParams& params,
                           const SolverOptions& options, const RunContext& context, WorkerPool& pool) {
  const std::int32_t l = set.count;
  model.class_count = 2;
  model.class_labels = nullptr;
  model.class_sv_counts = nullptr;
  model.coefficients = allocate_array<double*>(1, "coefficient rows");
  model.coefficients[0] = nullptr;

  // One problem on the calling thread, its loops shared with the pool's
  // threads.
  DecisionFunction f{nullptr, 0.0};
  auto task = [&](std::size_t, Team& team) {
    RunContext inner = context;
    inner.team = &team;
    f = train_one(set, params, 0.0, 0.0, options, inner);
  };
  pool.run(1, task);
  struct Release {  // releases f.alpha on every path
    double* block;
    ~Release() { release(block); }
  } release_alpha{f.alpha};

  model.rho_list = allocate_array<double>(1, "rho list");
  model.rho_list[0] = f.rho;
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < l; ++i)
    if (std::fabs(f.alpha[i]) > 0) ++n;
  model.support_vectors = allocate_array<std::int32_t>(static_cast<std::size_t>(n), "support vector array");
  model.coefficients[0] = allocate_array<double>(static_cast<std::size_t>(n), "coefficient row");
  model.sv_count = n;
  std::int32_t s = 0;
  for (std::int32_t i = 0; i < l; ++i) {
    if (std::fabs(f.alpha[i]) > 0) {
      model.support_vectors[s] = set.samples[i];
      model.coefficients[0][s] = f.alpha[i];
      ++s;
    }
  }
}

void train_one_against_one(TrainedModel& model, const TrainingSet& set, const TrainParams& params,
                           const SolverOptions& options, const RunContext& context, WorkerPool& pool) {
  const std::int32_t l = set.count;
  const std::size_t ln = static_cast<std::size_t>(l);

  // Class discovery: labels in order of first appearance.
  Array<std::int32_t> sample_class(ln, "sample class array");
  const ClassTable table = discover_classes(set.targets, l, sample_class.data());
  const std::int32_t k = table.k;
  const Array<std::int32_t>& labels = table.labels;
  const Array<std::int32_t>& counts = table.counts;
  const std::size_t kn = static_cast<std::size_t>(k);

  // Grouping by class, each class in ascending sample order.
  Array<std::int32_t> class_start(kn, "class start array");
  if (k > 0) class_start[0] = 0;
  for (std::int32_t c = 1; c < k; ++c) class_start[c] = class_start[c - 1] + counts[c - 1];
  Array<std::int32_t> grouped(ln, "grouped sample array");
  for (std::int32_t i = 0; i < l; ++i) {
    grouped[class_start[sample_class[i]]] = set.samples[i];
    ++class_start[sample_class[i]];
  }
  if (k > 0) class_start[0] = 0;
  for (std::int32_t c = 1; c < k; ++c) class_start[c] = class_start[c - 1] + counts[c - 1];

  // Class penalties.
  const Array<double> class_C = class_penalties(table, params, &context);

  // Pairwise training. Each pair's coefficients go where the model needs
  // them as soon as the pair is trained: row r, at the grouped position of
  // the sample, holds its coefficient against the r-th other class (row
  // j - 1 for class i of pair (i, j), row i for class j), so every cell of
  // the k - 1 rows of l is written by exactly one pair. The rows hold the
  // coefficients of every sample, as the pairs' own arrays would, and are
  // narrowed to the support vectors' columns once all pairs are in.
  const std::size_t pair_count = k > 1 ? checked_product(kn, kn - 1, "pair list") / 2 : 0;
  model.class_count = k;
  model.rho_list = allocate_array<double>(pair_count, "rho list");
  if (k > 1) {
    model.coefficients = allocate_array<double*>(kn - 1, "coefficient rows");
    for (std::int32_t r = 0; r < k - 1; ++r) model.coefficients[r] = nullptr;
    for (std::int32_t r = 0; r < k - 1; ++r) model.coefficients[r] = allocate_array<double>(ln, "coefficient row");
  }
  double* const* rows = model.coefficients;
  double* const rho = model.rho_list;
  auto keep = [&](std::size_t p, std::int32_t i, std::int32_t j, const DecisionFunction* f) {
    const std::int32_t si = class_start[i], sj = class_start[j];
    const std::int32_t ci = counts[i], cj = counts[j];
    rho[p] = f->rho;
    double* row_j = rows[j - 1] + si;
    for (std::int32_t t = 0; t < ci; ++t) row_j[t] = f->alpha[t];
    double* row_i = rows[i] + sj;
    for (std::int32_t t = 0; t < cj; ++t) row_i[t] = f->alpha[ci + t];
  };
  const ClassGroups groups{k, counts.data(), class_start.data(), grouped.data(), set.source, class_C.data()};
  train_pairs(groups, params, options, context, pool, keep);

  // Support-vector flags, by grouped position: a nonzero coefficient in
  // some pair.
  Array<std::uint8_t> is_sv = Array<std::uint8_t>::filled(ln, 0, "support vector flags");
  for (std::int32_t r = 0; r < k - 1; ++r)
    for (std::size_t g = 0; g < ln; ++g)
      if (std::fabs(rows[r][g]) > 0) is_sv[g] = 1;

  // Labels.
  model.class_labels = allocate_array<std::int32_t>(kn, "class label array");
  for (std::int32_t c = 0; c < k; ++c) model.class_labels[c] = labels[c];

  // Support-vector counts.
  model.class_sv_counts = allocate_array<std::int32_t>(kn, "class support vector counts");
  std::int32_t total = 0;
  for (std::int32_t c = 0; c < k; ++c) {
    std::int32_t count = 0;
    for (std::int32_t t = 0; t < counts[c]; ++t)
      if (is_sv[class_start[c] + t]) ++count;
    model.class_sv_counts[c] = count;
    total += count;
  }
  log_info(context, "Total nSV = %d\n", static_cast<int>(total));
  model.sv_count = total;

  // Coefficients: each row keeps the columns of the support vectors, in
  // grouped order (class by class), in a block of their own; the rows of
  // every sample go back one by one.
  const std::size_t tn = static_cast<std::size_t>(total);
  if (tn < ln) {
    for (std::int32_t r = 0; r < k - 1; ++r) {
      Array<double> narrow(tn, "coefficient row");
      std::size_t q = 0;
      for (std::size_t g = 0; g < ln; ++g)
        if (is_sv[g]) narrow[q++] = rows[r][g];
      release(rows[r]);
      model.coefficients[r] = narrow.take();
    }
  }

  // Support vectors in grouped order.
  model.support_vectors = allocate_array<std::int32_t>(tn, "support vector array");
  std::int32_t s = 0;
  for (std::int32_t i = 0; i < l; ++i)
    if (is_sv[i]) model.support_vectors[s++] = grouped[i];
}

}  // namespace

ModelBytes model_bytes(std::int32_t l, std::int32_t k, bool one_against_one, double block) {
  const double ln = l;
  auto array = [block](double count, double size) { return count > 0 ? count * size + block : 0.0; };
  ModelBytes b;
  if (!one_against_one) {
    // The problem's coefficients (counted with the problem), then the
    // model: one row and the support vectors.
    b.training = array(1, sizeof(TrainedModel)) + array(1, sizeof(double*));
    b.assembling = b.training + array(ln, sizeof(double)) + array(1, sizeof(double)) +
                   array(ln, sizeof(std::int32_t)) + array(ln, sizeof(double));
    b.model = b.training + array(1, sizeof(double)) + array(ln, sizeof(std::int32_t)) + array(ln, sizeof(double));
    return b;
  }
  const double kn = k;
  const double pairs = kn * (kn - 1) / 2;
  // The class table as discover_classes grows it: the old arrays and the
  // doubled ones at once.
  double capacity = 16;
  while (capacity < kn) capacity *= 2;
  const double table = 2 * array(capacity, sizeof(std::int32_t)) +
                       (capacity > 16 ? 2 * array(capacity / 2, sizeof(std::int32_t)) : 0);
  const double working = array(ln, sizeof(std::int32_t)) + table + array(kn, sizeof(std::int32_t)) +
                         array(ln, sizeof(std::int32_t)) + array(kn, sizeof(double));
  const double rows = kn > 1 ? (kn - 1) * array(ln, sizeof(double)) + array(kn - 1, sizeof(double*)) : 0;
  const double record = array(1, sizeof(TrainedModel));
  b.training = working + record + array(pairs, sizeof(double)) + rows;
  // Flags, labels and counts, then one narrowed row beside the others, and
  // the support vectors.
  b.assembling = b.training + array(ln, sizeof(std::uint8_t)) + 2 * array(kn, sizeof(std::int32_t)) +
                 array(ln, sizeof(double)) + array(ln, sizeof(std::int32_t));
  b.model = record + array(pairs, sizeof(double)) + rows + 2 * array(kn, sizeof(std::int32_t)) +
            array(ln, sizeof(std::int32_t));
  return b;
}

ModelHandle train_model(const TrainingSet& set, const TrainParams& params, const SolverOptions& options) {
  ModelHandle model(allocate_array<TrainedModel>(1, "model record"));
  *model = TrainedModel{};
  model->params = params;
  model->owns_vectors = 0;
  // The call's own context: the process's streams, the caller's counters
  // and the host's interrupt query.
  RunContext context;
  context.profile = options.profile;
  context.sink = options.sink;
  context.interrupt_state = const_cast<SolverOptions*>(&options);
  context.interrupt_pending = [](void* state) {
    const SolverOptions* o = static_cast<const SolverOptions*>(state);
    return o->interrupt_pending && o->interrupt_pending();
  };
  WorkerPool own_pool(options.pool ? 1 : options.workers);
  WorkerPool& pool = options.pool ? *options.pool : own_pool;
  if (params.formulation == one_class || params.formulation == epsilon_svr || params.formulation == nu_svr)
    train_single_function(*model, set, params, options, context, pool);
  else
    train_one_against_one(*model, set, params, options, context, pool);
  return model;
}

}  // namespace pelvandor
