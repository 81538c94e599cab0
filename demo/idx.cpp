/*
 * Reads gzip-compressed IDX files of images and labels into memory. Both readers check the magic
 * number, then the big-endian sizes, and only then allocate and read the data, so a wrong file
 * fails early with its path in the message.
 */
#include "idx.h"

#include <zlib.h>

#include <stdexcept>

namespace demo {

namespace {

class GzFile {
 public:
  explicit GzFile(const std::string& path) : path_(path), file_(gzopen(path.c_str(), "rb")) {
    if (!file_) throw std::runtime_error("cannot open " + path);
  }
  ~GzFile() { gzclose(file_); }
  GzFile(const GzFile&) = delete;
  GzFile& operator=(const GzFile&) = delete;

  void read(void* into, std::size_t bytes) {
    auto* at = static_cast<unsigned char*>(into);
    while (bytes > 0) {
      // gzread takes an unsigned length and returns an int, so a piece of at most 2^30 bytes fits
      // both.
      const unsigned chunk = bytes > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes);
      const int got = gzread(file_, at, chunk);
      // Zero means the end of the data and a negative value an error; either would otherwise keep
      // the loop from finishing.
      if (got <= 0) throw std::runtime_error(path_ + " is shorter than its header says");
      at += got;
      bytes -= static_cast<std::size_t>(got);
    }
  }

  std::uint32_t big_endian() {
    unsigned char b[4];
    read(b, 4);
    // The bytes 0, 0, 8, 3 give 8 * 256 + 3 = 2051, which is 0x803, whatever the byte order of the
    // machine.
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  }

 private:
  std::string path_;
  gzFile file_;
};

}  // namespace

Images read_idx_images(const std::string& path) {
  GzFile f(path);
  if (f.big_endian() != 0x00000803u) throw std::runtime_error(path + " is not an IDX image file");
  Images im;
  im.count = f.big_endian();
  // Declarators are evaluated from left to right, so rows is read before cols, as the file stores
  // them.
  const std::size_t rows = f.big_endian(), cols = f.big_endian();
  im.pixels = rows * cols;
  // The sizes come from the file, so they are bounded before resize can ask for a huge amount of
  // memory.
  if (im.pixels == 0 || im.pixels > 1u << 20 || im.count > 1u << 24)
    throw std::runtime_error(path + " has implausible dimensions");
  im.values.resize(im.count * im.pixels);
  f.read(im.values.data(), im.values.size());
  return im;
}

std::vector<std::uint8_t> read_idx_labels(const std::string& path) {
  GzFile f(path);
  if (f.big_endian() != 0x00000801u) throw std::runtime_error(path + " is not an IDX label file");
  const std::size_t count = f.big_endian();
  if (count > 1u << 24) throw std::runtime_error(path + " has implausible dimensions");
  std::vector<std::uint8_t> labels(count);
  f.read(labels.data(), labels.size());
  return labels;
}

}  // namespace demo
