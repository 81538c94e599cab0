#include "support/entry_call.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace fixtures {

Matrix column(const std::vector<double>& v) { return Matrix{v.size(), 1, v}; }

Matrix square(const std::vector<double>& column_major) {
  std::size_t l = 0;
  while (l * l < column_major.size()) ++l;
  return Matrix{l, l, column_major};
}

EntryResult call(const std::vector<Matrix>& inputs, int nlhs) {
  std::vector<mxArray*> in;
  for (const Matrix& m : inputs) in.push_back(builtin_host::create(m.rows, m.cols, m.values.data(), m.kind));
  const int slots = nlhs < 1 ? 1 : nlhs;
  std::vector<mxArray*> out(static_cast<std::size_t>(slots) + 1, nullptr);
  mxArray* guard = reinterpret_cast<mxArray*>(&out);  // must survive in the slot past the last
  out[static_cast<std::size_t>(slots)] = guard;
  EntryResult r;
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const builtin_host::CallResult c =
      builtin_host::call_entry(nlhs, out.data(), static_cast<int>(in.size()), const_cast<const mxArray**>(in.data()));
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out[static_cast<std::size_t>(slots)], guard) << "the entry wrote past the output slots";
  r.failed = c.failed;
  r.identifier = c.identifier;
  r.message = c.message;
  for (int k = 0; k < slots; ++k) {
    if (!out[k]) continue;
    Matrix m;
    m.rows = builtin_host::rows(out[k]);
    m.cols = builtin_host::cols(out[k]);
    const double* v = builtin_host::values(out[k]);
    m.values.assign(v, v + m.rows * m.cols);
    r.outputs.push_back(m);
    builtin_host::destroy(out[k]);
  }
  for (mxArray* a : in) builtin_host::destroy(a);
  return r;
}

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
