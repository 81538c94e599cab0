// An RGB picture with anti-aliased discs and rings, rectangles and text in
// a built-in 5 x 7 bitmap font, written as PNG.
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
  // A filled rectangle, and the outline of one drawn `line` pixels inward,
  // with (x, y) its top left corner.
  void fill(int x, int y, int width, int height, Rgb colour);
  void frame(int x, int y, int width, int height, int line, Rgb colour);
  // Printable ASCII in the 5 x 7 font, each font pixel a square of `scale`
  // pixels, characters 6 font pixels apart; (x, y) is the top left corner
  // of the first character. `upward` turns the text a quarter anticlockwise
  // to read bottom to top, (x, y) then being its bottom left corner.
  // Descenders reach one font pixel below text_height. Characters the font
  // lacks are drawn as boxes.
  void text(int x, int y, const std::string& s, Rgb colour, int scale = 2, bool upward = false);
  static int text_width(const std::string& s, int scale = 2);
  static int text_height(int scale = 2) { return 7 * scale; }
  // Throws std::runtime_error when the file cannot be written.
  void write_png(const std::string& path) const;

 private:
  void blend(int x, int y, Rgb colour, double alpha);
  int width_, height_;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace demo
