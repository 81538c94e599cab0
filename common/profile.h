// Counters and phase timers of one training call, for the benchmark. A
// problem's counters are handed down with its run context (a null pointer
// counts nothing); the counting costs a test of that pointer and is always
// compiled. The phase timers exist only in builds with PELVANDOR_PROFILE
// defined (the benchmark's own copy of the core), so a normal build pays
// nothing.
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
  // The most one thread's caches held at once (the largest of the caches
  // it used one after another); summed over threads.
  std::uint64_t cache_peak_entries = 0;
  std::uint64_t shared_scans = 0;  // pass scans shared out to more than one thread
  std::uint64_t phase_ns[phase_count] = {};
  // The phase being timed and since when (profiled builds).
  int current_phase = phase_other;
  std::int64_t phase_start_ns = -1;
};

// Adds the counters of another thread (a worker's) into `to`.
void add_counters(ProfileCounters& to, const ProfileCounters& from);

#if defined(PELVANDOR_PROFILE)
void profile_switch(ProfileCounters* counters, int phase);
// Charges the time spent inside the scope to `phase`, exclusive of phases
// entered within it.
class ProfileScope {
 public:
  ProfileScope(ProfileCounters* counters, int phase)
      : counters_(counters), previous_(counters ? counters->current_phase : phase_other) {
    profile_switch(counters_, phase);
  }
  ~ProfileScope() { profile_switch(counters_, previous_); }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  ProfileCounters* counters_;
  int previous_;
};
#define PELVANDOR_PROFILE_CONCAT2(a, b) a##b
#define PELVANDOR_PROFILE_CONCAT(a, b) PELVANDOR_PROFILE_CONCAT2(a, b)
#define PELVANDOR_PHASE(counters, phase) \
  ::pelvandor::ProfileScope PELVANDOR_PROFILE_CONCAT(profile_scope_, __LINE__)(counters, phase)
#else
#define PELVANDOR_PHASE(counters, phase) ((void)(counters))
#endif

#define PELVANDOR_COUNT(counters, field, amount)                                       \
  do {                                                                                \
    if (::pelvandor::ProfileCounters* counters_ = (counters))                         \
      counters_->field += static_cast<std::uint64_t>(amount);                         \
  } while (0)

}  // namespace pelvandor
