// The per-sample arrays of a Q-matrix view and of its column cache's
// bookkeeping, as plain storage. Whoever owns a problem's memory (the
// solver's workspace on the training path, or a view built on its own)
// allocates them here; the view and the cache borrow them and give them
// their contents. One list of the arrays, their lengths and their types
// serves allocating, sizing and checking, so what the memory plan counts
// is what is allocated. The cached columns themselves are the cache's.
#pragma once

#include <cstdint>

#include "common/allocation.h"

namespace pelvandor {

struct CacheSlot {
  CacheSlot* older;  // toward the least recently used end
  CacheSlot* newer;  // toward the most recently used end
  float* values;     // `length` entries; null when the slot holds nothing
  std::int32_t length;
};

// The bookkeeping of a column cache of l slots: the swap list (up to l
// exchanges of two positions), the exchanges each column has had, when each
// slot was last read, and the slot table, whose entries are the nodes of the
// cache's recency ring (so it outlives the cache that links them).
struct CacheBookkeeping {
  using SwapEntry = std::int32_t;
  using ReadTime = std::int64_t;
  Array<SwapEntry> pending;
  Array<SwapEntry> applied;
  Array<ReadTime> last_read;
  Array<CacheSlot> slots;

  // Allocates every array for l slots (contents unset); whatever the record
  // held before is released first. Throws "Pelvandor:outOfMemory" or
  // "Pelvandor:tooLarge", having released what it took.
  void allocate(std::int32_t l);
  void release() noexcept;
  // What allocate(l) takes when the allocator adds `block_overhead` bytes
  // to every block.
  static double bytes(double l, double block_overhead);
  // Whether the arrays have the lengths allocate(l) gives them.
  bool fits(std::int32_t l) const;

  // Calls visit(array, entries a slot, what) for every array, in allocation
  // order: the one list that allocate, bytes and fits walk.
  template <class Record, class Visit>
  static void each(Record& record, Visit&& visit) {
    visit(record.pending, 2, "column cache swap list");
    visit(record.applied, 1, "column cache swap list");
    visit(record.last_read, 1, "column cache read times");
    visit(record.slots, 1, "column cache slot table");
  }
};

// Which view a formulation's problem is read through: what arrays it has.
enum class ViewKind : std::int32_t {
  base,        // a bare Kernel: the places (and squared norms) only
  classes,     // SVC_Q (c_svc, nu_svc): and the labels and a cache
  one_class,   // ONE_CLASS_Q: and a cache
  regression,  // SVR_Q (epsilon_svr, nu_svr): a cache over the l real
               // samples, and per variable (2 l) its sign, its real sample
               // and its entry in each of two output buffers
};
ViewKind view_kind_of(std::int32_t formulation);

// Everything a view of l samples holds per sample or per variable besides
// its cached columns (and a source's feature rows, FeatureRows::bytes_for).
struct ViewArrays {
  Array<std::int32_t> places;   // the place of the sample at each position
  Array<double> squared_norms;  // rbf over records only; empty otherwise
  Array<std::int8_t> labels;    // classes
  CacheBookkeeping cache;       // every kind but base
  Array<std::int8_t> signs;     // regression, by variable
  Array<std::int32_t> real_index;
  Array<float> out_buffers[2];

  // Allocates every array of a view of the kind over l samples, with the
  // squared norms when `norms` (contents unset); whatever the record held
  // before is released first. Throws "Pelvandor:outOfMemory" or
  // "Pelvandor:tooLarge", having released what it took.
  void allocate(ViewKind kind, std::int32_t l, bool norms);
  void release() noexcept;
  // What allocate(kind, l, norms) takes when the allocator adds
  // `block_overhead` bytes to every block.
  static double bytes(ViewKind kind, double l, double block_overhead, bool norms = false);
  // Whether the arrays are those allocate(kind, l, norms) gives.
  bool fits(ViewKind kind, std::int32_t l, bool norms) const;

  // Calls visit(array, entries a sample, what) for every array of the kind,
  // in allocation order, and visit(cache) for the cache's bookkeeping.
  template <class Record, class Visit>
  static void each(Record& record, ViewKind kind, bool norms, Visit&& visit) {
    visit(record.places, 1, "kernel sample array");
    if (norms) visit(record.squared_norms, 1, "kernel squared norms");
    if (kind == ViewKind::base) return;
    if (kind == ViewKind::classes) visit(record.labels, 1, "label array");
    CacheBookkeeping::each(record.cache, visit);
    if (kind != ViewKind::regression) return;
    visit(record.signs, 2, "regression sign array");
    visit(record.real_index, 2, "regression index array");
    visit(record.out_buffers[0], 2, "regression column buffer");
    visit(record.out_buffers[1], 2, "regression column buffer");
  }
};

}  // namespace pelvandor
