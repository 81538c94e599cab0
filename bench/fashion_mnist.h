// Reading Fashion-MNIST from the IDX files of Debian's dataset-fashion-mnist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Images {
  int count = 0;
  int pixels = 0;             // 784
  std::vector<float> values;  // count x pixels, scaled to [0, 1]
  std::vector<int> labels;
};

// Loads `which` ("train" or "t10k") from `folder`; throws std::runtime_error.
Images load_fashion_mnist(const std::string& folder, const std::string& which);

extern const char* const default_folder;

}  // namespace bench
