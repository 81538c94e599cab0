/*
 * Builds host matrices from plain vectors, runs the entry on them and compares results bit for
 * bit. A fault reported by the host becomes a non-fatal test failure inside call, so the result
 * still reaches the test.
 */
#include "support/entry_call.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fixtures {

Matrix column(const std::vector<double>& v) { return Matrix{v.size(), 1, v}; }

Matrix square(const std::vector<double>& column_major) {
  // Finds the smallest l with l * l >= size: 9 values give 3, none give a 0 x 0 matrix.
  std::size_t l = 0;
  while (l * l < column_major.size()) ++l;
  return Matrix{l, l, column_major};
}

Matrix single(Matrix m) {
  m.kind = builtin_host::Kind::single_full;
  return m;
}

EntryResult call(const std::vector<Matrix>& inputs, int nlhs) {
  builtin_host::CallOptions options;
  options.nlhs = nlhs;
  options.capture = true;
  EntryResult r = builtin_host::host_call(inputs, options);
  EXPECT_EQ(r.fault, "");
  return r;
}

// Comparing bytes tells 0.0 from -0.0 and accepts NaNs of equal pattern.
bool same_bits(const Matrix& a, const Matrix& b) {
  return a.rows == b.rows && a.cols == b.cols && a.values.size() == b.values.size() &&
         (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

bool same_outputs(const EntryResult& a, const EntryResult& b) {
  if (a.failed != b.failed || a.outputs.size() != b.outputs.size()) return false;
  for (std::size_t k = 0; k < a.outputs.size(); ++k)
    if (!same_bits(a.outputs[k], b.outputs[k])) return false;
  return true;
}

}  // namespace fixtures
