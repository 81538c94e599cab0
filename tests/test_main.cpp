// Test runner: every test must leave no block of the core's allocator live,
// so a leak on any path (including error paths) fails the run.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/allocation.h"

namespace {

class LeakListener : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { before_ = pelvandor::allocation_hooks::live_blocks(); }
  void OnTestEnd(const testing::TestInfo& info) override {
    const long long after = pelvandor::allocation_hooks::live_blocks();
    if (after != before_) {
      std::fprintf(stderr, "LEAK: %s.%s left %lld blocks of the core's allocator live\n", info.test_suite_name(),
                   info.name(), after - before_);
      leaked = true;
    }
  }
  bool leaked = false;

 private:
  long long before_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  auto* listener = new LeakListener;
  testing::UnitTest::GetInstance()->listeners().Append(listener);
  const int status = RUN_ALL_TESTS();
  return (status != 0 || listener->leaked) ? 1 : 0;
}
