#include "gateway/run_call.h"

#include <cmath>

#include "common/profile.h"
#include "common/worker_pool.h"
#include "gateway/decode.h"
#include "gateway/gram_scan.h"
#include "gateway/memory_plan.h"
#include "gateway/validate_inputs.h"
#include "training/train_model.h"

namespace pelvandor {

void prepare_model(CallState& state, const HostMatrix inputs[input_count], const SolverOptions& options) {
  WorkerPool pool(options.workers);
  {
    PELVANDOR_PHASE(options.profile, phase_input);
    validate_inputs(inputs);
    decode_params(state, inputs[2].doubles());
    const HostMatrix& K = inputs[0];
    const GramMatrix gram{K.data, K.is_single ? gram_single : gram_double, K.rows};
    const std::int32_t l = static_cast<std::int32_t>(K.rows);
    // Nothing is allocated before the plan: a call that cannot fit is
    // refused here, and the cache gets only the memory there is.
    state.current_params.cache_mb =
        plan_memory(l, inputs[1].doubles(), state.current_params, options.workers).cache_mb;
    build_training_set(state, l, static_cast<std::int32_t>(K.cols), gram, inputs[1].doubles());
    check_gram_values(gram, K.rows, pool);
  }
  SolverOptions with_pool = options;
  with_pool.pool = &pool;
  state.current_model = train_model(state.current_set, state.current_params, with_pool);
  check_model_finite(*state.current_model);
}

void check_model_finite(const TrainedModel& model) {
  // Finite, single-precision-sized inputs can still give a non-finite model:
  // the sums of an extreme problem overflow (a C near the double range), or
  // nu_svc divides by r = 0 (a constant kernel matrix). Such a model is not
  // a result.
  const std::int32_t rows = model.class_count > 1 ? model.class_count - 1 : 0;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t s = 0; s < model.sv_count; ++s)
      if (!std::isfinite(model.coefficients[r][s]))
        fail("Pelvandor:overflow",
             "Training produced %g for coefficient %d of row %d: the problem is degenerate (for nu_svc, e.g. a "
             "constant kernel matrix gives r = 0) or overflowed; rescale the kernel matrix, the targets or C.",
             model.coefficients[r][s], static_cast<int>(s + 1), static_cast<int>(r + 1));
  // An offset is infinite when every variable sits at a bound on one side
  // (one_class with nu = 1) or when its sums overflow (a huge C or
  // epsilon); either way the decision function is unusable.
  const std::int64_t k = model.class_count;
  const std::int64_t pairs = k > 1 ? k * (k - 1) / 2 : 0;
  for (std::int64_t p = 0; p < pairs; ++p)
    if (!std::isfinite(model.rho_list[p]))
      fail("Pelvandor:overflow",
           "Training produced %g for offset %lld: the problem is degenerate (every sample at a bound leaves the "
           "offset unbounded, e.g. one_class with nu = 1) or overflowed; lower nu, or rescale the kernel "
           "matrix, the targets, C or epsilon.",
           model.rho_list[p], static_cast<long long>(p + 1));
}

}  // namespace pelvandor
