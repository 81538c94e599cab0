// Q(i, j) = K(i, j) for one_class, cached by position.
#pragma once

#include "kernel/column_cache.h"
#include "kernel/kernel.h"

namespace pelvandor {

class ONE_CLASS_Q : public Kernel {
 public:
  ONE_CLASS_Q(const TrainingSet& set, const TrainParams& params, const RunContext& context = plain_context());
  ~ONE_CLASS_Q() override;
  // What the view of l samples holds besides its columns: the base's
  // places and the cache's bookkeeping, when the allocator adds
  // `block_overhead` bytes to every block.
  static double bytes_for(double l, double block_overhead) {
    return Kernel::bytes_for(l, block_overhead) + ColumnCache::bookkeeping_bytes(l, block_overhead);
  }
  const float* get_column(std::int32_t i, std::int32_t len) override;
  void get_column_pair(std::int32_t i, std::int32_t j, std::int32_t len, const float** column_i,
                       const float** column_j) override;
  std::int64_t columns_held(std::int32_t len) const override { return column_cache.columns_held(len); }
  void swap_samples(std::int32_t i, std::int32_t j) override;

 private:
  ColumnCache column_cache;
};

}  // namespace pelvandor
