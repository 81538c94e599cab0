/*
 * Keeps the picture in one buffer, row after row with three bytes a pixel, and hands it to libpng
 * to write. Shapes work out a coverage for the pixels around them and blend mixes that into what
 * is already there, so drawing order matters. Writes outside the picture are dropped, so shapes
 * may cross its edges.
 */
#include "canvas.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace demo {

Canvas::Canvas(int width, int height, Rgb background)
    : width_(width), height_(height), rgb_(static_cast<std::size_t>(width) * height * 3) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) set(x, y, background);
}

// Does not check the range, unlike set: x and y must lie inside the picture, which blend tests
// before calling.
Rgb Canvas::get(int x, int y) const {
  const std::uint8_t* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
  return {p[0], p[1], p[2]};
}

void Canvas::set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

void Canvas::blend(int x, int y, Rgb c, double alpha) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) return;
  alpha = std::min(alpha, 1.0);
  const Rgb o = get(x, y);
  const auto mix = [alpha](std::uint8_t from, std::uint8_t to) {
    // The difference is an int and may be negative: from 200 to 100 at alpha 0.25 gives 175.
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * alpha));
  };
  set(x, y, {mix(o.r, c.r), mix(o.g, c.g), mix(o.b, c.b)});
}

void Canvas::disc(double cx, double cy, double radius, Rgb c) {
  for (int y = static_cast<int>(cy - radius - 1); y <= static_cast<int>(cy + radius + 1); ++y)
    for (int x = static_cast<int>(cx - radius - 1); x <= static_cast<int>(cx + radius + 1); ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // Coverage fades over one pixel: at radius 3, a pixel centre 2.5 away is covered fully, 3
      // away half, 3.5 away not at all.
      blend(x, y, c, radius + 0.5 - d);
    }
}

void Canvas::ring(double cx, double cy, double radius, double line, Rgb c) {
  const double outer = radius + line / 2;
  for (int y = static_cast<int>(cy - outer - 1); y <= static_cast<int>(cy + outer + 1); ++y)
    for (int x = static_cast<int>(cx - outer - 1); x <= static_cast<int>(cx + outer + 1); ++x) {
      // Measured from the ring's middle line, so both edges fade alike.
      const double d = std::fabs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius);
      blend(x, y, c, line / 2 + 0.5 - d);
    }
}

void Canvas::write_png(const std::string& path) const {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_RGB;
  // The row stride of 0 tells libpng that rows follow each other without padding.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb_.data(), 0, nullptr))
    throw std::runtime_error("cannot write " + path + ": " + image.message);
}

}  // namespace demo
