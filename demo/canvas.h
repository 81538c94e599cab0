// An RGB picture with anti-aliased discs and rings, written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct Rgb {
  std::uint8_t r, g, b;
};

class Canvas {
 public:
  Canvas(int width, int height, Rgb background);
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb get(int x, int y) const;
  void set(int x, int y, Rgb colour);
  // A filled disc and a ring of the given line width, centred at (cx, cy)
  // in pixel coordinates, blended by coverage.
  void disc(double cx, double cy, double radius, Rgb colour);
  void ring(double cx, double cy, double radius, double line, Rgb colour);
  // Throws std::runtime_error when the file cannot be written.
  void write_png(const std::string& path) const;

 private:
  void blend(int x, int y, Rgb colour, double alpha);
  int width_, height_;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace demo
