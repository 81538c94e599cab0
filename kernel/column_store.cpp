#include "kernel/column_store.h"

#include <cstring>

#include "common/allocation.h"

#if PELVANDOR_COLUMN_REGION
#include <sys/mman.h>
#endif

namespace pelvandor {

namespace {

#if PELVANDOR_COLUMN_REGION
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t unit_bytes = sizeof(float) * static_cast<std::size_t>(ColumnStore::unit_floats);
#endif

bool regions_refused = false;

}  // namespace

namespace column_store_hooks {
void refuse_regions(bool refuse) { regions_refused = refuse; }
}  // namespace column_store_hooks

ColumnStore::ColumnStore(std::int64_t entries, std::int32_t slots, std::int32_t longest) {
#if PELVANDOR_COLUMN_REGION
  if (entries <= 0 || slots <= 0 || longest <= 0 || regions_refused) return;
  // The most the cache can hold: its budget, and never more than every
  // slot's whole column. Blocks round their columns up to whole units, so
  // a region of that size may fill before the budget does; the columns
  // beyond it come from the general allocator.
  const std::int64_t whole = static_cast<std::int64_t>(slots) * longest;
  const std::int64_t held = entries < whole ? entries : whole;
  const std::int64_t units = (held + unit_floats - 1) / unit_floats;
  if (units <= 0 || static_cast<std::uint64_t>(units) > (std::uint64_t{1} << 40)) return;
  const std::size_t wanted = static_cast<std::size_t>(units) * unit_bytes;
  if (wanted < smallest_region) return;
  const std::size_t bytes = (wanted + huge_page - 1) / huge_page * huge_page;
  longest_units_ = units_for(longest);
  free_heads_ = static_cast<std::int64_t*>(try_allocate(sizeof(std::int64_t) * static_cast<std::size_t>(longest_units_ + 1)));
  if (!free_heads_) return;
  for (std::int64_t u = 0; u <= longest_units_; ++u) free_heads_[u] = -1;
  // Address space only: pages are given to the process as they are first
  // written, in huge pages where the system has them to give.
  void* mapped = mmap(nullptr, bytes + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
  if (mapped == MAP_FAILED) {
    pelvandor::release(free_heads_);
    free_heads_ = nullptr;
    return;
  }
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(mapped) + huge_page - 1) & ~(huge_page - 1);
  madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);  // a hint: without it, plain pages
  mapping_ = mapped;
  region_ = reinterpret_cast<float*>(start);
  region_bytes_ = bytes;
  region_units_ = static_cast<std::int64_t>(bytes / unit_bytes);
#else
  (void)entries;
  (void)slots;
  (void)longest;
#endif
}

ColumnStore::~ColumnStore() {
#if PELVANDOR_COLUMN_REGION
  if (mapping_) munmap(mapping_, region_bytes_ + huge_page);  // the region and its alignment
#else
  (void)mapping_;
#endif
  pelvandor::release(free_heads_);
}

float* ColumnStore::take(std::int64_t units) {
  if (!region_ || units > longest_units_) return nullptr;
  auto at = [&](std::int64_t offset) { return region_ + static_cast<std::size_t>(offset) * unit_floats; };
  auto pop = [&](std::int64_t u) {
    const std::int64_t offset = free_heads_[u];
    std::memcpy(&free_heads_[u], at(offset), sizeof(std::int64_t));
    return offset;
  };
  // A freed block of the same size, then fresh units, then the smallest
  // larger free block, split.
  if (free_heads_[units] >= 0) return at(pop(units));
  if (region_units_ - used_units_ >= units) {
    const std::int64_t offset = used_units_;
    used_units_ += units;
    return at(offset);
  }
  for (std::int64_t u = units + 1; u <= longest_units_; ++u)
    if (free_heads_[u] >= 0) {
      const std::int64_t offset = pop(u);
      give_back(at(offset + units), u - units);
      return at(offset);
    }
  return nullptr;
}

void ColumnStore::give_back(float* block, std::int64_t units) noexcept {
  const std::int64_t offset = (block - region_) / unit_floats;
  std::memcpy(block, &free_heads_[units], sizeof(std::int64_t));
  free_heads_[units] = offset;
}

namespace {
float* from_allocator(std::int32_t len) {
  return static_cast<float*>(try_allocate(sizeof(float) * static_cast<std::size_t>(len)));
}
}  // namespace

float* ColumnStore::grow(float* block, std::int32_t length, std::int32_t len) {
  if (!block) {
    if (float* fresh = take(units_for(len))) return fresh;
    return from_allocator(len);
  }
  if (!in_region(block))
    return static_cast<float*>(try_reallocate(block, sizeof(float) * static_cast<std::size_t>(len)));
  const std::int64_t had = units_for(length);
  const std::int64_t need = units_for(len);
  if (need <= had) return block;
  float* moved = take(need);
  if (!moved) moved = from_allocator(len);
  if (!moved) return nullptr;
  std::memcpy(moved, block, sizeof(float) * static_cast<std::size_t>(length));
  give_back(block, had);
  return moved;
}

void ColumnStore::release(float* block, std::int32_t length) noexcept {
  if (!block) return;
  if (in_region(block))
    give_back(block, units_for(length));
  else
    pelvandor::release(block);
}

}  // namespace pelvandor
