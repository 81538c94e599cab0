// Feature matrices for the tests: the same samples as full doubles, full
// singles, compressed sparse columns and sparse-form records, so that every
// route of the feature kernels can be set against the records' plain
// merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/records.h"

namespace fixtures {

struct FeatureData {
  std::int32_t l = 0, d = 0;
  std::vector<double> dense;   // column-major l x d
  std::vector<float> single;   // the same values narrowed (exact when floats_only)
  std::vector<std::size_t> row_index, column_starts;  // sparse form of `dense`
  std::vector<double> sparse_values;
  std::vector<std::vector<pelvandor::SampleEntry>> records;  // nonzero features, ended by -1

  pelvandor::FeatureMatrix as_double() const;
  pelvandor::FeatureMatrix as_single() const;
  pelvandor::FeatureMatrix as_sparse() const;
  std::vector<pelvandor::SampleRecord*> record_pointers();
  double at(std::int32_t row, std::int32_t f) const { return dense[static_cast<std::size_t>(f) * l + row]; }
};

// l samples of d features, each zero with probability `zeros`, the others
// in [-2, 2) with full mantissas: floats when floats_only, otherwise
// doubles that (almost surely) no float holds.
// With `bytes`, whole numbers from 1 to 255 instead (pixels).
FeatureData make_features(std::int32_t l, std::int32_t d, double zeros, bool floats_only, std::uint64_t seed,
                          bool bytes = false);

}  // namespace fixtures
