/*
 * Hands out one shared constant context, built on first use.
 */
#include "common/run_context.h"

namespace pelvandor {

const RunContext& plain_context() {
  static const RunContext plain;
  return plain;
}

}  // namespace pelvandor
