/*
 * Allocates, sizes and checks the array records by walking each record's own list with a different
 * visitor. Allocate replaces every listed array, Size adds up bytes without allocating, and Fits
 * compares lengths. An array added to a list is therefore handled by all three walks, but release
 * and the held count in ViewArrays::fits name the arrays themselves and must be extended by hand.
 */
#include "kernel/view_arrays.h"

#include "common/records.h"

namespace pelvandor {

namespace {

// The three walks of a record's list of arrays. `entries`: the entries a
// sample (or a slot) of each array.
struct Allocate {
  std::size_t n;
  template <class A>
  void operator()(A& array, std::size_t entries, const char* what) const {
    array = A(checked_product(entries, n, what), what);
  }
};

struct Size {
  double n;
  double block_overhead;
  double total = 0;
  template <class A>
  void operator()(const A& array, std::size_t entries, const char*) {
    // Summed in double, so a huge l cannot wrap around. For 1000 slots and an overhead of 16, the
    // swap list counts 2 * 1000 * 4 + 16 = 8016 bytes.
    total += static_cast<double>(entries) * n * static_cast<double>(sizeof(array[0])) + block_overhead;
  }
};

struct Fits {
  std::size_t n;
  bool all = true;
  std::size_t entries_listed = 0;
  template <class A>
  void operator()(const A& array, std::size_t entries, const char*) {
    all = all && array.size() == entries * n;
    entries_listed += array.size();
  }
};

// Allocates the record's arrays by `each`, or releases what it took when
// one fails.
template <class Record, class Each>
void allocate_all(Record& record, std::int32_t l, Each each) {
  // Releasing before allocating means the old and new arrays never take up memory at the same
  // time.
  record.release();
  try {
    each(Allocate{static_cast<std::size_t>(l > 0 ? l : 0)});
  } catch (...) {
    record.release();
    throw;
  }
}

}  // namespace

void CacheBookkeeping::allocate(std::int32_t l) {
  allocate_all(*this, l, [&](const Allocate& visit) { each(*this, visit); });
}

void CacheBookkeeping::release() noexcept {
  pending.reset();
  applied.reset();
  last_read.reset();
  slots.reset();
}

double CacheBookkeeping::bytes(double l, double block_overhead) {
  if (!(l > 0)) return 0;
  // An empty record is enough here, because the walk uses only the element types.
  const CacheBookkeeping none{};
  Size size{l, block_overhead};
  each(none, size);
  return size.total;
}

bool CacheBookkeeping::fits(std::int32_t l) const {
  Fits fits{static_cast<std::size_t>(l > 0 ? l : 0)};
  each(*this, fits);
  return fits.all;
}

ViewKind view_kind_of(std::int32_t formulation) {
  switch (formulation) {
    case epsilon_svr:
    case nu_svr: return ViewKind::regression;
    case one_class: return ViewKind::one_class;
    // Any code not named above, not just c_svc and nu_svc, is read as classes.
    default: return ViewKind::classes;
  }
}

void ViewArrays::allocate(ViewKind kind, std::int32_t l, bool norms) {
  allocate_all(*this, l, [&](const Allocate& visit) { each(*this, kind, norms, visit); });
}

void ViewArrays::release() noexcept {
  places.reset();
  squared_norms.reset();
  labels.reset();
  cache.release();
  signs.reset();
  real_index.reset();
  out_buffers[0].reset();
  out_buffers[1].reset();
}

double ViewArrays::bytes(ViewKind kind, double l, double block_overhead, bool norms) {
  if (!(l > 0)) return 0;
  const ViewArrays none{};
  Size size{l, block_overhead};
  each(none, kind, norms, size);
  return size.total;
}

bool ViewArrays::fits(ViewKind kind, std::int32_t l, bool norms) const {
  Fits fits{static_cast<std::size_t>(l > 0 ? l : 0)};
  each(*this, kind, norms, fits);
  // And no array of another kind is held.
  const std::size_t held = places.size() + squared_norms.size() + labels.size() + cache.pending.size() +
                           cache.applied.size() + cache.last_read.size() + cache.slots.size() + signs.size() +
                           real_index.size() + out_buffers[0].size() + out_buffers[1].size();
  // Matching lengths alone would miss a leftover array. For one_class with l = 3 and no norms, the
  // list covers 3 + 6 + 3 + 3 + 3 = 18 entries; labels left from a classes record raise held to
  // 21, and the check fails.
  return fits.all && held == fits.entries_listed;
}

}  // namespace pelvandor
