/*
 * Merges the counters of one thread into another's and, in profiled builds, charges elapsed
 * steady-clock time to the phase that was running whenever the phase changes.
 */
#include "common/profile.h"

#include <chrono>

namespace pelvandor {

void add_counters(ProfileCounters& to, const ProfileCounters& from) {
  to.passes += from.passes;
  to.active_sum += from.active_sum;
  to.cache_hits += from.cache_hits;
  to.cache_misses += from.cache_misses;
  to.computed_entries += from.computed_entries;
  to.cache_peak_entries += from.cache_peak_entries;
  to.shared_scans += from.shared_scans;
  for (int phase = 0; phase < phase_count; ++phase) to.phase_ns[phase] += from.phase_ns[phase];
}

#if defined(PELVANDOR_PROFILE)
void profile_switch(ProfileCounters* counters, int phase) {
  if (!counters) return;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  // A negative start means nothing has been timed yet, so the first switch only sets the start; a
  // start at 200 and a switch at 500 add 300 to the old phase.
  if (counters->phase_start_ns >= 0)
    counters->phase_ns[counters->current_phase] += static_cast<std::uint64_t>(now - counters->phase_start_ns);
  counters->phase_start_ns = now;
  counters->current_phase = phase;
}
#endif

}  // namespace pelvandor
