// The Q-matrix views: signs, tail-only computation, columns after position
// swaps, and the regression view's gather and buffer rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "common/allocation.h"
#include "gateway/call_state.h"
#include "kernel/one_class_q.h"
#include "kernel/svc_q.h"
#include "kernel/svr_q.h"
#include "support/fixtures.h"

using namespace pelvandor;

namespace {

struct Problem {
  int l;
  std::vector<double> gram;
  const std::vector<double> original;  // the Gram values before any poke
  CallState state;
  Problem(int size, double cache_mb = 100) : l(size), gram(fixtures::rbf_gram(size, 3, 0.7, 5)), original(gram) {
    fixtures::build_state(state, gram, l, std::vector<double>(l, 1.0), fixtures::parameters(c_svc, 1, 0.5, 0.1, 0.001, cache_mb));
  }
  double K(int i, int j) const { return original[static_cast<std::size_t>(i) * l + j]; }
  // Overwrites a Gram value where the views read it (the training set reads
  // `gram` in place), to see what a view recomputes.
  void poke(int sample, int other, double v) { gram[static_cast<std::size_t>(sample) * l + other] = v; }
};

}  // namespace

TEST(SVC_Q, ColumnsCarryTheLabelSigns) {
  Problem p(2);
  const std::int8_t labels[] = {1, -1};
  SVC_Q q(p.state.current_set, p.state.current_params, labels);
  const float* c0 = q.get_column(0, 2);
  EXPECT_EQ(c0[0], static_cast<float>(p.K(0, 0)));
  EXPECT_EQ(c0[1], -static_cast<float>(p.K(0, 1)));
  const float* c1 = q.get_column(1, 2);
  EXPECT_EQ(c1[1], static_cast<float>(p.K(1, 1)));
}

TEST(SVC_Q, ComputesOnlyTheMissingTail) {
  Problem p(10);
  std::vector<std::int8_t> labels(10, 1);
  SVC_Q q(p.state.current_set, p.state.current_params, labels.data());
  q.get_column(4, 5);
  for (int j = 0; j < 10; ++j) p.poke(4, j, 1000 + j);  // change what a recomputation would read
  const float* c = q.get_column(4, 8);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(c[j], static_cast<float>(p.K(4, j))) << j;  // cached
  for (int j = 5; j < 8; ++j) EXPECT_EQ(c[j], 1000 + j) << j;                          // computed now
  for (int j = 0; j < 10; ++j) p.poke(4, j, -1);
  c = q.get_column(4, 3);
  EXPECT_EQ(c[0], static_cast<float>(p.K(4, 0)));
  EXPECT_EQ(c[7], 1007);
}

TEST(SVC_Q, ColumnAfterSwapIsTheFormerColumnWithTwoEntriesExchanged) {
  // The moved column may be fully cached, dropped by the re-index, or
  // cached in part and extended; the result must be the same.
  const int l = 9, i = 2, j = 6;
  struct Case {
    const char* name;
    int cached_length;  // of column i before the swap; 0 = not cached
  };
  const Case cases[] = {{"cached", 9}, {"discarded", 4}, {"prefix below both", 2}, {"not cached", 0}};
  for (const Case& c : cases) {
    Problem p(l);
    std::vector<std::int8_t> labels = {1, -1, 1, 1, -1, -1, 1, -1, 1};
    SVC_Q reference(p.state.current_set, p.state.current_params, labels.data());
    const float* before_ptr = reference.get_column(i, l);
    const std::vector<float> before(before_ptr, before_ptr + l);

    SVC_Q q(p.state.current_set, p.state.current_params, labels.data());
    if (c.cached_length) q.get_column(i, c.cached_length);
    q.swap_samples(i, j);
    const float* after = q.get_column(j, l);
    std::vector<float> expected = before;
    std::swap(expected[i], expected[j]);
    EXPECT_EQ(std::vector<float>(after, after + l), expected) << c.name;
  }
}

TEST(ONE_CLASS_Q, ServesPlainKernelValuesAndFollowsSwaps) {
  Problem p(4);
  ONE_CLASS_Q q(p.state.current_set, p.state.current_params);
  const float* c = q.get_column(1, 4);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(c[j], static_cast<float>(p.K(1, j)));
  q.swap_samples(1, 3);
  c = q.get_column(3, 4);
  EXPECT_EQ(c[3], static_cast<float>(p.K(1, 1)));
  EXPECT_EQ(c[1], static_cast<float>(p.K(1, 3)));
  EXPECT_EQ(c[0], static_cast<float>(p.K(1, 0)));
}

TEST(SVR_Q, SignedGatherFromOneCachedRealColumn) {
  Problem p(2);
  SVR_Q q(p.state.current_set, p.state.current_params);
  const float a = static_cast<float>(p.K(0, 0)), b = static_cast<float>(p.K(0, 1));
  const float* c0 = q.get_column(0, 4);
  EXPECT_EQ(std::vector<float>(c0, c0 + 4), (std::vector<float>{a, b, -a, -b}));
  for (int j = 0; j < 2; ++j) p.poke(0, j, 99);  // a recomputation would show
  const float* c2 = q.get_column(2, 4);
  EXPECT_EQ(std::vector<float>(c2, c2 + 4), (std::vector<float>{-a, -b, a, b}));
}

TEST(SVR_Q, OutputBuffersAreUsedInTurn) {
  Problem p(3);
  SVR_Q q(p.state.current_set, p.state.current_params);
  const float* first = q.get_column(0, 6);
  const float* second = q.get_column(1, 6);
  const float* third = q.get_column(4, 6);
  EXPECT_NE(first, second);
  EXPECT_EQ(first, third);
  EXPECT_EQ(third[0], static_cast<float>(-p.K(1, 0)));  // overwritten by the third call
}

TEST(SVR_Q, SwapExchangesOnlySignsAndRealIndex) {
  Problem p(2);
  SVR_Q q(p.state.current_set, p.state.current_params);
  const float* before_ptr = q.get_column(3, 4);
  std::vector<float> expected(before_ptr, before_ptr + 4);
  std::swap(expected[0], expected[3]);
  q.swap_samples(0, 3);
  const float* after = q.get_column(0, 4);
  EXPECT_EQ(std::vector<float>(after, after + 4), expected);
}

TEST(Views, TinyCacheStillServesBothColumnsOfAStep) {
  // cache_mb = 0: the cache keeps its two-column minimum, so the first
  // column of a step stays valid while the second is fetched.
  Problem p(30, 0);
  std::vector<std::int8_t> labels(30, 1);
  SVC_Q q(p.state.current_set, p.state.current_params, labels.data());
  for (int step = 0; step < 20; ++step) {
    const int i = step % 30, j = (step * 7 + 3) % 30;
    const float* ci = q.get_column(i, 30);
    const float* cj = q.get_column(j, 30);
    EXPECT_EQ(ci[5], static_cast<float>(p.K(i, 5)));
    EXPECT_EQ(cj[5], static_cast<float>(p.K(j, 5)));
  }
}

TEST(Views, ReportTheBytesAndBlocksTheirConstructorsAllocate) {
  // The memory plan counts a view's arrays from ViewArrays::bytes: its
  // places, labels or signs, index and output buffers, and its cache's
  // bookkeeping, with one allocator header a block. A view of its own
  // allocates them all; one on borrowed arrays none of them, and refuses
  // arrays of another kind or size. Nothing is fetched, so no column is
  // held.
  using Build = std::unique_ptr<Kernel> (*)(Problem&, const std::int8_t*, ViewArrays*);
  struct Case {
    const char* name;
    ViewKind kind;
    Build build;
  };
  const Case cases[] = {
      {"SVC_Q", ViewKind::classes,
       [](Problem& p, const std::int8_t* y, ViewArrays* a) -> std::unique_ptr<Kernel> {
         return std::make_unique<SVC_Q>(p.state.current_set, p.state.current_params, y, plain_context(), a);
       }},
      {"ONE_CLASS_Q", ViewKind::one_class,
       [](Problem& p, const std::int8_t*, ViewArrays* a) -> std::unique_ptr<Kernel> {
         return std::make_unique<ONE_CLASS_Q>(p.state.current_set, p.state.current_params, plain_context(), a);
       }},
      {"SVR_Q", ViewKind::regression,
       [](Problem& p, const std::int8_t*, ViewArrays* a) -> std::unique_ptr<Kernel> {
         return std::make_unique<SVR_Q>(p.state.current_set, p.state.current_params, plain_context(), a);
       }},
  };
  for (int l : {1, 9, 200}) {
    Problem p(l, 1);
    const std::vector<std::int8_t> labels(static_cast<std::size_t>(l), -1);
    for (const Case& c : cases) {
      const double bytes_of = ViewArrays::bytes(c.kind, l, 0), blocks_of = ViewArrays::bytes(c.kind, l, 1) - bytes_of;
      const std::int64_t bytes = allocation_hooks::live_bytes(), blocks = allocation_hooks::live_blocks();
      {
        const std::unique_ptr<Kernel> view = c.build(p, labels.data(), nullptr);
        EXPECT_EQ(static_cast<double>(allocation_hooks::live_bytes() - bytes), bytes_of) << c.name << ", l = " << l;
        EXPECT_EQ(static_cast<double>(allocation_hooks::live_blocks() - blocks), blocks_of) << c.name << ", l = " << l;
      }
      EXPECT_EQ(allocation_hooks::live_bytes(), bytes) << c.name << ", l = " << l;
      {
        ViewArrays arrays;
        arrays.allocate(c.kind, l, false);
        EXPECT_EQ(static_cast<double>(allocation_hooks::live_bytes() - bytes), bytes_of) << c.name << ", l = " << l;
        EXPECT_EQ(static_cast<double>(allocation_hooks::live_blocks() - blocks), blocks_of) << c.name << ", l = " << l;
        const std::unique_ptr<Kernel> view = c.build(p, labels.data(), &arrays);
        EXPECT_EQ(static_cast<double>(allocation_hooks::live_bytes() - bytes), bytes_of) << c.name << ", l = " << l;
        EXPECT_EQ(static_cast<double>(allocation_hooks::live_blocks() - blocks), blocks_of) << c.name << ", l = " << l;
      }
      EXPECT_EQ(allocation_hooks::live_bytes(), bytes) << c.name << ", l = " << l;
      // Arrays of every other kind, or for one sample more, are refused.
      for (const Case& other : cases) {
        for (int size : {l, l + 1}) {
          if (other.kind == c.kind && size == l) continue;
          ViewArrays arrays;
          arrays.allocate(other.kind, size, false);
          try {
            c.build(p, labels.data(), &arrays);
            ADD_FAILURE() << c.name << " took the arrays of " << other.name << " over " << size;
          } catch (const Error& e) {
            EXPECT_STREQ(e.identifier(), "Pelvandor:internal") << c.name << " on " << other.name << ", " << size;
          }
        }
      }
      EXPECT_EQ(allocation_hooks::live_bytes(), bytes) << c.name << ", l = " << l;
    }
  }
}

TEST(Views, BorrowedArraysServeTheColumnsOwnArraysDo) {
  // Arrays left behind by an earlier view (swapped, columns fetched) serve a
  // new view as fresh ones: the same columns, through swaps, for each kind.
  const int l = 20;
  Problem p(l, 1);
  std::vector<std::int8_t> labels(static_cast<std::size_t>(l), 1);
  for (int t = 0; t < l; t += 3) labels[static_cast<std::size_t>(t)] = -1;
  auto exercise = [&](Kernel& q, int variables) {
    std::vector<float> out;
    for (int step = 0; step < 30; ++step) {
      const int i = (step * 7) % variables, j = (step * 11 + 1) % variables;
      const float* ci = q.get_column(i, variables);
      out.insert(out.end(), ci, ci + variables);
      if (step % 4 == 0) q.swap_samples(i, j);
    }
    return out;
  };
  for (ViewKind kind : {ViewKind::classes, ViewKind::one_class, ViewKind::regression}) {
    const int variables = kind == ViewKind::regression ? 2 * l : l;
    auto build = [&](ViewArrays* a) -> std::unique_ptr<Kernel> {
      const TrainingSet& set = p.state.current_set;
      const TrainParams& params = p.state.current_params;
      if (kind == ViewKind::classes) return std::make_unique<SVC_Q>(set, params, labels.data(), plain_context(), a);
      if (kind == ViewKind::one_class) return std::make_unique<ONE_CLASS_Q>(set, params, plain_context(), a);
      return std::make_unique<SVR_Q>(set, params, plain_context(), a);
    };
    ViewArrays arrays;
    arrays.allocate(kind, l, false);
    std::vector<float> own_columns;
    {
      const std::unique_ptr<Kernel> own = build(nullptr);
      own_columns = exercise(*own, variables);
    }
    for (int round = 0; round < 2; ++round) {
      const std::unique_ptr<Kernel> borrowing = build(&arrays);
      EXPECT_EQ(exercise(*borrowing, variables), own_columns) << static_cast<int>(kind) << ", round " << round;
    }
  }
}
