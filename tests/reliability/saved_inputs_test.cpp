// Replays the fuzzer's seed corpus (fuzz/corpus) and the inputs it once
// failed on (fuzz/regressions) through the entry, with the fuzzer's checks.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "reliability.h"

namespace {

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

void replay(const std::string& path) {
  SCOPED_TRACE(path);
  const std::vector<std::uint8_t> bytes = read_file(path);
  const reliability::Observed r = reliability::run(fuzz_call::decode(bytes.data(), bytes.size()));
  // The calls carry the fuzzer's interrupt budget, which bounds their work.
  reliability::expect_clean(r, 5.0, 200);
}

TEST(SavedInputs, SeedCorpus) {
  const std::vector<std::string> files = files_in(PELVANDOR_FUZZ_DIR "/corpus");
  ASSERT_GE(files.size(), 20u) << "the seed corpus is missing";
  for (const std::string& f : files) replay(f);
}

TEST(SavedInputs, FuzzRegressions) {
  const std::vector<std::string> files = files_in(PELVANDOR_FUZZ_DIR "/regressions");
  if (files.empty()) GTEST_SKIP() << "no saved fuzz regressions";
  for (const std::string& f : files) replay(f);
}

}  // namespace
