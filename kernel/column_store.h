// ColumnStore: the memory of one column cache's columns.
//
// A column the cache has not held before costs the first touch of its
// memory, a page fault for every 4 KB, and faults on neighbouring pages
// are handled one after another however many threads fill the column.
// Where the system offers it (64-bit Linux), a large cache therefore takes
// its columns from one region of address space of its own, reserved once
// and handed to the processor in huge pages as the columns first touch it.
// A block of the region holds a whole number of 4 KB units; a freed block
// serves a later column of as many units, or the smallest larger free
// block is split. What the region cannot serve (it is full, too cut up, or
// the system refused it) comes from the general allocator, as do all the
// columns of small caches. The region is as large as the budget (or every
// slot's whole column, if less); the budget is counted as before.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a store reserves regions: 64-bit Linux. Under AddressSanitizer
// every column comes from the general allocator, so that reads and writes
// past a column's end are caught.
#if defined(__SANITIZE_ADDRESS__)
#define PELVANDOR_CHECKED_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELVANDOR_CHECKED_ALLOCATION 1
#endif
#endif
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__)) && !defined(PELVANDOR_CHECKED_ALLOCATION)
#define PELVANDOR_COLUMN_REGION 1
#else
#define PELVANDOR_COLUMN_REGION 0
#endif

namespace pelvandor {

class ColumnStore {
 public:
  // For columns of at most `longest` entries in `slots` slots, at most
  // `entries` floats held at once.
  ColumnStore(std::int64_t entries, std::int32_t slots, std::int32_t longest);
  ~ColumnStore();
  ColumnStore(const ColumnStore&) = delete;
  ColumnStore& operator=(const ColumnStore&) = delete;

  // Storage for `len` floats whose first `length` are those of `block` (a
  // block of this store holding `length` floats, or null with `length` 0);
  // `block` itself when it has the room. Null when no memory can be had:
  // `block` is then unchanged.
  float* grow(float* block, std::int32_t length, std::int32_t len);
  // Frees a block of this store holding `length` floats (null: nothing).
  void release(float* block, std::int32_t length) noexcept;

  // Whether the store has a region of its own, its size in bytes, and
  // whether `block` lies in it.
  bool has_region() const { return region_ != nullptr; }
  std::size_t region_bytes() const { return region_bytes_; }
  bool in_region(const float* block) const {
    return region_ && block >= region_ && block < region_ + static_cast<std::size_t>(region_units_) * unit_floats;
  }

  // The smallest region a store reserves; smaller caches use the general
  // allocator alone.
  static constexpr std::size_t smallest_region = std::size_t{16} << 20;
  static constexpr std::int32_t unit_floats = 1024;  // 4 KB

 private:
  static std::int64_t units_for(std::int32_t len) { return (len + unit_floats - 1) / unit_floats; }
  float* take(std::int64_t units);  // from the region; null when it cannot
  void give_back(float* block, std::int64_t units) noexcept;

  float* region_ = nullptr;  // aligned to a huge page
  void* mapping_ = nullptr;  // what was mapped: the region and a huge page to align it
  std::size_t region_bytes_ = 0;
  std::int64_t region_units_ = 0;
  std::int64_t used_units_ = 0;  // units handed out from the start of the region so far
  // Free blocks by their number of units (1 .. longest_units): the unit
  // offset of the first, each block holding the offset of the next in its
  // first entry's room; -1 for none.
  std::int64_t* free_heads_ = nullptr;
  std::int64_t longest_units_ = 0;
};

namespace column_store_hooks {
// While set, no store reserves a region (every column from the general
// allocator): for tests.
void refuse_regions(bool refuse);
}  // namespace column_store_hooks

}  // namespace pelvandor
