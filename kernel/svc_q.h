// Q(i, j) = y_i y_j K(i, j) for c_svc and nu_svc, cached by position.
#pragma once

#include "kernel/column_cache.h"
#include "kernel/kernel.h"

namespace pelvandor {

class SVC_Q : public Kernel {
 public:
  // `labels`: l values of +1 or -1, copied.
  SVC_Q(const TrainingSet& set, const TrainParams& params, const std::int8_t* labels,
        const RunContext& context = plain_context());
  ~SVC_Q() override;
  // What the view of l samples holds besides its columns: the base's
  // places, the labels and the cache's bookkeeping, when the allocator adds
  // `block_overhead` bytes to every block.
  static double bytes_for(double l, double block_overhead) {
    return Kernel::bytes_for(l, block_overhead) + (l > 0 ? l * sizeof(Label) + block_overhead : 0) +
           ColumnCache::bookkeeping_bytes(l, block_overhead);
  }
  const float* get_column(std::int32_t i, std::int32_t len) override;
  void get_column_pair(std::int32_t i, std::int32_t j, std::int32_t len, const float** column_i,
                       const float** column_j) override;
  std::int64_t columns_held(std::int32_t len) const override { return column_cache.columns_held(len); }
  void swap_samples(std::int32_t i, std::int32_t j) override;

 private:
  using Label = std::int8_t;
  Array<Label> labels;
  ColumnCache column_cache;
};

}  // namespace pelvandor
