// One call of an entry through the built-in host, for every program that
// needs its outputs, what it printed and its error as plain data.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "builtin_host.h"
#include "stream_capture.h"

namespace builtin_host {

namespace {

// The console's capture for as long as the call runs.
struct ConsoleCapture {
  // Keeps the destructor from ending the capture a second time after finish; if the call throws,
  // the destructor ends it.
  bool finished = false;
  ConsoleCapture() { standin::begin_console_capture(); }
  ~ConsoleCapture() {
    if (!finished) standin::end_console_capture();
  }
  std::string finish() {
    finished = true;
    return standin::end_console_capture();
  }
};

// Runs the entry and gathers its results in a fixed order: count live matrices, start the
// captures, call, restore the streams, copy and release the outputs, then count again.
CallResult call_host_matrices(const std::vector<const mxArray*>& inputs, const CallOptions& options) {
  const long live_before = live_matrices();
  const int slots = options.nlhs < 1 ? 1 : options.nlhs;
  // One slot more than the entry may fill, holding a marker it must leave.
  std::vector<mxArray*> out(static_cast<std::size_t>(slots) + 1, nullptr);
  // The address of the local vector is only compared, never followed, and no matrix the entry
  // creates can have it.
  mxArray* const marker = reinterpret_cast<mxArray*>(&out);
  out[static_cast<std::size_t>(slots)] = marker;

  std::unique_ptr<StreamCapture> out_capture, err_capture;
  std::unique_ptr<ConsoleCapture> console_capture;
  if (options.capture) {
    out_capture.reset(new StreamCapture(stdout));
    err_capture.reset(new StreamCapture(stderr));
    console_capture.reset(new ConsoleCapture);
  }
  // Raised just before the call so that its polls are counted from there, and cleared straight
  // after so that it cannot reach a later call.
  if (options.interrupt_after_polls > 0) request_interrupt(options.interrupt_after_polls);
  const auto begin = std::chrono::steady_clock::now();
  CallResult r = call_entry(options.entry, options.nlhs, out.data(), static_cast<int>(inputs.size()),
                            const_cast<const mxArray**>(inputs.data()));
  const auto end = std::chrono::steady_clock::now();
  if (options.interrupt_after_polls > 0) request_interrupt(0);
  if (options.capture) {
    // The captures end in the reverse of the order they began, before any output is converted.
    r.console = console_capture->finish();
    r.err = err_capture->finish();
    r.out = out_capture->finish();
  }
  r.seconds = std::chrono::duration<double>(end - begin).count();

  if (out[static_cast<std::size_t>(slots)] != marker) r.fault = "the entry wrote past its output slots";
  for (int k = 0; k < slots; ++k) {
    // Empty slots are skipped, so positions can shift: if the entry fills slots 0 and 2,
    // outputs[1] holds slot 2.
    if (!out[k]) continue;
    r.outputs.push_back(from_host(out[k]));
    destroy(out[k]);
  }
  // Counted after the outputs are destroyed. Inputs made by host_call existed before the first
  // count, so they cancel out.
  const long left = live_matrices() - live_before;
  // An earlier fault is kept in preference to this one.
  if (left != 0 && r.fault.empty())
    r.fault = "the call left " + std::to_string(left) + " host matrices behind";
  return r;
}

}  // namespace

mxArray* to_host(const Matrix& m) {
  // Either no values, meaning zeros, or exactly rows * cols of them; another size would make
  // create read past the end.
  if (m.values.size() != m.rows * m.cols && !m.values.empty()) return nullptr;
  const double* v = m.values.empty() ? nullptr : m.values.data();
  if (m.kind != Kind::single_full) return create(m.rows, m.cols, v, m.kind);
  // Must outlive create_single, which copies from it.
  const std::vector<float> narrowed(m.values.begin(), m.values.end());
  return create_single(m.rows, m.cols, narrowed.empty() ? nullptr : narrowed.data());
}

Matrix from_host(const mxArray* a) {
  Matrix m;
  m.kind = standin::kind(a);
  m.rows = mxGetM(a);
  m.cols = mxGetN(a);
  const std::size_t n = m.rows * m.cols;
  // Starts as zeros, which is the answer for a matrix without data and fills the gaps of a sparse
  // one.
  m.values.assign(n, 0.0);
  const void* data = standin::data(a);
  if (n == 0 || !data) return m;
  switch (m.kind) {
    case Kind::single_full: {
      const float* f = static_cast<const float*>(data);
      for (std::size_t e = 0; e < n; ++e) m.values[e] = f[e];
      break;
    }
    case Kind::char_array: {
      const std::uint16_t* codes = static_cast<const std::uint16_t*>(data);
      for (std::size_t e = 0; e < n; ++e) m.values[e] = codes[e];
      break;
    }
    case Kind::double_sparse: {
      // Only what lies within the matrix and the room of its arrays.
      const double* pr = static_cast<const double*>(data);
      const mwIndex* ir = mxGetIr(a);
      const mwIndex* jc = mxGetJc(a);
      const std::size_t room = mxGetNzmax(a);
      // Column c starts at c * rows: in a 3 x 2 matrix a value in row 2 of column 1 lands at 1 * 3
      // + 2 = 5.
      for (std::size_t c = 0; c < m.cols; ++c)
        for (mwIndex k = jc[c]; k < jc[c + 1] && k < room; ++k)
          if (ir[k] < m.rows) m.values[c * m.rows + ir[k]] = pr[k];
      break;
    }
    // Full double matrices, and complex ones, of which the real part is taken.
    default: {
      const double* d = static_cast<const double*>(data);
      m.values.assign(d, d + n);
      break;
    }
  }
  return m;
}

CallResult host_call(const std::vector<Matrix>& inputs, const CallOptions& options) {
  std::vector<mxArray*> made;
  std::vector<std::vector<unsigned char>> before;
  // Releases whatever has been made so far, so it also serves when a later input fails.
  auto release = [&] {
    for (mxArray* a : made) destroy(a);
  };
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    mxArray* a = to_host(inputs[k]);
    if (!a) {
      release();
      CallResult r;
      r.fault = "the host could not make input " + std::to_string(k + 1);
      return r;
    }
    made.push_back(a);
    // A byte copy of the stored data, including a sparse matrix's index arrays, to compare with
    // after the call.
    before.push_back(standin::contents(a));
  }
  CallResult r;
  try {
    r = call_host_matrices(std::vector<const mxArray*>(made.begin(), made.end()), options);
  } catch (...) {
    // Reached by exceptions call_entry does not turn into a result, and by a capture that cannot
    // start.
    release();
    throw;
  }
  // Compared before the release, and only while no other fault has been found.
  for (std::size_t k = 0; k < made.size() && r.fault.empty(); ++k)
    if (standin::contents(made[k]) != before[k]) r.fault = "the entry changed input " + std::to_string(k + 1);
  release();
  return r;
}

// The caller's matrices are neither compared for changes nor released here.
CallResult host_call(const std::vector<const mxArray*>& inputs, const CallOptions& options) {
  return call_host_matrices(inputs, options);
}

}  // namespace builtin_host
