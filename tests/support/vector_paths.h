// The vector paths a test can run on this processor, and forcing one for a
// scope, for the tests that set every path against the plain one.
#pragma once

#include <vector>

#include "vector/vector_path.h"

namespace fixtures {

inline std::vector<pelvandor::VectorPath> available_paths() {
  using pelvandor::VectorPath;
  std::vector<VectorPath> paths = {VectorPath::scalar};
  const VectorPath best = pelvandor::best_vector_path();
  if (static_cast<int>(best) >= static_cast<int>(VectorPath::sse2)) paths.push_back(VectorPath::sse2);
  if (best == VectorPath::avx2) paths.push_back(VectorPath::avx2);
  return paths;
}

struct ForcedPath {
  explicit ForcedPath(pelvandor::VectorPath p) { pelvandor::vector_hooks::force(p); }
  ~ForcedPath() { pelvandor::vector_hooks::force(pelvandor::best_vector_path()); }
  ForcedPath(const ForcedPath&) = delete;
  ForcedPath& operator=(const ForcedPath&) = delete;
};

}  // namespace fixtures
