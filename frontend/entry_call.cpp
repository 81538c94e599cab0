#include "entry_call.h"

#include <csignal>
#include <memory>

#include "builtin_host.h"
#include "errors.h"

namespace frontend {

namespace {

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
    case MatVariable::Kind::structure: break;
  }
  return builtin_host::Kind::char_array;  // any matrix that is not double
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

extern "C" void on_interrupt(int) {
  builtin_host::request_interrupt(1);
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program
}

}  // namespace

EntryResult call_training_entry(const MatVariable& gram, const MatVariable& targets,
                                const MatVariable& params) {
  HostMatrix inputs[3] = {to_host(gram), to_host(targets), to_host(params)};

  builtin_host::request_interrupt(0);
  // A Ctrl-C the caller chose to ignore (a background job) stays ignored.
  auto previous = std::signal(SIGINT, on_interrupt);
  if (previous == SIG_IGN) std::signal(SIGINT, SIG_IGN);
  EntryResult result = builtin_host::host_call({inputs[0].get(), inputs[1].get(), inputs[2].get()});
  std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
  builtin_host::request_interrupt(0);
  return result;
}

}  // namespace frontend
