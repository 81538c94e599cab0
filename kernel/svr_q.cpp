/*
 * Presents twice as many variables as there are samples while caching one unsigned column per real
 * sample. A request maps the variable to its sample, completes that sample's whole column, then
 * gathers it with signs into the next of two output buffers. Shrinking reorders only the variable
 * arrays, so cached columns stay valid through every exchange.
 */
#include "kernel/svr_q.h"

#include <utility>

#include "common/profile.h"
#include "common/worker_pool.h"

namespace pelvandor {

SVR_Q::SVR_Q(const TrainingSet& set, const TrainParams& params, const RunContext& context_in, ViewArrays* arrays_in)
    : Kernel(ViewKind::regression, arrays_in, set.count, set.samples, set.source, params, context_in),
      real_count(set.count),
      column_cache(set.count, params.cache_mb, context_in, &arrays().cache),
      signs(arrays().signs.data()),
      real_index(arrays().real_index.data()),
      buffer_turn(0),
      out_buffers{arrays().out_buffers[0].data(), arrays().out_buffers[1].data()} {
  if (from_features()) column_cache.keep_stale_columns();
  const std::size_t l = static_cast<std::size_t>(real_count);
  // With 3 samples, variables 0 to 2 get sign +1 and variables 3 to 5 sign -1; variables 1 and 4
  // both read sample 1.
  for (std::int32_t k = 0; k < real_count; ++k) {
    signs[k] = 1;
    signs[k + l] = -1;
    real_index[k] = k;
    real_index[k + l] = k;
  }
}

SVR_Q::~SVR_Q() = default;

const float* SVR_Q::get_column(std::int32_t i, std::int32_t len) {
  const std::int32_t r = real_index[i];
  float* column;
  // Fetched at full length whatever len is: after exchanges, the first len variables may refer to
  // any real sample.
  const std::int32_t start = column_cache.fetch(r, real_count, &column);
  if (start < real_count) fill_column(r, nullptr, 1, column, start, real_count);
  return signed_column(i, column, len);
}

void SVR_Q::get_column_pair(std::int32_t i, std::int32_t j, std::int32_t len, const float** column_i,
                            const float** column_j) {
  const std::int32_t ri = real_index[i], rj = real_index[j];
  // Two different variables can share a sample, so the test compares ri with rj rather than i with
  // j.
  if (!from_features() || ri == rj) return Kernel::get_column_pair(i, j, len, column_i, column_j);
  // The cache always holds the two columns of a step: fetching rj keeps ri.
  float *a, *b;
  const std::int32_t start_i = column_cache.fetch(ri, real_count, &a);
  const std::int32_t start_j = column_cache.fetch(rj, real_count, &b);
  complete_pair(ri, rj, nullptr, 1, 1, a, b, start_i, start_j, real_count);
  *column_i = signed_column(i, a, len);
  *column_j = signed_column(j, b, len);
}

const float* SVR_Q::signed_column(std::int32_t i, const float* column, std::int32_t len) {
  PELVANDOR_PHASE(context.profile, phase_column_computation);
  float* buffer = out_buffers[buffer_turn];
  // Alternating the buffers keeps the previous column readable, which lets a pair be returned as
  // two pointers.
  buffer_turn = 1 - buffer_turn;
  const int si = signs[i];
  auto gather = [&](int, std::int32_t b, std::int32_t e) {
    for (std::int32_t j = b; j < e; ++j) buffer[j] = static_cast<float>(si * signs[j]) * column[real_index[j]];
  };
  share_out(context.team, 0, len, 4096, gather);
  return buffer;
}

void SVR_Q::swap_samples(std::int32_t i, std::int32_t j) {
  std::swap(signs[i], signs[j]);
  std::swap(real_index[i], real_index[j]);
}

}  // namespace pelvandor
