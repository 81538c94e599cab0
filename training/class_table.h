// Class discovery: the distinct labels among classification targets, in
// order of first appearance, with the number of samples of each.
#pragma once

#include <cstdint>

#include "common/allocation.h"
#include "common/records.h"
#include "common/run_context.h"

namespace pelvandor {

struct ClassTable {
  std::int32_t k = 0;           // number of classes
  std::int32_t capacity = 0;    // 16 at the start, doubled when full
  Array<std::int32_t> labels;   // capacity entries, the first k in use
  Array<std::int32_t> counts;
};

// Labels are the targets truncated toward zero to int32 (the caller has
// checked that they fit). Each label is searched linearly from the first
// class. When sample_class is given, it receives each sample's class index.
ClassTable discover_classes(const double* targets, std::int32_t l, std::int32_t* sample_class = nullptr);

// The penalty of each of the table's classes: C, multiplied by the factor
// of every weight that names the class (weights naming the same class
// multiply). A weight naming no class is skipped, with the warning line in
// `warn_to` when it is given.
Array<double> class_penalties(const ClassTable& table, const TrainParams& params, const RunContext* warn_to);

}  // namespace pelvandor
