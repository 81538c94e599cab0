// ColumnCache keeps columns of Q as single-precision floats between solver
// steps, within a budget counted in floats, evicting whole columns least
// recently used first. Each column is charged what its store really takes
// for it (the block's rounding, the allocator's headers), so the budget
// bounds the cache's memory. A slot may hold a prefix of its column; a
// longer request extends it and the caller computes only the missing tail.
// Its per-slot bookkeeping is a CacheBookkeeping (kernel/view_arrays.h)
// that the problem's workspace owns, or the cache itself when built alone.
#pragma once

#include <cstdint>

#include "common/allocation.h"
#include "common/run_context.h"
#include "kernel/column_store.h"
#include "kernel/view_arrays.h"

namespace pelvandor {

class ColumnCache {
 public:
  // Budget: cache_mb megabytes less the slot table's own share, but never
  // less than two full columns (at what either store charges for them), so
  // the two columns of one solver step always fit and the first is never
  // evicted by the second.
  // A cache_mb beyond largest_budget_bytes is clamped to it; a negative or
  // NaN cache_mb counts as 0 (the host entry rejects both).
  // The deferred re-indexing is shared out to the context's team.
  // The bookkeeping is `bookkeeping`'s, allocated for l slots by its owner
  // and outliving the cache, or the cache's own when that is null. Throws
  // "Pelvandor:internal" for a bookkeeping of another size.
  ColumnCache(std::int32_t l, double cache_mb, const RunContext& context = plain_context(),
              CacheBookkeeping* bookkeeping = nullptr);

  // The largest budget in bytes: 2 GiB - 1 where the address space is 32
  // bits wide, and no practical bound (2^62) on 64-bit builds.
  static constexpr std::int64_t largest_budget_bytes =
      sizeof(void*) < 8 ? std::int64_t{2147483647} : std::int64_t{1} << 62;
  ~ColumnCache();
  ColumnCache(const ColumnCache&) = delete;
  ColumnCache& operator=(const ColumnCache&) = delete;

  // Hands back slot i's storage (at least len entries) and returns how many
  // leading entries are already valid. Throws "Pelvandor:outOfMemory" if the
  // storage cannot grow; the cache stays consistent.
  std::int32_t fetch(std::int32_t i, std::int32_t len, float** storage);

  // Exchanges slots i and j and re-indexes every cached column: columns
  // longer than max(i, j) get entries i and j exchanged, columns holding
  // min(i, j) but not max(i, j) are dropped, shorter ones stay. The
  // re-indexing is deferred: when the cache is next read, the columns the
  // exchanges since then cut are dropped (which needs only their lengths),
  // and a column's entries are exchanged only when the column itself is
  // next read, for all the exchanges it has not had (the two columns that
  // move carry the count of exchanges they have had). The same entries,
  // lengths, budget and recency as exchanging at once, but a column is
  // walked only if it is read again, and then while it is in the
  // processor's cache. When the list of exchanges is full (l of them), or
  // when the context's team has helpers, every column takes its exchanges
  // at the next read, on the team's threads.
  void swap_slots(std::int32_t i, std::int32_t j);

  // The budget the constructor computes, before any column is stored.
  static std::int64_t initial_budget(std::int32_t l, double cache_mb);

  // How many columns of len entries, fetched one after another, are all
  // still held after the last of them: the most that fit in the whole
  // budget (the columns fetched last are evicted last) and that the store
  // is sure to find room for, at least 1.
  std::int64_t columns_held(std::int32_t len) const;

  std::int64_t remaining_budget() {
    drop_cut_columns();
    return budget;
  }
  std::int32_t cached_length(std::int32_t i) {
    drop_cut_columns();
    return slots[i].length;
  }
  // The columns of this cache cost more to compute again than new memory
  // costs to touch (kernel values from feature rows, against a gather from
  // a Gram matrix): none is recycled for being stale.
  void keep_stale_columns() { stale_reads = INT64_MAX; }

  // Slot numbers from least to most recently used, into `out` (room for l);
  // returns how many columns are cached.
  std::int32_t recency_order(std::int32_t* out);

 private:
  static void unlink(CacheSlot* slot);
  void link_newest(CacheSlot* slot);
  void drop(CacheSlot* slot);
  // Makes room for slot i (not in the ring) to grow from its length to
  // len: evicts while the budget falls short, and while new memory is
  // costly, the columns not read lately.
  void make_room(std::int32_t i, std::int32_t len);
  bool stale(const CacheSlot* slot) const { return reads - last_read[slot - slots] > stale_reads; }
  // Drops the columns that the exchanges not yet looked at cut (a column
  // holding the lower position of a pair but not the higher).
  void drop_cut_columns();
  // Exchanges the entries of slot k's column for the exchanges it has not
  // had; the column is one that no such exchange cuts.
  void apply_pending(std::int32_t k);
  // Drops the cut columns and applies every column's exchanges, on the
  // team's threads; the list of exchanges is empty afterwards.
  void settle_all();

  ProfileCounters* profile;
  Team* team;
  std::int32_t slot_count;
  std::int64_t budget;  // floats still free
  std::int64_t first_budget;   // for the profile: budget - lowest_budget is
  std::int64_t lowest_budget;  // the most the cache held at once
  ColumnStore store;           // the columns' memory
  CacheBookkeeping own_bookkeeping;  // empty when the bookkeeping is borrowed
  // The bookkeeping's arrays (CacheBookkeeping), read in the hot paths
  // through these.
  CacheSlot* slots;
  CacheSlot sentinel;
  // Deferred re-indexing: the (lo, hi) of each exchange since the last
  // settle_all, how many of them drop_cut_columns has looked at, and per
  // slot how many of them its column has had applied.
  using SwapEntry = CacheBookkeeping::SwapEntry;
  SwapEntry* pending;
  std::int32_t pending_count = 0;
  std::int32_t cuts_checked = 0;
  SwapEntry* applied;
  // Reads so far, and when each slot's column was last read: a column not
  // read in the last stale_reads reads is recycled rather than new memory
  // touched while new memory is costly.
  std::int64_t reads = 0;
  std::int64_t stale_reads;
  using ReadTime = CacheBookkeeping::ReadTime;
  ReadTime* last_read;
};

}  // namespace pelvandor
