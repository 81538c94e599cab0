#include "kernel/column_store.h"

#include <cstring>

#include "common/allocation.h"
#include "common/threads.h"
#include "common/worker_pool.h"

#if PELVANDOR_COLUMN_REGION
#include <sys/mman.h>
#include <time.h>

#include <mutex>
#if PELVANDOR_HAS_THREADS
#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>
#endif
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

bool slow_first_touch(double seconds) {
  return costly_mode == column_store_hooks::Costly::always ||
         (costly_mode == column_store_hooks::Costly::measured && seconds > slow_huge_page_seconds);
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

#if PELVANDOR_COLUMN_REGION && PELVANDOR_HAS_THREADS && defined(MADV_POPULATE_WRITE)
#define PELVANDOR_REGION_PAGER 1
#else
#define PELVANDOR_REGION_PAGER 0
#endif

#if PELVANDOR_REGION_PAGER
// The pager of a region: a few threads that fault in what the store asks
// for ahead of its columns, so that the calling thread and its team seldom
// meet a first touch. Each faults in 2 MB at a time (small pages of one
// 2 MB share a page table, and fault one after another). Faulting in does
// not write (MADV_POPULATE_WRITE), so it may overlap the columns being
// written. A new region is judged first: one thread times the first touch
// of its last whole huge page (the columns reach it last, and wait for the
// verdict if they get there first) and gives that page back, the columns
// taking small pages meanwhile. While huge pages come cheap the pager
// faults in whole huge pages, timing each; from the first slow one on,
// small pages.
struct ColumnStore::Pager {
  enum Verdict : int { pending, cheap, costly, stopped };  // stopped: it could not fault in

  Pager(char* region, std::size_t data, std::size_t probe_at, bool judge, int count)
      : base(region),
        data_bytes(data),
        whole_bytes(data / huge_page * huge_page),
        probe(probe_at),
        huge_from(whole_bytes),
        verdict(judge ? pending : costly) {
    try {
      threads.reserve(static_cast<std::size_t>(count));
      for (int k = 0; k < count; ++k) threads.emplace_back([this, k] { run(k == 0); });
    } catch (...) {
      if (threads.empty()) throw;  // fewer threads: the ones started do the work
    }
  }
  ~Pager() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stop = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
  }
  // Whether this system faults in on request.
  static bool supported(void* region) { return madvise(region, 0, MADV_POPULATE_WRITE) == 0; }

  // Asks for the region's first `bytes` to be resident.
  void want(std::size_t bytes) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (bytes <= wanted) return;
      wanted = bytes;
    }
    changed.notify_all();
  }
  int wait_for_verdict() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return verdict.load() != pending; });
    return verdict.load();
  }

  void run(bool judges) {
    if (judges && verdict.load() == pending) judge();
    for (;;) {
      std::size_t from, to;
      bool huge;
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stop || next < wanted; });
        if (stop) return;
        from = next;
        to = from + huge_page < wanted ? from + huge_page : wanted;
        next = to;
        huge = verdict.load() == cheap && from >= huge_from && from + huge_page <= whole_bytes && to == from + huge_page;
      }
      if (huge) {
        const double started = thread_seconds();
        if (!fault_in(from, huge_page)) return;
        if (slow_first_touch(thread_seconds() - started)) {
          std::lock_guard<std::mutex> hold(lock);
          if (huge_from < whole_bytes) {
            huge_from = whole_bytes;
            if (to < data_bytes) madvise(base + to, data_bytes - to, MADV_NOHUGEPAGE);
            verdict.store(costly);
          }
        }
      } else {
        // A few dozen small pages at a time, so that the lock a request
        // holds is soon free and a store that ends waits little.
        for (std::size_t at = from; at < to && !stop_asked(); at += chunk)
          if (!fault_in(at, to - at < chunk ? to - at : chunk)) return;
      }
    }
  }

  // Times the judged page's first touch: a write (a fault holds the lock
  // of this mapping alone, where a request to fault in would hold the
  // process's as long).
  void judge() {
    madvise(base + probe, huge_page, MADV_HUGEPAGE);
    const double started = thread_seconds();
    *reinterpret_cast<volatile char*>(base + probe) = 0;
    const bool slow = slow_first_touch(thread_seconds() - started);
    madvise(base + probe, huge_page, MADV_DONTNEED);
    if (slow) madvise(base + probe, huge_page, MADV_NOHUGEPAGE);
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!slow) {
        // From the first whole huge page not asked for: below it the
        // columns have small pages.
        huge_from = (wanted + huge_page - 1) / huge_page * huge_page;
        if (huge_from < next) huge_from = (next + huge_page - 1) / huge_page * huge_page;
        if (huge_from < whole_bytes) madvise(base + huge_from, whole_bytes - huge_from, MADV_HUGEPAGE);
      }
      if (verdict.load() == pending) verdict.store(slow ? costly : cheap);  // not once stopped
    }
    changed.notify_all();
  }

  bool fault_in(std::size_t at, std::size_t bytes) {
    if (madvise(base + at, bytes, MADV_POPULATE_WRITE) == 0) return true;
    std::lock_guard<std::mutex> hold(lock);
    if (verdict.load() != stopped) {
      huge_from = whole_bytes;
      madvise(base + at, data_bytes - at, MADV_NOHUGEPAGE);
      verdict.store(stopped);
    }
    return false;
  }
  bool stop_asked() {
    std::lock_guard<std::mutex> hold(lock);
    return stop;
  }

  // How many threads for a call of `cpus` CPUs: a quarter of them, one to
  // four (the columns come faster than one thread faults them in).
  static int threads_for(int cpus) { return cpus / 4 < 1 ? 1 : cpus / 4 > 4 ? 4 : cpus / 4; }
  static constexpr std::size_t chunk = std::size_t{128} << 10;
  // How far ahead of the columns' end the store asks: more than the
  // columns of a few passes take while they are first filled.
  static constexpr std::size_t ahead = std::size_t{8} << 20;
  char* const base;
  const std::size_t data_bytes, whole_bytes;
  const std::size_t probe;  // the judged huge page's offset
  std::mutex lock;
  std::condition_variable changed;
  std::size_t huge_from;  // huge pages in [huge_from, whole_bytes)
  std::atomic<int> verdict;
  std::size_t wanted = 0;  // asked for
  std::size_t next = 0;    // handed to a thread below it
  bool stop = false;
  std::size_t asked = 0;  // the store's own: what it last asked for
  std::vector<std::thread> threads;
};
#else
struct ColumnStore::Pager {};
#endif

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
  // small pages), unless new memory has proved costly. A new region with a
  // pager takes small pages until the pager has timed a huge page.
  const std::size_t huge_bytes = data_bytes / huge_page * huge_page;
  const bool judge = !kept.mapping && !costly_ && costly_mode == column_store_hooks::Costly::measured;
  if (judge) {
    madvise(reinterpret_cast<void*>(start), data_bytes, MADV_NOHUGEPAGE);
  } else if (costly_ && resident < data_bytes) {
    const std::size_t from = (resident + huge_page - 1) / huge_page * huge_page;
    if (from < data_bytes) madvise(reinterpret_cast<char*>(start) + from, data_bytes - from, MADV_NOHUGEPAGE);
  }
  if (judge || costly_) start_pager(judge, huge_bytes - huge_page);  // its advice from here on
  if (!costly_ && !pager_) {
    madvise(reinterpret_cast<void*>(start), huge_bytes, MADV_HUGEPAGE);
    huge_units_ = static_cast<std::int64_t>(huge_bytes / unit_bytes);
  }
#else
  (void)entries;
  (void)slots;
  (void)longest;
  (void)costly_mode;
#endif
}

ColumnStore::~ColumnStore() {
  pager_.reset();  // before the region's pages are given up
#if PELVANDOR_COLUMN_REGION
  if (probe_counted_) discount_mapped_bytes(huge_page);
#endif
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
  (void)probe_counted_;
  (void)team_;
#endif
  pelvandor::release(book_);
}

void ColumnStore::start_pager(bool judge, std::size_t probe_at) noexcept {
#if PELVANDOR_REGION_PAGER
  // A pool of one thread (the caller's) has no CPU to spare.
  if (!team_ || team_->most_members() <= 2 || !Pager::supported(region_)) return;
  try {
    pager_.reset(new Pager(reinterpret_cast<char*>(region_), region_bytes(), probe_at, judge,
                           Pager::threads_for(team_->most_members() - 1)));
  } catch (...) {
    // Without a pager: the first huge page touched is timed, and a team
    // faults in ahead itself.
    return;
  }
  // The judged page is resident for a moment.
  if (judge) {
    count_mapped_bytes(huge_page);
    probe_counted_ = true;
  }
#else
  (void)judge;
  (void)probe_at;
#endif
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
  const std::size_t data_bytes = region_bytes();
#if PELVANDOR_REGION_PAGER
  if (pager_) {
    const std::size_t end_bytes = static_cast<std::size_t>(end) * unit_bytes;
    int verdict = pager_->verdict.load();
    if (verdict == Pager::pending && end_bytes > pager_->probe) verdict = pager_->wait_for_verdict();
    if (verdict != Pager::pending && probe_counted_) {
      discount_mapped_bytes(huge_page);
      probe_counted_ = false;
    }
    costly_ = verdict == Pager::costly || verdict == Pager::stopped;
    if (verdict == Pager::stopped) {
      pager_.reset();  // on alone, with small pages
    } else {
      // Asked again once the columns have used half of what lies ahead
      // (a wake-up every few MB, not every column), never for the judged
      // page before its verdict.
      if (end_bytes + Pager::ahead / 2 > pager_->asked) {
        const std::size_t limit = verdict == Pager::pending ? pager_->probe : data_bytes;
        const std::size_t ahead = (end_bytes + Pager::ahead + huge_page - 1) / huge_page * huge_page;
        pager_->asked = ahead < limit ? ahead : limit;
        pager_->want(pager_->asked);
      }
      touched_ = end;
      count_resident(pager_->asked > end_bytes ? pager_->asked : end_bytes);
      return;
    }
  }
#endif
  // The first touch of each new huge page, timed here (its first float
  // lies in the block just handed out, which the caller fills anyway).
  for (std::int64_t page = (touched_ + huge_units - 1) / huge_units; !costly_ && page * huge_units < end; ++page) {
    if (page * huge_units >= huge_units_) break;
    const double started = thread_seconds();
    *reinterpret_cast<volatile float*>(at(page * huge_units)) = 0;
    const bool slow = slow_first_touch(thread_seconds() - started);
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
  if (costly_ && !pager_ && team_ && team_->size() > 1) {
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
  count_resident(end_bytes <= huge_end ? (end_bytes + huge_page - 1) / huge_page * huge_page
                                       : (end_bytes + small_page - 1) / small_page * small_page);
  (void)data_bytes;
#else
  (void)end;
#endif
}

void ColumnStore::count_resident(std::size_t bytes) noexcept {
#if PELVANDOR_COLUMN_REGION
  std::size_t resident = (bytes + small_page - 1) / small_page * small_page;
  const std::size_t data_bytes = region_bytes();
  if (resident > data_bytes) resident = data_bytes;
  if (resident > counted_bytes_) {
    count_mapped_bytes(resident - counted_bytes_);
    counted_bytes_ = resident;
  }
#else
  (void)bytes;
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
