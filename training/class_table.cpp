/*
 * Numbers the distinct labels of a training set and derives one penalty for each of them. The
 * table has to be built first, because the penalties come back in its class order and are matched
 * to weights through its labels. Both steps find a label by linear scan, so discovery costs up to
 * samples times classes.
 */
#include "training/class_table.h"

#include "common/log_info.h"

#include <utility>

namespace pelvandor {

ClassTable discover_classes(const double* targets, std::int32_t l, std::int32_t* sample_class) {
  ClassTable t;
  t.capacity = 16;
  t.labels = Array<std::int32_t>(static_cast<std::size_t>(t.capacity), "class table");
  t.counts = Array<std::int32_t>(static_cast<std::size_t>(t.capacity), "class table");
  for (std::int32_t i = 0; i < l; ++i) {
    const std::int32_t label = static_cast<std::int32_t>(targets[i]);
    std::int32_t c = 0;
    while (c < t.k && t.labels[c] != label) ++c;
    if (c < t.k) {
      ++t.counts[c];
    } else {
      // The 17th distinct label takes the capacity from 16 to 32. The first k entries are copied
      // in order, so class indices already handed out stay valid.
      if (t.k == t.capacity) {
        const std::size_t grown = checked_product(static_cast<std::size_t>(t.capacity), 2, "class table");
        Array<std::int32_t> labels(grown, "class table");
        Array<std::int32_t> counts(grown, "class table");
        for (std::int32_t q = 0; q < t.k; ++q) {
          labels[q] = t.labels[q];
          counts[q] = t.counts[q];
        }
        t.labels = std::move(labels);
        t.counts = std::move(counts);
        t.capacity = static_cast<std::int32_t>(grown);
      }
      t.labels[t.k] = label;
      t.counts[t.k] = 1;
      ++t.k;
    }
    // For a new label c still equals the old k, the slot just filled, so targets 3, 1, 3 give 0,
    // 1, 0.
    if (sample_class) sample_class[i] = c;
  }
  return t;
}

Array<double> class_penalties(const ClassTable& table, const TrainParams& params, const RunContext* warn_to) {
  const std::int32_t k = table.k;
  Array<double> class_C = Array<double>::filled(static_cast<std::size_t>(k), params.C, "class penalty array");
  for (std::int32_t w = 0; w < params.weight_count; ++w) {
    std::int32_t c = 0;
    while (c < k && table.labels[c] != params.weight_labels[w]) ++c;
    if (c == k) {
      if (warn_to)
        log_warning(*warn_to, "warning: class label %d specified in weight is not found\n",
                    static_cast<int>(params.weight_labels[w]));
      continue;
    }
    // With C = 10, factors 2 and 3 for the same label give 60.
    class_C[c] *= params.weight_factors[w];
  }
  return class_C;
}

}  // namespace pelvandor
