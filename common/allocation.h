// Every allocation of the core goes through these functions, so that
//  - sizes are computed in size_t with overflow checks (a count that cannot
//    be represented is an error, never a wrapped value),
//  - a failure is an Error the entry can report, and
//  - tests can make the k-th allocation fail and count what is still live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/error.h"

namespace pelvandor {

// a * b and a + b, or an Error "Pelvandor:tooLarge" naming `what`.
std::size_t checked_product(std::size_t a, std::size_t b, const char* what);
std::size_t checked_sum(std::size_t a, std::size_t b, const char* what);

// malloc/realloc/free with failure injection. The try_ forms return null on
// failure; the others throw "Pelvandor:outOfMemory". A request of 0 bytes
// returns null without allocating.
void* try_allocate(std::size_t bytes);
void* try_reallocate(void* block, std::size_t bytes);
void* allocate_bytes(std::size_t bytes, const char* what);
void release(void* block) noexcept;

// Memory the core maps itself (the column store's region) is counted with
// the blocks: `bytes` more, or fewer, resident bytes.
void count_mapped_bytes(std::size_t bytes) noexcept;
void discount_mapped_bytes(std::size_t bytes) noexcept;

// What a block of `bytes` really takes from the C library's heap: our
// header, the library's own (8 bytes on glibc) and its rounding to 16 bytes.
constexpr std::size_t heap_footprint(std::size_t bytes) {
  return (bytes + 16 + 8 + 15) / 16 * 16 < 32 ? 32 : (bytes + 16 + 8 + 15) / 16 * 16;
}

// Bytes for `count` elements of `size` bytes, checked.
inline std::size_t array_bytes(std::size_t count, std::size_t size, const char* what) {
  return checked_product(count, size, what);
}

template <class T>
T* allocate_array(std::size_t count, const char* what) {
  return static_cast<T*>(allocate_bytes(array_bytes(count, sizeof(T), what), what));
}

// An owned array of trivially copyable elements, released on destruction.
// The core uses it wherever a plain array has one owner, so that an error
// thrown anywhere releases everything allocated so far.
template <class T>
class Array {
 public:
  Array() = default;
  Array(std::size_t count, const char* what)
      : data_(allocate_array<T>(count, what)), size_(count) {}
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  Array(Array&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~Array() { reset(); }

  static Array copy_of(const T* source, std::size_t count, const char* what) {
    Array a(count, what);
    if (count > 0) std::memcpy(a.data_, source, count * sizeof(T));
    return a;
  }
  static Array filled(std::size_t count, T value, const char* what) {
    Array a(count, what);
    for (std::size_t k = 0; k < count; ++k) a.data_[k] = value;
    return a;
  }

  void reset() noexcept {
    release(data_);
    data_ = nullptr;
    size_ = 0;
  }
  // Hands the block to a caller that releases it with release().
  T* take() noexcept {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  T& operator[](std::size_t k) noexcept { return data_[k]; }
  const T& operator[](std::size_t k) const noexcept { return data_[k]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

namespace allocation_hooks {
// Makes the k-th allocation from now fail (k >= 1); 0 switches failures off.
void fail_at(std::int64_t k);
// Number of allocations attempted since the last fail_at or reset_counts.
std::int64_t attempts();
// Blocks currently allocated through this module and not yet released.
std::int64_t live_blocks();
// Bytes of those blocks (as requested) and of the memory counted with
// count_mapped_bytes, and their largest figure since the last reset_peak.
std::int64_t live_bytes();
std::int64_t peak_bytes();
void reset_peak();
void reset_counts();
}  // namespace allocation_hooks

}  // namespace pelvandor
