// Column cache: prefix growth, least-recently-used eviction, the budget
// arithmetic with its minimum and clamp, and the re-indexing swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "common/allocation.h"
#include "common/threads.h"
#include "common/worker_pool.h"
#include "kernel/column_cache.h"
#include "kernel/column_store.h"

using namespace pelvandor;

namespace {

// What a column of n entries costs a small cache's budget (its block from
// the general allocator, headers and rounding included).
std::int64_t cost(std::int32_t n) { return n > 0 ? ColumnStore::allocator_cost(n) : 0; }

// A cache_mb whose byte count is exactly `entries` floats plus the table.
double megabytes_for(std::int32_t l, std::int32_t entries) {
  return (4.0 * entries + static_cast<double>(l) * sizeof(CacheSlot)) / 1048576.0;
}

void fill(float* column, std::int32_t from, std::int32_t to, float base) {
  for (std::int32_t k = from; k < to; ++k) column[k] = base + static_cast<float>(k);
}

std::vector<std::int32_t> recency(ColumnCache& cache, std::int32_t l) {
  std::vector<std::int32_t> order(static_cast<std::size_t>(l));
  order.resize(static_cast<std::size_t>(cache.recency_order(order.data())));
  return order;
}

}  // namespace

TEST(ColumnCache, FetchGrowsPrefixesAndReportsTheValidStart) {
  ColumnCache cache(4, megabytes_for(4, 1000));
  const std::int64_t budget = cache.remaining_budget();
  float* column;
  EXPECT_EQ(cache.fetch(2, 10, &column), 0);  // empty slot: everything missing
  EXPECT_EQ(cache.remaining_budget(), budget - cost(10));
  fill(column, 0, 10, 100);

  EXPECT_EQ(cache.fetch(2, 25, &column), 10);  // only the tail is missing
  EXPECT_EQ(cache.remaining_budget(), budget - cost(25));
  for (int k = 0; k < 10; ++k) EXPECT_EQ(column[k], 100 + k);
  fill(column, 10, 25, 100);

  float* other;
  cache.fetch(0, 3, &other);
  EXPECT_EQ(cache.fetch(2, 5, &column), 5);  // shorter request: nothing missing
  EXPECT_EQ(cache.cached_length(2), 25);     // the longer column is kept
  EXPECT_EQ(cache.remaining_budget(), budget - cost(25) - cost(3));
  EXPECT_EQ(recency(cache, 4), (std::vector<std::int32_t>{0, 2}));
  for (int k = 0; k < 25; ++k) EXPECT_EQ(column[k], 100 + k);
}

TEST(ColumnCache, EvictsLeastRecentlyUsedColumnsFirst) {
  // Three columns of 40 leave 10; growing a new one to 60 (which costs more
  // than one column of 40 frees) must evict the least recent and the second
  // least recent, not the newest.
  const std::int32_t l = 10;
  const std::int32_t room = static_cast<std::int32_t>(3 * cost(40) + 10);
  ASSERT_GT(cost(60), cost(40) + 10);
  ColumnCache cache(l, megabytes_for(l, room));
  ASSERT_EQ(cache.remaining_budget(), room);
  float* column;
  cache.fetch(3, 40, &column);
  cache.fetch(1, 40, &column);
  cache.fetch(7, 40, &column);
  ASSERT_EQ(cache.remaining_budget(), 10);
  EXPECT_EQ(cache.fetch(5, 60, &column), 0);
  EXPECT_EQ(cache.cached_length(3), 0);
  EXPECT_EQ(cache.cached_length(1), 0);
  EXPECT_EQ(cache.cached_length(7), 40);
  EXPECT_EQ(cache.remaining_budget(), 10 + 2 * cost(40) - cost(60));
  EXPECT_EQ(recency(cache, l), (std::vector<std::int32_t>{7, 5}));
}

TEST(ColumnCache, SwapReindexesDiscardsOrKeepsEachColumn) {
  // Slots 2 and 5 empty; columns of 8, 4 and 2 entries elsewhere.
  const std::int32_t l = 8;
  ColumnCache cache(l, megabytes_for(l, 1000));
  float* a;
  float* b;
  float* c;
  cache.fetch(0, 8, &a);
  fill(a, 0, 8, 10);
  cache.fetch(1, 4, &b);
  fill(b, 0, 4, 20);
  cache.fetch(6, 2, &c);
  fill(c, 0, 2, 30);
  const std::int64_t budget = cache.remaining_budget();

  cache.swap_slots(2, 5);
  EXPECT_EQ(cache.cached_length(1), 0);  // held entry 2 but not 5: discarded
  EXPECT_EQ(cache.remaining_budget(), budget + cost(4));
  EXPECT_EQ(cache.fetch(0, 8, &a), 8);  // still cached in full
  EXPECT_EQ(a[2], 15);                  // entries 2 and 5 exchanged
  EXPECT_EQ(a[5], 12);
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(cache.cached_length(6), 2);  // shorter than 2: untouched
  EXPECT_EQ(c[0], 30);
  EXPECT_EQ(c[1], 31);
}

TEST(ColumnCache, SwapMovesAColumnToTheOtherSlot) {
  const std::int32_t l = 12;
  ColumnCache cache(l, megabytes_for(l, 1000));
  float* column;
  cache.fetch(1, 10, &column);
  fill(column, 0, 10, 0);
  float* other;
  cache.fetch(8, 2, &other);
  cache.swap_slots(1, 3);
  EXPECT_EQ(cache.cached_length(1), 0);
  ASSERT_EQ(cache.cached_length(3), 10);
  EXPECT_EQ(recency(cache, l).back(), 3);  // the moved column is the newest
  float* moved;
  EXPECT_EQ(cache.fetch(3, 10, &moved), 10);
  EXPECT_EQ(moved[1], 3);
  EXPECT_EQ(moved[3], 1);
  EXPECT_EQ(moved[9], 9);
}

TEST(ColumnCache, SwapOfASlotWithItselfChangesNothing) {
  const std::int32_t l = 6;
  ColumnCache cache(l, megabytes_for(l, 1000));
  float* column;
  cache.fetch(2, 5, &column);
  fill(column, 0, 5, 0);
  cache.fetch(4, 3, &column);
  const auto before = recency(cache, l);
  const std::int64_t budget = cache.remaining_budget();
  cache.swap_slots(2, 2);
  EXPECT_EQ(recency(cache, l), before);
  EXPECT_EQ(cache.remaining_budget(), budget);
  EXPECT_EQ(cache.cached_length(2), 5);
}

TEST(ColumnCache, BudgetArithmetic) {
  const std::int32_t slot_share = static_cast<std::int32_t>(1000 * sizeof(CacheSlot) / 4);
  EXPECT_EQ(ColumnCache::initial_budget(1000, 100), 100 * 1048576 / 4 - slot_share);
  // Fractional megabytes: bytes truncated, then whole entries.
  EXPECT_EQ(ColumnCache::initial_budget(1, 1.0 / 1048576 * 4003), 1000 - static_cast<std::int32_t>(sizeof(CacheSlot) / 4));
}

TEST(ColumnCache, BookkeepingIsSizedAsItIsAllocated) {
  // What the memory plan counts for a cache's bookkeeping
  // (CacheBookkeeping::bytes) is what a cache of its own takes from the
  // allocator, bytes and blocks, before any column is stored; a cache on
  // borrowed bookkeeping takes none of it.
  for (std::int32_t l : {1, 7, 300, 5000}) {
    const double bytes_of = CacheBookkeeping::bytes(l, 0), blocks_of = CacheBookkeeping::bytes(l, 1) - bytes_of;
    const std::int64_t bytes = allocation_hooks::live_bytes(), blocks = allocation_hooks::live_blocks();
    {
      ColumnCache cache(l, 1.0);
      EXPECT_EQ(static_cast<double>(allocation_hooks::live_bytes() - bytes), bytes_of) << l;
      EXPECT_EQ(static_cast<double>(allocation_hooks::live_blocks() - blocks), blocks_of) << l;
    }
    EXPECT_EQ(allocation_hooks::live_bytes(), bytes) << l;
    {
      CacheBookkeeping borrowed;
      borrowed.allocate(l);
      EXPECT_TRUE(borrowed.fits(l));
      EXPECT_EQ(static_cast<double>(allocation_hooks::live_bytes() - bytes), bytes_of) << l;
      EXPECT_EQ(static_cast<double>(allocation_hooks::live_blocks() - blocks), blocks_of) << l;
      ColumnCache cache(l, 1.0, plain_context(), &borrowed);
      EXPECT_EQ(static_cast<double>(allocation_hooks::live_bytes() - bytes), bytes_of) << l;
    }
    EXPECT_EQ(allocation_hooks::live_bytes(), bytes) << l;
  }
  EXPECT_EQ(CacheBookkeeping::bytes(0, 40), 0);
}

TEST(ColumnCache, BorrowedBookkeepingServesAsItsOwnWouldAndIsCheckedForSize) {
  // A cache on bookkeeping left dirty by an earlier cache starts empty and
  // gives the same starts, lengths, budget and recency as a cache of its
  // own through the same fetches and swaps.
  const std::int32_t l = 12;
  CacheBookkeeping borrowed;
  borrowed.allocate(l);
  {
    ColumnCache earlier(l, megabytes_for(l, 60), plain_context(), &borrowed);
    float* column;
    for (std::int32_t k = 0; k < l; ++k) earlier.fetch(k, l - k, &column);
    earlier.swap_slots(1, 9);
  }
  ColumnCache own(l, megabytes_for(l, 60));
  ColumnCache on_borrowed(l, megabytes_for(l, 60), plain_context(), &borrowed);
  for (ColumnCache* cache : {&own, &on_borrowed}) EXPECT_EQ(recency(*cache, l).size(), 0u);
  for (int step = 0; step < 40; ++step) {
    const std::int32_t i = (step * 5) % l, len = 1 + (step * 7) % l;
    float *a, *b;
    const std::int32_t start_own = own.fetch(i, len, &a);
    EXPECT_EQ(on_borrowed.fetch(i, len, &b), start_own) << step;
    fill(a, start_own, len, static_cast<float>(step));
    fill(b, start_own, len, static_cast<float>(step));
    if (step % 3 == 0) {
      own.swap_slots(i, (i + 4) % l);
      on_borrowed.swap_slots(i, (i + 4) % l);
    }
    EXPECT_EQ(on_borrowed.remaining_budget(), own.remaining_budget()) << step;
    EXPECT_EQ(recency(on_borrowed, l), recency(own, l)) << step;
  }
  for (std::int32_t size : {0, l - 1, l + 1}) {
    CacheBookkeeping other;
    other.allocate(size);
    EXPECT_FALSE(other.fits(l)) << size;
    try {
      ColumnCache cache(l, 1.0, plain_context(), &other);
      ADD_FAILURE() << "bookkeeping of " << size << " slots taken for " << l;
    } catch (const Error& e) {
      EXPECT_STREQ(e.identifier(), "Pelvandor:internal") << size;
    }
  }
}

TEST(ColumnCache, BudgetNeverFallsBelowTwoColumns) {
  // Two full columns as either store charges them.
  const std::int64_t two = 2 * ColumnStore::largest_cost(5000);
  EXPECT_GE(two, 10000);
  for (double mb : {0.0, 0.001, 0.01}) EXPECT_EQ(ColumnCache::initial_budget(5000, mb), two) << mb;
  // A defensive floor for values the entry rejects.
  EXPECT_EQ(ColumnCache::initial_budget(100, -1), 2 * ColumnStore::largest_cost(100));
  EXPECT_EQ(ColumnCache::initial_budget(100, std::nan("")), 2 * ColumnStore::largest_cost(100));
}

TEST(ColumnCache, MinimumBudgetKeepsTheFirstColumnOfAStep) {
  // cache_mb = 0: two full columns still fit, so serving the second column
  // of a step never evicts the first, and a third request evicts the older.
  const std::int32_t l = 50;
  ColumnCache cache(l, 0);
  float* first;
  float* second;
  EXPECT_EQ(cache.fetch(3, l, &first), 0);
  fill(first, 0, l, 7);
  EXPECT_EQ(cache.fetch(9, l, &second), 0);
  EXPECT_EQ(cache.cached_length(3), l);
  EXPECT_EQ(first[l - 1], 7 + l - 1);
  float* third;
  cache.fetch(11, l, &third);
  EXPECT_EQ(cache.cached_length(3), 0);
  EXPECT_EQ(cache.cached_length(9), l);
  EXPECT_EQ(cache.remaining_budget(), 2 * ColumnStore::largest_cost(l) - 2 * cost(l));
}

TEST(ColumnCache, BudgetsBeyondTwoGigabytesAreHonouredWhereTheAddressSpaceAllows) {
  const std::int64_t table = static_cast<std::int64_t>(10 * sizeof(CacheSlot) / 4);
  const std::int64_t largest = ColumnCache::largest_budget_bytes / 4 - table;
  for (double mb : {1e300, std::numeric_limits<double>::infinity()})
    EXPECT_EQ(ColumnCache::initial_budget(10, mb), largest) << mb;
  if (sizeof(void*) >= 8) {
    EXPECT_EQ(ColumnCache::initial_budget(10, 2048.0), (std::int64_t{1} << 29) - table);
    EXPECT_EQ(ColumnCache::initial_budget(10, 100000.0), std::int64_t{100000} * 1048576 / 4 - table);
  } else {
    EXPECT_EQ(largest, 2147483647 / 4 - table);
    for (double mb : {2047.999999, 2048.0, 1e6}) EXPECT_EQ(ColumnCache::initial_budget(10, mb), largest) << mb;
    EXPECT_LT(ColumnCache::initial_budget(10, 2047.0), largest);
  }
}

TEST(ColumnCache, FailedGrowthIsReportedAndLeavesTheCacheConsistent) {
  const std::int32_t l = 4;
  const std::int64_t live = allocation_hooks::live_blocks();
  {
    ColumnCache cache(l, megabytes_for(l, 1000));
    float* column;
    cache.fetch(1, 3, &column);
    fill(column, 0, 3, 40);
    const std::int64_t budget = cache.remaining_budget();
    allocation_hooks::fail_at(1);
    try {
      cache.fetch(1, 8, &column);
      ADD_FAILURE() << "growth should have failed";
    } catch (const Error& e) {
      EXPECT_STREQ(e.identifier(), "Pelvandor:outOfMemory");
    }
    allocation_hooks::reset_counts();
    EXPECT_EQ(cache.remaining_budget(), budget);
    EXPECT_EQ(cache.fetch(1, 3, &column), 3);  // the old prefix survives
    EXPECT_EQ(column[2], 42);
  }
  EXPECT_EQ(allocation_hooks::live_blocks(), live);
}

namespace {

// The cache as exchanging at once would leave it: every column re-indexed
// or dropped at each exchange. The reference for the deferred re-indexing.
struct ExchangedAtOnce {
  std::vector<std::vector<float>> columns;  // by slot; empty: nothing cached
  std::vector<std::int32_t> order;          // least recently used first
  std::int64_t budget;

  ExchangedAtOnce(std::int32_t l, std::int64_t entries) : columns(static_cast<std::size_t>(l)), budget(entries) {}
  void unlink(std::int32_t k) {
    for (std::size_t at = 0; at < order.size(); ++at)
      if (order[at] == k) order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Reads slot k at len entries (no eviction: the budget is large), the new
  // entries filled as the test fills the cache's.
  void fetch(std::int32_t k, std::int32_t len, float base) {
    std::vector<float>& c = columns[static_cast<std::size_t>(k)];
    unlink(k);
    const std::int32_t had = static_cast<std::int32_t>(c.size());
    if (len > had) {
      for (std::int32_t e = had; e < len; ++e) c.push_back(base + static_cast<float>(e));
      budget -= cost(len) - cost(had);
    }
    order.push_back(k);
  }
  void swap(std::int32_t i, std::int32_t j) {
    if (i == j) return;
    const std::size_t a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
    if (!columns[a].empty()) unlink(i);
    if (!columns[b].empty()) unlink(j);
    std::swap(columns[a], columns[b]);
    if (!columns[a].empty()) order.push_back(i);
    if (!columns[b].empty()) order.push_back(j);
    const std::size_t lo = std::min(a, b), hi = std::max(a, b);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      std::vector<float>& c = columns[k];
      if (c.size() > hi) {
        std::swap(c[lo], c[hi]);
      } else if (c.size() > lo) {
        budget += cost(static_cast<std::int32_t>(c.size()));
        c.clear();
        unlink(static_cast<std::int32_t>(k));
      }
    }
  }
};

// Exchanges and reads in one script: reads of columns that owe exchanges,
// of grown columns, of new ones, and more exchanges between two reads than
// the list holds (l = 24).
void compare_with_exchanging_at_once(ColumnCache& cache) {
  const std::int32_t l = 24;
  ExchangedAtOnce model(l, cache.remaining_budget());
  auto read = [&](std::int32_t k, std::int32_t len) {
    const float base = 1000.0f * static_cast<float>(k + 1);
    float* column;
    const std::int32_t start = cache.fetch(k, len, &column);
    fill(column, start, len, base);
    model.fetch(k, len, base);
    const std::vector<float>& expected = model.columns[static_cast<std::size_t>(k)];
    ASSERT_EQ(cache.cached_length(k), static_cast<std::int32_t>(expected.size())) << k;
    for (std::size_t e = 0; e < expected.size(); ++e) ASSERT_EQ(column[e], expected[e]) << k << " " << e;
  };
  auto exchange = [&](std::int32_t i, std::int32_t j) {
    cache.swap_slots(i, j);
    model.swap(i, j);
  };
  for (std::int32_t k = 0; k < l; ++k) read(k, 1 + (k * 7) % l);
  const std::int32_t first[][2] = {{3, 17}, {0, 23}, {5, 5}, {17, 2}, {9, 10}, {22, 1}, {4, 20}, {23, 3}};
  for (const auto& x : first) exchange(x[0], x[1]);
  read(7, l);  // owes every exchange, and grows
  read(3, 5);  // moved twice
  for (std::int32_t k = 0; k < 30; ++k) exchange((k * 5) % l, (k * 11 + 3) % l);  // fills the list
  read(11, 20);
  for (std::int32_t k = 0; k < 6; ++k) exchange(k, l - 1 - k);
  for (std::int32_t k = 0; k < l; k += 3) read(k, 1 + (k * 5) % l);

  EXPECT_EQ(cache.remaining_budget(), model.budget);
  EXPECT_EQ(recency(cache, l), model.order);
  for (std::int32_t k = 0; k < l; ++k) {
    const std::int32_t len = static_cast<std::int32_t>(model.columns[static_cast<std::size_t>(k)].size());
    ASSERT_EQ(cache.cached_length(k), len) << k;
    if (len > 0) read(k, len);
  }
}

}  // namespace

TEST(ColumnCache, DeferredExchangesEqualExchangingAtOnce) {
  // Alone, a column takes its exchanges when it is read.
  const std::int32_t l = 24;
  ColumnCache cache(l, megabytes_for(l, 100000));
  compare_with_exchanging_at_once(cache);
}

TEST(ColumnCache, DeferredExchangesEqualExchangingAtOnceWithHelpers) {
  // With helpers in the team, every column takes them at the next read.
  const std::int32_t l = 24;
  WorkerPool pool(3);
  bool joined = false;
  auto task = [&](std::size_t, Team& team) {
    team.invite(1, 2);
    const auto start = std::chrono::steady_clock::now();
    while (team.size() < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
      std::this_thread::yield();
    joined = team.size() > 1;
    RunContext context = plain_context();
    context.team = &team;
    ColumnCache cache(l, megabytes_for(l, 100000), context);
    compare_with_exchanging_at_once(cache);
  };
  pool.run(1, task);
  if (PELVANDOR_HAS_THREADS) {
    EXPECT_TRUE(joined);
  }
}

#if PELVANDOR_COLUMN_REGION

TEST(ColumnCache, ACacheWithARegionHoldsNoMoreThanItsBudget) {
  // Columns of every length grown and read again at random, in a cache
  // whose region fills and fragments: the memory it holds (the slot table,
  // the store's lists, the region's resident pages) stays within cache_mb,
  // beside the per-slot lists of exchanges and reads (20 bytes a slot),
  // and every column keeps its entries.
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::never);
  const std::int32_t l = 3000;
  const double cache_mb = 20;
  const std::int64_t live = allocation_hooks::live_bytes();
  const std::int64_t bound = static_cast<std::int64_t>(cache_mb * 1048576) + 20 * l;
  std::int64_t most = 0;
  {
    ColumnCache cache(l, cache_mb);
    std::vector<float> tag(static_cast<std::size_t>(l));
    std::uint32_t state = 1;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int step = 0; step < 40000; ++step) {
      const std::int32_t i = static_cast<std::int32_t>(next() % l);
      const std::int32_t len = 1 + static_cast<std::int32_t>(next() % l);
      float* column;
      const std::int32_t start = cache.fetch(i, len, &column);
      if (start == 0) tag[static_cast<std::size_t>(i)] = static_cast<float>(step) * 4096;
      const float base = tag[static_cast<std::size_t>(i)];
      for (std::int32_t k = 0; k < start && k < len; ++k) ASSERT_EQ(column[k], base + static_cast<float>(k)) << step;
      fill(column, start, len, base);
      most = std::max(most, allocation_hooks::live_bytes() - live);
      ASSERT_LE(allocation_hooks::live_bytes() - live, bound) << step;
    }
  }
  EXPECT_GT(most, static_cast<std::int64_t>(cache_mb * 1048576 * 0.9));  // the budget was used
  EXPECT_EQ(allocation_hooks::live_bytes(), live);
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::measured);
}

TEST(ColumnCache, CostlyNewMemoryRecyclesColumnsNotReadLately) {
  // The same reads of 2048 new full columns fit the budget; while new
  // memory is costly, the columns not read in the last l / 4 reads give
  // their memory instead.
  const std::int32_t l = 4096;
  for (auto mode : {column_store_hooks::Costly::never, column_store_hooks::Costly::always}) {
    column_store_hooks::drop_kept_region();
    column_store_hooks::set_costly(mode);
    ColumnCache cache(l, 80);
    float* column;
    for (std::int32_t k = 0; k < l / 2; ++k) {
      cache.fetch(k, l, &column);
      fill(column, 0, l, static_cast<float>(k));
    }
    if (mode == column_store_hooks::Costly::never) {
      for (std::int32_t k = 0; k < l / 2; ++k) ASSERT_EQ(cache.cached_length(k), l) << k;
    } else {
      // Read within the l / 4 reads before the last fetch, and the newest.
      const std::int32_t kept = l / 4 + 2;
      for (std::int32_t k = 0; k < l / 2; ++k) ASSERT_EQ(cache.cached_length(k), k >= l / 2 - kept ? l : 0) << k;
    }
    EXPECT_EQ(cache.fetch(l / 2 - 1, l, &column), l);
    EXPECT_EQ(column[7], static_cast<float>(l / 2 - 1) + 7);
  }
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::measured);
}

// Columns that cost more to compute than memory costs to touch (feature
// kernels) are kept however costly new memory is.
TEST(ColumnCache, KeptStaleColumnsAreNotRecycled) {
  const std::int32_t l = 4096;
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::always);
  {
    ColumnCache cache(l, 80);
    cache.keep_stale_columns();
    float* column;
    for (std::int32_t k = 0; k < l / 2; ++k) {
      cache.fetch(k, l, &column);
      fill(column, 0, l, static_cast<float>(k));
    }
    for (std::int32_t k = 0; k < l / 2; ++k) ASSERT_EQ(cache.cached_length(k), l) << k;
  }
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::measured);
}

TEST(ColumnCache, ATeamFaultsCostlyMemoryInAheadOfUse) {
  // With helpers, the first column's memory comes with 2 MB a member faulted
  // in ahead of use (counted, within the budget); alone, only its own pages.
  column_store_hooks::set_costly(column_store_hooks::Costly::always);
  const std::int32_t l = 4096;
  const double cache_mb = 80;
  std::int64_t alone = 0, together = 0;
  int members = 1;
  for (bool helpers : {false, true}) {
    column_store_hooks::drop_kept_region();
    WorkerPool pool(helpers ? 3 : 1);
    auto task = [&](std::size_t, Team& team) {
      if (helpers) {
        team.invite(1, 2);
        const auto start = std::chrono::steady_clock::now();
        while (team.size() < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
          std::this_thread::yield();
        members = team.size();
      }
      RunContext context = plain_context();
      context.team = &team;
      const std::int64_t live = allocation_hooks::live_bytes();
      ColumnCache cache(l, cache_mb, context);
      const std::int64_t empty = allocation_hooks::live_bytes() - live;
      float* column;
      cache.fetch(0, l, &column);
      fill(column, 0, l, 3);
      (helpers ? together : alone) = allocation_hooks::live_bytes() - live - empty;
      EXPECT_LE(allocation_hooks::live_bytes() - live, static_cast<std::int64_t>(cache_mb * 1048576) + 20 * l);
      EXPECT_EQ(cache.fetch(0, l, &column), l);
      EXPECT_EQ(column[l - 1], 3 + static_cast<float>(l - 1));
    };
    pool.run(1, task);
  }
  EXPECT_LE(alone, 4 * l + 4096);
  if (PELVANDOR_HAS_THREADS) {
    ASSERT_GT(members, 1);
    EXPECT_GE(together, static_cast<std::int64_t>(members) * (std::int64_t{2} << 20) - 4 * l);
  }
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::measured);
}

#endif
