#include "common/worker_pool.h"

#include <exception>
#include <vector>

#include "common/threads.h"

#if PELVANDOR_HAS_THREADS
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#define PELVANDOR_PAUSE() _mm_pause()
#else
#define PELVANDOR_PAUSE() ((void)0)
#endif
#endif

namespace pelvandor {

std::int32_t Team::run_start(std::int32_t begin, std::int32_t end, int runs, int r) {
  if (r <= 0) return begin;
  if (r >= runs) return end;
  const std::int64_t x = begin + static_cast<std::int64_t>(end - begin) * r / runs;
  const std::int64_t aligned = x & ~std::int64_t{7};
  return static_cast<std::int32_t>(aligned < begin ? begin : aligned);
}

#if PELVANDOR_HAS_THREADS

namespace {

using Clock = std::chrono::steady_clock;

// How long an idle member spins for the next piece of work before it
// sleeps: the gap between two passes of a solve is far shorter, a serial
// phase (shrinking, a column) may be longer.
constexpr auto spin_time = std::chrono::microseconds(100);
// How long after finishing its own run the owner waits for a helper to
// claim its run before it takes the run itself.
constexpr auto late_after = std::chrono::microseconds(5);

}  // namespace

// A team's shared state. The owner posts a job (a body and a range split
// into runs) and takes run 0; helper number s takes run s. Each run has a
// slot of its own cache line with its claim and its result, so members
// never write to the same line and the owner finds a run's result where it
// sees the run finished. A run whose helper has not claimed it a few
// microseconds after the owner finished its own is taken by the owner, so
// a helper the system has not scheduled holds up nobody.
//
// The job is published as a sequence lock: `job` is odd while the owner
// writes the fields and even once they are complete; a helper takes a job
// only if it read the same even count before and after the fields. A
// slot's state is the last job that claimed it, times two, plus one once
// that run is done; a claim is a compare-and-swap from an older job.
struct Team::State {
  struct alignas(64) Posted {
    std::atomic<std::uint64_t> job{0};
    std::atomic<const RangeRef*> body{nullptr};
    std::atomic<std::int32_t> begin{0};
    std::atomic<std::int32_t> end{0};
    std::atomic<int> runs{0};
  };
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> state{0};
    alignas(16) unsigned char result[Team::result_bytes];
  };

  Posted posted;
  Slot slots[Team::most_runs];
  std::atomic<int> helpers{0};   // helpers that joined: slots 1 .. helpers
  std::atomic<int> attached{0};  // helpers that have not left yet
  std::atomic<int> sleepers{0};
  std::atomic<bool> closed{false};
  std::mutex mutex;  // for sleeping helpers only
  std::condition_variable wake;
  // The invitation, under the pool's mutex.
  bool open = false;
  std::int64_t weight = 0;
  int most = 0;

  // Claims run r of job `job` and runs it; false when another member has.
  bool run(std::uint64_t job, int r, const RangeRef& f, std::int32_t b, std::int32_t e, int runs) {
    Slot& slot = slots[r];
    std::uint64_t seen = slot.state.load(std::memory_order_relaxed);
    if ((seen >> 1) >= job) return false;
    if (!slot.state.compare_exchange_strong(seen, job << 1, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    f(r, run_start(b, e, runs, r), run_start(b, e, runs, r + 1));
    slot.state.store((job << 1) | 1, std::memory_order_release);
    return true;
  }

  // A helper's loop: runs its run of every job until the team closes.
  void help(int mine, std::uint64_t seen) {
    for (;;) {
      const std::uint64_t job = posted.job.load(std::memory_order_acquire);
      if (job == seen || (job & 1)) {
        if (!wait_for_job(seen)) break;
        continue;
      }
      const RangeRef* f = posted.body.load(std::memory_order_relaxed);
      const std::int32_t b = posted.begin.load(std::memory_order_relaxed);
      const std::int32_t e = posted.end.load(std::memory_order_relaxed);
      const int r = posted.runs.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (posted.job.load(std::memory_order_relaxed) != job) continue;  // rewritten while read
      seen = job;
      if (mine < r) run(job, mine, *f, b, e, r);
    }
    attached.fetch_sub(1, std::memory_order_acq_rel);
  }

  // Spins, then sleeps, until a job newer than `seen` is posted (true) or
  // the team closes (false).
  bool wait_for_job(std::uint64_t seen) {
    auto posted_new = [&] {
      const std::uint64_t job = posted.job.load(std::memory_order_acquire);
      return job != seen && !(job & 1);
    };
    const auto start = Clock::now();
    for (int spins = 0;; ++spins) {
      if (closed.load(std::memory_order_acquire)) return false;
      if (posted_new()) return true;
      PELVANDOR_PAUSE();
      if ((spins & 63) == 63 && Clock::now() - start > spin_time) break;
    }
    std::unique_lock<std::mutex> lock(mutex);
    sleepers.fetch_add(1);
    wake.wait(lock, [&] { return closed.load() || posted_new(); });
    sleepers.fetch_sub(1);
    return !closed.load();
  }

  void wake_sleepers() {
    if (sleepers.load() > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      wake.notify_all();
    }
  }
};

// One call of run() or run_beside(): lives on the caller's stack until
// every thread that took part has let go of it.
struct Job {
  const TaskRef* task = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  std::size_t finished = 0;  // under the pool's mutex from here on
  int users = 0;             // threads inside the job
  int most_users = 0;
  std::exception_ptr error;
  std::size_t error_task = 0;
};

struct WorkerPool::Shared {
  WorkerPool* pool = nullptr;
  std::mutex mutex;
  std::condition_variable changed;  // a job posted, a team opened, a task finished, a user left
  std::vector<std::thread> threads;
  bool stopping = false;
  std::uint64_t job_generation = 0;
  Job* current = nullptr;
  std::vector<Team::State*> open_teams;

  // The open team that gains most from one more member, or null.
  Team::State* best_team() {
    Team::State* best = nullptr;
    double best_share = 0;
    for (Team::State* t : open_teams) {
      const int members = 1 + t->helpers.load();
      if (members - 1 >= t->most || members >= Team::most_runs) continue;
      const double share = static_cast<double>(t->weight) / members;
      if (!best || share > best_share) {
        best = t;
        best_share = share;
      }
    }
    return best;
  }

  // Runs task k with a team of its own. Called and left with the lock
  // released.
  void run_task(Job& job, std::size_t k) {
    std::exception_ptr error;
    {
      Team team;
      team.pool_ = pool;
      try {
        (*job.task)(k, team);
      } catch (...) {
        error = std::current_exception();
      }
    }  // the team closes here, before the task counts as finished
    std::lock_guard<std::mutex> lock(mutex);
    if (error && (!job.error || k < job.error_task)) {
      job.error = error;
      job.error_task = k;
    }
    ++job.finished;
    changed.notify_all();
  }

  // Takes tasks, then helps teams, until every task of the job has
  // finished. Called and left with the lock held.
  void work_on(Job& job, std::unique_lock<std::mutex>& lock) {
    for (;;) {
      lock.unlock();
      const std::size_t k = job.next.fetch_add(1);
      if (k < job.count) {
        run_task(job, k);
        lock.lock();
        continue;
      }
      lock.lock();
      for (;;) {
        if (job.finished == job.count) return;
        if (Team::State* team = best_team()) {
          // The jobs posted from now on count the new helper; it has seen
          // the ones before.
          const std::uint64_t seen = team->posted.job.load() & ~std::uint64_t{1};
          const int mine = team->helpers.fetch_add(1) + 1;
          team->attached.fetch_add(1);
          lock.unlock();
          team->help(mine, seen);
          lock.lock();
          continue;
        }
        changed.wait(lock);
      }
    }
  }

  void worker_loop() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] {
        return stopping || (current && job_generation != seen && current->users < current->most_users);
      });
      if (stopping) return;
      seen = job_generation;
      Job& job = *current;
      ++job.users;
      work_on(job, lock);
      --job.users;
      changed.notify_all();
    }
  }
};

Team::Team() : state_(new State) {}

Team::~Team() {
  State& s = *state_;
  if (pool_ && s.open) {
    std::lock_guard<std::mutex> lock(pool_->shared_->mutex);
    std::vector<State*>& open = pool_->shared_->open_teams;
    for (std::size_t k = 0; k < open.size(); ++k)
      if (open[k] == &s) {
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
    s.open = false;
  }
  s.closed.store(true);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wake.notify_all();
  }
  while (s.attached.load(std::memory_order_acquire) > 0) std::this_thread::yield();
}

void Team::invite(std::int64_t weight, int most) {
  if (!pool_ || most < 1) return;
  // A single task's pool starts its threads only now that there is work to
  // share; they find the task's job already posted.
  if (!pool_->started_) pool_->start_threads();
  WorkerPool::Shared& shared = *pool_->shared_;
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.threads.empty() || state_->open) return;
  state_->weight = weight;
  state_->most = most;
  state_->open = true;
  shared.open_teams.push_back(state_.get());
  shared.changed.notify_all();
}

int Team::size() const { return 1 + state_->helpers.load(std::memory_order_acquire); }

int Team::most_members() const {
  const int members = pool_ ? pool_->capacity() + 1 : 1;
  return members < most_runs ? members : most_runs;
}

int Team::runs_for(std::int32_t count, std::int32_t grain) const {
  if (grain < 16) grain = 16;
  const std::int32_t most = count / grain;
  const int members = size();
  return most < 1 ? 1 : (most < members ? static_cast<int>(most) : members);
}

void* Team::run_result(int run) { return state_->slots[run].result; }

int Team::parallel_for(std::int32_t begin, std::int32_t end, std::int32_t grain, RangeRef body) {
  if (end <= begin) return 0;
  const int runs = runs_for(end - begin, grain);
  if (runs <= 1) {
    body(0, begin, end);
    return 1;
  }
  State& s = *state_;
  const std::uint64_t job = s.posted.job.load(std::memory_order_relaxed) + 2;
  s.posted.job.store(job - 1, std::memory_order_relaxed);  // odd: being written
  std::atomic_thread_fence(std::memory_order_release);
  s.posted.body.store(&body, std::memory_order_relaxed);
  s.posted.begin.store(begin, std::memory_order_relaxed);
  s.posted.end.store(end, std::memory_order_relaxed);
  s.posted.runs.store(runs, std::memory_order_relaxed);
  s.posted.job.store(job);
  s.wake_sleepers();
  s.run(job, 0, body, begin, end, runs);
  // The other runs: wait for them, or take a run whose helper is late. Each
  // sweep reads every slot still open, so the reads of their cache lines
  // overlap instead of queueing one behind the other.
  const std::uint64_t done = (job << 1) | 1;
  const auto own_done = Clock::now();
  int first_open = 1;
  for (int spins = 0; first_open < runs; ++spins) {
    bool all_done = true;
    for (int r = first_open; r < runs; ++r) {
      if (s.slots[r].state.load(std::memory_order_acquire) != done) {
        if (all_done) first_open = r;
        all_done = false;
      }
    }
    if (all_done) break;
    if ((spins & 15) == 15 && Clock::now() - own_done > late_after) {
      for (int r = first_open; r < runs; ++r)
        if ((s.slots[r].state.load(std::memory_order_acquire) >> 1) < job) s.run(job, r, body, begin, end, runs);
      if ((spins & 1023) == 1023 && Clock::now() - own_done > spin_time) std::this_thread::yield();
    }
    PELVANDOR_PAUSE();
  }
  return runs;
}

WorkerPool::WorkerPool(int threads) : capacity_(threads > 1 ? threads : 1), shared_(new Shared) {
  shared_->pool = this;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  for (std::thread& t : shared_->threads) t.join();
}

void WorkerPool::start_threads() {
  started_ = true;
  std::vector<std::thread>& threads = shared_->threads;
  try {
    threads.reserve(static_cast<std::size_t>(capacity_));
    for (int k = 0; k < capacity_; ++k) threads.emplace_back([s = shared_.get()] { s->worker_loop(); });
  } catch (...) {
    // Fewer threads: the ones started, and the caller, do all the work.
  }
}

void WorkerPool::run_tasks(std::size_t count, TaskRef task, bool caller_works, FunctionRef<>* waiting) {
  if (count == 0) return;
  // One task on the calling thread needs threads only if it invites helpers
  // (Team::invite starts them then): a small call starts none.
  if (capacity_ > 1 && !started_ && (count > 1 || !caller_works)) start_threads();
  Shared& s = *shared_;
  Job job;
  job.task = &task;
  job.count = count;
  // Threads at work on the job, the calling thread included when it works:
  // never more than the call's CPUs.
  job.most_users = capacity_;
  if (capacity_ <= 1 || (started_ && s.threads.empty())) {
    for (std::size_t k = 0; k < count; ++k) {
      Team team;
      task(k, team);
      if (waiting) (*waiting)();
    }
    return;
  }
  std::unique_lock<std::mutex> lock(s.mutex);
  s.current = &job;
  ++s.job_generation;
  if (caller_works) {
    // The first task is the calling thread's own (a single problem polls
    // the host's interrupt, which only the calling thread may).
    ++job.users;
    job.next.store(1);
  }
  s.changed.notify_all();
  if (caller_works) {
    lock.unlock();
    s.run_task(job, 0);
    lock.lock();
    s.work_on(job, lock);
    --job.users;
  } else {
    while (job.finished < count) {
      s.changed.wait_for(lock, std::chrono::milliseconds(20));
      lock.unlock();
      (*waiting)();
      lock.lock();
    }
  }
  s.changed.wait(lock, [&] { return job.users == 0; });
  s.current = nullptr;
  lock.unlock();
  if (job.error) std::rethrow_exception(job.error);
}

#else

struct Team::State {
  alignas(16) unsigned char result[Team::result_bytes];
};
struct WorkerPool::Shared {};

Team::Team() : state_(new State) {}
Team::~Team() = default;
void Team::invite(std::int64_t, int) {}
int Team::size() const { return 1; }
int Team::most_members() const { return 1; }
int Team::runs_for(std::int32_t, std::int32_t) const { return 1; }
void* Team::run_result(int) { return state_->result; }
int Team::parallel_for(std::int32_t begin, std::int32_t end, std::int32_t, RangeRef body) {
  if (end <= begin) return 0;
  body(0, begin, end);
  return 1;
}

WorkerPool::WorkerPool(int) : capacity_(1), shared_(new Shared) {}
WorkerPool::~WorkerPool() = default;
void WorkerPool::start_threads() { started_ = true; }

void WorkerPool::run_tasks(std::size_t count, TaskRef task, bool, FunctionRef<>* waiting) {
  for (std::size_t k = 0; k < count; ++k) {
    Team team;
    task(k, team);
    if (waiting) (*waiting)();
  }
}

#endif

void WorkerPool::run(std::size_t count, TaskRef task) { run_tasks(count, task, true, nullptr); }

void WorkerPool::run_beside(std::size_t count, TaskRef task, FunctionRef<> waiting) {
  run_tasks(count, task, false, &waiting);
}

}  // namespace pelvandor
