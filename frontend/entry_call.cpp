/*
 * Runs the module's training, fit, cross-validation and kernel entries on variables held in
 * memory. Each call function copies its arguments into host matrices, lists them in the order the
 * entry expects, and passes the raw pointers to one shared routine that makes the call with Ctrl-C
 * redirected to the host's interrupt flag. The matrices are owned by an array local to the call
 * function, so they outlive the call and are freed on return. The signal handler and the interrupt
 * flag are process-wide state, set before each call and put back after it.
 */
#include "entry_call.h"

#include <csignal>
#include <memory>
#include <vector>

#include "builtin_host.h"
#include "errors.h"
#include "gateway/cv_entry.h"
#include "gateway/fit_call.h"
#include "gateway/fit_entry.h"
#include "gateway/kernel_entry.h"

namespace frontend {

const char sparse_without_values[] =
    "a sparse matrix whose values are not read (a complex one, or one stored in a version 4 or 7.3 file; "
    "save it with -v7 from MATLAB or Octave)";

namespace {

// Lets unique_ptr release a host matrix through the host layer, so when building a later input
// throws, those already built are still freed.
struct Destroy {
  void operator()(mxArray* a) const { builtin_host::destroy(a); }
};
using HostMatrix = std::unique_ptr<mxArray, Destroy>;

builtin_host::Kind host_kind(MatVariable::Kind kind) {
  switch (kind) {
    case MatVariable::Kind::real_double: return builtin_host::Kind::double_full;
    case MatVariable::Kind::real_single: return builtin_host::Kind::single_full;
    case MatVariable::Kind::complex_double: return builtin_host::Kind::double_complex;
    case MatVariable::Kind::sparse: return builtin_host::Kind::double_sparse;
    case MatVariable::Kind::other:
    case MatVariable::Kind::logical:
    case MatVariable::Kind::text:
    case MatVariable::Kind::structure:
    case MatVariable::Kind::integer: break;
  }
  return builtin_host::Kind::char_array;  // any matrix that is not double
}

// A real sparse double matrix with its stored values, as the fit and
// kernel entries read features.
HostMatrix sparse_host(const MatVariable& v) {
  // The last column start is the total of stored values: starts {0, 2, 2, 3} mean three values,
  // with the middle column empty. Calling back() needs a non-empty column_start, which
  // feature_host checks first.
  const std::size_t stored = v.column_start.back();
  // Room for at least one value is requested even when nothing is stored; the column starts still
  // say zero, so that slot is never counted.
  mxArray* a = builtin_host::create_sparse(v.rows, v.cols, stored > 0 ? stored : 1);
  if (!a) throw FileError("not enough memory for a sparse " + std::to_string(v.rows) + " x " + std::to_string(v.cols) +
                          " matrix");
  double* pr = mxGetPr(a);
  mwIndex* ir = mxGetIr(a);
  mwIndex* jc = mxGetJc(a);
  for (std::size_t k = 0; k < stored; ++k) {
    pr[k] = v.values[k];
    ir[k] = static_cast<mwIndex>(v.row_index[k]);
  }
  // The bound is inclusive because there are cols + 1 starts, the last one closing the final
  // column.
  for (std::size_t c = 0; c <= v.cols; ++c) jc[c] = static_cast<mwIndex>(v.column_start[c]);
  return HostMatrix(a);
}

HostMatrix to_host(const MatVariable& v) {
  // Only real full doubles and singles carry values: the entry rejects the
  // other kinds before it reads any.
  const bool real = v.kind == MatVariable::Kind::real_double;
  mxArray* a = v.kind == MatVariable::Kind::real_single
                   ? builtin_host::create_single(v.rows, v.cols, v.single_values.empty() ? nullptr : v.single_values.data())
                   : builtin_host::create(v.rows, v.cols, real && !v.values.empty() ? v.values.data() : nullptr,
                                          host_kind(v.kind));
  if (!a) throw FileError("not enough memory for a " + std::to_string(v.rows) + " x " +
                          std::to_string(v.cols) + " matrix");
  return HostMatrix(a);
}

// Only raises the flag and returns to the interrupted code; the running call ends early only once
// something there looks at the flag.
extern "C" void on_interrupt(int) {
  builtin_host::request_interrupt(1);
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program
}

// Features as the fit and kernel entries take them: a real sparse matrix
// with its values, any other as to_host makes it.
HostMatrix feature_host(const MatVariable& v) {
  if (v.kind != MatVariable::Kind::sparse) return to_host(v);
  // Handed over without its values, a sparse matrix would be all zeros.
  if (v.column_start.size() != v.cols + 1) throw FileError(sparse_without_values);
  return sparse_host(v);
}

HostMatrix numbers_host(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
  mxArray* a = builtin_host::create(rows, cols, values.empty() ? nullptr : values.data());
  if (!a) throw FileError("not enough memory for a " + std::to_string(rows) + " x " + std::to_string(cols) + " matrix");
  return HostMatrix(a);
}

EntryResult call_with_interrupt(const std::vector<const mxArray*>& inputs, const builtin_host::CallOptions& options) {
  // Clears a request left from before, which would otherwise count against this call.
  builtin_host::request_interrupt(0);
  // A Ctrl-C the caller chose to ignore (a background job) stays ignored.
  auto previous = std::signal(SIGINT, on_interrupt);
  if (previous == SIG_IGN) std::signal(SIGINT, SIG_IGN);
  EntryResult result = builtin_host::host_call(inputs, options);
  // Also undoes the SIG_DFL that on_interrupt installs after a first Ctrl-C. SIG_ERR is a failure
  // value, not a handler, so the default stands in for it.
  std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
  builtin_host::request_interrupt(0);
  return result;
}

}  // namespace

EntryResult call_training_entry(const MatVariable& gram, const MatVariable& targets,
                                const MatVariable& params) {
  // The Gram matrix goes through to_host, not feature_host, so a sparse one arrives with its kind
  // and shape but no values.
  HostMatrix inputs[3] = {to_host(gram), to_host(targets), to_host(params)};
  return call_with_interrupt({inputs[0].get(), inputs[1].get(), inputs[2].get()}, {});
}

EntryResult call_fit_entry(const MatVariable& data, const MatVariable& targets, const std::vector<double>& options,
                           const std::vector<double>& weights) {
  // Weights are column-major, all labels before all factors: {1, 2, 5, 0.5} becomes two rows,
  // label 1 with factor 5 and label 2 with factor 0.5. An empty vector gives a 0 x 2 matrix.
  HostMatrix inputs[4] = {feature_host(data), to_host(targets), numbers_host(1, options.size(), options),
                          numbers_host(weights.size() / 2, 2, weights)};
  builtin_host::CallOptions call;
  call.entry = pelvandor_fit_entry;
  call.nlhs = pelvandor::fit_output_count;
  return call_with_interrupt({inputs[0].get(), inputs[1].get(), inputs[2].get(), inputs[3].get()}, call);
}

EntryResult call_cv_entry(const MatVariable& data, const std::vector<double>& targets,
                          const std::vector<double>& options, std::size_t cells, const std::vector<double>& weights,
                          const std::vector<double>& folds) {
  // Each cell is one column of options, so 30 values for 3 cells make a 10 x 3 matrix; zero cells
  // gives zero rows instead of dividing by zero.
  HostMatrix inputs[5] = {feature_host(data), numbers_host(targets.size(), 1, targets),
                          numbers_host(cells > 0 ? options.size() / cells : 0, cells, options),
                          numbers_host(weights.size() / 2, 2, weights), numbers_host(folds.size(), 1, folds)};
  builtin_host::CallOptions call;
  call.entry = pelvandor_cv_entry;
  call.nlhs = 1;
  return call_with_interrupt({inputs[0].get(), inputs[1].get(), inputs[2].get(), inputs[3].get(), inputs[4].get()},
                             call);
}

EntryResult call_kernel_entry(const MatVariable& test, const MatVariable& support, const double kernel_options[4]) {
  // Exactly four doubles are copied from kernel_options, which as a parameter is a bare pointer,
  // so the caller must supply that many.
  HostMatrix inputs[3] = {feature_host(test), feature_host(support),
                          numbers_host(1, 4, std::vector<double>(kernel_options, kernel_options + 4))};
  builtin_host::CallOptions call;
  call.entry = pelvandor_kernel_entry;
  call.nlhs = 1;
  return call_with_interrupt({inputs[0].get(), inputs[1].get(), inputs[2].get()}, call);
}

}  // namespace frontend
