// The memory plan of a call: its fixed needs bound what the call really
// allocates, a call that cannot fit is refused before it allocates, and a
// lowered cache budget changes nothing but speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "common/allocation.h"
#include "common/system_memory.h"
#include "common/threads.h"
#include "gateway/export_model.h"
#include "gateway/memory_plan.h"
#include "gateway/run_call.h"
#include "support/entry_call.h"
#include "support/fixtures.h"

using namespace pelvandor;

namespace {

struct Case {
  const char* name;
  int formulation;
  int classes;  // classification only
  int workers;
};

std::vector<double> targets_for(const Case& c, int l) {
  std::vector<double> t(static_cast<std::size_t>(l));
  for (int i = 0; i < l; ++i) t[i] = c.formulation <= 1 ? (i * 7 % c.classes) : std::sin(0.05 * i);
  return t;
}

// Targets whose largest pair holds most of the samples (four fifths in the
// first two classes), so that its cache alone outgrows the reserve whatever
// the number of pairs trained at once.
std::vector<double> two_large_classes(const Case& c, int l) {
  if (c.formulation > 1 || c.classes <= 2) return targets_for(c, l);
  std::vector<double> t(static_cast<std::size_t>(l));
  for (int i = 0; i < l; ++i) t[i] = i % 5 < 4 ? i % 2 : 2 + (i / 5) % (c.classes - 2);
  return t;
}

HostMatrix host(const std::vector<double>& v, std::size_t rows, std::size_t cols) {
  return HostMatrix{v.data(), rows, cols, true, false, false, false};
}

// Restores the real figure of available memory when a test ends.
struct AvailableMemory {
  explicit AvailableMemory(std::uint64_t bytes) { memory_hooks::set_available(bytes); }
  ~AvailableMemory() { memory_hooks::set_available(memory_unknown); }
};

const Case cases[] = {
    {"c_svc, 2 classes", 0, 2, 1},   {"c_svc, 5 classes", 0, 5, 1}, {"c_svc, 5 classes, 4 workers", 0, 5, 4},
    {"nu_svc, 3 classes", 1, 3, 2},  {"one_class", 2, 0, 1},        {"epsilon_svr", 3, 0, 1},
    {"nu_svr", 4, 0, 1},
};

// Many small classes: what the model and its pairs hold grows with the
// pairs, not with the samples.
const Case many_classes[] = {
    {"c_svc, 500 classes of 3, 4 workers", 0, 500, 4},
    {"nu_svc, 300 classes of 5, 2 workers", 1, 300, 2},
};

}  // namespace

// With the smallest cache (two columns a problem, part of the fixed needs)
// everything the call allocates stays within the fixed figure; with a large
// one, within the fixed figure and the cache's.
TEST(MemoryPlan, FixedAndCacheNeedsBoundWhatTheCallAllocates) {
  const int l = 1500;
  const std::vector<double> gram = fixtures::rbf_gram(l, 3, 1.5, 21);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(many_classes), std::end(many_classes));
  for (const Case& c : all) {
    for (double cache_mb : {0.0, 64.0}) {
      const std::vector<double> targets = targets_for(c, l);
      std::vector<double> params = fixtures::parameters(c.formulation, 1.0, 0.3, 0.05, 0.001, cache_mb);
      const HostMatrix inputs[3] = {host(gram, l, l), host(targets, l, 1), host(params, 1, 11)};
      TrainParams p{};
      p.formulation = c.formulation;
      p.cache_mb = cache_mb;
      const int workers = c.workers;
      const MemoryPlan plan = plan_memory(l, targets.data(), p, workers, memory_unknown);
      const std::int64_t before = allocation_hooks::live_bytes();
      allocation_hooks::reset_peak();
      {
        CallState state;
        SolverOptions options;
        options.workers = workers;
        fixtures::capture_stdout([&] { prepare_model(state, inputs, options); });
      }
      const double used = static_cast<double>(allocation_hooks::peak_bytes() - before);
      EXPECT_LE(used, cache_mb == 0 ? plan.fixed_bytes : plan.fixed_bytes + plan.cache_bytes)
          << c.name << ", cache " << cache_mb;
      // The estimate is a bound, not a guess far off (beyond its allowance
      // of a megabyte for the small blocks). How many problems really ran at
      // once is the scheduler's affair (short pairs may never overlap), so
      // this side is held against the plan for one at a time.
      if (cache_mb == 0) {
        const MemoryPlan one = plan_memory(l, targets.data(), p, 1, memory_unknown);
        EXPECT_LE(one.fixed_bytes, 3 * used + 1048576.0) << c.name;
      }
    }
  }
}

TEST(MemoryPlan, LowersTheCacheToWhatIsAvailable) {
  const int l = 1000;
  const std::vector<double> targets = targets_for(cases[0], l);
  TrainParams p{};
  p.formulation = c_svc;
  p.cache_mb = 4000;  // far more than the whole matrix of the problem
  const MemoryPlan roomy = plan_memory(l, targets.data(), p, 1, std::uint64_t{1} << 40);
  EXPECT_EQ(roomy.cache_mb, 4000);
  // Never more than the whole matrix, with the allocator's allowance for
  // the holes the columns leave.
  EXPECT_LE(roomy.cache_bytes, 4.0 * l * l * 1.4);
  const std::uint64_t tight = static_cast<std::uint64_t>(roomy.fixed_bytes + memory_reserve_bytes + 1e6);
  const MemoryPlan lowered = plan_memory(l, targets.data(), p, 1, tight);
  EXPECT_LT(lowered.cache_mb, 1.0);
  EXPECT_GT(lowered.cache_mb, 0.5);
  EXPECT_LE(lowered.fixed_bytes + lowered.cache_bytes, static_cast<double>(tight) - memory_reserve_bytes + 1);
  EXPECT_THROW(plan_memory(l, targets.data(), p, 1, static_cast<std::uint64_t>(roomy.fixed_bytes)), Error);
}

// Through the entry: a lowered budget gives the very same bits and bytes,
// and a call that cannot fit is refused, leaks nothing, and the next call
// goes on as before.
TEST(MemoryPlan, TheEntryLowersTheCacheOrRefusesAndTheSessionGoesOn) {
  const int l = 3000;
  const std::vector<double> gram = fixtures::rbf_gram(l, 2, 1.0, 5);
  for (const Case& c : cases) {
    const std::vector<double> targets = two_large_classes(c, l);
    const std::vector<double> params = fixtures::parameters(c.formulation, 1.0, 0.3, 0.05, 0.001, 500);
    const std::vector<fixtures::Matrix> in = {fixtures::square(gram), fixtures::column(targets),
                                              fixtures::Matrix{1, 11, params}};
    TrainParams p{};
    p.formulation = c.formulation;
    p.cache_mb = 500;
    // The premise: the call needs more than the reserve, so the entry asks
    // the system. The needs grow with the workers, and one is the fewest the
    // entry can train on, so this holds on every machine.
    const MemoryPlan least = plan_memory(l, targets.data(), p, 1, memory_unknown);
    ASSERT_GT(least.fixed_bytes + least.cache_bytes, memory_reserve_bytes) << c.name;
    // The entry trains on as many workers as the process has CPUs.
    const MemoryPlan plan = plan_memory(l, targets.data(), p, available_cpus(), memory_unknown);
    const fixtures::EntryResult reference = fixtures::call(in);
    ASSERT_FALSE(reference.failed) << c.name << ": " << reference.message;
    {
      // Room for the fixed needs and a sliver of cache.
      AvailableMemory room(static_cast<std::uint64_t>(plan.fixed_bytes * 2 + memory_reserve_bytes + 20000));
      const fixtures::EntryResult lowered = fixtures::call(in);
      EXPECT_TRUE(fixtures::same_outputs(lowered, reference)) << c.name;
      EXPECT_EQ(lowered.out, reference.out) << c.name;
      EXPECT_EQ(lowered.err, reference.err) << c.name;
    }
    const std::int64_t live = allocation_hooks::live_blocks();
    {
      AvailableMemory room(static_cast<std::uint64_t>(memory_reserve_bytes + 1000));
      allocation_hooks::reset_counts();
      const fixtures::EntryResult refused = fixtures::call(in);
      EXPECT_TRUE(refused.failed) << c.name;
      EXPECT_EQ(refused.identifier, "Pelvandor:outOfMemory") << c.name;
      EXPECT_NE(refused.message.find("needs about"), std::string::npos) << refused.message;
      EXPECT_EQ(refused.out, "");
      // Only class discovery (for the nu check and for the plan) may run
      // before the plan refuses.
      EXPECT_LE(allocation_hooks::attempts(), 4) << c.name;
    }
    EXPECT_EQ(allocation_hooks::live_blocks(), live);
    const fixtures::EntryResult after = fixtures::call(in);
    EXPECT_TRUE(fixtures::same_outputs(after, reference)) << c.name;
  }
}

// The budget decides what stays cached, never what is computed.
TEST(MemoryPlan, ResultsDoNotDependOnTheCacheBudget) {
  const int l = 500;
  const std::vector<double> gram = fixtures::rbf_gram(l, 2, 3.0, 8);
  for (const Case& c : {cases[1], cases[5]}) {
    const std::vector<double> targets = targets_for(c, l);
    fixtures::EntryResult first;
    bool have_first = false;
    for (double cache_mb : {0.0, 0.05, 1.0, 100.0, 5000.0, 1e9}) {
      const std::vector<double> params = fixtures::parameters(c.formulation, 1.0, 0.3, 0.05, 0.001, cache_mb);
      const fixtures::EntryResult r =
          fixtures::call({fixtures::square(gram), fixtures::column(targets), fixtures::Matrix{1, 11, params}});
      ASSERT_FALSE(r.failed) << c.name << ", cache " << cache_mb << ": " << r.message;
      if (!have_first) {
        first = r;
        have_first = true;
        continue;
      }
      EXPECT_TRUE(fixtures::same_outputs(r, first)) << c.name << ", cache " << cache_mb;
      EXPECT_EQ(r.out, first.out) << c.name << ", cache " << cache_mb;
    }
  }
}

// A call that needs no more than the reserve does not ask the system (which
// costs more than such a call): even a figure of nothing lets it train.
TEST(MemoryPlan, SmallCallsDoNotAskTheSystem) {
  const int l = 60;
  const std::vector<double> gram = fixtures::rbf_gram(l, 2, 1.0, 5);
  const std::vector<double> targets = targets_for(cases[1], l);
  TrainParams p{};
  p.formulation = c_svc;
  p.cache_mb = 100;
  const MemoryPlan plan = plan_memory(l, targets.data(), p, 4);
  EXPECT_LE(plan.fixed_bytes + plan.cache_bytes, memory_reserve_bytes);
  AvailableMemory nothing(0);
  const fixtures::EntryResult r = fixtures::call(
      {fixtures::square(gram), fixtures::column(targets), fixtures::Matrix{1, 11, fixtures::parameters(0, 1)}});
  EXPECT_FALSE(r.failed) << r.identifier << ": " << r.message;
}

// Targets that are really continuous make a class of every sample or two:
// up to 100,000 classes, whose pairs' offsets and the model's rows alone
// need far more than the machine has. The plan says so, and how much,
// before anything of the call is allocated; one class needs next to
// nothing.
TEST(MemoryPlan, ManyClassesAreRefusedWithWhatTheyNeed) {
  TrainParams p{};
  p.formulation = c_svc;
  p.cache_mb = 100;
  const std::uint64_t four_gib = std::uint64_t{4} << 30;
  struct Many {
    int l, classes;
    bool fits;
  };
  for (const Many& m : {Many{100000, 1, true}, Many{8000, 2000, true}, Many{8000, 8000, true},
                        Many{15000, 15000, false}, Many{100000, 100000, false}}) {
    std::vector<double> targets(static_cast<std::size_t>(m.l));
    for (int i = 0; i < m.l; ++i) targets[i] = i % m.classes;
    const double pairs = 0.5 * m.classes * (m.classes - 1.0);
    if (sizeof(void*) < 8 && 8 * pairs > 2147483647.0) {
      // The pairs' offsets alone outgrow a 32-bit address space: refused
      // as too large before anything is planned or allocated.
      try {
        plan_memory(m.l, targets.data(), p, 4, memory_unknown);
        ADD_FAILURE() << m.classes << " classes planned on a 32-bit build";
      } catch (const Error& e) {
        EXPECT_STREQ(e.identifier(), "Pelvandor:tooLarge") << e.what();
      }
      continue;
    }
    // The model's offsets and rows, and their outputs, every sample a
    // support vector at most.
    const double model = 2 * (8 * pairs + 8.0 * (m.classes - 1) * m.l);
    const MemoryPlan plan = plan_memory(m.l, targets.data(), p, 4, memory_unknown);
    EXPECT_GE(plan.fixed_bytes, model) << m.classes << " classes";
    EXPECT_LE(plan.fixed_bytes, 1.1 * model + 300.0 * m.l + (4 << 20)) << m.classes << " classes";
    allocation_hooks::reset_counts();
    const std::int64_t live = allocation_hooks::live_blocks();
    try {
      plan_memory(m.l, targets.data(), p, 4, four_gib);
      EXPECT_TRUE(m.fits) << m.classes << " classes fit in 4 GiB";
    } catch (const Error& e) {
      EXPECT_FALSE(m.fits) << m.classes << " classes: " << e.what();
      EXPECT_STREQ(e.identifier(), "Pelvandor:outOfMemory");
      EXPECT_NE(std::string(e.what()).find("needs about"), std::string::npos) << e.what();
    }
    // The plan's own class table, and nothing more, came and went.
    EXPECT_LE(allocation_hooks::attempts(), 2 + 2 * 14);
    EXPECT_EQ(allocation_hooks::live_blocks(), live);
  }
}
