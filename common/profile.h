// Counters and phase timers of one training call, for the benchmark. The
// counters cost a test of a thread-local pointer and are always compiled;
// the phase timers exist only in builds with PELVANDOR_PROFILE defined (the
// benchmark's own copy of the core), so a normal build pays nothing.
#pragma once

#include <cstdint>

namespace pelvandor {

enum ProfilePhase : int {
  phase_other = 0,
  phase_pair_choice,
  phase_gradient_update,
  phase_column_computation,
  phase_grad_bar_update,
  phase_shrinking,
  phase_gradient_rebuild,
  phase_input,  // the input checks and the set-up of the training set
  phase_count
};

struct ProfileCounters {
  std::uint64_t passes = 0;
  std::uint64_t active_sum = 0;  // sum over passes of the active count
  std::uint64_t cache_hits = 0;
  std::uint64_t cache_misses = 0;
  std::uint64_t computed_entries = 0;  // column entries computed
  // The most a thread's caches held at once (the largest of one thread's
  // caches, which it uses one after another); summed over threads.
  std::uint64_t cache_peak_entries = 0;
  std::uint64_t phase_ns[phase_count] = {};
};

// Where the calling thread records; null records nothing.
ProfileCounters*& profile_sink();

// Adds the counters of another thread (a worker's) into `to`.
void add_counters(ProfileCounters& to, const ProfileCounters& from);

#if defined(PELVANDOR_PROFILE)
void profile_switch(int phase);
int profile_current_phase();
// Charges the time spent inside the scope to `phase`, exclusive of phases
// entered within it.
class ProfileScope {
 public:
  explicit ProfileScope(int phase) : previous_(profile_current_phase()) { profile_switch(phase); }
  ~ProfileScope() { profile_switch(previous_); }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  int previous_;
};
#define PELVANDOR_PROFILE_CONCAT2(a, b) a##b
#define PELVANDOR_PROFILE_CONCAT(a, b) PELVANDOR_PROFILE_CONCAT2(a, b)
#define PELVANDOR_PHASE(phase) ::pelvandor::ProfileScope PELVANDOR_PROFILE_CONCAT(profile_scope_, __LINE__)(phase)
#else
#define PELVANDOR_PHASE(phase) ((void)0)
#endif

#define PELVANDOR_COUNT(field, amount)                                  \
  do {                                                                  \
    if (::pelvandor::ProfileCounters* sink_ = ::pelvandor::profile_sink()) \
      sink_->field += static_cast<std::uint64_t>(amount);               \
  } while (0)

}  // namespace pelvandor
