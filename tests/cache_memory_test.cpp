// A call's memory beside the Gram matrix is its cache budget and a few
// hundred bytes a sample, also when the cache is large enough for a region
// of its own (rounding, headers and the region's resident pages counted),
// and the memory plan bounds it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/allocation.h"
#include "common/system_memory.h"
#include "gateway/call_state.h"
#include "gateway/memory_plan.h"
#include "gateway/run_call.h"
#include "kernel/column_store.h"
#include "support/fixtures.h"

using namespace pelvandor;

TEST(CacheMemory, ACallNeedsItsBudgetAndAFewHundredBytesASampleBesideK) {
  // A binary problem that fills a 32 MB cache (the whole matrix of columns
  // would take 105 MB), K in single precision, one CPU.
  const int l = 5121;
  const double cache_mb = 32;
  const std::vector<double> gram = fixtures::rbf_gram(l, 4, 2.0, 11);
  const std::vector<float> narrow(gram.begin(), gram.end());
  std::vector<double> targets(static_cast<std::size_t>(l));
  for (int i = 0; i < l; ++i) targets[i] = (i * 7919) % 5 < 2 ? 1 : -1;  // no pattern: many support vectors
  const std::vector<double> params = fixtures::parameters(0, 10, 0.5, 0.1, 0.001, cache_mb);
  const HostMatrix inputs[3] = {{narrow.data(), static_cast<std::size_t>(l), static_cast<std::size_t>(l), false, true,
                                 false, false},
                                {targets.data(), static_cast<std::size_t>(l), 1, true, false, false, false},
                                {params.data(), 1, 11, true, false, false, false}};
  TrainParams p{};
  p.formulation = c_svc;
  p.cache_mb = cache_mb;
  const MemoryPlan plan = plan_memory(l, targets.data(), p, 1, memory_unknown);
  // A region kept from an earlier test is memory the call would count as
  // its own from the start; and new memory is taken as cheap, so that the
  // cache grows to its budget whatever pages this machine gives.
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::never);
  const std::int64_t before = allocation_hooks::live_bytes();
  allocation_hooks::reset_peak();
  {
    CallState state;
    SolverOptions options;
    options.workers = 1;
    fixtures::capture_stdout([&] { prepare_model(state, inputs, options); });
  }
  const double used = static_cast<double>(allocation_hooks::peak_bytes() - before);
  EXPECT_LE(used, cache_mb * 1048576 + 2 * 1048576 + 300.0 * l);
  EXPECT_LE(used, plan.fixed_bytes + plan.cache_bytes);
  EXPECT_GT(used, 0.9 * cache_mb * 1048576);  // the cache was used to its budget
  EXPECT_EQ(allocation_hooks::live_bytes(), before);
  column_store_hooks::drop_kept_region();
  column_store_hooks::set_costly(column_store_hooks::Costly::measured);
}
