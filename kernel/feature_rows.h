// The feature rows of one problem's samples, copied from the host's matrix
// in the problem's position order and kept in it while the solver exchanges
// positions, so that a column reads the active samples, and only those,
// one after another. Dense rows are held in panels of panel_lanes samples
// (vector/panel_dots.h), in bytes when every value is a whole number from 0
// to 255 (pixels), in single precision when every value is a float
// (widening is exact, so the products are those of the doubles), and in
// double otherwise; sparse data of low density is held as one sorted list
// of (feature, value) per sample.
//
// Every dot product is the plain sum of the products of the two samples'
// values over their common features in ascending feature order: a feature
// where either value is 0 adds a zero product, which leaves a sum that
// started at +0 unchanged, so skipping it or not gives the same bits.
#pragma once

#include <cstdint>

#include "common/allocation.h"
#include "common/records.h"

namespace pelvandor {

class Team;

// The nonzero features of one or two samples, as the dot products read
// them: ascending feature numbers and each sample's value there (0 where a
// sample of a pair has none).
struct RowTerms {
  std::int32_t count = 0;
  Array<std::int32_t> features;
  Array<double> first;
  Array<double> second;
};

class FeatureRows {
 public:
  FeatureRows() = default;
  // The rows places[0 .. n) of `features`, in that order; their squared
  // norms when `with_norms`. The copy is shared out to `team` (may be null).
  FeatureRows(const FeatureMatrix& features, std::int32_t n, const std::int32_t* places, bool with_norms,
              Team* team);

  bool empty() const { return count == 0 && dims == 0; }
  std::int32_t samples() const { return count; }
  std::int32_t features() const { return dims; }
  bool in_panels() const { return panels_byte.data() || panels_float.data() || panels_double.data(); }

  // Exchanges the rows (and norms) at positions a and b.
  void swap(std::int32_t a, std::int32_t b);

  // The squared norm of the row at position p (with_norms only).
  double squared_norm(std::int32_t p) const { return norms[p]; }

  // Room for the terms of a pair of rows.
  RowTerms make_terms() const;
  // The terms of the row at i, or of the rows at i and j (into first and
  // second, over the union of their features).
  void terms_of(std::int32_t i, RowTerms& t) const;
  void terms_of(std::int32_t i, std::int32_t j, RowTerms& t) const;

  // out[p - begin] = dot(row of the terms, row p) for p in [begin, end).
  void dots(const RowTerms& t, std::int32_t begin, std::int32_t end, double* out) const;
  // Both rows of a pair's terms against rows [begin, end) in one pass.
  void dots2(const RowTerms& t, std::int32_t begin, std::int32_t end, double* out_first, double* out_second) const;

  // Bytes a copy of n samples of `features` takes (for the memory plan).
  static double bytes_for(const FeatureMatrix& features, double n);
  // Whether a problem over `features` keeps its rows in panels.
  static bool uses_panels(const FeatureMatrix& features);

 private:
  std::int32_t count = 0;  // samples
  std::int32_t dims = 0;   // features
  // Panels: (count + panel_lanes - 1) / panel_lanes panels of dims x panel_lanes.
  Array<std::uint8_t> panels_byte;
  Array<float> panels_float;
  Array<double> panels_double;
  // Sorted lists: row p is entries row_start[p] .. row_start[p] + row_length[p] - 1.
  Array<std::size_t> row_start;
  Array<std::int32_t> row_length;
  Array<std::int32_t> entry_feature;
  Array<double> entry_value;
  Array<double> norms;

  template <class Element>
  void fill_panels(Element* panels, const FeatureMatrix& features, const std::int32_t* places, Team* team);
  // Calls f(panels) with the panels in whichever element type they hold.
  template <class F>
  void with_panels(F f) const {
    if (panels_byte.data())
      f(panels_byte.data());
    else if (panels_float.data())
      f(panels_float.data());
    else
      f(panels_double.data());
  }
  void fill_lists(const FeatureMatrix& features, const std::int32_t* places);
  void compute_norms(Team* team);
};

// Whether every value of the host's feature matrix is finite, whether
// every one is exactly a float, and whether every one is a whole number
// from 0 to 255; the first non-finite value's row and feature (0-based)
// when one is not.
struct FeatureScan {
  bool finite = true;
  bool fits_float = true;
  bool fits_byte = true;
  std::int32_t row = -1;
  std::int32_t feature = -1;
  double value = 0;
};
FeatureScan scan_features(const FeatureMatrix& features);

}  // namespace pelvandor
