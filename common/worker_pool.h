// The threads of one call, in one place. A pool is made once per call with
// the number of CPUs the call may use; its threads start the first time
// there is work to share, so a small call never starts any. Where a thread
// cannot be started (no resources, no memory for its state) the pool has
// fewer, down to the calling thread alone, which is also all there is in
// builds without threads.
//
// Work comes in two grains. A run hands out coarse tasks (the class pairs
// of a model, the runs of columns of a scan), one thread each. A task's
// thread owns a Team for it: a task with long loops invites the pool's
// idle threads into its team and splits its loops among the members with
// parallel_for. So the CPUs left over when there are fewer tasks than
// threads, or at the end of a run when only the longest tasks remain, go
// inside the tasks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pelvandor {

class WorkerPool;

// Non-owning references to callables; each must outlive the call it is
// passed to.
template <class... Args>
class FunctionRef {
 public:
  template <class F>
  FunctionRef(F& f) : object_(&f), call_([](void* o, Args... a) { (*static_cast<F*>(o))(a...); }) {}
  void operator()(Args... a) const { call_(object_, a...); }

 private:
  void* object_;
  void (*call_)(void*, Args...);
};

class Team;
using TaskRef = FunctionRef<std::size_t, Team&>;                   // task(k, team)
using RangeRef = FunctionRef<int, std::int32_t, std::int32_t>;     // body(chunk, begin, end)

// The threads working on one task: the thread that runs it, and the helpers
// that joined it. A team of one runs everything on its own thread.
class Team {
 public:
  Team();
  ~Team();  // withdraws the invitation and waits for the helpers to leave
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  // Lets up to `most` idle threads of the pool join; among open teams, an
  // idle thread joins the one with the largest weight per member.
  void invite(std::int64_t weight, int most);

  // Members now: the owner and the helpers that joined.
  int size() const;
  // The most members the team can ever have (its pool's threads and the
  // owner): room for the runs of any parallel_for.
  int most_members() const;

  // Splits [begin, end) into consecutive runs, one per member at most and
  // none shorter than `grain` (but one), and calls body(run, run_begin,
  // run_end) for each: run 0 on the calling thread, the others on helpers.
  // Returns when all have returned, and returns the number of runs. The
  // body must not throw. Run boundaries other than begin and end are
  // multiples of 8.
  int parallel_for(std::int32_t begin, std::int32_t end, std::int32_t grain, RangeRef body);

  // The number of runs parallel_for would use now for `count` elements.
  int runs_for(std::int32_t count, std::int32_t grain) const;

  // Room for the result of run `run` of the current parallel_for: the
  // body may write up to result_bytes there, and the owner reads it once
  // parallel_for has returned. It lies in the cache line where the owner
  // learns that the run is done.
  static constexpr int result_bytes = 48;
  static constexpr int most_runs = 64;  // members a team can have
  void* run_result(int run);

  // Start of run r of `runs` over [begin, end).
  static std::int32_t run_start(std::int32_t begin, std::int32_t end, int runs, int r);

  struct State;

 private:
  friend class WorkerPool;
  WorkerPool* pool_ = nullptr;
  std::unique_ptr<State> state_;
};

// body(run, begin, end) over [begin, end): shared out to the team's members
// when there is a team, on the calling thread otherwise. Returns the number
// of runs.
template <class Body>
int share_out(Team* team, std::int32_t begin, std::int32_t end, std::int32_t grain, Body& body) {
  if (team) return team->parallel_for(begin, end, grain, body);
  if (end <= begin) return 0;
  body(0, begin, end);
  return 1;
}

class WorkerPool {
 public:
  // At most `threads` threads in all, the calling thread included.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int capacity() const { return capacity_; }
  // Whether the pool has started its threads (the first time work was
  // shared; a single task that invites no helper never does).
  bool started() const { return started_; }

  // Calls task(k, team) once for every k in [0, count), each on one thread
  // with a team of its own, and returns when every call has returned. The
  // calling thread runs task 0 and then takes tasks and joins teams like
  // the pool's threads. If tasks throw, the exception of the lowest k is
  // rethrown here once all have finished.
  void run(std::size_t count, TaskRef task);

  // The same, but the calling thread takes no task: it waits, and calls
  // `waiting()` each time a task has finished and at least every 20 ms
  // until all have. Without threads the calling thread runs the tasks
  // itself, calling `waiting()` after each.
  void run_beside(std::size_t count, TaskRef task, FunctionRef<> waiting);

  struct Shared;

 private:
  friend class Team;
  void start_threads();
  void run_tasks(std::size_t count, TaskRef task, bool caller_works, FunctionRef<>* waiting);

  int capacity_;
  bool started_ = false;
  std::unique_ptr<Shared> shared_;
};

}  // namespace pelvandor
