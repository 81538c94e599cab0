// Column store: blocks of whole units from the region (reused, fresh,
// split), the general allocator past it, prefixes kept on growth, and
// nothing left allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/allocation.h"
#include "kernel/column_store.h"

using namespace pelvandor;

namespace {

constexpr std::int32_t unit = ColumnStore::unit_floats;
// Entries whose region is exactly the smallest one.
constexpr std::int64_t smallest_entries = static_cast<std::int64_t>(ColumnStore::smallest_region / sizeof(float));

void fill(float* block, std::int32_t n, float base) {
  for (std::int32_t k = 0; k < n; ++k) block[k] = base + static_cast<float>(k);
}

bool holds(const float* block, std::int32_t n, float base) {
  for (std::int32_t k = 0; k < n; ++k)
    if (block[k] != base + static_cast<float>(k)) return false;
  return true;
}

}  // namespace

TEST(ColumnStore, SmallCachesUseTheGeneralAllocatorAlone) {
  const std::int64_t live = allocation_hooks::live_blocks();
  {
    ColumnStore store(smallest_entries / 2, 100, 1000);
    EXPECT_FALSE(store.has_region());
    float* a = store.grow(nullptr, 0, 10);
    ASSERT_NE(a, nullptr);
    fill(a, 10, 1);
    a = store.grow(a, 10, 3 * unit);  // a plain reallocation keeps the prefix
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(holds(a, 10, 1));
    EXPECT_EQ(allocation_hooks::live_blocks(), live + 1);
    store.release(a, 3 * unit);
  }
  EXPECT_EQ(allocation_hooks::live_blocks(), live);
}

#if PELVANDOR_COLUMN_REGION

TEST(ColumnStore, BlocksOfWholeUnitsAreFreshReusedOrGrownInPlace) {
  ColumnStore store(smallest_entries, 4096, 8 * unit);
  ASSERT_TRUE(store.has_region());
  EXPECT_GE(store.region_bytes(), ColumnStore::smallest_region);

  float* a = store.grow(nullptr, 0, 3 * unit);  // three units, fresh
  float* b = store.grow(nullptr, 0, 1);         // one unit, right after
  ASSERT_TRUE(store.in_region(a) && store.in_region(b));
  EXPECT_EQ(b, a + 3 * unit);
  fill(a, 3 * unit, 5);

  // Growing within its units keeps the block; beyond, it moves to fresh
  // units with its prefix, and its old units serve the next block of
  // three.
  EXPECT_EQ(store.grow(b, 1, unit), b);
  float* moved = store.grow(a, 3 * unit, 3 * unit + 1);
  EXPECT_EQ(moved, a + 4 * unit);
  EXPECT_TRUE(holds(moved, 3 * unit, 5));
  float* same = store.grow(nullptr, 0, 3 * unit - 7);
  EXPECT_EQ(same, a);

  store.release(same, 3 * unit - 7);
  store.release(moved, 3 * unit + 1);
  store.release(b, unit);
}

TEST(ColumnStore, AFullRegionSplitsFreeBlocksThenLendsFromTheGeneralAllocator) {
  const std::int64_t live = allocation_hooks::live_blocks();
  {
    const std::int32_t longest = 64 * unit;
    ColumnStore store(smallest_entries, 4096, longest);
    ASSERT_TRUE(store.has_region());
    std::vector<float*> blocks;
    float* outside = nullptr;
    while (!outside) {
      float* block = store.grow(nullptr, 0, longest);
      ASSERT_NE(block, nullptr);
      if (store.in_region(block))
        blocks.push_back(block);
      else
        outside = block;
    }
    ASSERT_GE(blocks.size(), 2u);
    // The store's own list of free blocks, and the block past the region.
    EXPECT_EQ(allocation_hooks::live_blocks(), live + 2);

    // A freed block of 64 units is split for smaller ones.
    float* freed = blocks.back();
    blocks.pop_back();
    store.release(freed, longest);
    float* two = store.grow(nullptr, 0, 2 * unit);
    EXPECT_EQ(two, freed);
    float* rest = store.grow(nullptr, 0, 62 * unit);
    EXPECT_EQ(rest, freed + 2 * unit);

    // With nothing left to split, a region block that grows moves to the
    // general allocator with its prefix; its units serve the next block.
    fill(two, 2 * unit, 8);
    float* grown = store.grow(two, 2 * unit, 3 * unit);
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(store.in_region(grown));
    EXPECT_TRUE(holds(grown, 2 * unit, 8));
    EXPECT_EQ(store.grow(nullptr, 0, 2 * unit - 1), freed);

    store.release(freed, 2 * unit - 1);
    store.release(rest, 62 * unit);
    store.release(grown, 3 * unit);
    store.release(outside, longest);
    for (float* block : blocks) store.release(block, longest);
  }
  EXPECT_EQ(allocation_hooks::live_blocks(), live);
}

TEST(ColumnStore, ARefusedRegionOrAFailedAllocationIsHandled) {
  column_store_hooks::refuse_regions(true);
  {
    ColumnStore store(smallest_entries * 4, 4096, 8 * unit);
    EXPECT_FALSE(store.has_region());
  }
  column_store_hooks::refuse_regions(false);

  // Outside a region a failed allocation is null and leaves the block as
  // it was.
  ColumnStore small(smallest_entries / 4, 100, 8 * unit);
  allocation_hooks::fail_at(1);
  EXPECT_EQ(small.grow(nullptr, 0, 10), nullptr);
  allocation_hooks::reset_counts();
  float* block = small.grow(nullptr, 0, 10);
  ASSERT_NE(block, nullptr);
  fill(block, 10, 2);
  allocation_hooks::fail_at(1);
  EXPECT_EQ(small.grow(block, 10, 20), nullptr);
  allocation_hooks::reset_counts();
  EXPECT_TRUE(holds(block, 10, 2));
  small.release(block, 10);
}

#endif
