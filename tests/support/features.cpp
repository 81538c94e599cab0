/*
 * Draws one dense random matrix and derives the other three storage forms from it, so that they
 * describe the same samples. The as_ methods and record_pointers then hand out views whose
 * pointers lead into the FeatureData itself, which must therefore outlive them and keep its
 * vectors unresized.
 */
#include "support/features.h"

#include "support/fixtures.h"

namespace fixtures {

using pelvandor::FeatureMatrix;

FeatureData make_features(std::int32_t l, std::int32_t d, double zeros, bool floats_only, std::uint64_t seed,
                          bool bytes) {
  FeatureData data;
  data.l = l;
  data.d = d;
  Lcg rng(seed);
  data.dense.assign(static_cast<std::size_t>(l) * d, 0.0);
  for (double& v : data.dense) {
    // A skipped element uses up one draw and a kept one more, so changing any draw here shifts
    // every later value of the same seed.
    if (rng.uniform() < zeros) continue;
    // Full mantissas, so that sums round and their order shows.
    v = rng.uniform() * 4 - 2 + rng.uniform() * 0x1p-26;
    if (floats_only) v = static_cast<float>(v);
    if (bytes) v = 1 + static_cast<int>(rng.uniform() * 255);
    // The sparse forms recognise a stored element by its value, so a kept element must not be
    // zero.
    if (v == 0) v = 0.5;
  }
  data.single.resize(data.dense.size());
  for (std::size_t e = 0; e < data.dense.size(); ++e) data.single[e] = static_cast<float>(data.dense[e]);
  // Column f occupies positions column_starts[f] up to column_starts[f + 1]: two nonzeros in
  // column 0 and none in column 1 give 0, 2, 2.
  data.column_starts.push_back(0);
  for (std::int32_t f = 0; f < d; ++f) {
    for (std::int32_t r = 0; r < l; ++r)
      if (data.at(r, f) != 0) {
        data.row_index.push_back(static_cast<std::size_t>(r));
        data.sparse_values.push_back(data.at(r, f));
      }
    data.column_starts.push_back(data.row_index.size());
  }
  data.records.resize(static_cast<std::size_t>(l));
  for (std::int32_t r = 0; r < l; ++r) {
    for (std::int32_t f = 0; f < d; ++f)
      if (data.at(r, f) != 0) data.records[r].push_back({f, data.at(r, f)});
    // The end mark is added even to a row of zeros, so no record is empty.
    data.records[r].push_back({-1, 0});
  }
  return data;
}

FeatureMatrix FeatureData::as_double() const {
  FeatureMatrix m{};
  m.values = dense.data();
  m.leading = static_cast<std::size_t>(l);
  m.rows = l;
  m.cols = d;
  m.storage = pelvandor::features_double;
  return m;
}

FeatureMatrix FeatureData::as_single() const {
  FeatureMatrix m = as_double();
  m.values = single.data();
  m.storage = pelvandor::features_single;
  return m;
}

FeatureMatrix FeatureData::as_sparse() const {
  FeatureMatrix m{};
  m.values = sparse_values.data();
  m.row_index = row_index.data();
  m.column_starts = column_starts.data();
  m.rows = l;
  m.cols = d;
  m.storage = pelvandor::features_sparse;
  return m;
}

std::vector<pelvandor::SampleRecord*> FeatureData::record_pointers() {
  std::vector<pelvandor::SampleRecord*> out;
  for (auto& r : records) out.push_back(r.data());
  return out;
}

}  // namespace fixtures
