// Q for the 2l variables of epsilon_svr and nu_svr over l samples:
// Q(i, j) = s_i s_j K(r_i, r_j), with s = +1 for the first l variables and
// -1 for the others, r the real sample of a variable. The cache holds whole
// real columns by real sample position; a signed column is gathered from it
// into one of two output buffers, used in turn.
#pragma once

#include "kernel/column_cache.h"
#include "kernel/kernel.h"

namespace pelvandor {

class SVR_Q : public Kernel {
 public:
  SVR_Q(const TrainingSet& set, const TrainParams& params, const RunContext& context = plain_context());
  ~SVR_Q() override;
  // What the view of l samples (2 l variables) holds besides its cached
  // columns: the base's places, the cache's bookkeeping over the l real
  // samples, and per variable its sign, its real sample and its entry in
  // each output buffer, when the allocator adds `block_overhead` bytes to
  // every block.
  static double bytes_for(double l, double block_overhead) {
    if (!(l > 0)) return 0;
    const double per_variable = sizeof(Sign) + sizeof(RealIndex) + 2 * sizeof(float);
    return Kernel::bytes_for(l, block_overhead) + ColumnCache::bookkeeping_bytes(l, block_overhead) +
           variables_per_sample * l * per_variable + 4 * block_overhead;
  }
  // Valid until the second get_column after this one.
  const float* get_column(std::int32_t i, std::int32_t len) override;
  void get_column_pair(std::int32_t i, std::int32_t j, std::int32_t len, const float** column_i,
                       const float** column_j) override;
  // The two output buffers.
  std::int64_t columns_held(std::int32_t) const override { return 2; }
  // Exchanges only signs and real_index; the real order never changes.
  void swap_samples(std::int32_t i, std::int32_t j) override;

 private:
  using Sign = std::int8_t;
  using RealIndex = std::int32_t;
  static constexpr std::size_t variables_per_sample = 2;
  // Variable i's signed column from its real column, into the next buffer.
  const float* signed_column(std::int32_t i, const float* real, std::int32_t len);

  std::int32_t real_count;
  ColumnCache column_cache;
  Array<Sign> signs;
  Array<RealIndex> real_index;
  std::int32_t buffer_turn;
  Array<float> out_buffers[2];
};

}  // namespace pelvandor
