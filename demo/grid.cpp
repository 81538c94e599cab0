/*
 * Measures cross-validated accuracy for every pair of C and gamma and draws the result as a heat
 * map. The search loads a balanced subset, scales the gamma factors by the subset's own gamma, and
 * computes one kernel matrix for each gamma that all values of C share. Standard output is
 * redirected to the log during the trainings, and progress lines go around the redirection.
 * Accuracies are stored gamma by gamma, and both the search and the drawing rely on the index g *
 * C.size() + c.
 */
#include "grid.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "canvas.h"
#include "cross_validation.h"
#include "fashion.h"
#include "gram.h"

namespace demo {

namespace {

// The values are taken by value and moved on, so a temporary such as a fresh Gram matrix is not
// copied.
frontend::MatVariable real(std::size_t rows, std::size_t cols, std::vector<double> values) {
  frontend::MatVariable v;
  v.rows = rows;
  v.cols = cols;
  v.values = std::move(values);
  return v;
}

// Standard output goes to a file while the object lives: the module prints
// a few lines for every one of the hundreds of trainings.
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::string& path) {
    // Text still in the buffer belongs to the old output; without the flush it would land in the
    // log.
    std::fflush(stdout);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    // The old descriptor 1 is kept in saved_ before dup2 replaces it. The redirection works on the
    // descriptor, so it also catches output that does not pass through stdio. Closing fd is fine
    // because descriptor 1 now keeps the file open.
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
  }
  // This brings the output back when grid_search leaves by an exception.
  ~StdoutToFile() { restore(); }
  StdoutToFile(const StdoutToFile&) = delete;
  StdoutToFile& operator=(const StdoutToFile&) = delete;
  // A line on the standard output of before, the terminal.
  void say(const std::string& line) const {
    // After restore there is no saved descriptor, and descriptor 1 is the old output again.
    const int fd = saved_ >= 0 ? saved_ : 1;
    // write may take only part of the line, so the loop continues from where it stopped; an error
    // ends it, and the rest of the line is dropped.
    for (std::size_t at = 0; at < line.size();) {
      const ssize_t n = write(fd, line.data() + at, line.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
  }
  // Calling this twice does no harm, since saved_ = -1 marks it as done; grid_search calls it and
  // the destructor follows. The flush must come before dup2, so that lines the module left in the
  // buffer still reach the log.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }

 private:
  int saved_ = -1;
};

std::string format(const char* f, double v) {
  // snprintf cuts longer results to 63 characters, so this suits single numbers and short
  // patterns.
  char text[64];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

// Viridis-like: dark blue through teal and green to yellow, t in [0, 1].
Rgb colour_at(double t) {
  static const double stops[5][3] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  // The five stops bound four segments. For t = 0.6 this gives 2.4, so i = 2 and f = 0.4, and red
  // is 33 + 61 * 0.4 = 57.4, rounded to 57. Values outside [0, 1] take the end colours.
  t = std::min(1.0, std::max(0.0, t)) * 4;
  // At t = 1 the cast gives 4, and stops[i + 1] would lie past the table; capping i at 3 makes f =
  // 1, which is exactly the last stop.
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  const auto mix = [&](int k) {
    return static_cast<std::uint8_t>(std::lround(stops[i][k] + (stops[i + 1][k] - stops[i][k]) * f));
  };
  return {mix(0), mix(1), mix(2)};
}

// Weighted brightness decides between white and black text. The darkest stop (68, 1, 84) gives
// about 30 and gets white; the yellow one gives about 215 and gets black.
bool dark(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b < 140; }

}  // namespace

// `best` starts at cell 0 and moves only to a strictly higher accuracy, with C in the outer loop.
// If (C 1, gamma 4) and (C 4, gamma 1) tie for the highest, the cell with C = 1 wins.
GridResult grid_search(const GridOptions& o, const std::string& log) {
  const auto begin = std::chrono::steady_clock::now();
  const Subset s = balanced_subset(o.data + "/train-images-idx3-ubyte.gz", o.data + "/train-labels-idx1-ubyte.gz",
                                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, o.images);
  const double base = pixel_gamma(s);
  GridResult r;
  r.C = o.C;
  r.images = o.images;
  r.folds = o.folds;
  for (double f : o.gamma_factors) r.gamma.push_back(f * base);
  r.accuracy.assign(r.gamma.size() * r.C.size(), 0.0);
  std::printf("  %zu images (%zu a class), %zu folds; gamma = 1/(784 x pixel variance) = %.4g times %g .. %g\n",
              o.images, o.images / 10, o.folds, base, o.gamma_factors.front(), o.gamma_factors.back());
  std::string header = "  C:                           ";
  for (double C : r.C) header += format(" %6g", C);
  std::printf("%s\n", header.c_str());

  const frontend::MatVariable y = real(o.images, 1, s.labels);
  // The heading is printed before this point so that it reaches the terminal; from here to
  // restore, progress must go through say.
  StdoutToFile quiet(log);
  for (std::size_t g = 0; g < r.gamma.size(); ++g) {
    // The kernel depends on gamma but not on C, so it is computed once here and reused for the
    // whole row.
    const frontend::MatVariable K = real(o.images, o.images, rbf_gram(s.pixels, o.images, s.dims, r.gamma[g]));
    std::string row;
    for (std::size_t c = 0; c < r.C.size(); ++c) {
      const double params[11] = {0, 0, r.gamma[g], 0, r.C[c], o.cache_mb, 0.001, 0, 0.5, 0.1, 1};
      const frontend::CrossValidation cv =
          frontend::cross_validate(K, y, real(1, 11, std::vector<double>(params, params + 11)), o.folds);
      // One failed cell ends the whole search, so a returned result has a real score in every
      // cell.
      if (cv.failed) throw std::runtime_error("cross-validation failed: " + cv.identifier + ": " + cv.message);
      r.accuracy[g * r.C.size() + c] = cv.score;
      row += format(" %6.2f", 100 * cv.score);
    }
    quiet.say("  gamma = " + format("%-9.4g", r.gamma[g]) + " accuracy (%):" + row + "\n");
  }
  quiet.restore();
  // The time runs from the start of the function, so it includes reading the images.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  // The first highest accuracy, C first: the smallest C reaching it.
  for (std::size_t c = 0; c < r.C.size(); ++c)
    for (std::size_t g = 0; g < r.gamma.size(); ++g)
      if (r.accuracy[g * r.C.size() + c] > r.accuracy[r.best]) r.best = g * r.C.size() + c;
  return r;
}

// Needs at least one cell and an accuracy for each. Later drawing covers earlier drawing, so the
// cells come first and the frame and bold value after them.
void draw_grid(const GridResult& r, const std::string& png) {
  const int cols = static_cast<int>(r.C.size()), rows = static_cast<int>(r.gamma.size());
  const int cell = 76, left = 150, top = 84, bar_gap = 36, bar_width = 26;
  const int map_w = cols * cell, map_h = rows * cell;
  // With 7 values each of C and gamma the map is 532 pixels square, and the canvas is 150 + 532 +
  // 36 + 26 + 112 = 856 wide and 84 + 532 + 130 = 746 high.
  const int width = left + map_w + bar_gap + bar_width + 112, height = top + map_h + 130;
  const Rgb white{255, 255, 255}, black{0, 0, 0}, grey{90, 90, 90}, mark{230, 30, 30};
  Canvas canvas(width, height, white);

  // The colours span the upper nine tenths of the accuracies, so that a few
  // poor cells do not wash out the differences near the best; those below
  // get the lowest colour, and the scale says so.
  std::vector<double> sorted = r.accuracy;
  std::sort(sorted.begin(), sorted.end());
  // With 49 cells, 49 / 10 = 4 picks the fifth lowest accuracy, so at most four cells fall below
  // the scale. With fewer than ten cells the index is 0 and nothing is clipped.
  const double lo = sorted[sorted.size() / 10], hi = sorted.back();
  const bool clipped = sorted.front() < lo;
  // When hi equals lo the division would be by zero, so the cells take the middle colour.
  // Accuracies below lo come out negative, and colour_at clamps them.
  const auto scale = [&](double a) { return hi > lo ? (a - lo) / (hi - lo) : 0.5; };

  canvas.text(left, 16, "Cross-validated accuracy on Fashion-MNIST", black);
  canvas.text(left, 42,
              std::to_string(r.images) + " images, 10 classes, " + std::to_string(r.folds) + " folds, c_svc, RBF kernel",
              grey);

  for (int g = 0; g < rows; ++g)
    for (int c = 0; c < cols; ++c) {
      const double a = r.accuracy[static_cast<std::size_t>(g * cols + c)];
      const int x = left + c * cell, y = top + (rows - 1 - g) * cell;  // gamma grows upward
      const Rgb colour = colour_at(scale(a));
      canvas.fill(x, y, cell, cell, colour);
      const std::string value = format("%.1f", 100 * a);
      canvas.text(x + (cell - Canvas::text_width(value)) / 2, y + (cell - Canvas::text_height()) / 2, value,
                  dark(colour) ? white : black);
    }
  // The best cell: a frame and its value in bold.
  {
    const int g = static_cast<int>(r.best) / cols, c = static_cast<int>(r.best) % cols;
    const int x = left + c * cell, y = top + (rows - 1 - g) * cell;
    canvas.frame(x, y, cell, cell, 5, mark);
    const std::string value = format("%.1f", 100 * r.accuracy[r.best]);
    const Rgb ink = dark(colour_at(scale(r.accuracy[r.best]))) ? white : black;
    const int tx = x + (cell - Canvas::text_width(value)) / 2, ty = y + (cell - Canvas::text_height()) / 2;
    // Drawing the value twice, one pixel apart, makes it look bold.
    canvas.text(tx + 1, ty, value, ink);
    canvas.text(tx, ty, value, ink);
  }

  // Axes: C below, gamma on the left, the ticks at the cell centres.
  for (int c = 0; c < cols; ++c) {
    const std::string t = format("%g", r.C[static_cast<std::size_t>(c)]);
    canvas.text(left + c * cell + (cell - Canvas::text_width(t)) / 2, top + map_h + 10, t, black);
  }
  const std::string x_label = "C (cost)";
  canvas.text(left + (map_w - Canvas::text_width(x_label)) / 2, top + map_h + 36, x_label, black);
  for (int g = 0; g < rows; ++g) {
    const std::string t = format("%.3g", r.gamma[static_cast<std::size_t>(g)]);
    // Subtracting the text width aligns the numbers on the right, ending 10 pixels left of the
    // map. The row is flipped as for the cells, so each tick stays beside its own gamma.
    canvas.text(left - 10 - Canvas::text_width(t), top + (rows - 1 - g) * cell + (cell - Canvas::text_height()) / 2,
                t, black);
  }
  const std::string y_label = "gamma (RBF)";
  canvas.text(24, top + (map_h + Canvas::text_width(y_label)) / 2, y_label, black, 2, true);

  // The colour scale, with its range and a few values between.
  const int bx = left + map_w + bar_gap;
  // One line of pixels at a time, from the highest colour at the top to the lowest. Dividing by
  // map_h - 1 lets the last line reach exactly 0.
  for (int y = 0; y < map_h; ++y) canvas.fill(bx, top + y, bar_width, 1, colour_at(1 - static_cast<double>(y) / (map_h - 1)));
  canvas.frame(bx, top, bar_width, map_h, 1, grey);
  for (int k = 0; k <= 4; ++k) {
    const double a = lo + (hi - lo) * k / 4;
    // Ticks count up from the bottom line of the bar. With map_h = 532, k = 1 lies round(132.75) =
    // 133 pixels above it.
    const int y = top + map_h - 1 - static_cast<int>(std::lround((map_h - 1) * k / 4.0));
    canvas.fill(bx + bar_width, y, 6, 1, grey);
    canvas.text(bx + bar_width + 10, y - Canvas::text_height() / 2,
                (k == 0 && clipped ? "<" : "") + format("%.1f%%", 100 * a), black);
  }

  const std::size_t bg = r.best / r.C.size(), bc = r.best % r.C.size();
  const std::string best = "best (framed): C = " + format("%g", r.C[bc]) + ", gamma = " + format("%.4g", r.gamma[bg]) +
                           ", accuracy " + format("%.2f%%", 100 * r.accuracy[r.best]);
  canvas.text(left, top + map_h + 70, best, mark);
  canvas.write_png(png);
}

}  // namespace demo
