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

namespace {

mxArray* to_host(const Matrix& m) {
  if (m.kind != builtin_host::Kind::single_full) return builtin_host::create(m.rows, m.cols, m.values.data(), m.kind);
  std::vector<float> narrowed(m.values.begin(), m.values.end());
  return builtin_host::create_single(m.rows, m.cols, narrowed.data());
}

// The bytes of a host matrix's data, to show that the entry never writes
// to its inputs.
std::vector<unsigned char> data_bytes(const Matrix& m, mxArray* a) {
  const std::size_t n = m.rows * m.cols;
  const unsigned char* p = m.kind == builtin_host::Kind::single_full
                               ? reinterpret_cast<const unsigned char*>(builtin_host::single_values(a))
                               : reinterpret_cast<const unsigned char*>(builtin_host::values(a));
  const std::size_t size = n * (m.kind == builtin_host::Kind::single_full ? sizeof(float) : sizeof(double));
  return p ? std::vector<unsigned char>(p, p + size) : std::vector<unsigned char>();
}

}  // namespace

Matrix single(Matrix m) {
  m.kind = builtin_host::Kind::single_full;
  return m;
}

EntryResult call(const std::vector<Matrix>& inputs, int nlhs) {
  std::vector<mxArray*> in;
  std::vector<std::vector<unsigned char>> before;
  for (const Matrix& m : inputs) {
    in.push_back(to_host(m));
    before.push_back(data_bytes(m, in.back()));
  }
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
  for (std::size_t k = 0; k < in.size(); ++k) {
    EXPECT_TRUE(data_bytes(inputs[k], in[k]) == before[k]) << "the entry changed input " << k + 1;
    builtin_host::destroy(in[k]);
  }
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
