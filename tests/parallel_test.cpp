// Training on worker threads, the one-against-one pairs at once and the
// loops inside one problem: the model and every byte written to standard
// output and standard error are those of the one-worker run; failures and
// interrupts end the call cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/allocation.h"
#include "common/threads.h"
#include "gateway/call_state.h"
#include "support/fixtures.h"
#include "training/train_model.h"

using namespace pelvandor;

namespace {

struct Outcome {
  std::vector<double> bits;  // every number of the model, in a fixed order
  std::string out, err;
  std::string error;
  std::uint64_t shared_scans = 0;  // pass scans shared by several threads
};

Outcome train_with(int workers, const std::vector<double>& gram, const std::vector<double>& targets,
                   const std::vector<double>& params, std::int64_t pass_limit = 0,
                   bool (*interrupt)() = nullptr) {
  const int l = static_cast<int>(targets.size());
  CallState state;
  fixtures::build_state(state, gram, l, targets, params);
  SolverOptions options;
  options.workers = workers;
  options.pass_limit = pass_limit;
  options.interrupt_pending = interrupt;
  ProfileCounters counters;
  options.profile = &counters;
  Outcome o;
  testing::internal::CaptureStderr();
  try {
    o.out = fixtures::capture_stdout([&] {
      ModelHandle m = train_model(state.current_set, state.current_params, options);
      const int k = m->class_count, n = m->sv_count;
      for (int r = 0; r < k - 1; ++r) o.bits.insert(o.bits.end(), m->coefficients[r], m->coefficients[r] + n);
      o.bits.insert(o.bits.end(), m->rho_list, m->rho_list + k * (k - 1) / 2);
      for (int s = 0; s < n; ++s) o.bits.push_back(m->support_vectors[s]);
      if (m->class_sv_counts)
        for (int c = 0; c < k; ++c) o.bits.push_back(m->class_sv_counts[c]);
    });
  } catch (const Error& e) {
    o.error = e.identifier();
  }
  o.err = testing::internal::GetCapturedStderr();
  o.shared_scans = counters.shared_scans;
  return o;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

struct MultiClass {
  std::vector<double> gram, targets, params;
  MultiClass(int l, int classes, int formulation, std::uint64_t seed) {
    gram = fixtures::rbf_gram(l, 3, 1.0, seed);
    for (int i = 0; i < l; ++i) targets.push_back((i * 5 + i / 7) % classes);
    params = fixtures::parameters(formulation, 5, 0.1, 0.1, 0.001, 1, 1);
  }
};

int pending_polls = 0;
bool interrupt_after_polls() { return --pending_polls < 0; }

}  // namespace

TEST(ParallelPairs, ResultAndBytesDoNotDependOnTheWorkers) {
  const MultiClass problems[] = {{120, 5, 0, 1}, {90, 4, 1, 2}, {60, 7, 0, 3}};
  for (const MultiClass& p : problems) {
    const Outcome one = train_with(1, p.gram, p.targets, p.params);
    ASSERT_EQ(one.error, "");
    for (int workers : {2, 8}) {
      const Outcome many = train_with(workers, p.gram, p.targets, p.params);
      EXPECT_TRUE(same_bits(one.bits, many.bits)) << workers << " workers";
      EXPECT_EQ(one.out, many.out) << workers << " workers";
      EXPECT_EQ(one.err, many.err);
    }
  }
}

TEST(ParallelPairs, WarningsOfEachPairKeepTheirOrderOnStandardError) {
  // A pass limit every pair reaches: each pair writes one warning.
  const MultiClass p(80, 4, 0, 9);
  std::vector<double> params = p.params;
  params[6] = 1e-300;
  const Outcome one = train_with(1, p.gram, p.targets, params, 40);
  const Outcome many = train_with(6, p.gram, p.targets, params, 40);
  EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 6);
  EXPECT_EQ(one.err, many.err);
  EXPECT_EQ(one.out, many.out);
  EXPECT_TRUE(same_bits(one.bits, many.bits));
}

TEST(ParallelPairs, AFailedAllocationInAWorkerEndsTheCallCleanly) {
  const MultiClass p(60, 6, 0, 4);
  const Outcome reference = train_with(4, p.gram, p.targets, p.params);
  allocation_hooks::reset_counts();
  train_with(4, p.gram, p.targets, p.params);
  const std::int64_t total = allocation_hooks::attempts();
  const std::int64_t live = allocation_hooks::live_blocks();
  // Allocations spread over the pair problems: any of them may fail.
  for (std::int64_t k = total / 4; k < total; k += total / 7) {
    allocation_hooks::fail_at(k);
    const Outcome o = train_with(4, p.gram, p.targets, p.params);
    allocation_hooks::reset_counts();
    EXPECT_EQ(o.error, "Pelvandor:outOfMemory") << "allocation " << k;
    EXPECT_EQ(allocation_hooks::live_blocks(), live) << "allocation " << k;
  }
  const Outcome after = train_with(4, p.gram, p.targets, p.params);
  EXPECT_TRUE(same_bits(after.bits, reference.bits));
  EXPECT_EQ(after.out, reference.out);
}

TEST(ParallelPairs, AnInterruptStopsEveryWorker) {
  // A tolerance no pass reaches: every pair would run to its pass limit
  // (seconds), so the interrupt, raised at the first poll, always comes
  // while they run.
  MultiClass p(400, 4, 0, 5);
  std::vector<double> endless = p.params;
  endless[6] = 1e-300;
  pending_polls = 0;
  const Outcome o = train_with(3, p.gram, p.targets, endless, 2000000, interrupt_after_polls);
  EXPECT_EQ(o.error, "Pelvandor:interrupted");
  const Outcome again = train_with(3, p.gram, p.targets, p.params);
  const Outcome sequential = train_with(1, p.gram, p.targets, p.params);
  EXPECT_EQ(again.error, "");
  EXPECT_TRUE(same_bits(again.bits, sequential.bits));
}

namespace {

// A problem of one of the five formulations; classification with
// `classes` classes.
struct Problem {
  std::vector<double> gram, targets, params;
  Problem(int l, int formulation, int classes, std::uint64_t seed) {
    std::vector<double> x;
    gram = fixtures::rbf_gram(l, 2, 3.0, seed, &x);
    for (int i = 0; i < l; ++i)
      targets.push_back(formulation <= 1 ? (i * 7 + i / 11) % classes : std::sin(5 * x[2 * i]) + 0.3 * x[2 * i + 1]);
    params = fixtures::parameters(formulation, formulation == 4 ? 0.5 : 4, 0.2, 0.05, 0.001, 50, 1);
  }
};

}  // namespace

// Problems large enough that the loops of one solve are shared out (and
// small ones that are not), every formulation, 1, 2, 3 and many workers.
TEST(ParallelSolve, ResultAndBytesDoNotDependOnTheWorkers) {
  struct Case {
    int l, formulation, classes;
  };
  const Case cases[] = {{300, 0, 2},  {300, 3, 0},  {5000, 0, 2}, {5000, 1, 2},
                        {5000, 2, 0}, {5000, 3, 0}, {4400, 4, 0}, {6600, 0, 3}};
  std::uint64_t shared[17] = {};  // scans shared out, by worker count
  for (const Case& c : cases) {
    const Problem p(c.l, c.formulation, c.classes, 40 + static_cast<std::uint64_t>(c.formulation));
    const Outcome one = train_with(1, p.gram, p.targets, p.params);
    ASSERT_EQ(one.error, "") << c.l << " " << c.formulation;
    EXPECT_EQ(one.shared_scans, 0u);
    for (int workers : {2, 3, 16}) {
      const Outcome many = train_with(workers, p.gram, p.targets, p.params);
      const std::string what = "l = " + std::to_string(c.l) + ", formulation " + std::to_string(c.formulation) +
                               ", " + std::to_string(workers) + " workers";
      EXPECT_TRUE(same_bits(one.bits, many.bits)) << what;
      EXPECT_EQ(one.out, many.out) << what;
      EXPECT_EQ(one.err, many.err) << what;
      shared[workers] += many.shared_scans;
    }
  }
  // Helpers join a solve once they are scheduled: on a busy machine a
  // short one may end first, but not every large one.
  for (int workers : {2, 3, 16}) EXPECT_GT(shared[workers], 0u) << workers << " workers: no loop was shared";
}

// An interrupt and failed allocations during one problem whose loops are
// shared: the call ends with the error, nothing stays allocated, the
// helpers are gone, and the next call gives the same bits.
TEST(ParallelSolve, InterruptsAndFailedAllocationsEndTheCallCleanly) {
  const Problem p(5000, 0, 2, 7);
  const Outcome reference = train_with(4, p.gram, p.targets, p.params);
  ASSERT_EQ(reference.error, "");
  std::vector<double> endless = p.params;
  endless[6] = 1e-300;
  pending_polls = 3;
  const Outcome interrupted = train_with(4, p.gram, p.targets, endless, 2000000, interrupt_after_polls);
  EXPECT_EQ(interrupted.error, "Pelvandor:interrupted");
  EXPECT_GT(interrupted.shared_scans, 0u);

  allocation_hooks::reset_counts();
  train_with(4, p.gram, p.targets, p.params);
  const std::int64_t total = allocation_hooks::attempts();
  const std::int64_t live = allocation_hooks::live_blocks();
  // The first two allocations are the training set's own, made before the
  // training starts.
  for (std::int64_t k = 3; k < total; k += total / 9 + 1) {
    allocation_hooks::fail_at(k);
    const Outcome o = train_with(4, p.gram, p.targets, p.params);
    allocation_hooks::reset_counts();
    EXPECT_EQ(o.error, "Pelvandor:outOfMemory") << "allocation " << k << " of " << total;
    EXPECT_EQ(allocation_hooks::live_blocks(), live) << "allocation " << k;
  }
  const Outcome after = train_with(4, p.gram, p.targets, p.params);
  EXPECT_TRUE(same_bits(after.bits, reference.bits));
  EXPECT_EQ(after.out, reference.out);
}
