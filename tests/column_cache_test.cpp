// Column cache: prefix growth, least-recently-used eviction, the budget
// arithmetic with its minimum and clamp, and the re-indexing swap.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/allocation.h"
#include "kernel/column_cache.h"

using namespace pelvandor;

namespace {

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
  EXPECT_EQ(cache.remaining_budget(), budget - 10);
  fill(column, 0, 10, 100);

  EXPECT_EQ(cache.fetch(2, 25, &column), 10);  // only the tail is missing
  EXPECT_EQ(cache.remaining_budget(), budget - 25);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(column[k], 100 + k);
  fill(column, 10, 25, 100);

  float* other;
  cache.fetch(0, 3, &other);
  EXPECT_EQ(cache.fetch(2, 5, &column), 5);  // shorter request: nothing missing
  EXPECT_EQ(cache.cached_length(2), 25);     // the longer column is kept
  EXPECT_EQ(cache.remaining_budget(), budget - 28);
  EXPECT_EQ(recency(cache, 4), (std::vector<std::int32_t>{0, 2}));
  for (int k = 0; k < 25; ++k) EXPECT_EQ(column[k], 100 + k);
}

TEST(ColumnCache, EvictsLeastRecentlyUsedColumnsFirst) {
  // Budget 130: three columns of 40 leave 10; growing a new one to 60 must
  // evict the least recent and the second least recent, not the newest.
  const std::int32_t l = 10;
  ColumnCache cache(l, megabytes_for(l, 130));
  ASSERT_EQ(cache.remaining_budget(), 130);
  float* column;
  cache.fetch(3, 40, &column);
  cache.fetch(1, 40, &column);
  cache.fetch(7, 40, &column);
  ASSERT_EQ(cache.remaining_budget(), 10);
  EXPECT_EQ(cache.fetch(5, 60, &column), 0);
  EXPECT_EQ(cache.cached_length(3), 0);
  EXPECT_EQ(cache.cached_length(1), 0);
  EXPECT_EQ(cache.cached_length(7), 40);
  EXPECT_EQ(cache.remaining_budget(), 30);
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
  EXPECT_EQ(cache.remaining_budget(), budget + 4);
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

TEST(ColumnCache, BudgetNeverFallsBelowTwoColumns) {
  for (double mb : {0.0, 0.001, 0.01}) EXPECT_EQ(ColumnCache::initial_budget(5000, mb), 10000) << mb;
  // A defensive floor for values the entry rejects.
  EXPECT_EQ(ColumnCache::initial_budget(100, -1), 200);
  EXPECT_EQ(ColumnCache::initial_budget(100, std::nan("")), 200);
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
  EXPECT_EQ(cache.remaining_budget(), 0);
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

TEST(ColumnCache, ManyExchangesBetweenReadsEqualTheirOneByOneEffect) {
  // A sequence of exchanges is applied to every column when the cache is
  // next read; the columns must be what exchanging one pair at a time and
  // reading after each gives.
  const std::int32_t l = 24;
  ColumnCache deferred(l, megabytes_for(l, 100000));
  ColumnCache stepwise(l, megabytes_for(l, 100000));

  for (std::int32_t k = 0; k < l; ++k) {
    const std::int32_t len = 1 + (k * 7) % l;
    float* a;
    float* b;
    deferred.fetch(k, len, &a);
    stepwise.fetch(k, len, &b);
    fill(a, 0, len, 100.0f * k);
    fill(b, 0, len, 100.0f * k);
  }
  const std::int32_t swaps[][2] = {{3, 17}, {0, 23}, {5, 5}, {17, 2}, {9, 10}, {22, 1}, {4, 20}, {23, 3}};
  for (const auto& s : swaps) {
    deferred.swap_slots(s[0], s[1]);
    stepwise.swap_slots(s[0], s[1]);
    stepwise.remaining_budget();  // settles every column now
  }
  EXPECT_EQ(deferred.remaining_budget(), stepwise.remaining_budget());
  EXPECT_EQ(recency(deferred, l), recency(stepwise, l));
  for (std::int32_t k = 0; k < l; ++k) {
    ASSERT_EQ(deferred.cached_length(k), stepwise.cached_length(k)) << k;
    if (deferred.cached_length(k) == 0) continue;
    float* a;
    float* b;
    const std::int32_t len = deferred.cached_length(k);
    deferred.fetch(k, len, &a);
    stepwise.fetch(k, len, &b);
    for (std::int32_t e = 0; e < len; ++e) EXPECT_EQ(a[e], b[e]) << k << " " << e;
  }
}
