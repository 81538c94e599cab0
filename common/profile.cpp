#include "common/profile.h"

#include <chrono>

namespace pelvandor {

ProfileCounters*& profile_sink() {
  static thread_local ProfileCounters* sink = nullptr;
  return sink;
}

void add_counters(ProfileCounters& to, const ProfileCounters& from) {
  to.passes += from.passes;
  to.active_sum += from.active_sum;
  to.cache_hits += from.cache_hits;
  to.cache_misses += from.cache_misses;
  to.computed_entries += from.computed_entries;
  to.cache_peak_entries += from.cache_peak_entries;
  for (int phase = 0; phase < phase_count; ++phase) to.phase_ns[phase] += from.phase_ns[phase];
}

#if defined(PELVANDOR_PROFILE)
namespace {
thread_local int current_phase = phase_other;
thread_local std::chrono::steady_clock::time_point phase_start = std::chrono::steady_clock::now();
}  // namespace

int profile_current_phase() { return current_phase; }

void profile_switch(int phase) {
  const auto now = std::chrono::steady_clock::now();
  if (ProfileCounters* sink = profile_sink())
    sink->phase_ns[current_phase] +=
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - phase_start).count());
  phase_start = now;
  current_phase = phase;
}
#endif

}  // namespace pelvandor
