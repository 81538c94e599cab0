/*
 * Inflates the gzipped image and label files of one set wholly into memory, checks them and
 * converts them to an Images. The leading magic numbers are checked before the sizes in the
 * headers are used, and both file lengths before anything is copied out.
 */
#include "fashion_mnist.h"

#include <zlib.h>

#include <stdexcept>

namespace bench {

const char* const default_folder = "/usr/share/datasets/fashion-mnist";

namespace {

std::vector<unsigned char> read_gz(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path + " (install dataset-fashion-mnist)");
  std::vector<unsigned char> data;
  unsigned char chunk[1 << 16];
  int n;
  while ((n = gzread(f, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + n);
  gzclose(f);
  return data;
}

std::uint32_t big_endian(const std::vector<unsigned char>& d, std::size_t at) {
  // IDX integers have their most significant byte first: bytes 0, 0, 8, 3 give 8 * 256 + 3 = 2051.
  // Nothing is checked here, so at + 3 must lie inside d.
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

}  // namespace

Images load_fashion_mnist(const std::string& folder, const std::string& which) {
  const auto images = read_gz(folder + "/" + which + "-images-idx3-ubyte.gz");
  const auto labels = read_gz(folder + "/" + which + "-labels-idx1-ubyte.gz");
  if (images.size() < 16 || big_endian(images, 0) != 2051 || labels.size() < 8 || big_endian(labels, 0) != 2049)
    throw std::runtime_error("unexpected IDX header in " + folder);
  Images out;
  out.count = static_cast<int>(big_endian(images, 4));
  out.pixels = static_cast<int>(big_endian(images, 8) * big_endian(images, 12));
  // The image header takes 16 bytes (magic number, count, rows, columns) and the label header 8
  // (magic number, count); the data follow at once.
  if (images.size() < 16 + static_cast<std::size_t>(out.count) * out.pixels || labels.size() < 8u + out.count)
    throw std::runtime_error("truncated IDX file in " + folder);
  out.values.resize(static_cast<std::size_t>(out.count) * out.pixels);
  for (std::size_t k = 0; k < out.values.size(); ++k) out.values[k] = images[16 + k] / 255.0f;
  out.labels.assign(labels.begin() + 8, labels.begin() + 8 + out.count);
  return out;
}

}  // namespace bench
