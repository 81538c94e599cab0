// Work on a file's metadata by a library that is not robust against
// damaged files (HDF5), run in a child process: a crash, or a loop that
// spends the child's CPU time, ends the child and not the program.
#pragma once

#include <functional>

#include "mat_v73_plan.h"

namespace frontend {

// Runs `work` in a child process and returns the plan it answers. Throws
// MatDamage when the child is killed or ends in any other way than with
// its answer.
V73Plan plan_in_child(const std::function<V73Plan()>& work);

}  // namespace frontend
