// The policy of nu_svc and nu_svr (solver/policy.h).
#pragma once

#include "solver/policy.h"

namespace pelvandor {

extern const Policy nu_policy;

}  // namespace pelvandor
