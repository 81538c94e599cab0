// Column store: what a block costs, blocks of whole units from the region
// (the top, free blocks split and merged, growth in place), a region that
// stays within its budget and counts what it holds, the kept region, the
// costly mode, and nothing left allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "common/allocation.h"
#include "kernel/column_store.h"

using namespace pelvandor;

namespace {

constexpr std::int32_t unit = ColumnStore::unit_floats;
// A budget whose region is the smallest one, bookkeeping included.
// Enough slots for every whole column to fill more than the region.
constexpr std::int32_t many_slots = 1 << 15;
constexpr std::int64_t smallest_entries = static_cast<std::int64_t>(ColumnStore::smallest_region / sizeof(float)) * 5 / 4;

void fill(float* block, std::int32_t n, float base) {
  for (std::int32_t k = 0; k < n; ++k) block[k] = base + static_cast<float>(k);
}

bool holds(const float* block, std::int32_t n, float base) {
  for (std::int32_t k = 0; k < n; ++k)
    if (block[k] != base + static_cast<float>(k)) return false;
  return true;
}

}  // namespace

TEST(ColumnStore, ABlockCostsWhatItsStoreTakes) {
  // The general allocator: the floats, our 16-byte header and the C
  // library's 8, rounded to 16 bytes; the region: whole units.
  EXPECT_EQ(ColumnStore::allocator_cost(1), 8);
  EXPECT_EQ(ColumnStore::allocator_cost(10), 16);
  EXPECT_EQ(ColumnStore::allocator_cost(1000), 1008);
  EXPECT_EQ(ColumnStore::region_cost(1), unit);
  EXPECT_EQ(ColumnStore::region_cost(unit), unit);
  EXPECT_EQ(ColumnStore::region_cost(unit + 1), 2 * unit);
  for (std::int32_t n : {1, 10, 63, 64, 65, 1000, 100000})
    EXPECT_EQ(ColumnStore::largest_cost(n), std::max(ColumnStore::allocator_cost(n), ColumnStore::region_cost(n)));
}

TEST(ColumnStore, SmallCachesUseTheGeneralAllocatorAlone) {
  const std::int64_t live = allocation_hooks::live_blocks();
  {
    ColumnStore store(smallest_entries / 2, 100, 1000);
    EXPECT_FALSE(store.has_region());
    EXPECT_EQ(store.cost(10), ColumnStore::allocator_cost(10));
    float* a = store.grow(nullptr, 0, 10, false);
    ASSERT_NE(a, nullptr);
    fill(a, 10, 1);
    a = store.grow(a, 10, 3 * unit, false);  // a plain reallocation keeps the prefix
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(holds(a, 10, 1));
    EXPECT_EQ(allocation_hooks::live_blocks(), live + 1);
    store.release(a, 3 * unit);
  }
  EXPECT_EQ(allocation_hooks::live_blocks(), live);
}

TEST(ColumnStore, ARefusedRegionOrAFailedAllocationIsHandled) {
  column_store_hooks::refuse_regions(true);
  {
    ColumnStore store(smallest_entries * 4, many_slots, 8 * unit);
    EXPECT_FALSE(store.has_region());
  }
  column_store_hooks::refuse_regions(false);
  {
    ColumnStore store(smallest_entries * 4, many_slots, 8 * unit);
    EXPECT_EQ(store.has_region(), PELVANDOR_COLUMN_REGION != 0);
  }

  // Outside a region a failed allocation is null and leaves the block as
  // it was.
  ColumnStore small(smallest_entries / 4, 100, 8 * unit);
  allocation_hooks::fail_at(1);
  EXPECT_EQ(small.grow(nullptr, 0, 10, false), nullptr);
  allocation_hooks::reset_counts();
  float* block = small.grow(nullptr, 0, 10, false);
  ASSERT_NE(block, nullptr);
  fill(block, 10, 2);
  allocation_hooks::fail_at(1);
  EXPECT_EQ(small.grow(block, 10, 20, false), nullptr);
  allocation_hooks::reset_counts();
  EXPECT_TRUE(holds(block, 10, 2));
  small.release(block, 10);
}

#if PELVANDOR_COLUMN_REGION

TEST(ColumnStore, BlocksComeFromTheTopFreeBlocksOrGrowInPlace) {
  column_store_hooks::set_costly(column_store_hooks::Costly::never);
  ColumnStore store(smallest_entries, many_slots, 8 * unit);
  ASSERT_TRUE(store.has_region());
  EXPECT_EQ(store.cost(10), unit);

  float* a = store.grow(nullptr, 0, 3 * unit, false);  // three units at the top
  float* b = store.grow(nullptr, 0, 1, false);         // one unit, right after
  ASSERT_TRUE(store.in_region(a) && store.in_region(b));
  EXPECT_EQ(b, a + 3 * unit);
  fill(a, 3 * unit, 5);
  // At the top a block grows in place; within its units it stays.
  EXPECT_EQ(store.grow(b, 1, unit, false), b);
  EXPECT_EQ(store.grow(b, unit, 4 * unit, false), b);
  float* c = store.grow(nullptr, 0, 2 * unit, false);
  EXPECT_EQ(c, b + 4 * unit);

  // Blocked by b, a moves with its prefix to the first free room (the top),
  // and its three units serve the next block that fits them.
  float* moved = store.grow(a, 3 * unit, 3 * unit + 1, false);
  EXPECT_EQ(moved, c + 2 * unit);
  EXPECT_TRUE(holds(moved, 3 * unit, 5));
  float* two = store.grow(nullptr, 0, 2 * unit, false);
  EXPECT_EQ(two, a);  // split: one unit stays free after it
  // Freed, b merges with that unit: a block of five grows into it in place.
  store.release(b, 4 * unit);
  fill(two, 2 * unit, 9);
  EXPECT_EQ(store.grow(two, 2 * unit, 7 * unit, false), two);
  EXPECT_TRUE(holds(two, 2 * unit, 9));

  store.release(two, 7 * unit);
  store.release(c, 2 * unit);
  store.release(moved, 3 * unit + 1);
  // Everything free again: one block of the whole region fits at its start.
  EXPECT_EQ(store.grow(nullptr, 0, 8 * unit, false), a);
  store.release(a, 8 * unit);
  column_store_hooks::set_costly(column_store_hooks::Costly::measured);
}

TEST(ColumnStore, TheRegionStaysWithinTheBudgetAndCountsWhatItHolds) {
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::never);
  const std::int64_t live = allocation_hooks::live_bytes();
  const std::int64_t entries = smallest_entries * 2;
  const std::int32_t longest = 40 * unit;
  {
    ColumnStore store(entries, 4096, longest);
    ASSERT_TRUE(store.has_region());
    const std::int64_t bookkeeping = allocation_hooks::live_bytes() - live;
    EXPECT_LE(static_cast<std::int64_t>(store.region_bytes()) + bookkeeping, entries * 4);
    // What has been handed out is counted, in whole huge pages at most.
    float* first = store.grow(nullptr, 0, longest, false);
    ASSERT_NE(first, nullptr);
    const std::int64_t held = allocation_hooks::live_bytes() - live - bookkeeping;
    EXPECT_GE(held, 4 * longest);
    EXPECT_LE(held, std::int64_t{2} << 20);
    // Filled to the end, the region lends nothing unless asked to.
    std::vector<float*> blocks{first};
    while (float* block = store.grow(nullptr, 0, longest, false)) blocks.push_back(block);
    EXPECT_EQ(static_cast<std::int64_t>(blocks.size()), static_cast<std::int64_t>(store.region_bytes()) / (4 * longest));
    EXPECT_LE(allocation_hooks::live_bytes() - live, entries * 4);
    float* lent = store.grow(nullptr, 0, longest, true);
    ASSERT_NE(lent, nullptr);
    EXPECT_FALSE(store.in_region(lent));
    store.release(lent, longest);
    for (float* block : blocks) store.release(block, longest);
  }
  EXPECT_EQ(allocation_hooks::live_bytes(), live);
  EXPECT_TRUE(column_store_hooks::region_kept());
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::measured);
}

TEST(ColumnStore, RandomGrowthAndReleaseKeepEveryBlockAndEndWhole) {
  // Blocks of many sizes, grown, moved and released at random, the oldest
  // released whenever the region is full: each keeps its own entries,
  // blocks_held of the longest always find room, and once all are freed the
  // whole region is one free block again.
  column_store_hooks::set_costly(column_store_hooks::Costly::never);
  const std::int32_t longest = 20 * unit + 7;
  ColumnStore store(smallest_entries, 4096, longest);
  ASSERT_TRUE(store.has_region());
  struct Held {
    float* block;
    std::int32_t length;
    float base;
  };
  std::vector<Held> held;  // oldest first
  std::mt19937 random(7);
  float next_base = 0;
  for (int step = 0; step < 20000; ++step) {
    const std::uint32_t pick = random() % 8;
    if (pick < 2 && !held.empty()) {
      const std::size_t k = random() % held.size();
      store.release(held[k].block, held[k].length);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    const bool extend = pick < 5 && !held.empty();
    const std::size_t k = extend ? random() % held.size() : held.size();
    Held h = extend ? held[k] : Held{nullptr, 0, next_base += 100000};
    const std::int32_t len = std::min<std::int32_t>(longest, h.length + 1 + static_cast<std::int32_t>(random() % (6 * unit)));
    if (extend) held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
    std::size_t freed = 0;
    float* grown;
    while (!(grown = store.grow(h.block, h.length, len, false))) {
      ASSERT_LT(freed, held.size()) << "no room even with every other block freed";
      store.release(held[freed].block, held[freed].length);
      ++freed;
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(freed));
    ASSERT_TRUE(store.in_region(grown));
    ASSERT_TRUE(holds(grown, h.length, h.base)) << step;
    for (std::int32_t e = h.length; e < len; ++e) grown[e] = h.base + static_cast<float>(e);
    held.push_back(Held{grown, len, h.base});
  }
  for (const Held& h : held) ASSERT_TRUE(holds(h.block, h.length, h.base));
  // The newest blocks_held(longest) blocks at full length never need one
  // of them freed.
  const std::int64_t sure = store.blocks_held(longest);
  EXPECT_GE(sure, 3);
  for (std::int64_t k = 0; k < sure; ++k) {
    Held h{nullptr, 0, next_base += 100000};
    std::size_t freed = 0;
    float* grown;
    while (!(grown = store.grow(nullptr, 0, longest, false))) {
      ASSERT_LT(freed + static_cast<std::size_t>(k), held.size()) << "a new block needed one of the newest";
      store.release(held[freed].block, held[freed].length);
      ++freed;
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(freed));
    held.push_back(Held{grown, longest, h.base});
  }
  for (const Held& h : held) store.release(h.block, h.length);
  const std::int32_t whole = static_cast<std::int32_t>(store.region_bytes() / sizeof(float));
  // The whole region, as one block: split from the free space, no list
  // holds a longer block than `longest`, so grow it from a block of it.
  float* all = store.grow(nullptr, 0, longest, false);
  ASSERT_NE(all, nullptr);
  std::int32_t length = longest;
  while (length < whole) {
    const std::int32_t more = std::min(whole, length + longest);
    ASSERT_EQ(store.grow(all, length, more, false), all) << length;
    length = more;
  }
  store.release(all, length);
  column_store_hooks::set_costly(column_store_hooks::Costly::measured);
}

TEST(ColumnStore, TheNextStoreFindsTheKeptRegionInPlace) {
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::never);
  const std::int64_t live = allocation_hooks::live_bytes();
  float* first;
  std::int64_t bookkeeping;
  {
    ColumnStore store(smallest_entries, many_slots, 8 * unit);
    bookkeeping = allocation_hooks::live_bytes() - live;
    first = store.grow(nullptr, 0, 8 * unit, false);
    fill(first, 8 * unit, 3);
    store.release(first, 8 * unit);
  }
  EXPECT_TRUE(column_store_hooks::region_kept());
  EXPECT_EQ(allocation_hooks::live_bytes(), live);  // kept, but no call's memory
  {
    // The same mapping, its resident part counted from the start.
    ColumnStore store(smallest_entries, many_slots, 8 * unit);
    EXPECT_FALSE(column_store_hooks::region_kept());
    EXPECT_GT(allocation_hooks::live_bytes() - live, bookkeeping);
    float* again = store.grow(nullptr, 0, unit, false);
    EXPECT_EQ(again, first);
    store.release(again, unit);
  }
  {
    // A store whose region would not fit in it maps its own.
    ColumnStore larger(smallest_entries * 8, many_slots, 8 * unit);
    EXPECT_TRUE(column_store_hooks::region_kept());
  }
  column_store_hooks::drop_kept_region();
  EXPECT_FALSE(column_store_hooks::region_kept());
  column_store_hooks::set_costly(column_store_hooks::Costly::measured);
}

TEST(ColumnStore, CostlyNewMemoryIsReportedAndOnlyForTheTop) {
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::always);
  {
    ColumnStore store(smallest_entries, many_slots, 8 * unit);
    EXPECT_TRUE(store.memory_is_costly());
    EXPECT_TRUE(store.takes_new_memory(unit));
    float* a = store.grow(nullptr, 0, 4 * unit, false);
    float* b = store.grow(nullptr, 0, unit, false);
    store.release(a, 4 * unit);
    // The freed block serves up to four units without new memory.
    EXPECT_FALSE(store.takes_new_memory(4 * unit));
    EXPECT_TRUE(store.takes_new_memory(5 * unit));
    store.release(b, unit);  // back to the top: below it is resident
    EXPECT_FALSE(store.takes_new_memory(5 * unit));
    EXPECT_TRUE(store.takes_new_memory(6 * unit));
  }
  column_store_hooks::set_costly(column_store_hooks::Costly::never);
  {
    // A kept region carries its verdict; a new one measures again.
    ColumnStore kept(smallest_entries, many_slots, 8 * unit);
    EXPECT_TRUE(kept.memory_is_costly());
  }
  column_store_hooks::drop_kept_region();
  {
    ColumnStore fresh(smallest_entries, many_slots, 8 * unit);
    float* a = fresh.grow(nullptr, 0, 8 * unit, false);
    EXPECT_FALSE(fresh.memory_is_costly());
    fresh.release(a, 8 * unit);
  }
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::measured);
}

#endif
