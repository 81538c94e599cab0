// Q(i, j) = K(i, j) for one_class, cached by position.
#pragma once

#include "kernel/column_cache.h"
#include "kernel/kernel.h"

namespace pelvandor {

class ONE_CLASS_Q : public Kernel {
 public:
  // The arrays are `arrays`' (ViewArrays allocated for
  // ViewKind::one_class, outliving the view), or the view's own when that
  // is null.
  ONE_CLASS_Q(const TrainingSet& set, const TrainParams& params, const RunContext& context = plain_context(),
              ViewArrays* arrays = nullptr);
  ~ONE_CLASS_Q() override;
  const float* get_column(std::int32_t i, std::int32_t len) override;
  void get_column_pair(std::int32_t i, std::int32_t j, std::int32_t len, const float** column_i,
                       const float** column_j) override;
  std::int64_t columns_held(std::int32_t len) const override { return column_cache.columns_held(len); }
  void swap_samples(std::int32_t i, std::int32_t j) override;

 private:
  ColumnCache column_cache;
};

}  // namespace pelvandor
