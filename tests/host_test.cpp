// The host stand-in and the built-in host's call helper: matrices of every
// kind as mex.h's functions see them, real sparse matrices, several entries
// in one program called by name, the console apart from standard output,
// and what the helper reports of an entry that misbehaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_host.h"
#include "host_interrupt.h"
#include "support/fixtures.h"
#include "support/host_probe.h"

namespace {

using builtin_host::Kind;
using builtin_host::Matrix;

struct HostMatrix {
  mxArray* a;
  explicit HostMatrix(mxArray* array) : a(array) {}
  ~HostMatrix() { builtin_host::destroy(a); }
  HostMatrix(const HostMatrix&) = delete;
  HostMatrix& operator=(const HostMatrix&) = delete;
};

// Entries of this test program, each under its own name.

// Prints one line to each of standard output, standard error and the
// console; returns nrhs as a 1 x 1 matrix.
void print_entry(int, mxArray* plhs[], int nrhs, const mxArray**) {
  std::printf("to standard output\n");
  std::fprintf(stderr, "to standard error\n");
  mexPrintf("to the console: %d + %s\n", 42, "text");
  plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
  mxGetPr(plhs[0])[0] = nrhs;
}

// Misbehaviours a host must catch.
void write_past_slots(int nlhs, mxArray* plhs[], int, const mxArray**) { plhs[nlhs < 1 ? 1 : nlhs] = nullptr; }
void write_input(int, mxArray**, int, const mxArray* prhs[]) { mxGetPr(prhs[0])[1] = 7; }
mxArray* left_behind = nullptr;
void leave_matrix(int, mxArray**, int, const mxArray**) { left_behind = mxCreateDoubleMatrix(2, 2, mxREAL); }
void fail_after_output(int, mxArray* plhs[], int, const mxArray**) {
  plhs[0] = mxCreateDoubleMatrix(3, 3, mxREAL);
  mexErrMsgIdAndTxt("test:late", "failed after output %d", 1);
}

}  // namespace

TEST(HostStandIn, EachKindAsTheMatrixFunctionsSeeIt) {
  struct Case {
    const char* name;
    Kind kind;
    bool is_double, is_single, is_complex, is_sparse, has_pr;
  };
  const Case cases[] = {
      {"double", Kind::double_full, true, false, false, false, true},
      {"complex", Kind::double_complex, true, false, true, false, true},
      {"sparse", Kind::double_sparse, true, false, false, true, true},
      {"char", Kind::char_array, false, false, false, false, false},
      {"single", Kind::single_full, false, true, false, false, false},
  };
  const std::vector<double> values = {1, 0, 2, 0, 0, 65};  // exact as floats and as char codes
  for (const Case& c : cases) {
    HostMatrix m(builtin_host::to_host(Matrix{2, 3, values, c.kind}));
    ASSERT_NE(m.a, nullptr) << c.name;
    EXPECT_EQ(mxGetM(m.a), 2u) << c.name;
    EXPECT_EQ(mxGetN(m.a), 3u) << c.name;
    EXPECT_EQ(mxIsDouble(m.a), c.is_double) << c.name;
    EXPECT_EQ(mxIsSingle(m.a), c.is_single) << c.name;
    EXPECT_EQ(mxIsComplex(m.a), c.is_complex) << c.name;
    EXPECT_EQ(mxIsSparse(m.a), c.is_sparse) << c.name;
    EXPECT_EQ(mxIsChar(m.a), c.kind == Kind::char_array) << c.name;
    // mxGetPr only for doubles; mxGetData for every class.
    EXPECT_EQ(mxGetPr(m.a) != nullptr, c.has_pr) << c.name;
    EXPECT_NE(mxGetData(m.a), nullptr) << c.name;
    EXPECT_EQ(mxGetIr(m.a) != nullptr, c.is_sparse) << c.name;
    EXPECT_EQ(mxGetJc(m.a) != nullptr, c.is_sparse) << c.name;
    EXPECT_EQ(mxGetNzmax(m.a), c.is_sparse ? 3u : 6u) << c.name;
    // Every kind reads back as the values it was made of.
    const Matrix back = builtin_host::from_host(m.a);
    EXPECT_EQ(back.kind, c.kind) << c.name;
    EXPECT_EQ(back.values, values) << c.name;
  }
}

TEST(HostStandIn, CharCodesOutsideTheRangeOfmxCharAreZero) {
  HostMatrix c(builtin_host::create(1, 4, std::vector<double>{-2.5, std::nan(""), 70000, 65.9}.data(), Kind::char_array));
  ASSERT_NE(c.a, nullptr);
  EXPECT_EQ(builtin_host::from_host(c.a).values, (std::vector<double>{0, 0, 0, 65}));
}

// mxGetString: the characters in column-major order, terminated; 1 with
// as many as fit when they need more room, or for a matrix not of text.
TEST(HostStandIn, GetStringCopiesTextAndReportsWhatDidNotFit) {
  HostMatrix c(builtin_host::create(2, 2, std::vector<double>{'a', 'c', 'b', 200}.data(), Kind::char_array));
  char text[8];
  EXPECT_EQ(mxGetString(c.a, text, sizeof text), 0);
  EXPECT_STREQ(text, "acb?");
  EXPECT_EQ(mxGetString(c.a, text, 3), 1);
  EXPECT_STREQ(text, "ac");
  HostMatrix d(builtin_host::create(1, 2, std::vector<double>{1, 2}.data()));
  EXPECT_EQ(mxGetString(d.a, text, sizeof text), 1);
  EXPECT_STREQ(text, "");
}

TEST(HostStandIn, SparseMatricesHoldCompressedColumns) {
  // [0 4; -0 0; 3 NaN]: the zeros, -0 among them, are not stored; NaN is.
  const double nan = std::nan("");
  HostMatrix s(builtin_host::create(3, 2, std::vector<double>{0, -0.0, 3, 4, 0, nan}.data(), Kind::double_sparse));
  ASSERT_NE(s.a, nullptr);
  EXPECT_EQ(mxGetNzmax(s.a), 3u);
  const mwIndex* jc = mxGetJc(s.a);
  const mwIndex* ir = mxGetIr(s.a);
  const double* pr = mxGetPr(s.a);
  EXPECT_EQ(std::vector<mwIndex>(jc, jc + 3), (std::vector<mwIndex>{0, 1, 3}));
  EXPECT_EQ(std::vector<mwIndex>(ir, ir + 3), (std::vector<mwIndex>{2, 0, 2}));
  EXPECT_EQ(pr[0], 3);
  EXPECT_EQ(pr[1], 4);
  EXPECT_TRUE(std::isnan(pr[2]));

  // Built by hand, as with mxCreateSparse: room for 4, 2 stored, columns 0
  // and 2 empty.
  HostMatrix h(builtin_host::create_sparse(2, 3, 4));
  ASSERT_NE(h.a, nullptr);
  EXPECT_EQ(mxGetNzmax(h.a), 4u);
  EXPECT_EQ(std::vector<mwIndex>(mxGetJc(h.a), mxGetJc(h.a) + 4), (std::vector<mwIndex>{0, 0, 0, 0}));
  mxGetIr(h.a)[0] = 0;
  mxGetIr(h.a)[1] = 1;
  mxGetPr(h.a)[0] = 5;
  mxGetPr(h.a)[1] = 6;
  mxGetJc(h.a)[2] = 2;
  mxGetJc(h.a)[3] = 2;
  EXPECT_EQ(builtin_host::from_host(h.a).values, (std::vector<double>{0, 0, 5, 6, 0, 0}));

  // No values: one slot of room, as in MATLAB, none stored.
  HostMatrix empty(builtin_host::create(2, 2, nullptr, Kind::double_sparse));
  ASSERT_NE(empty.a, nullptr);
  EXPECT_EQ(mxGetNzmax(empty.a), 1u);
  EXPECT_EQ(mxGetJc(empty.a)[2], 0u);
}

TEST(HostStandIn, InterruptRisesAtTheRequestedPollAndStays) {
  builtin_host::request_interrupt(3);
  EXPECT_FALSE(host_interrupt_pending());
  EXPECT_FALSE(host_interrupt_pending());
  EXPECT_TRUE(host_interrupt_pending());
  EXPECT_TRUE(host_interrupt_pending());
  builtin_host::request_interrupt(0);
  EXPECT_FALSE(host_interrupt_pending());
}

TEST(HostCall, EntriesUnderTheirOwnNamesInOneProgram) {
  // The probe reads a real sparse matrix through mxGetIr, mxGetJc and
  // mxGetNzmax; its console line and its standard output come apart.
  const std::vector<double> dense = {1.5, 0, 0, -2, 0, 0, 0, 0, 0, 1e-300, 4.25, 0};
  builtin_host::CallOptions probe;
  probe.entry = host_probe_entry;
  probe.nlhs = 2;
  probe.capture = true;
  const builtin_host::CallResult p = builtin_host::host_call({Matrix{4, 3, dense, Kind::double_sparse}}, probe);
  ASSERT_FALSE(p.failed) << p.identifier << ": " << p.message;
  EXPECT_EQ(p.fault, "");
  ASSERT_EQ(p.outputs.size(), 2u);
  EXPECT_EQ(p.outputs[0].values, dense);
  EXPECT_EQ(p.outputs[1].values, (std::vector<double>{4, 4}));
  EXPECT_EQ(p.console, "probe: 4 of 4 stored in 4 x 3\n");
  EXPECT_EQ(p.out, "probe: standard output\n");
  EXPECT_EQ(p.err, "");

  // A second entry of this program, and mexFunction (the first module's).
  builtin_host::CallOptions print;
  print.entry = print_entry;
  print.capture = true;
  const builtin_host::CallResult q = builtin_host::host_call({Matrix{1, 1, {1}}, Matrix{1, 1, {2}}}, print);
  ASSERT_FALSE(q.failed);
  ASSERT_EQ(q.outputs.size(), 1u);
  EXPECT_EQ(q.outputs[0].values, std::vector<double>{2});
  EXPECT_EQ(q.out, "to standard output\n");
  EXPECT_EQ(q.err, "to standard error\n");
  EXPECT_EQ(q.console, "to the console: 42 + text\n");

  builtin_host::CallOptions main_entry;
  main_entry.capture = true;
  const builtin_host::CallResult m = builtin_host::host_call(std::vector<Matrix>{}, main_entry);
  EXPECT_TRUE(m.failed);
  EXPECT_EQ(m.identifier, "Pelvandor:nargin");

  // The probe's own error call.
  const builtin_host::CallResult e = builtin_host::host_call({Matrix{2, 2, {1, 2, 3, 4}}}, probe);
  EXPECT_TRUE(e.failed);
  EXPECT_EQ(e.identifier, "probe:input");
  EXPECT_TRUE(e.outputs.empty());
}

TEST(HostCall, WithoutCaptureTheConsoleIsStandardOutput) {
  builtin_host::CallOptions print;
  print.entry = print_entry;
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  const builtin_host::CallResult r = builtin_host::host_call(std::vector<Matrix>{}, print);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "to standard output\nto the console: 42 + text\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.console, "");
}

TEST(HostCall, WhatAnEntryMustNotDoIsReported) {
  struct Case {
    const char* name;
    builtin_host::Entry entry;
    int nlhs;
    std::string fault;
  };
  const Case cases[] = {
      {"writes past its slots", write_past_slots, 2, "the entry wrote past its output slots"},
      {"writes past the one slot of nlhs = 0", write_past_slots, 0, "the entry wrote past its output slots"},
      {"writes into an input", write_input, 1, "the entry changed input 1"},
      {"leaves a matrix behind", leave_matrix, 1, "the call left 1 host matrices behind"},
      {"fails after filling an output: the host releases it", fail_after_output, 1, ""},
  };
  for (const Case& c : cases) {
    const long live = builtin_host::live_matrices();
    builtin_host::CallOptions options;
    options.entry = c.entry;
    options.nlhs = c.nlhs;
    const builtin_host::CallResult r = builtin_host::host_call({Matrix{2, 1, {1, 2}}}, options);
    EXPECT_EQ(r.fault, c.fault) << c.name;
    EXPECT_TRUE(r.outputs.empty()) << c.name;
    builtin_host::destroy(left_behind);
    left_behind = nullptr;
    EXPECT_EQ(builtin_host::live_matrices(), live) << c.name;
  }
  const builtin_host::CallResult late = [] {
    builtin_host::CallOptions options;
    options.entry = fail_after_output;
    return builtin_host::host_call(std::vector<Matrix>{}, options);
  }();
  EXPECT_TRUE(late.failed);
  EXPECT_EQ(late.identifier, "test:late");
  EXPECT_EQ(late.message, "failed after output 1");
}

TEST(HostCall, AnInterruptBudgetHoldsForOneCall) {
  // A long training: the interrupt at the first poll stops it, and the flag
  // is down again after the call.
  const int l = 300;
  const std::size_t n = l;
  std::vector<double> targets(n);
  for (std::size_t i = 0; i < n; ++i) targets[i] = static_cast<double>(i % 2);
  std::vector<double> params = fixtures::parameters(0, 1.0, 0.2);
  params[6] = 1e-12;
  builtin_host::CallOptions options;
  options.capture = true;
  options.interrupt_after_polls = 1;
  const builtin_host::CallResult r =
      builtin_host::host_call({Matrix{n, n, fixtures::rbf_gram(l, 2, 2.0, 3)}, Matrix{n, 1, targets}, Matrix{1, 11, params}},
                         options);
  EXPECT_EQ(r.identifier, "Pelvandor:interrupted") << r.message;
  EXPECT_FALSE(host_interrupt_pending());
}
