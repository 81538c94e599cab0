// The call's worker pool: every task exactly once, the lowest task's error,
// the calling thread's own first task, and teams whose members share a
// range exactly once in consecutive runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/worker_pool.h"

using namespace pelvandor;

TEST(WorkerPool, RunsEveryTaskOnceAndTheFirstOnTheCallingThread) {
  for (int threads : {1, 2, 7}) {
    WorkerPool pool(threads);
    for (std::size_t count : {std::size_t{1}, std::size_t{5}, std::size_t{100}}) {
      std::vector<std::atomic<int>> runs(count);
      for (auto& r : runs) r.store(0);
      std::thread::id first;
      auto task = [&](std::size_t k, Team&) {
        if (k == 0) first = std::this_thread::get_id();
        runs[k].fetch_add(1);
      };
      pool.run(count, task);
      for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k].load(), 1) << threads << " threads, task " << k;
      EXPECT_EQ(first, std::this_thread::get_id());
    }
  }
}

TEST(WorkerPool, TheLowestFailingTaskIsReportedAfterAllHaveRun) {
  for (int threads : {1, 4}) {
    WorkerPool pool(threads);
    std::atomic<int> ran{0};
    auto task = [&](std::size_t k, Team&) {
      ran.fetch_add(1);
      if (k == 3 || k == 8) throw std::runtime_error(std::to_string(k));
    };
    try {
      pool.run(12, task);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "3") << threads << " threads";
    }
    // Without threads the calling thread stops at the first error.
    if (threads > 1) {
      EXPECT_EQ(ran.load(), 12);
    }
  }
}

TEST(WorkerPool, BesideTheCallingThreadWaitingIsCalledUntilAllAreDone) {
  WorkerPool pool(3);
  std::atomic<int> done{0};
  int calls = 0;
  auto task = [&](std::size_t, Team&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done.fetch_add(1);
  };
  auto waiting = [&] { ++calls; };
  pool.run_beside(9, task, waiting);
  EXPECT_EQ(done.load(), 9);
  EXPECT_GE(calls, 1);
}

// A team invites the pool's idle threads; whatever joins, parallel_for
// covers the range exactly once, in consecutive runs that start on
// multiples of 8, never more runs than members or than the range allows.
TEST(WorkerPool, TeamsShareRangesExactlyOnce) {
  WorkerPool pool(6);
  auto task = [&](std::size_t, Team& team) {
    team.invite(1000000, 5);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (team.size() < 6 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(team.size(), 6);
    std::vector<int> hits(5000);
    for (int repeat = 0; repeat < 200; ++repeat) {
      const std::int32_t begin = repeat % 13, end = 5000 - repeat % 7;
      std::vector<std::int32_t> starts(64, -1), ends(64, -1);
      std::atomic<int> bodies{0};
      auto body = [&](int run, std::int32_t b, std::int32_t e) {
        starts[run] = b;
        ends[run] = e;
        for (std::int32_t t = b; t < e; ++t) ++hits[t];
        bodies.fetch_add(1);
      };
      const int runs = team.parallel_for(begin, end, 64, body);
      ASSERT_EQ(bodies.load(), runs);
      EXPECT_LE(runs, team.size());
      EXPECT_EQ(starts[0], begin);
      EXPECT_EQ(ends[runs - 1], end);
      for (int r = 1; r < runs; ++r) {
        EXPECT_EQ(starts[r], ends[r - 1]);
        EXPECT_EQ(starts[r] % 8, 0);
        EXPECT_GT(ends[r], starts[r]);
      }
      for (std::int32_t t = 0; t < 5000; ++t) {
        EXPECT_EQ(hits[t], t >= begin && t < end ? 1 : 0) << "position " << t;
        hits[t] = 0;
      }
    }
    // Too little work for a second run.
    auto one = [&](int run, std::int32_t, std::int32_t) { EXPECT_EQ(run, 0); };
    EXPECT_EQ(team.parallel_for(0, 100, 64, one), 1);
    EXPECT_EQ(team.parallel_for(5, 5, 64, one), 0);
  };
  pool.run(1, task);
}

TEST(WorkerPool, ThreadsStartOnlyWhenWorkIsShared) {
  WorkerPool small(8);
  auto alone = [](std::size_t, Team&) {};
  small.run(1, alone);
  EXPECT_FALSE(small.started()) << "a single task that invites nobody";
  auto inviting = [](std::size_t, Team& team) { team.invite(1, 3); };
  small.run(1, inviting);
  EXPECT_TRUE(small.started());
  WorkerPool several(8);
  several.run(2, alone);
  EXPECT_TRUE(several.started());
  WorkerPool one(1);
  one.run(5, inviting);
  EXPECT_FALSE(one.started());
}
