#include "common/worker_pool.h"

#include <exception>
#include <vector>

#include "common/threads.h"

#if PELVANDOR_HAS_THREADS
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace pelvandor {

#if PELVANDOR_HAS_THREADS

// One call of run(): lives on the caller's stack until every thread that
// took part has let go of it.
struct Job {
  const TaskRef* task;
  std::size_t count;
  std::atomic<std::size_t> next{0};
  std::size_t finished = 0;  // tasks returned, under the mutex
  int attached = 0;          // workers inside work(), under the mutex
  std::exception_ptr error;
  std::size_t error_task = 0;
};

struct WorkerPool::Shared {
  std::mutex mutex;
  std::condition_variable work_posted;
  std::condition_variable work_done;
  std::vector<std::thread> threads;
  std::uint64_t generation = 0;  // counts the jobs posted
  Job* current = nullptr;
  bool stopping = false;

  // Takes tasks of `job` until none is left; returns how many this thread
  // ran.
  std::size_t work(Job& job) {
    std::size_t ran = 0;
    for (;;) {
      const std::size_t k = job.next.fetch_add(1);
      if (k >= job.count) return ran;
      try {
        (*job.task)(k);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!job.error || k < job.error_task) {
          job.error = std::current_exception();
          job.error_task = k;
        }
      }
      ++ran;
    }
  }

  void worker_loop() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      work_posted.wait(lock, [&] { return stopping || (current && generation != seen); });
      if (stopping) return;
      seen = generation;
      Job& job = *current;
      ++job.attached;
      lock.unlock();
      const std::size_t ran = work(job);
      lock.lock();
      job.finished += ran;
      --job.attached;
      if (job.finished == job.count && job.attached == 0) work_done.notify_all();
    }
  }
};

WorkerPool::WorkerPool(int threads) : capacity_(threads > 1 ? threads : 1), shared_(new Shared) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->work_posted.notify_all();
  for (std::thread& t : shared_->threads) t.join();
}

void WorkerPool::start_threads() {
  started_ = true;
  std::vector<std::thread>& threads = shared_->threads;
  try {
    threads.reserve(static_cast<std::size_t>(capacity_ - 1));
    for (int k = 1; k < capacity_; ++k) threads.emplace_back([s = shared_.get()] { s->worker_loop(); });
  } catch (...) {
    // Fewer threads: the ones started, and the caller, do all the work.
  }
  capacity_ = static_cast<int>(threads.size()) + 1;
}

void WorkerPool::run(std::size_t count, TaskRef task) {
  if (count == 0) return;
  if (capacity_ > 1 && count > 1 && !started_) start_threads();
  Shared& s = *shared_;
  if (s.threads.empty() || count == 1) {
    for (std::size_t k = 0; k < count; ++k) task(k);
    return;
  }
  Job job;
  job.task = &task;
  job.count = count;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.current = &job;
    ++s.generation;
  }
  s.work_posted.notify_all();
  const std::size_t ran = s.work(job);
  std::unique_lock<std::mutex> lock(s.mutex);
  job.finished += ran;
  s.work_done.wait(lock, [&] { return job.finished == count && job.attached == 0; });
  s.current = nullptr;
  lock.unlock();
  if (job.error) std::rethrow_exception(job.error);
}

#else

struct WorkerPool::Shared {};

WorkerPool::WorkerPool(int) : capacity_(1), shared_(new Shared) {}
WorkerPool::~WorkerPool() = default;
void WorkerPool::start_threads() { started_ = true; }

void WorkerPool::run(std::size_t count, TaskRef task) {
  for (std::size_t k = 0; k < count; ++k) task(k);
}

#endif

}  // namespace pelvandor
