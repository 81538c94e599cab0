// Dot products of one sample with many, the inner loop of every feature
// kernel column. The many are stored in panels: samples in groups of
// panel_lanes, each group holding its `dims` features one after another,
// the group's lanes side by side (element (f, lane) of panel b at
// b * dims * panel_lanes + f * panel_lanes + lane). The vector paths work
// across the lanes, so each sample's sum is the plain loop's: the terms
// x[k] * value in ascending k, added one by one to a sum that starts at 0,
// in double, with no fused multiply-add. The same bits on every path.
#pragma once

#include <cstdint>

namespace pelvandor {

constexpr std::int32_t panel_lanes = 8;

// For the samples p in [begin, end): out[p - begin] = the sum over k in
// [0, count) of x[k] * element (features[k], p). `features` are feature
// numbers below dims, ascending; an element of a float or byte panel is
// widened to double (exactly) before it is multiplied.
void panel_dots(const float* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                std::int32_t count, std::int32_t begin, std::int32_t end, double* out);
void panel_dots(const double* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                std::int32_t count, std::int32_t begin, std::int32_t end, double* out);
void panel_dots(const std::uint8_t* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                std::int32_t count, std::int32_t begin, std::int32_t end, double* out);

// Two samples' products in one pass over the panels: out_x as above with
// x, out_y the same with y (over the same features).
void panel_dots2(const float* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                 const double* y, std::int32_t count, std::int32_t begin, std::int32_t end, double* out_x,
                 double* out_y);
void panel_dots2(const double* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                 const double* y, std::int32_t count, std::int32_t begin, std::int32_t end, double* out_x,
                 double* out_y);
void panel_dots2(const std::uint8_t* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                 const double* y, std::int32_t count, std::int32_t begin, std::int32_t end, double* out_x,
                 double* out_y);

namespace scalar_path {
template <class Element>
void panel_dots(const Element* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                std::int32_t count, std::int32_t begin, std::int32_t end, double* out);
template <class Element>
void panel_dots2(const Element* panels, std::int32_t dims, const std::int32_t* features, const double* x,
                 const double* y, std::int32_t count, std::int32_t begin, std::int32_t end, double* out_x,
                 double* out_y);
}  // namespace scalar_path

}  // namespace pelvandor
