/*
 * Copies selected rows of a host feature matrix into a layout suited to dot products and computes
 * those products from the copy. The constructor picks panels or sorted lists through uses_panels,
 * fills them, and only then derives the norms from the filled storage. A caller gets products in
 * three steps: make_terms allocates scratch, terms_of gathers one or two rows into it, and dots or
 * dots2 runs those terms over a range of positions. swap exchanges positions in place, so later
 * calls see the new order. scan_features stands apart and reads the host's matrix directly,
 * stopping at the first value that is not finite.
 */
#include "kernel/feature_rows.h"

#include <cmath>
#include <utility>

#include "common/worker_pool.h"
#include "vector/panel_dots.h"

namespace pelvandor {

namespace {

// Panels copied per run of the team: enough rows that a run's reads of the
// host's columns are long.
constexpr std::int32_t copy_grain = 512;

std::size_t panel_count(std::int32_t n) {
  // Rounds up to whole panels: 0 rows need none, and panel_lanes + 1 rows need two, the second
  // mostly padding.
  return (static_cast<std::size_t>(n) + panel_lanes - 1) / panel_lanes;
}

std::size_t panel_elements(std::int32_t n, std::int32_t d) {
  return checked_product(checked_product(panel_count(n), static_cast<std::size_t>(d), "feature panels"),
                         panel_lanes, "feature panels");
}

// Reads a dense matrix stored column by column, with `leading` elements from one column's start to
// the next: with leading 10, row 3 of feature 2 is element 23. `row` is the host's row, not a
// position. Sparse storage must not come here, since anything but features_single is read as a
// full array of doubles.
double host_value(const FeatureMatrix& m, std::size_t row, std::size_t f) {
  const std::size_t e = f * m.leading + row;
  if (m.storage == features_single) return static_cast<const float*>(m.values)[e];
  return static_cast<const double*>(m.values)[e];
}

// The merge of two sorted lists: the products of equal features, in
// ascending order.
double list_dot(const std::int32_t* fa, const double* va, std::int32_t na, const std::int32_t* fb, const double* vb,
                std::int32_t nb) {
  double sum = 0;
  std::int32_t a = 0, b = 0;
  // Both lists must be ascending, as the cursor at the smaller feature is the one that moves.
  // Features {1, 4, 7} against {4, 7, 9} add products at 4 and 7 only. Once either list runs out
  // no match can follow, so an empty list gives 0.
  while (a < na && b < nb) {
    if (fa[a] == fb[b]) {
      sum += va[a] * vb[b];
      ++a;
      ++b;
    } else if (fa[a] > fb[b]) {
      ++b;
    } else {
      ++a;
    }
  }
  return sum;
}

double panel_element_bytes(const FeatureMatrix& features) {
  return features.fits_byte ? 1 : (features.fits_float ? 4 : 8);
}

}  // namespace

bool FeatureRows::uses_panels(const FeatureMatrix& features) {
  if (features.storage != features_sparse) return true;
  // Panels when they take no more room than the host's own sparse form (a
  // value and a row number per entry).
  const double l = features.rows > 0 ? features.rows : 1;
  // The last column start is the total number of entries, at 16 bytes each. With 100 rows, 50
  // features and 500 entries this is 80 bytes per sample: byte panels need 50 and are chosen,
  // while double panels need 400 and give way to lists. A matrix without rows divides by 1.
  const double per_sample = static_cast<double>(features.column_starts[features.cols]) * 16 / l;
  return static_cast<double>(features.cols) * panel_element_bytes(features) <= per_sample;
}

double FeatureRows::bytes_for(const FeatureMatrix& features, double n) {
  const double norms_bytes = 8 * n;
  if (uses_panels(features)) {
    // Adding panel_lanes to n bounds the padding of the last panel from above. The arithmetic is
    // in double, so a large problem does not overflow an integer here.
    return (n + panel_lanes) * features.cols * panel_element_bytes(features) + norms_bytes;
  }
  // The problem's share of the entries, as if its rows were as dense as
  // the matrix's average.
  const double l = features.rows > 0 ? features.rows : 1;
  const double entries = static_cast<double>(features.column_starts[features.cols]) * n / l;
  // An entry takes 12 bytes (a 4-byte feature number and an 8-byte value), and each row adds an
  // 8-byte start and a 4-byte length.
  return entries * 12 + n * (8 + 4) + norms_bytes;
}

FeatureRows::FeatureRows(const FeatureMatrix& features, std::int32_t n, const std::int32_t* places,
                         bool with_norms, Team* team)
    : count(n), dims(features.cols) {
  if (uses_panels(features)) {
    const std::size_t elements = panel_elements(n, dims);
    // Bytes are tried first because whole numbers from 0 to 255 are exact floats too. Only one of
    // the three arrays is allocated: in_panels and with_panels tell the layout by which one has
    // data.
    if (features.fits_byte) {
      panels_byte = Array<std::uint8_t>(elements, "feature panels");
      fill_panels(panels_byte.data(), features, places, team);
    } else if (features.fits_float) {
      panels_float = Array<float>(elements, "feature panels");
      fill_panels(panels_float.data(), features, places, team);
    } else {
      panels_double = Array<double>(elements, "feature panels");
      fill_panels(panels_double.data(), features, places, team);
    }
  } else {
    fill_lists(features, places);
  }
  if (with_norms) compute_norms(team);
}

template <class Element>
void FeatureRows::fill_panels(Element* panels, const FeatureMatrix& features, const std::int32_t* places,
                              Team* team) {
  // Elements in one panel. Inside it, the panel_lanes values of a feature lie side by side, so
  // position p and feature f are found at (p / panel_lanes) * size + f * panel_lanes + p %
  // panel_lanes. With 3 features, position panel_lanes + 2 and feature 1 give 4 * panel_lanes + 2.
  const std::size_t size = static_cast<std::size_t>(dims) * panel_lanes;
  // The range covers the unused lanes of the last panel as well, so that they are written as zeros
  // instead of being left unset.
  const std::int32_t padded = static_cast<std::int32_t>(panel_count(count) * panel_lanes);
  if (features.storage != features_sparse) {
    // Runs of whole panels; within a run, feature by feature, so that the
    // host's column is read along its length.
    auto body = [&](int, std::int32_t begin, std::int32_t end) {
      for (std::int32_t f = 0; f < dims; ++f) {
        for (std::int32_t p = begin; p < end; ++p) {
          // Each position has a lane of its own, so runs over different positions never write the
          // same element.
          Element* at = panels + static_cast<std::size_t>(p / panel_lanes) * size +
                        static_cast<std::size_t>(f) * panel_lanes + p % panel_lanes;
          *at = p < count ? static_cast<Element>(host_value(features, static_cast<std::size_t>(places[p]),
                                                            static_cast<std::size_t>(f)))
                          : Element(0);
        }
      }
    };
    share_out(team, 0, padded, copy_grain, body);
    return;
  }
  // Sparse: zeros, then every entry of a row that belongs to the problem.
  for (std::size_t e = 0; e < panel_elements(count, dims); ++e) panels[e] = 0;
  // Inverts `places`: host row to position, or -1 for a row outside the problem. The rows in
  // `places` must be distinct, since a row listed twice would keep only its later position.
  Array<std::int32_t> position = Array<std::int32_t>::filled(static_cast<std::size_t>(features.rows), -1,
                                                             "feature position map");
  for (std::int32_t p = 0; p < count; ++p) position[places[p]] = p;
  const double* values = static_cast<const double*>(features.values);
  for (std::int32_t f = 0; f < dims; ++f) {
    for (std::size_t e = features.column_starts[f]; e < features.column_starts[f + 1]; ++e) {
      const std::int32_t p = position[features.row_index[e]];
      if (p < 0) continue;
      panels[static_cast<std::size_t>(p / panel_lanes) * size + static_cast<std::size_t>(f) * panel_lanes +
             p % panel_lanes] = static_cast<Element>(values[e]);
    }
  }
}

void FeatureRows::fill_lists(const FeatureMatrix& features, const std::int32_t* places) {
  const std::size_t n = static_cast<std::size_t>(count);
  Array<std::int32_t> position = Array<std::int32_t>::filled(static_cast<std::size_t>(features.rows), -1,
                                                             "feature position map");
  for (std::int32_t p = 0; p < count; ++p) position[places[p]] = p;
  // Two passes over the columns: the first counts each row's nonzero entries, the second places
  // them.
  row_length = Array<std::int32_t>::filled(n, 0, "feature row lengths");
  std::size_t entries = 0;
  const double* values = static_cast<const double*>(features.values);
  for (std::int32_t f = 0; f < dims; ++f)
    for (std::size_t e = features.column_starts[f]; e < features.column_starts[f + 1]; ++e) {
      const std::int32_t p = position[features.row_index[e]];
      // Zeros stored explicitly in the host's matrix are dropped. The filling pass below must skip
      // exactly the same entries, or a row's cursor would run into the next row's.
      if (p >= 0 && values[e] != 0) {
        ++row_length[p];
        ++entries;
      }
    }
  row_start = Array<std::size_t>(n, "feature row starts");
  // Running sum of the lengths: lengths 2, 0, 3 give starts 0, 2, 2 and five entries in all.
  std::size_t at = 0;
  for (std::size_t p = 0; p < n; ++p) {
    row_start[p] = at;
    at += static_cast<std::size_t>(row_length[p]);
  }
  entry_feature = Array<std::int32_t>(entries, "feature entries");
  entry_value = Array<double>(entries, "feature entries");
  // Columns in ascending order append each row's features in ascending
  // order.
  Array<std::size_t> next = Array<std::size_t>::copy_of(row_start.data(), n, "feature row cursors");
  for (std::int32_t f = 0; f < dims; ++f)
    for (std::size_t e = features.column_starts[f]; e < features.column_starts[f + 1]; ++e) {
      const std::int32_t p = position[features.row_index[e]];
      if (p < 0 || values[e] == 0) continue;
      entry_feature[next[p]] = f;
      entry_value[next[p]] = values[e];
      // The cursors are a copy, so row_start still marks the beginning of each row when they have
      // moved to its end.
      ++next[p];
    }
}

void FeatureRows::compute_norms(Team* team) {
  norms = Array<double>(static_cast<std::size_t>(count), "feature squared norms");
  if (in_panels()) {
    const std::size_t size = static_cast<std::size_t>(dims) * panel_lanes;
    auto body = [&](int, std::int32_t begin, std::int32_t end) {
      // Stops at count, so padding lanes get no norm.
      for (std::int32_t p = begin; p < end; ++p) {
        const std::size_t base = static_cast<std::size_t>(p / panel_lanes) * size + p % panel_lanes;
        double sum = 0;
        with_panels([&](const auto* panels) {
          for (std::int32_t f = 0; f < dims; ++f) {
            const double v = static_cast<double>(panels[base + static_cast<std::size_t>(f) * panel_lanes]);
            sum += v * v;
          }
        });
        norms[p] = sum;
      }
    };
    share_out(team, 0, count, copy_grain, body);
    return;
  }
  for (std::int32_t p = 0; p < count; ++p) {
    const std::size_t s = row_start[p];
    // A list merged with itself matches at every step, which gives the sum of squares in ascending
    // feature order.
    norms[p] = list_dot(entry_feature.data() + s, entry_value.data() + s, row_length[p], entry_feature.data() + s,
                        entry_value.data() + s, row_length[p]);
  }
}

void FeatureRows::swap(std::int32_t a, std::int32_t b) {
  if (a == b) return;
  if (in_panels()) {
    const std::size_t size = static_cast<std::size_t>(dims) * panel_lanes;
    const std::size_t pa = static_cast<std::size_t>(a / panel_lanes) * size + a % panel_lanes;
    const std::size_t pb = static_cast<std::size_t>(b / panel_lanes) * size + b % panel_lanes;
    // The loops below step through element offsets, not feature numbers: one lane's values lie
    // panel_lanes apart. The exchange therefore costs one swap per feature.
    const std::size_t end = static_cast<std::size_t>(dims) * panel_lanes;
    if (panels_byte.data()) {
      for (std::size_t f = 0; f < end; f += panel_lanes) std::swap(panels_byte[pa + f], panels_byte[pb + f]);
    } else if (panels_float.data()) {
      for (std::size_t f = 0; f < end; f += panel_lanes) std::swap(panels_float[pa + f], panels_float[pb + f]);
    } else {
      for (std::size_t f = 0; f < end; f += panel_lanes) std::swap(panels_double[pa + f], panels_double[pb + f]);
    }
  } else {
    // Only the start and length move; the entries stay where they were filled. After a swap
    // row_start need not ascend, so a row's end must come from row_length[p], never from
    // row_start[p + 1].
    std::swap(row_start[a], row_start[b]);
    std::swap(row_length[a], row_length[b]);
  }
  if (norms.data()) std::swap(norms[a], norms[b]);
}

RowTerms FeatureRows::make_terms() const {
  RowTerms t;
  // Even the union of two rows has at most dims features, so terms_of can write without checking
  // for room. One RowTerms can be reused for many rows.
  const std::size_t d = static_cast<std::size_t>(dims);
  t.features = Array<std::int32_t>(d, "row terms");
  t.first = Array<double>(d, "row terms");
  t.second = Array<double>(d, "row terms");
  return t;
}

namespace {

template <class Element>
double panel_value(const Element* panels, std::int32_t dims, std::int32_t p, std::int32_t f) {
  return static_cast<double>(panels[static_cast<std::size_t>(p / panel_lanes) * static_cast<std::size_t>(dims) *
                                        panel_lanes +
                                    static_cast<std::size_t>(f) * panel_lanes + p % panel_lanes]);
}

}  // namespace

void FeatureRows::terms_of(std::int32_t i, RowTerms& t) const {
  // Fills `first` only. `second` keeps whatever an earlier call left there, so dots2 needs terms
  // from the overload for a pair.
  std::int32_t n = 0;
  if (in_panels()) {
    with_panels([&](const auto* panels) {
      for (std::int32_t f = 0; f < dims; ++f) {
        const double v = panel_value(panels, dims, i, f);
        if (v != 0) {
          t.features[n] = f;
          t.first[n] = v;
          ++n;
        }
      }
    });
  } else {
    const std::size_t s = row_start[i];
    for (std::int32_t k = 0; k < row_length[i]; ++k) {
      t.features[k] = entry_feature[s + k];
      t.first[k] = entry_value[s + k];
    }
    n = row_length[i];
  }
  t.count = n;
}

void FeatureRows::terms_of(std::int32_t i, std::int32_t j, RowTerms& t) const {
  std::int32_t n = 0;
  if (in_panels()) {
    with_panels([&](const auto* panels) {
      for (std::int32_t f = 0; f < dims; ++f) {
        const double a = panel_value(panels, dims, i, f);
        const double b = panel_value(panels, dims, j, f);
        // A feature is kept when either row has it, so both value arrays share one list of
        // features.
        if (a != 0 || b != 0) {
          t.features[n] = f;
          t.first[n] = a;
          t.second[n] = b;
          ++n;
        }
      }
    });
  } else {
    const std::size_t si = row_start[i], sj = row_start[j];
    std::int32_t a = 0, b = 0;
    while (a < row_length[i] || b < row_length[j]) {
      // A list that has run out reports dims, which is above every real feature, so the other list
      // supplies the minimum. With dims 10, rows {1, 4} and {4, 6} give features 1, 4, 6: the
      // first row holds 0 at 6 and the second holds 0 at 1.
      const std::int32_t fa = a < row_length[i] ? entry_feature[si + a] : dims;
      const std::int32_t fb = b < row_length[j] ? entry_feature[sj + b] : dims;
      const std::int32_t f = fa < fb ? fa : fb;
      t.features[n] = f;
      // The cursor advances only when its row supplied the feature; at a shared feature both
      // advance.
      t.first[n] = fa == f ? entry_value[si + a++] : 0;
      t.second[n] = fb == f ? entry_value[sj + b++] : 0;
      ++n;
    }
  }
  t.count = n;
}

void FeatureRows::dots(const RowTerms& t, std::int32_t begin, std::int32_t end, double* out) const {
  if (in_panels()) {
    with_panels([&](const auto* panels) {
      panel_dots(panels, dims, t.features.data(), t.first.data(), t.count, begin, end, out);
    });
  } else {
    // Output is indexed from 0 whatever `begin` is, so `out` needs end - begin elements.
    for (std::int32_t p = begin; p < end; ++p) {
      const std::size_t s = row_start[p];
      out[p - begin] = list_dot(t.features.data(), t.first.data(), t.count, entry_feature.data() + s,
                                entry_value.data() + s, row_length[p]);
    }
  }
}

void FeatureRows::dots2(const RowTerms& t, std::int32_t begin, std::int32_t end, double* out_first,
                        double* out_second) const {
  if (in_panels()) {
    with_panels([&](const auto* panels) {
      panel_dots2(panels, dims, t.features.data(), t.first.data(), t.second.data(), t.count, begin, end, out_first,
                  out_second);
    });
  } else {
    // The union's zero terms add nothing to a merge: each list keeps only
    // its own nonzero entries.
    for (std::int32_t p = begin; p < end; ++p) {
      const std::size_t s = row_start[p];
      out_first[p - begin] = list_dot(t.features.data(), t.first.data(), t.count, entry_feature.data() + s,
                                      entry_value.data() + s, row_length[p]);
      out_second[p - begin] = list_dot(t.features.data(), t.second.data(), t.count, entry_feature.data() + s,
                                       entry_value.data() + s, row_length[p]);
    }
  }
}

FeatureScan scan_features(const FeatureMatrix& m) {
  FeatureScan scan;
  // Returns false to end the scan. After that the two fits flags cover only the values seen before
  // the bad one, so `finite` must be checked first. "First" means column by column, then by row or
  // stored entry.
  auto look = [&](double v, std::size_t row, std::size_t f) {
    if (!std::isfinite(v)) {
      scan.finite = false;
      scan.row = static_cast<std::int32_t>(row);
      scan.feature = static_cast<std::int32_t>(f);
      scan.value = v;
      return false;
    }
    // A round trip through float must return the same value: 0.5 passes, 0.1 does not.
    if (scan.fits_float && static_cast<double>(static_cast<float>(v)) != v) scan.fits_float = false;
    // 255 passes; 256, -1 and 2.5 do not.
    if (scan.fits_byte && !(v >= 0 && v <= 255 && v == std::floor(v))) scan.fits_byte = false;
    return true;
  };
  if (m.storage == features_sparse) {
    const double* values = static_cast<const double*>(m.values);
    // Only stored entries are looked at. The zeros left out are finite and fit both narrow types,
    // so they cannot change the result.
    for (std::size_t f = 0; f < static_cast<std::size_t>(m.cols); ++f)
      for (std::size_t e = m.column_starts[f]; e < m.column_starts[f + 1]; ++e)
        if (!look(values[e], m.row_index[e], f)) return scan;
    return scan;
  }
  for (std::size_t f = 0; f < static_cast<std::size_t>(m.cols); ++f)
    for (std::size_t r = 0; r < static_cast<std::size_t>(m.rows); ++r)
      if (!look(host_value(m, r, f), r, f)) return scan;
  return scan;
}

}  // namespace pelvandor
