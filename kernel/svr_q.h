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
  // The arrays are `arrays`' (ViewArrays allocated for
  // ViewKind::regression, outliving the view), or the view's own when that
  // is null.
  SVR_Q(const TrainingSet& set, const TrainParams& params, const RunContext& context = plain_context(),
        ViewArrays* arrays = nullptr);
  ~SVR_Q() override;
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
  // Variable i's signed column from its real column, into the next buffer.
  const float* signed_column(std::int32_t i, const float* real, std::int32_t len);

  std::int32_t real_count;
  ColumnCache column_cache;
  // The view arrays' per-variable arrays.
  Sign* signs;
  RealIndex* real_index;
  std::int32_t buffer_turn;
  float* out_buffers[2];
};

}  // namespace pelvandor
