// Q(i, j) = y_i y_j K(i, j) for c_svc and nu_svc, cached by position.
#pragma once

#include "kernel/column_cache.h"
#include "kernel/kernel.h"

namespace pelvandor {

class SVC_Q : public Kernel {
 public:
  // `labels`: l values of +1 or -1, copied. The arrays are `arrays`'
  // (ViewArrays allocated for ViewKind::classes, outliving the view), or
  // the view's own when that is null.
  SVC_Q(const TrainingSet& set, const TrainParams& params, const std::int8_t* labels,
        const RunContext& context = plain_context(), ViewArrays* arrays = nullptr);
  ~SVC_Q() override;
  const float* get_column(std::int32_t i, std::int32_t len) override;
  void get_column_pair(std::int32_t i, std::int32_t j, std::int32_t len, const float** column_i,
                       const float** column_j) override;
  std::int64_t columns_held(std::int32_t len) const override { return column_cache.columns_held(len); }
  void swap_samples(std::int32_t i, std::int32_t j) override;

 private:
  using Label = std::int8_t;
  Label* labels;  // the view arrays' labels
  ColumnCache column_cache;
};

}  // namespace pelvandor
