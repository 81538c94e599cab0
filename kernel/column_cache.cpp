#include "kernel/column_cache.h"

#include <utility>

#include "common/allocation.h"
#include "common/profile.h"
#include "common/worker_pool.h"

namespace pelvandor {

std::int64_t ColumnCache::initial_budget(std::int32_t l, double cache_mb) {
  const double scaled = cache_mb * 1048576.0;
  std::int64_t bytes;
  if (!(scaled >= 0))
    bytes = 0;
  else if (scaled >= static_cast<double>(largest_budget_bytes))
    bytes = largest_budget_bytes;
  else
    bytes = static_cast<std::int64_t>(scaled);
  const std::int64_t table = static_cast<std::int64_t>(l) * static_cast<std::int64_t>(sizeof(CacheSlot)) / 4;
  std::int64_t budget = bytes / 4 - table;
  const std::int64_t minimum = 2 * ColumnStore::largest_cost(l);
  return budget < minimum ? minimum : budget;
}

ColumnCache::ColumnCache(std::int32_t l, double cache_mb, const RunContext& context, CacheBookkeeping* bookkeeping)
    : profile(context.profile),
      team(context.team),
      slot_count(l),
      budget(initial_budget(l, cache_mb)),
      first_budget(budget),
      lowest_budget(budget),
      store(budget, l, l, context.team) {
  if (!bookkeeping) {
    own_bookkeeping.allocate(l);
    bookkeeping = &own_bookkeeping;
  } else if (!bookkeeping->fits(l)) {
    fail("Pelvandor:internal", "A column cache of %d slots was given bookkeeping of another size.",
         static_cast<int>(l));
  }
  pending = bookkeeping->pending.data();
  applied = bookkeeping->applied.data();
  last_read = bookkeeping->last_read.data();
  slots = bookkeeping->slots.data();
  stale_reads = l / 4 > 1 ? l / 4 : 1;
  for (std::int32_t k = 0; k < l; ++k) {
    applied[k] = 0;
    last_read[k] = 0;
    slots[k] = CacheSlot{nullptr, nullptr, nullptr, 0};
  }
  sentinel = CacheSlot{&sentinel, &sentinel, nullptr, 0};
}

ColumnCache::~ColumnCache() {
  if (profile) {
    const std::uint64_t held = static_cast<std::uint64_t>(first_budget - lowest_budget);
    if (held > profile->cache_peak_entries) profile->cache_peak_entries = held;
  }
  for (CacheSlot* h = sentinel.newer; h != &sentinel; h = h->newer) store.release(h->values, h->length);
}

std::int64_t ColumnCache::columns_held(std::int32_t len) const {
  if (len <= 0) return 1;
  const std::int64_t fit = first_budget / store.cost(len);
  const std::int64_t sure = store.blocks_held(len);
  const std::int64_t held = fit < sure ? fit : sure;
  return held > 1 ? held : 1;
}

void ColumnCache::unlink(CacheSlot* slot) {
  slot->older->newer = slot->newer;
  slot->newer->older = slot->older;
}

void ColumnCache::link_newest(CacheSlot* slot) {
  slot->newer = &sentinel;
  slot->older = sentinel.older;
  slot->older->newer = slot;
  sentinel.older = slot;
}

void ColumnCache::drop(CacheSlot* slot) {
  unlink(slot);
  store.release(slot->values, slot->length);
  budget += store.cost(slot->length);
  slot->values = nullptr;
  slot->length = 0;
}

std::int32_t ColumnCache::fetch(std::int32_t i, std::int32_t len, float** storage) {
  // Alone, a column takes its exchanges when it is read (the columns not
  // read again never pay); with helpers, every column takes them now, in
  // parallel (a column read later would take them on this thread alone,
  // from lines the helpers' passes hold). Both give the same columns,
  // budget and recency.
  if (team && team->size() > 1)
    settle_all();
  else
    drop_cut_columns();
  CacheSlot* slot = &slots[i];
  if (slot->length > 0) {
    if (applied[i] < pending_count) {
      PELVANDOR_PHASE(profile, phase_shrinking);  // the deferred part of shrinking's exchanges
      apply_pending(i);
    }
    unlink(slot);
  }
  // Whatever the slot holds now is in the current order, and so is what is
  // computed into it.
  applied[i] = pending_count;
  const std::int32_t more = len - slot->length;
  std::int32_t start;
  if (more > 0) {
    make_room(i, len);
    float* grown = store.grow(slot->values, slot->length, len, false);
    // A region may have the room only in pieces: older columns go until it
    // has a piece that fits, never the newest (the other column of this
    // step). Past that, which the region's size rules out, the general
    // allocator lends the block.
    while (!grown && store.has_region()) {
      const bool older = sentinel.newer != &sentinel && sentinel.newer != sentinel.older;
      if (older) drop(sentinel.newer);
      grown = store.grow(slot->values, slot->length, len, !older);
      if (!older) break;
    }
    if (!grown) {
      if (slot->length > 0) link_newest(slot);
      fail("Pelvandor:outOfMemory", "Out of memory while growing a kernel column to %d entries.",
           static_cast<int>(len));
    }
    slot->values = grown;
    budget -= store.cost(len) - (slot->length > 0 ? store.cost(slot->length) : 0);
    if (budget < lowest_budget) lowest_budget = budget;
    start = slot->length;
    slot->length = len;
    PELVANDOR_COUNT(profile, cache_misses, 1);
  } else {
    start = len;
    PELVANDOR_COUNT(profile, cache_hits, 1);
  }
  link_newest(slot);
  last_read[i] = ++reads;
  *storage = slot->values;
  return start;
}

void ColumnCache::make_room(std::int32_t i, std::int32_t len) {
  const std::int64_t needed = store.cost(len) - (slots[i].length > 0 ? store.cost(slots[i].length) : 0);
  // The minimum budget guarantees the ring never runs dry here; the test
  // of the sentinel only keeps a broken budget from looping forever. While
  // new memory costs more than small pages, a column not read in the last
  // l / 4 reads gives its memory rather than the region touching more: it
  // is seldom read again soon, and recomputing it costs about what its new
  // memory would. (Evicting one frees memory, so whether the column would
  // need new memory is asked once.)
  const bool recycle = store.memory_is_costly() && store.takes_new_memory(len);
  while (sentinel.newer != &sentinel && (budget < needed || (recycle && stale(sentinel.newer))))
    drop(sentinel.newer);
}

void ColumnCache::drop_cut_columns() {
  if (cuts_checked == pending_count) return;
  PELVANDOR_PHASE(profile, phase_shrinking);  // the deferred part of shrinking's exchanges
  // An exchange (lo, hi) cuts a column of length n when lo < n <= hi: the
  // verdict depends on the length alone, and the columns come in few
  // lengths (the active counts they were computed for), so the verdicts of
  // the last few lengths are kept.
  constexpr int remembered = 16;
  std::int32_t lengths[remembered];
  bool cuts[remembered];
  int known = 0, oldest = 0;
  auto is_cut = [&](std::int32_t n) {
    for (int k = 0; k < known; ++k)
      if (lengths[k] == n) return cuts[k];
    bool cut = false;
    for (std::int32_t e = cuts_checked; e < pending_count && !cut; ++e)
      cut = pending[2 * e] < n && n <= pending[2 * e + 1];
    const int at = known < remembered ? known++ : (oldest++ % remembered);
    lengths[at] = n;
    cuts[at] = cut;
    return cut;
  };
  // The order of the drops does not matter: the same columns leave the
  // ring and the same entries return to the budget.
  for (CacheSlot* h = sentinel.newer; h != &sentinel;) {
    CacheSlot* next = h->newer;
    if (is_cut(h->length)) drop(h);
    h = next;
  }
  cuts_checked = pending_count;
}

void ColumnCache::apply_pending(std::int32_t k) {
  CacheSlot* h = &slots[k];
  const std::int32_t n = h->length;
  for (std::int32_t done = applied[k]; done < pending_count; ++done) {
    const std::int32_t lo = pending[2 * done], hi = pending[2 * done + 1];
    if (n > hi) std::swap(h->values[lo], h->values[hi]);
  }
  applied[k] = pending_count;
}

void ColumnCache::settle_all() {
  if (pending_count == 0) return;
  drop_cut_columns();
  PELVANDOR_PHASE(profile, phase_shrinking);
  // Each column takes its exchanges on its own, on the team's threads.
  auto body = [&](int, std::int32_t begin, std::int32_t end) {
    for (std::int32_t k = begin; k < end; ++k) {
      if (slots[k].length > 0) apply_pending(k);
      applied[k] = 0;
    }
  };
  share_out(team, 0, slot_count, 64, body);
  pending_count = 0;
  cuts_checked = 0;
}

void ColumnCache::swap_slots(std::int32_t i, std::int32_t j) {
  if (i == j) return;
  if (pending_count == slot_count) settle_all();
  // The two columns move with the count of exchanges they have had: the
  // ones still owed are owed by the column wherever it sits. A column an
  // owed exchange will drop is moved and relinked like the others, and
  // leaves the ring when it is settled: the ring, the budget and the other
  // columns' recency come out the same as if it had been dropped first.
  CacheSlot* a = &slots[i];
  CacheSlot* b = &slots[j];
  if (a->length > 0) unlink(a);
  if (b->length > 0) unlink(b);
  std::swap(a->values, b->values);
  std::swap(a->length, b->length);
  std::swap(applied[i], applied[j]);
  std::swap(last_read[i], last_read[j]);
  if (a->length > 0) link_newest(a);
  if (b->length > 0) link_newest(b);
  pending[2 * pending_count] = i < j ? i : j;
  pending[2 * pending_count + 1] = i < j ? j : i;
  ++pending_count;
}

std::int32_t ColumnCache::recency_order(std::int32_t* out) {
  drop_cut_columns();
  std::int32_t n = 0;
  for (const CacheSlot* h = sentinel.newer; h != &sentinel; h = h->newer)
    out[n++] = static_cast<std::int32_t>(h - slots);
  return n;
}

}  // namespace pelvandor
