#include "solver/solver.h"

#include <algorithm>

#include "common/log_info.h"
#include "common/numeric_guard.h"
#include "common/profile.h"
#include "common/worker_pool.h"

namespace pelvandor {

namespace {
// The fewest positions a run of a shared loop gets: below this a helper's
// share costs more to hand over than to compute.
// (Measured on a 15-CPU machine whose cores exchange a cache line in about
// 0.7 microseconds, as long as a pass over 700 variables takes: shares of
// 1024 and 2048 gave the same times, so the larger, which keeps the
// helpers free for other loops more often.)
constexpr std::int32_t pass_grain = 2048;
// The additions of a column (rebuild, bound gradient) do a third of a
// pass's work per element.
constexpr std::int32_t add_grain = 8192;
// The most columns the gradient rebuild adds in one shared loop.
constexpr std::int64_t rebuild_batch = 256;
// A problem of l variables takes at most l / helper_share helpers: no more
// than its passes can give runs to, so that no helper waits in a team it
// has no share of while other work could use its CPU. A pass shares only
// from 2 pass_grain positions, where each run saves more than handing it
// over costs (pool_latency on the 15-CPU machine: 0.8-1.3 microseconds for
// an empty shared job on 2 to 15 threads, against 0.67 ns a position of a
// pass on one thread). binary-0v6, best of 7 calls, three rounds under a
// load of 9 to 13: l = 6000 took 0.139-0.156 s on one CPU and 0.084-0.097 s
// on 15; l = 12000 0.55-0.62 s and 0.28-0.29 s (0.28-0.41 s with l / 512
// helpers).
constexpr std::int32_t helper_share = pass_grain;
}

std::int64_t Solver::pass_limit(std::int32_t l) const {
  if (pass_limit_override > 0) return pass_limit_override;
  return std::max<std::int64_t>(10000000, 100 * static_cast<std::int64_t>(l));
}

void Solver::attach(Workspace& ws, Kernel& view) {
  state = &ws;
  q_view = &view;
  forget_candidates();
}

void Solver::optimize(Workspace& ws, std::int32_t l, Kernel& view, const double* linear, const std::int8_t* y,
                      double* alpha_io, double Cp, double Cn, double eps, SolveSummary& summary,
                      std::int32_t shrinking) {
  ws.load(l, linear, y, alpha_io, Cp, Cn, eps);
  attach(ws, view);
  // Threads left over may join this problem's loops; each loop then uses
  // as many of them as its own grain allows.
  if (Team* shared = team())
    if (l >= 2 * pass_grain) shared->invite(l, l / helper_share);

  double* grad = ws.grad();
  double* grad_bar = ws.grad_bar();
  for (std::int32_t s = 0; s < l; ++s) {
    if (ws.status()[s] == AT_LOWER) continue;
    const float* column = q_view->get_column(s, l);
    const double a = ws.alpha()[s];
    const bool upper = ws.status()[s] == AT_UPPER;
    const double c = ws.bound_of(s);
    auto body = [&](int, std::int32_t begin, std::int32_t end) {
      add_scaled(grad, column, a, begin, end);
      if (upper) add_scaled(grad_bar, column, c, begin, end);
    };
    share_out(team(), 0, l, pass_grain, body);
  }

  const std::int64_t limit = pass_limit(l);
  std::int32_t iter = 0;
  std::int32_t countdown = std::min(l, 1000) + 1;
  for (;;) {
    if (iter >= limit) {
      // Safety net: the active set may be shrunk, so restore the gradient of
      // every position before rho and the objective are computed.
      rebuild_gradient();
      ws.set_active(l);
      forget_candidates();
      log_warning(*context, "warning: Pelvandor stopped after %lld passes without reaching the tolerance; the solution is not optimal\n",
                  static_cast<long long>(limit));
      break;
    }
    PELVANDOR_COUNT(context->profile, passes, 1);
    PELVANDOR_COUNT(context->profile, active_sum, ws.active());
    if (--countdown == 0) {
      countdown = std::min(l, 1000);
      if (context->interrupted())
        fail("Pelvandor:interrupted", "Training was interrupted by the user.");
      if (shrinking) {
        PELVANDOR_PHASE(context->profile, phase_shrinking);
        shrink();
      }
      log_info(*context, ".");
      log_flush(*context);
    }
    std::int32_t i, j;
    std::int32_t optimal;
    {
      PELVANDOR_PHASE(context->profile, phase_pair_choice);
      optimal = choose_pair(i, j);
    }
    if (optimal != 0) {
      rebuild_gradient();
      ws.set_active(l);
      forget_candidates();
      log_info(*context, "*");
      log_flush(*context);
      if (choose_pair(i, j) != 0) break;
      countdown = 1;
    }
    ++iter;
    pair_step(i, j);
  }

  summary.rho = compute_rho(summary);
  const double* alpha = ws.alpha();
  const double* linear_term = ws.linear();
  double sum = 0;
  for (std::int32_t t = 0; t < l; ++t) sum += alpha[t] * (grad[t] + linear_term[t]);
  summary.obj = 0.5 * sum;
  for (std::int32_t t = 0; t < l; ++t) alpha_io[ws.order()[t]] = alpha[t];
  summary.bound_pos = ws.c_pos();
  summary.bound_neg = ws.c_neg();
  log_info(*context, "\noptimization finished, #iter = %d\n", static_cast<int>(iter));
  ws.release();
  state = nullptr;
}

void Solver::pair_step(std::int32_t i, std::int32_t j) {
  Workspace& ws = *state;
  double* alpha = ws.alpha();
  const double* grad = ws.grad();
  const std::int8_t* signs = ws.signs();
  const std::uint8_t* status = ws.status();
  const float* col_i;
  const float* col_j;
  q_view->get_column_pair(i, j, ws.active(), &col_i, &col_j);
  const double C_i = ws.bound_of(i);
  const double C_j = ws.bound_of(j);
  const double a_i = alpha[i];
  const double a_j = alpha[j];

  // q is summed in double from the single-precision entries, then held in
  // single precision.
  if (signs[i] != signs[j]) {
    float q = static_cast<float>((static_cast<double>(col_i[i]) + static_cast<double>(col_j[j])) +
                                 2.0 * static_cast<double>(col_i[j]));
    if (!(q > 0)) q = 0;
    const double delta = (-grad[i] - grad[j]) / q;
    const double d = a_i - a_j;
    alpha[i] += delta;
    alpha[j] += delta;
    if (d > 0) {
      if (alpha[j] < 0) {
        alpha[j] = 0;
        alpha[i] = d;
      }
    } else {
      if (alpha[i] < 0) {
        alpha[i] = 0;
        alpha[j] = -d;
      }
    }
    if (d > C_i - C_j) {
      if (alpha[i] > C_i) {
        alpha[i] = C_i;
        alpha[j] = C_i - d;
      }
    } else {
      if (alpha[j] > C_j) {
        alpha[j] = C_j;
        alpha[i] = C_j + d;
      }
    }
  } else {
    float q = static_cast<float>((static_cast<double>(col_i[i]) + static_cast<double>(col_j[j])) -
                                 2.0 * static_cast<double>(col_i[j]));
    if (!(q > 0)) q = 0;
    const double delta = (grad[i] - grad[j]) / q;
    const double s = a_i + a_j;
    alpha[i] -= delta;
    alpha[j] += delta;
    if (s > C_i) {
      if (alpha[i] > C_i) {
        alpha[i] = C_i;
        alpha[j] = s - C_i;
      }
    } else {
      if (alpha[j] < 0) {
        alpha[j] = 0;
        alpha[i] = s;
      }
    }
    if (s > C_j) {
      if (alpha[j] > C_j) {
        alpha[j] = C_j;
        alpha[i] = s - C_j;
      }
    } else {
      if (alpha[i] < 0) {
        alpha[i] = 0;
        alpha[j] = s;
      }
    }
  }

  const double delta_i = alpha[i] - a_i;
  const double delta_j = alpha[j] - a_j;
  const bool i_was_upper = status[i] == AT_UPPER;
  const bool j_was_upper = status[j] == AT_UPPER;
  ws.refresh_status(i);
  ws.refresh_status(j);
  {
    // The gradient update, and in the same sweep the candidates of the
    // next pair choice (which reads the new statuses).
    PELVANDOR_PHASE(context->profile, phase_gradient_update);
    current = scan_active(col_i, col_j, delta_i, delta_j);
    candidates_ready = true;
  }
  const std::int32_t l = ws.variables();
  PELVANDOR_PHASE(context->profile, phase_grad_bar_update);
  if (i_was_upper != (status[i] == AT_UPPER)) {
    const float* column = q_view->get_column(i, l);
    add_column(ws.grad_bar(), column, i_was_upper ? -C_i : C_i, 0, l);
  }
  if (j_was_upper != (status[j] == AT_UPPER)) {
    const float* column = q_view->get_column(j, l);
    add_column(ws.grad_bar(), column, j_was_upper ? -C_j : C_j, 0, l);
  }
}

const Selection& Solver::candidates() {
  if (!candidates_ready) {
    current = scan_active(nullptr, nullptr, 0, 0);
    candidates_ready = true;
  }
  return current;
}

Selection Solver::scan_active(const float* col_i, const float* col_j, double delta_i, double delta_j) {
  static_assert(sizeof(Selection) <= Team::result_bytes, "a run's selection fits its result room");
  const int groups = rules->groups;
  Workspace& ws = *state;
  double* grad = ws.grad();
  const std::int8_t* signs = ws.signs();
  const std::uint8_t* status = ws.status();
  Team* shared = team();
  Selection alone = no_selection();
  // Each run's selection goes where the owner learns the run is done.
  auto result = [&](int run) { return shared ? static_cast<Selection*>(shared->run_result(run)) : &alone; };
  auto body = [&](int run, std::int32_t begin, std::int32_t end) {
    *result(run) = col_i ? update_and_select(groups, grad, col_i, col_j, delta_i, delta_j, signs, status, begin, end)
                         : select_candidates(groups, grad, signs, status, begin, end);
  };
  const int runs = share_out(shared, 0, ws.active(), pass_grain, body);
  if (runs == 0) return no_selection();
  if (runs > 1) PELVANDOR_COUNT(context->profile, shared_scans, 1);
  Selection s = *result(0);
  for (int run = 1; run < runs; ++run) merge_later(s, *result(run), groups);
  return s;
}

// out[t] += a * column[t]; a subtraction of c * column[t] is the addition
// of -c * column[t], which is the same double.
void Solver::add_column(double* out, const float* column, double a, std::int32_t begin, std::int32_t end) {
  auto body = [&](int, std::int32_t b, std::int32_t e) { add_scaled(out, column, a, b, e); };
  share_out(team(), begin, end, add_grain, body);
}

void Solver::swap_variables(std::int32_t a, std::int32_t b) {
  forget_candidates();
  q_view->swap_samples(a, b);
  state->swap(a, b);
}

void Solver::rebuild_gradient() {
  Workspace& ws = *state;
  const std::int32_t l = ws.variables();
  const std::int32_t active_count = ws.active();
  if (active_count == l) return;
  PELVANDOR_PHASE(context->profile, phase_gradient_rebuild);
  forget_candidates();
  double* grad = ws.grad();
  const double* grad_bar = ws.grad_bar();
  const double* linear_term = ws.linear();
  const double* alpha = ws.alpha();
  const std::uint8_t* status = ws.status();
  for (std::int32_t t = active_count; t < l; ++t) grad[t] = grad_bar[t] + linear_term[t];
  // The columns of the interior variables, in order, in batches that the
  // view holds at once; each batch is added in one shared loop over the
  // positions, every position taking the batch's terms in column order, so
  // each gradient gets its terms in the order of the columns, as one column
  // at a time would give it.
  const std::int32_t batch_most =
      static_cast<std::int32_t>(std::min<std::int64_t>(rebuild_batch, q_view->columns_held(l)));
  Array<const float*> columns(static_cast<std::size_t>(batch_most), "gradient rebuild columns");
  Array<double> scales(static_cast<std::size_t>(batch_most), "gradient rebuild scales");
  std::int32_t s = 0;
  for (;;) {
    std::int32_t batch = 0;
    for (; s < active_count && batch < batch_most; ++s) {
      if (status[s] != INTERIOR) continue;
      columns[batch] = q_view->get_column(s, l);
      scales[batch] = alpha[s];
      ++batch;
    }
    if (batch == 0) break;
    auto body = [&](int, std::int32_t begin, std::int32_t end) {
      for (std::int32_t k = 0; k < batch; ++k) add_scaled(grad, columns[k], scales[k], begin, end);
    };
    share_out(team(), active_count, l, std::max<std::int32_t>(64, add_grain / batch), body);
  }
}

std::int32_t Solver::choose_pair(std::int32_t& i, std::int32_t& j) {
  return rules->choose_pair(candidates(), *state, i, j);
}

}  // namespace pelvandor
