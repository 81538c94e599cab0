// The floor: the unavoidable work of the solver's passes on arrays of the
// same sizes, with none of the bookkeeping. For each pass it reads the active
// part of two float columns, updates the double gradient with them, and
// scans the gradient once for the maximal pair.
#pragma once

#include <cstdint>

namespace bench {

// Nanoseconds per (pass x active variable) for `passes` passes over
// `active` variables, with columns drawn from a pool of `columns` resident
// columns.
double floor_ns_per_entry(int active, std::int64_t passes, int columns);

}  // namespace bench
