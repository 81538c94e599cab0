#include "common/allocation.h"

#include <atomic>
#include <cstdlib>
#include <limits>


namespace pelvandor {

namespace {
std::atomic<std::int64_t> attempt_count{0};
std::atomic<std::int64_t> failing_attempt{0};
std::atomic<std::int64_t> live_count{0};

// True when this attempt is the one a test asked to fail.
bool injected_failure() {
  const std::int64_t n = attempt_count.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::int64_t k = failing_attempt.load(std::memory_order_relaxed);
  return k != 0 && n == k;
}
}  // namespace

std::size_t checked_product(std::size_t a, std::size_t b, const char* what) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a)
    fail("Pelvandor:tooLarge", "The %s would need more memory than this platform can address.", what);
  return a * b;
}

std::size_t checked_sum(std::size_t a, std::size_t b, const char* what) {
  if (b > std::numeric_limits<std::size_t>::max() - a)
    fail("Pelvandor:tooLarge", "The %s would need more memory than this platform can address.", what);
  return a + b;
}

void* try_allocate(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  if (injected_failure()) return nullptr;
  void* block = std::malloc(bytes);
  if (block) live_count.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void* try_reallocate(void* block, std::size_t bytes) {
  if (bytes == 0) {
    release(block);
    return nullptr;
  }
  if (injected_failure()) return nullptr;
  void* moved = std::realloc(block, bytes);
  if (moved && !block) live_count.fetch_add(1, std::memory_order_relaxed);
  return moved;
}

void* allocate_bytes(std::size_t bytes, const char* what) {
  void* block = try_allocate(bytes);
  if (!block && bytes != 0)
    fail("Pelvandor:outOfMemory", "Out of memory while allocating the %s (%zu bytes).", what, bytes);
  return block;
}

void release(void* block) noexcept {
  if (!block) return;
  live_count.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

namespace allocation_hooks {
void fail_at(std::int64_t k) {
  attempt_count.store(0);
  failing_attempt.store(k);
}
std::int64_t attempts() { return attempt_count.load(); }
std::int64_t live_blocks() { return live_count.load(); }
void reset_counts() {
  attempt_count.store(0);
  failing_attempt.store(0);
}
}  // namespace allocation_hooks

}  // namespace pelvandor
