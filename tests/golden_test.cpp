// Bit-exact regression: the outputs and printed lines of a fixed set of
// problems hash to the values recorded in golden_hashes.txt. Any change to
// the order of floating-point operations shows here. To record new values
// (only after a deliberate change of the numerics), run the test binary with
// --gtest_filter=Golden.* and PELVANDOR_GOLDEN_WRITE=<file>. The inputs are
// built from + - * / only, so the hashes hold on every platform.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/entry_call.h"
#include "support/fixtures.h"

using namespace fixtures;

namespace {

std::uint64_t fnv1a(const void* data, std::size_t bytes, std::uint64_t h) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (std::size_t k = 0; k < bytes; ++k) {
    h ^= p[k];
    h *= 1099511628211ULL;
  }
  return h;
}

std::uint64_t hash_result(const EntryResult& r) {
  std::uint64_t h = 14695981039346656037ULL;
  h = fnv1a(r.out.data(), r.out.size(), h);
  for (const Matrix& m : r.outputs) {
    const std::uint64_t shape[2] = {m.rows, m.cols};
    h = fnv1a(shape, sizeof shape, h);
    if (!m.values.empty()) h = fnv1a(m.values.data(), m.values.size() * sizeof(double), h);
  }
  return h;
}

struct GoldenCase {
  std::string name;
  std::vector<Matrix> inputs;
};

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> cases;
  const int sizes[] = {40, 150};
  for (int l : sizes) {
    std::vector<double> x;
    const std::vector<double> gram = cauchy_gram(l, 3, 1.5, 1000 + l, &x);
    std::vector<double> classes, values;
    for (int i = 0; i < l; ++i) {
      classes.push_back(static_cast<double>((i * 7) % 4));
      values.push_back(x[i * 3] * x[i * 3] - x[i * 3 + 1]);
    }
    for (int formulation = 0; formulation <= 4; ++formulation) {
      for (int shrinking : {0, 1}) {
        const std::vector<double>& targets = formulation <= 1 ? classes : values;
        const std::vector<double> p = parameters(formulation, 2.0, formulation == 1 ? 0.3 : 0.4, 0.05, 1e-4, 1, shrinking);
        std::ostringstream name;
        name << "l" << l << "_f" << formulation << "_s" << shrinking;
        cases.push_back({name.str(), {square(gram), column(targets), Matrix{1, 11, p}}});
      }
    }
  }
  return cases;
}

std::map<std::string, std::uint64_t> read_golden(const std::string& path) {
  std::map<std::string, std::uint64_t> golden;
  std::ifstream in(path);
  std::string name, hex;
  while (in >> name >> hex) golden[name] = std::strtoull(hex.c_str(), nullptr, 16);
  return golden;
}

}  // namespace

TEST(Golden, OutputsAndLinesMatchTheRecordedBits) {
  const char* write_to = std::getenv("PELVANDOR_GOLDEN_WRITE");
  const auto golden = read_golden(PELVANDOR_GOLDEN_FILE);
  std::ostringstream written;
  for (const GoldenCase& c : golden_cases()) {
    const EntryResult r = call(c.inputs);
    ASSERT_FALSE(r.failed) << c.name << ": " << r.message;
    const std::uint64_t h = hash_result(r);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, h);
    written << c.name << " " << hex << "\n";
    if (write_to) continue;
    const auto it = golden.find(c.name);
    ASSERT_NE(it, golden.end()) << "no recorded hash for " << c.name;
    EXPECT_EQ(it->second, h) << c.name << " now hashes to " << hex;
  }
  if (write_to) {
    std::ofstream(write_to) << written.str();
    GTEST_SKIP() << "recorded hashes to " << write_to;
  }
}
