/*
 * Puts a size header in front of each malloc block, so that a pointer alone is enough to find its
 * byte count when it is resized or released. Pointers handed out lie 16 bytes past the start of
 * the malloc block, so they must go back through release or try_reallocate and not through free.
 * Shared atomic counters follow live blocks, live bytes and their peak, and number the attempts so
 * that a test can make a chosen one fail.
 */
#include "common/allocation.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>


namespace pelvandor {

namespace {
std::atomic<std::int64_t> attempt_count{0};
std::atomic<std::int64_t> failing_attempt{0};
std::atomic<std::int64_t> live_count{0};
std::atomic<std::int64_t> live_byte_count{0};
std::atomic<std::int64_t> peak_byte_count{0};

// True when this attempt is the one a test asked to fail.
bool injected_failure() {
  // Numbers start at 1 and only an exact match fails: with k = 3, attempts 1 and 2 go ahead, 3
  // fails and 4 goes ahead again.
  const std::int64_t n = attempt_count.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::int64_t k = failing_attempt.load(std::memory_order_relaxed);
  return k != 0 && n == k;
}
}  // namespace

std::size_t checked_product(std::size_t a, std::size_t b, const char* what) {
  // Dividing the maximum keeps the test itself from overflowing; a == 0 is ruled out first because
  // it would divide by zero.
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a)
    fail("Pelvandor:tooLarge", "The %s would need more memory than this platform can address.", what);
  return a * b;
}

std::size_t checked_sum(std::size_t a, std::size_t b, const char* what) {
  if (b > std::numeric_limits<std::size_t>::max() - a)
    fail("Pelvandor:tooLarge", "The %s would need more memory than this platform can address.", what);
  return a + b;
}

// Every block carries its size in a header of its own, so that the bytes
// live (and their peak) can be counted: the header keeps the alignment
// malloc gives.
constexpr std::size_t header_bytes = 16;
// For 40 bytes, 40 + 16 + 8 is exactly 64; for 24 the sum 48 also fits; for 1 the sum 25 rounds up
// to 32.
static_assert(heap_footprint(1) == 32 && heap_footprint(40) == 64 && heap_footprint(24) == 48,
              "heap_footprint counts this header, the library's 8 bytes and 16-byte rounding");

void count_in(std::size_t bytes) noexcept {
  const std::int64_t now = live_byte_count.fetch_add(static_cast<std::int64_t>(bytes)) + static_cast<std::int64_t>(bytes);
  std::int64_t peak = peak_byte_count.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this figure is stored or another thread
  // has recorded one at least as high.
  while (now > peak && !peak_byte_count.compare_exchange_weak(peak, now)) {
  }
}

void count_mapped_bytes(std::size_t bytes) noexcept { count_in(bytes); }
void discount_mapped_bytes(std::size_t bytes) noexcept {
  live_byte_count.fetch_sub(static_cast<std::int64_t>(bytes));
}

void* try_allocate(std::size_t bytes) {
  // Tested before the injection check, so an empty request uses up no attempt number.
  if (bytes == 0) return nullptr;
  if (injected_failure()) return nullptr;
  if (bytes > std::numeric_limits<std::size_t>::max() - header_bytes) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(std::malloc(header_bytes + bytes));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  live_count.fetch_add(1, std::memory_order_relaxed);
  count_in(bytes);
  return block + header_bytes;
}

void* try_reallocate(void* block, std::size_t bytes) {
  if (!block) return try_allocate(bytes);
  if (bytes == 0) {
    release(block);
    return nullptr;
  }
  // From here on a null return leaves the old block valid, still counted and still the caller's to
  // release.
  if (injected_failure()) return nullptr;
  if (bytes > std::numeric_limits<std::size_t>::max() - header_bytes) return nullptr;
  unsigned char* start = static_cast<unsigned char*>(block) - header_bytes;
  std::size_t old_bytes;
  // The old size must be read before realloc, which may free the old header.
  std::memcpy(&old_bytes, start, sizeof old_bytes);
  unsigned char* moved = static_cast<unsigned char*>(std::realloc(start, header_bytes + bytes));
  if (!moved) return nullptr;
  std::memcpy(moved, &bytes, sizeof bytes);
  // Only the bytes change; it remains one live block, so live_count stays as it is.
  live_byte_count.fetch_sub(static_cast<std::int64_t>(old_bytes));
  count_in(bytes);
  return moved + header_bytes;
}

void* allocate_bytes(std::size_t bytes, const char* what) {
  void* block = try_allocate(bytes);
  // Null for 0 bytes is a normal result, not a failure.
  if (!block && bytes != 0)
    fail("Pelvandor:outOfMemory", "Out of memory while allocating the %s (%zu bytes).", what, bytes);
  return block;
}

void release(void* block) noexcept {
  if (!block) return;
  unsigned char* start = static_cast<unsigned char*>(block) - header_bytes;
  std::size_t bytes;
  std::memcpy(&bytes, start, sizeof bytes);
  live_count.fetch_sub(1, std::memory_order_relaxed);
  live_byte_count.fetch_sub(static_cast<std::int64_t>(bytes));
  std::free(start);
}

namespace allocation_hooks {
void fail_at(std::int64_t k) {
  attempt_count.store(0);
  failing_attempt.store(k);
}
std::int64_t attempts() { return attempt_count.load(); }
std::int64_t live_blocks() { return live_count.load(); }
std::int64_t live_bytes() { return live_byte_count.load(); }
std::int64_t peak_bytes() { return peak_byte_count.load(); }
// The peak restarts from what is live now, not from 0, so it is never set below the current use.
void reset_peak() { peak_byte_count.store(live_byte_count.load()); }
void reset_counts() {
  attempt_count.store(0);
  failing_attempt.store(0);
}
}  // namespace allocation_hooks

}  // namespace pelvandor
