// Loads the host probe module (tests/support/host_probe.h) into the test
// host and checks what it reads of a real sparse matrix and what it prints
// to the console, apart from standard output:
//
//   pelvandor_probe_runner <module>
//
// Prints one "ok ..." or "FAIL ..." line per check (the probe's own line
// "probe: standard output" comes before them) and exits with 0 when every
// check holds, 1 when one fails, 2 when the module cannot be loaded.
#include <cstdio>
#include <cstring>
#include <string>

#include "module_loader.h"
#include "testhost.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// The 4 x 3 matrix [1.5 0 0; 0 0 1e-300; 0 0 4.25; -2 0 0], stored with room
// for 6 values: column 2 is empty, two slots stay unused.
mxArray* sparse_input() {
  mxArray* s = testhost_create_sparse_matrix(4, 3, 6);
  if (!s) return nullptr;
  mwIndex* ir = mxGetIr(s);
  mwIndex* jc = mxGetJc(s);
  double* pr = mxGetPr(s);
  const mwIndex rows[4] = {0, 3, 1, 2};
  const double values[4] = {1.5, -2, 1e-300, 4.25};
  for (int k = 0; k < 4; ++k) {
    ir[k] = rows[k];
    pr[k] = values[k];
  }
  const mwIndex starts[4] = {0, 2, 2, 4};
  for (int c = 0; c < 4; ++c) jc[c] = starts[c];
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pelvandor_probe_runner <module>\n");
    return 2;
  }
  // No interrupt pending (and libut loaded, as the module needs it).
  testhost_request_interrupt(0);
  std::string error;
  const MexEntry entry = load_entry(argv[1], error);
  if (!entry) {
    std::fprintf(stderr, "pelvandor_probe_runner: %s: %s\n", argv[1], error.c_str());
    return 2;
  }
  mxArray* s = sparse_input();
  check(s && mxIsSparse(s) && mxIsDouble(s) && mxGetNzmax(s) == 6 && mxGetIr(s) && mxGetJc(s),
        "the test host makes a real sparse matrix with room for 6 values");
  if (!s) return 1;
  const mxArray* in[1] = {s};
  mxArray* out[2] = {nullptr, nullptr};
  char identifier[256] = "", message[1024] = "";

  testhost_capture_console(true);
  const int failed = testhost_call_entry(entry, 2, out, 1, in, identifier, sizeof identifier, message, sizeof message);
  std::fflush(stdout);
  testhost_capture_console(false);
  char console[256];
  const std::size_t length = testhost_console_text(console, sizeof console);
  check(!failed, failed ? std::string("the probe returns (it failed: ") + identifier + " " + message + ")"
                        : std::string("the probe returns"));
  if (!failed) {
    const double full[12] = {1.5, 0, 0, -2, 0, 0, 0, 0, 0, 1e-300, 4.25, 0};
    check(mxGetM(out[0]) == 4 && mxGetN(out[0]) == 3 && std::memcmp(mxGetPr(out[0]), full, sizeof full) == 0,
          "output 1 is the matrix read through mxGetIr, mxGetJc and mxGetPr");
    check(mxGetN(out[1]) == 2 && mxGetPr(out[1])[0] == 6 && mxGetPr(out[1])[1] == 4,
          "output 2 holds mxGetNzmax (6) and the stored count (4)");
  }
  const std::string expected = "probe: 4 of 6 stored in 4 x 3\n";
  std::string shown(console);
  if (!shown.empty() && shown.back() == '\n') shown.pop_back();
  check(length == expected.size() && expected == console,
        "mexPrintf wrote '" + shown + "' to the console, apart from standard output");
  for (mxArray*& o : out) {
    mxDestroyArray(o);
    o = nullptr;
  }

  // A full input: the probe's error call.
  mxArray* dense = mxCreateDoubleMatrix(2, 2, mxREAL);
  const mxArray* wrong[1] = {dense};
  const int rejected =
      testhost_call_entry(entry, 1, out, 1, wrong, identifier, sizeof identifier, message, sizeof message);
  check(rejected == 1 && std::strcmp(identifier, "probe:input") == 0 && !out[0],
        std::string("a full input fails with probe:input (") + identifier + ")");
  mxDestroyArray(dense);
  mxDestroyArray(s);
  return failures == 0 ? 0 : 1;
}
