#include "kernel/column_store.h"

#include <cstring>

#include "common/allocation.h"
#include "common/worker_pool.h"

#if PELVANDOR_COLUMN_REGION
#include <sys/mman.h>
#include <time.h>

#include <mutex>
#endif

namespace pelvandor {

namespace {

bool regions_refused = false;
column_store_hooks::Costly costly_mode = column_store_hooks::Costly::measured;

#if PELVANDOR_COLUMN_REGION
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t small_page = 4096;
constexpr std::int64_t huge_units = static_cast<std::int64_t>(huge_page / ColumnStore::unit_bytes);
constexpr std::int64_t page_units = static_cast<std::int64_t>(small_page / ColumnStore::unit_bytes);
// A huge page whose first touch takes longer than this costs more than the
// 512 small pages it replaces (about 1.3 microseconds each here; a huge
// page the system has at hand takes about 0.1 ms, one it must fetch 4 ms).
constexpr double slow_huge_page_seconds = 1e-3;

std::size_t words_for(std::int64_t bits) { return static_cast<std::size_t>((bits + 63) / 64); }

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The region of the last store that ended, kept for the next one: its
// mapping, its aligned start and how much of it is resident.
struct KeptRegion {
  void* mapping = nullptr;
  std::size_t mapped_bytes = 0;
  std::size_t resident_bytes = 0;
  bool costly = false;
};

class RegionKeeper {
 public:
  ~RegionKeeper() { drop(); }
  // Takes the kept region if it can hold `mapped_bytes` (otherwise it stays
  // kept for a later store).
  KeptRegion take(std::size_t mapped_bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    KeptRegion out;
    if (kept_.mapping && kept_.mapped_bytes >= mapped_bytes) {
      out = kept_;
      kept_ = KeptRegion{};
    }
    return out;
  }
  // Keeps `region` if it holds more than the one kept; unmaps the other.
  void offer(const KeptRegion& region) {
    KeptRegion unwanted = region;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!kept_.mapping || kept_.resident_bytes < region.resident_bytes) {
        unwanted = kept_;
        kept_ = region;
      }
    }
    if (unwanted.mapping) munmap(unwanted.mapping, unwanted.mapped_bytes);
  }
  void drop() {
    KeptRegion unwanted;
    {
      std::lock_guard<std::mutex> hold(lock_);
      unwanted = kept_;
      kept_ = KeptRegion{};
    }
    if (unwanted.mapping) munmap(unwanted.mapping, unwanted.mapped_bytes);
  }
  bool holds() {
    std::lock_guard<std::mutex> hold(lock_);
    return kept_.mapping != nullptr;
  }

 private:
  std::mutex lock_;
  KeptRegion kept_;
};

RegionKeeper& keeper() {
  static RegionKeeper instance;
  return instance;
}
#endif

bool bit(const std::uint64_t* bits, std::int64_t k) { return (bits[k >> 6] >> (k & 63)) & 1u; }
void set_bit(std::uint64_t* bits, std::int64_t k) { bits[k >> 6] |= std::uint64_t{1} << (k & 63); }
void clear_bit(std::uint64_t* bits, std::int64_t k) { bits[k >> 6] &= ~(std::uint64_t{1} << (k & 63)); }
int lowest_set_bit(std::uint64_t word) {  // word is not 0
  int n = 0;
  for (; !(word & 0xffu); word >>= 8) n += 8;
  for (; !(word & 1u); word >>= 1) ++n;
  return n;
}

}  // namespace

namespace column_store_hooks {
void refuse_regions(bool refuse) { regions_refused = refuse; }
void set_costly(Costly mode) { costly_mode = mode; }
#if PELVANDOR_COLUMN_REGION
void drop_kept_region() { keeper().drop(); }
bool region_kept() { return keeper().holds(); }
#else
void drop_kept_region() {}
bool region_kept() { return false; }
#endif
}  // namespace column_store_hooks

std::int64_t ColumnStore::allocator_cost(std::int32_t len) {
  const std::size_t bytes = heap_footprint(sizeof(float) * static_cast<std::size_t>(len > 0 ? len : 0));
  return static_cast<std::int64_t>((bytes + sizeof(float) - 1) / sizeof(float));
}

ColumnStore::ColumnStore(std::int64_t entries, std::int32_t slots, std::int32_t longest, Team* team) : team_(team) {
#if PELVANDOR_COLUMN_REGION
  if (entries <= 0 || slots <= 0 || longest <= 0 || regions_refused) return;
  // The region holds the budget less the store's bookkeeping, and never
  // more than every slot's whole column with 64 bytes of rounding (what a
  // whole matrix of columns takes from the general allocator; a few
  // columns rounded up further then wait for room).
  const std::int64_t longest_units = units_for(longest);
  std::int64_t units = entries / unit_floats;
  const std::int64_t whole =
      static_cast<std::int64_t>(slots) * (std::int64_t{longest} * 4 + 64) / static_cast<std::int64_t>(unit_bytes);
  if (units > whole) units = whole;
  if (units <= 0 || static_cast<std::uint64_t>(units) > (std::uint64_t{1} << 40)) return;
  const std::size_t list_words = words_for(longest_units + 1);
  const std::size_t bookkeeping = sizeof(std::int64_t) * static_cast<std::size_t>(longest_units + 1) +
                                  sizeof(std::uint64_t) * (list_words + 2 * words_for(units));
  units -= static_cast<std::int64_t>((bookkeeping + unit_bytes - 1) / unit_bytes);
  units = units / page_units * page_units;  // whole small pages, so that its end can be given back
  // With eight whole columns a request always finds room once the older
  // columns are freed (blocks_held); fewer are left to the general allocator.
  if (units < 8 * longest_units || static_cast<std::size_t>(units) * unit_bytes < smallest_region) return;
  const std::size_t data_bytes = static_cast<std::size_t>(units) * unit_bytes;
  const std::size_t wanted = data_bytes + huge_page;  // and room to align the start

  // The bookkeeping in one block; failing to get it fails the call, as
  // any allocation does.
  book_ = allocate_bytes(bookkeeping, "kernel column store");
  heads_ = static_cast<std::int64_t*>(book_);
  nonempty_ = reinterpret_cast<std::uint64_t*>(heads_ + longest_units + 1);
  first_bits_ = nonempty_ + list_words;
  last_bits_ = first_bits_ + words_for(units);
  KeptRegion kept = keeper().take(wanted);
  void* mapped = kept.mapping;
  std::size_t mapped_bytes = kept.mapped_bytes;
  if (!mapped) {
    // Address space only: pages are given to the process as they are first
    // written.
    mapped = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    mapped_bytes = wanted;
    if (mapped == MAP_FAILED) mapped = nullptr;
  }
  if (!mapped) {  // the general allocator serves every column
    pelvandor::release(book_);
    book_ = nullptr;
    heads_ = nullptr;
    nonempty_ = first_bits_ = last_bits_ = nullptr;
    return;
  }
  for (std::int64_t u = 0; u <= longest_units; ++u) heads_[u] = -1;
  std::memset(nonempty_, 0, sizeof(std::uint64_t) * list_words);
  std::memset(first_bits_, 0, sizeof(std::uint64_t) * words_for(units));
  std::memset(last_bits_, 0, sizeof(std::uint64_t) * words_for(units));
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(mapped) + huge_page - 1) & ~(huge_page - 1);
  mapping_ = mapped;
  mapped_bytes_ = mapped_bytes;
  region_ = reinterpret_cast<float*>(start);
  units_ = units;
  longest_units_ = longest_units;
  costly_ = kept.costly || costly_mode == column_store_hooks::Costly::always;
  // What the kept region still holds beyond this one's end goes back to
  // the system, so that the resident memory stays within the budget; what
  // it holds below is this region's, resident from the start.
  std::size_t resident = kept.resident_bytes;
  if (resident > data_bytes) {
    madvise(reinterpret_cast<char*>(start) + data_bytes, resident - data_bytes, MADV_DONTNEED);
    resident = data_bytes;
  }
  touched_ = static_cast<std::int64_t>(resident / unit_bytes);
  counted_bytes_ = resident;
  count_mapped_bytes(counted_bytes_);
  // Huge pages only where whole ones fit in the region (a hint: without it,
  // small pages), unless new memory has proved costly.
  const std::size_t huge_bytes = data_bytes / huge_page * huge_page;
  if (!costly_) {
    madvise(reinterpret_cast<void*>(start), huge_bytes, MADV_HUGEPAGE);
    huge_units_ = static_cast<std::int64_t>(huge_bytes / unit_bytes);
  } else if (resident < data_bytes) {
    const std::size_t from = (resident + huge_page - 1) / huge_page * huge_page;
    if (from < data_bytes) madvise(reinterpret_cast<char*>(start) + from, data_bytes - from, MADV_NOHUGEPAGE);
  }
#else
  (void)entries;
  (void)slots;
  (void)longest;
  (void)costly_mode;
#endif
}

ColumnStore::~ColumnStore() {
#if PELVANDOR_COLUMN_REGION
  if (mapping_) {
    // The pages stay with the process for the next store, but the system
    // may take them back whenever it needs them; where it cannot be told
    // so, the region is unmapped.
    discount_mapped_bytes(counted_bytes_);
    if (counted_bytes_ > 0 && madvise(region_, counted_bytes_, MADV_FREE) == 0)
      keeper().offer(KeptRegion{mapping_, mapped_bytes_, counted_bytes_, costly_});
    else
      munmap(mapping_, mapped_bytes_);
  }
#else
  (void)mapping_;
  (void)mapped_bytes_;
  (void)counted_bytes_;
  (void)huge_units_;
  (void)team_;
#endif
  pelvandor::release(book_);
}

std::int64_t ColumnStore::blocks_held(std::int32_t len) const {
  if (!region_) return std::int64_t{1} << 62;
  // m blocks leave at most m + 1 free pieces; with at least (2m + 1) whole
  // blocks of room, one of them fits another.
  const std::int64_t per = units_for(len > 0 ? len : 1);
  const std::int64_t m = (units_ / per - 1) / 2;
  return m > 1 ? m : 1;
}

// A free block's words, in its first unit: its size, the next and the
// previous free block of its list (-1: none); its size again in the last
// word of its last unit.
void ColumnStore::set_word(std::int64_t offset, int field, std::int64_t value) noexcept {
  std::memcpy(at(offset) + 2 * field, &value, sizeof value);
}
std::int64_t ColumnStore::word(std::int64_t offset, int field) const noexcept {
  std::int64_t value;
  std::memcpy(&value, at(offset) + 2 * field, sizeof value);
  return value;
}
std::int64_t ColumnStore::free_size_at(std::int64_t offset) const noexcept { return word(offset, 0); }

void ColumnStore::insert_free(std::int64_t offset, std::int64_t units) noexcept {
  const std::int64_t list = units < longest_units_ ? units : longest_units_;
  const std::int64_t next = heads_[list];
  set_word(offset, 0, units);
  set_word(offset, 1, next);
  set_word(offset, 2, -1);
  std::memcpy(at(offset + units) - 2, &units, sizeof units);
  if (next >= 0) set_word(next, 2, offset);
  heads_[list] = offset;
  set_bit(nonempty_, list);
  set_bit(first_bits_, offset);
  set_bit(last_bits_, offset + units - 1);
}

void ColumnStore::remove_free(std::int64_t offset, std::int64_t units) noexcept {
  const std::int64_t list = units < longest_units_ ? units : longest_units_;
  const std::int64_t next = word(offset, 1), previous = word(offset, 2);
  if (previous >= 0)
    set_word(previous, 1, next);
  else
    heads_[list] = next;
  if (next >= 0) set_word(next, 2, previous);
  if (heads_[list] < 0) clear_bit(nonempty_, list);
  clear_bit(first_bits_, offset);
  clear_bit(last_bits_, offset + units - 1);
}

bool ColumnStore::takes_new_memory(std::int32_t len) const {
  if (!region_) return false;
  const std::int64_t units = units_for(len);
  if (frontier_ + units <= touched_) return false;
  for (std::int64_t list = units; list <= longest_units_; list = (list | 63) + 1)
    if (nonempty_[list >> 6] >> (list & 63)) return false;
  return true;
}

std::int64_t ColumnStore::take(std::int64_t units) {
  if (!region_ || units > longest_units_) return -1;
  // The smallest list that fits: blocks of exactly `units`, then larger
  // ones (the last list's blocks all fit), split; memory handed out before
  // is used up before the region grows into new memory.
  for (std::int64_t list = units; list <= longest_units_;) {
    const std::uint64_t word_bits = nonempty_[list >> 6] >> (list & 63);
    if (!word_bits) {
      list = (list | 63) + 1;
      continue;
    }
    list += lowest_set_bit(word_bits);
    if (list > longest_units_) break;
    const std::int64_t offset = heads_[list];
    const std::int64_t size = free_size_at(offset);
    remove_free(offset, size);
    if (size > units) insert_free(offset + units, size - units);
    return offset;
  }
  if (units_ - frontier_ < units) return -1;
  const std::int64_t offset = frontier_;
  frontier_ += units;
  touch_to(frontier_);
  return offset;
}

void ColumnStore::give_back(std::int64_t offset, std::int64_t units) noexcept {
  if (offset > 0 && bit(last_bits_, offset - 1)) {
    std::int64_t left;
    std::memcpy(&left, at(offset) - 2, sizeof left);
    remove_free(offset - left, left);
    offset -= left;
    units += left;
  }
  if (offset + units < frontier_ && bit(first_bits_, offset + units)) {
    const std::int64_t right = free_size_at(offset + units);
    remove_free(offset + units, right);
    units += right;
  }
  if (offset + units == frontier_)
    frontier_ = offset;  // back to the top: handed out again before new memory
  else
    insert_free(offset, units);
}

void ColumnStore::touch_to(std::int64_t end) noexcept {
#if PELVANDOR_COLUMN_REGION
  if (end <= touched_) return;
  // The first touch of each new huge page, timed here (its first float
  // lies in the block just handed out, which the caller fills anyway).
  for (std::int64_t page = (touched_ + huge_units - 1) / huge_units; !costly_ && page * huge_units < end; ++page) {
    if (page * huge_units >= huge_units_) break;
    const double started = thread_seconds();
    *reinterpret_cast<volatile float*>(at(page * huge_units)) = 0;
    const bool slow = costly_mode == column_store_hooks::Costly::always ||
                      (costly_mode == column_store_hooks::Costly::measured &&
                       thread_seconds() - started > slow_huge_page_seconds);
    if (slow) {
      costly_ = true;
      const std::int64_t from = (page + 1) * huge_units;
      if (from < huge_units_)
        madvise(at(from), static_cast<std::size_t>(units_ - from) * unit_bytes, MADV_NOHUGEPAGE);
      huge_units_ = from < huge_units_ ? from : huge_units_;
    }
  }
  // Small pages fault one after another within each 2 MB (they share one
  // page table); on a team each member faults its own 2 MB ahead of use.
  if (costly_ && team_ && team_->size() > 1) {
    const std::int64_t ahead = static_cast<std::int64_t>(team_->size()) * huge_units;
    const std::int64_t from = touched_;  // the block just handed out, and beyond
    std::int64_t to = (end + ahead) / page_units * page_units;
    if (to > units_) to = units_;
    if (to > from) {
      char* base = reinterpret_cast<char*>(at(from));
      auto fault = [&](int, std::int32_t begin, std::int32_t stop) {
        for (std::int32_t page = begin; page < stop; ++page)
          *reinterpret_cast<volatile char*>(base + static_cast<std::size_t>(page) * small_page) = 0;
      };
      const std::int64_t pages = (to - from + page_units - 1) / page_units;
      share_out(team_, 0, static_cast<std::int32_t>(pages), static_cast<std::int32_t>(huge_units / page_units), fault);
      end = to;
    }
  }
  touched_ = end;
  // Resident: whole huge pages below huge_units_, small pages above.
  const std::size_t end_bytes = static_cast<std::size_t>(end) * unit_bytes;
  const std::size_t huge_end = static_cast<std::size_t>(huge_units_) * unit_bytes;
  std::size_t resident = end_bytes <= huge_end ? (end_bytes + huge_page - 1) / huge_page * huge_page
                                               : (end_bytes + small_page - 1) / small_page * small_page;
  const std::size_t data_bytes = region_bytes();
  if (resident > data_bytes) resident = data_bytes;
  if (resident > counted_bytes_) {
    count_mapped_bytes(resident - counted_bytes_);
    counted_bytes_ = resident;
  }
#else
  (void)end;
#endif
}

namespace {
float* from_allocator(std::int32_t len) {
  return static_cast<float*>(try_allocate(sizeof(float) * static_cast<std::size_t>(len)));
}
}  // namespace

float* ColumnStore::grow(float* block, std::int32_t length, std::int32_t len, bool lend) {
  if (!block) {
    const std::int64_t offset = take(units_for(len));
    if (offset >= 0) return at(offset);
    return region_ && !lend ? nullptr : from_allocator(len);
  }
  if (!in_region(block))
    return static_cast<float*>(try_reallocate(block, sizeof(float) * static_cast<std::size_t>(len)));
  const std::int64_t offset = (block - region_) / unit_floats;
  const std::int64_t had = units_for(length);
  const std::int64_t need = units_for(len);
  if (need <= had) return block;
  // In place when the units after the block are the top or a free block.
  const std::int64_t end = offset + had, more = need - had;
  if (end == frontier_ && units_ - frontier_ >= more) {
    frontier_ += more;
    touch_to(frontier_);
    return block;
  }
  if (end < frontier_ && bit(first_bits_, end)) {
    const std::int64_t size = free_size_at(end);
    if (size >= more) {
      remove_free(end, size);
      if (size > more) insert_free(end + more, size - more);
      return block;
    }
  }
  const std::int64_t to = take(need);
  float* moved = to >= 0 ? at(to) : (lend ? from_allocator(len) : nullptr);
  if (!moved) return nullptr;
  std::memcpy(moved, block, sizeof(float) * static_cast<std::size_t>(length));
  give_back(offset, had);
  return moved;
}

void ColumnStore::release(float* block, std::int32_t length) noexcept {
  if (!block) return;
  if (in_region(block))
    give_back((block - region_) / unit_floats, units_for(length));
  else
    pelvandor::release(block);
}

}  // namespace pelvandor
