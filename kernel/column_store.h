// ColumnStore: the memory of one column cache's columns, and what each
// column costs the cache's budget.
//
// Where the system offers it (64-bit Linux), a large cache takes its
// columns from one region of address space of its own, no larger than its
// budget, so that everything the cache holds is bounded by the budget. A
// block of the region holds a whole number of units of 64 floats; freed
// blocks merge with free neighbours, and a request takes the smallest free
// block that fits (split), then memory not handed out before. When the
// region cannot serve a request, the cache evicts columns and asks again.
//
// The first touch of new memory is what a new column costs beyond its
// computation: a page fault for every 4 KB, or one for every 2 MB on huge
// pages. Huge pages are asked for, but where the system must first fetch
// them (memory it handed back to a host, say) one costs several times the
// small pages it replaces; the store times the first touch of each huge
// page and, once one is slow, takes small pages for the rest of the region
// and reports new memory as costly, so that the cache recycles the memory
// of stale columns instead of touching more. When a store ends, its region
// is kept, resident, for the next store of the process, as memory the
// system may take back at any time (MADV_FREE): the next call of a session
// then finds its columns' memory in place.
//
// Small caches, other systems, and a cache whose region would not hold
// eight whole columns use the general allocator.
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

class Team;

class ColumnStore {
 public:
  // For columns of at most `longest` entries in `slots` slots, within a
  // budget of `entries` floats (what the region and its bookkeeping take).
  // While new memory is costly, a team with helpers faults the region in
  // ahead of use, each member its own 2 MB.
  ColumnStore(std::int64_t entries, std::int32_t slots, std::int32_t longest, Team* team = nullptr);
  ~ColumnStore();
  ColumnStore(const ColumnStore&) = delete;
  ColumnStore& operator=(const ColumnStore&) = delete;

  // Storage for `len` floats whose first `length` are those of `block` (a
  // block of this store holding `length` floats, or null with `length` 0);
  // `block` itself when it has the room. Null, `block` unchanged, when the
  // region has no room for it (freeing blocks may make some) and `lend` is
  // false, or when no memory can be had.
  float* grow(float* block, std::int32_t length, std::int32_t len, bool lend);
  // Frees a block of this store holding `length` floats (null: nothing).
  void release(float* block, std::int32_t length) noexcept;

  // What a block of `len` floats costs the budget, in floats: the block in
  // the region, or the general allocator's block with its headers and
  // rounding.
  std::int64_t cost(std::int32_t len) const { return region_ ? region_cost(len) : allocator_cost(len); }
  static std::int64_t region_cost(std::int32_t len) { return units_for(len) * unit_floats; }
  static std::int64_t allocator_cost(std::int32_t len);
  // A bound on cost() for either kind of store.
  static std::int64_t largest_cost(std::int32_t len) {
    const std::int64_t a = region_cost(len), b = allocator_cost(len);
    return a > b ? a : b;
  }
  // How many blocks of `len` floats, taken one after another with every
  // older block freed as needed, are sure to find room in the region
  // however it is cut up (no bound without a region).
  std::int64_t blocks_held(std::int32_t len) const;
  // Whether new memory has been found to cost more than small pages.
  bool memory_is_costly() const { return costly_; }
  // Whether a new block of `len` floats would touch memory not handed out
  // before (no free block fits it, and the top is at the resident end).
  bool takes_new_memory(std::int32_t len) const;

  bool has_region() const { return region_ != nullptr; }
  std::size_t region_bytes() const { return static_cast<std::size_t>(units_) * unit_bytes; }
  bool in_region(const float* block) const {
    return region_ && block >= region_ && block < region_ + static_cast<std::size_t>(units_) * unit_floats;
  }

  // The smallest region a store reserves; smaller caches use the general
  // allocator alone.
  static constexpr std::size_t smallest_region = std::size_t{16} << 20;
  static constexpr std::int32_t unit_floats = 64;
  static constexpr std::size_t unit_bytes = sizeof(float) * unit_floats;

 private:
  static std::int64_t units_for(std::int32_t len) { return (std::int64_t{len} + unit_floats - 1) / unit_floats; }

  std::int64_t take(std::int64_t units);  // a unit offset, or -1
  void give_back(std::int64_t offset, std::int64_t units) noexcept;
  void insert_free(std::int64_t offset, std::int64_t units) noexcept;
  void remove_free(std::int64_t offset, std::int64_t units) noexcept;
  std::int64_t free_size_at(std::int64_t offset) const noexcept;  // of the free block starting there
  void set_word(std::int64_t offset, int field, std::int64_t value) noexcept;
  std::int64_t word(std::int64_t offset, int field) const noexcept;
  // Records that units below `end` have been handed out: counts the newly
  // resident memory and times the first touch of each new huge page.
  void touch_to(std::int64_t end) noexcept;
  float* at(std::int64_t offset) const { return region_ + static_cast<std::size_t>(offset) * unit_floats; }

  float* region_ = nullptr;  // aligned to a huge page
  void* mapping_ = nullptr;  // what was mapped: the region, and room to align it
  std::size_t mapped_bytes_ = 0;
  std::int64_t units_ = 0;     // the region's units
  std::int64_t frontier_ = 0;  // units at and above it are handed out from the top
  std::int64_t touched_ = 0;   // units ever handed out (resident)
  std::int64_t huge_units_ = 0;  // units below it are advised to take huge pages
  std::size_t counted_bytes_ = 0;  // resident bytes counted in the allocator's live bytes
  bool costly_ = false;
  Team* team_ = nullptr;
  // Free blocks: lists by size in units (the last list holds every block of
  // at least `longest_units_`), linked through the blocks themselves; bits
  // that mark the first and last unit of every free block, so that a freed
  // block finds free neighbours; and which lists are not empty.
  std::int64_t longest_units_ = 0;
  void* book_ = nullptr;  // the block holding the four below
  std::int64_t* heads_ = nullptr;
  std::uint64_t* nonempty_ = nullptr;
  std::uint64_t* first_bits_ = nullptr;
  std::uint64_t* last_bits_ = nullptr;
};

namespace column_store_hooks {
// While set, no store reserves a region (every column from the general
// allocator): for tests.
void refuse_regions(bool refuse);
// Unmaps the region kept for the next store, if any: for tests.
void drop_kept_region();
// Whether a region is kept for the next store.
bool region_kept();
// Makes the store treat new memory as costly from its first huge page on,
// or never (a test's timing must not depend on the machine); off by
// default, when the first touch decides.
enum class Costly { measured, always, never };
void set_costly(Costly mode);
}  // namespace column_store_hooks

}  // namespace pelvandor
