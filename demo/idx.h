// The IDX files of (Fashion-)MNIST, gzip-compressed as Debian ships them:
// big-endian header (magic 0x00000803 for images, 0x00000801 for labels,
// then the dimensions) followed by unsigned bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct Images {
  std::size_t count = 0;
  std::size_t pixels = 0;            // rows * cols of one image
  std::vector<std::uint8_t> values;  // count * pixels, image after image
};

// Both throw std::runtime_error on a missing or malformed file.
Images read_idx_images(const std::string& path);
std::vector<std::uint8_t> read_idx_labels(const std::string& path);

}  // namespace demo
