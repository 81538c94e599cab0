// The threads of one call. A pool is made once per call with the number of
// CPUs the call may use; its threads start the first time work is shared,
// so a small call never starts any. Where a thread cannot be started (no
// resources, no memory for its state) the pool simply has fewer, down to
// the calling thread alone, which is also all there is in builds without
// threads.
#pragma once

#include <cstddef>
#include <memory>

namespace pelvandor {

// A non-owning reference to a callable taking a task number; the callable
// must outlive the call it is passed to.
class TaskRef {
 public:
  template <class F>
  TaskRef(F& f) : object_(&f), call_([](void* o, std::size_t k) { (*static_cast<F*>(o))(k); }) {}
  void operator()(std::size_t k) const { call_(object_, k); }

 private:
  void* object_;
  void (*call_)(void*, std::size_t);
};

class WorkerPool {
 public:
  // At most `threads` threads in all, the calling thread included.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int capacity() const { return capacity_; }

  // Calls task(k) once for every k in [0, count), on the pool's threads
  // and the calling thread, and returns when every call has returned. If
  // tasks throw, the exception of the lowest k is rethrown here once all
  // have finished.
  void run(std::size_t count, TaskRef task);

 private:
  struct Shared;
  void start_threads();

  int capacity_;
  bool started_ = false;
  std::unique_ptr<Shared> shared_;
};

}  // namespace pelvandor
