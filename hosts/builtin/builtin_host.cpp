// The built-in host's matrices, its error call and its raw entry call. The
// error call leaves the entry by throwing, which call_entry catches: the
// entry and the host are one C++ program here.
#include "builtin_host.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "host_interrupt.h"

namespace {

// What the host error call carries back to call_entry.
struct HostError {
  std::string identifier;
  std::string message;
};

}  // namespace

namespace builtin_host {

mxArray* create(std::size_t r, std::size_t c, const double* v, Kind kind) {
  if (kind == Kind::single_full) return nullptr;  // create_single makes those
  // A sparse matrix is sized by its non-zero values, so it is built from them directly rather than
  // filled afterwards.
  if (kind == Kind::double_sparse) return standin::create_sparse_from(r, c, v);
  mxArray* a = standin::create(kind, r, c);
  // With no values given, the zeros the new matrix starts with are the result.
  if (!a || !v) return a;
  // The product cannot wrap here: standin::create has returned null for a full matrix too large to
  // address.
  const std::size_t n = r * c;
  if (kind == Kind::char_array) {
    auto* codes = static_cast<std::uint16_t*>(standin::data(a));
    // NaN fails both comparisons and becomes 0; a fraction is cut off, so 65.7 gives code 65.
    for (std::size_t e = 0; e < n; ++e) codes[e] = v[e] >= 0 && v[e] <= 65535 ? static_cast<std::uint16_t>(v[e]) : 0;
  } else if (n != 0) {
    std::memcpy(standin::data(a), v, n * sizeof(double));
  }
  return a;
}

mxArray* create_single(std::size_t r, std::size_t c, const float* v) {
  mxArray* a = standin::create(Kind::single_full, r, c);
  // An empty matrix has a null data pointer, which must not reach memcpy.
  if (a && v && r * c != 0) std::memcpy(standin::data(a), v, r * c * sizeof(float));
  return a;
}

mxArray* create_sparse(std::size_t r, std::size_t c, std::size_t nzmax) {
  return standin::create(Kind::double_sparse, r, c, nzmax);
}

void destroy(mxArray* array) { standin::destroy(array); }
std::size_t rows(const mxArray* a) { return mxGetM(a); }
std::size_t cols(const mxArray* a) { return mxGetN(a); }
// Null for a single or char matrix, because mxGetPr serves double kinds only.
const double* values(const mxArray* a) { return mxGetPr(a); }
double* double_values(mxArray* a) { return mxGetPr(a); }
float* single_values(mxArray* a) { return mxIsSingle(a) ? static_cast<float*>(mxGetData(a)) : nullptr; }
long live_matrices() { return standin::live_arrays(); }
void request_interrupt(long after_polls) { standin::request_interrupt(after_polls); }

CallResult call_entry(Entry entry, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  CallResult result;
  // One slot exists even when no output is requested, so plhs needs room for at least one pointer.
  const int slots = nlhs < 1 ? 1 : nlhs;
  // Cleared first so that the error path can tell filled slots from untouched ones; destroy
  // ignores null.
  for (int k = 0; k < slots; ++k) plhs[k] = nullptr;
  try {
    (entry ? entry : mexFunction)(nlhs, plhs, nrhs, prhs);
  } catch (const HostError& e) {
    // Only the host error call is turned into a result; another exception passes through to the
    // caller with the slots as they are.
    result.failed = true;
    result.identifier = e.identifier;
    result.message = e.message;
    for (int k = 0; k < slots; ++k) {
      destroy(plhs[k]);
      plhs[k] = nullptr;
    }
  }
  return result;
}

CallResult call_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  return call_entry(nullptr, nlhs, plhs, nrhs, prhs);
}

}  // namespace builtin_host

bool host_interrupt_pending() { return standin::poll_interrupt(); }

extern "C" {

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  standin::ErrorText text;
  va_list args;
  va_start(args, format);
  standin::format_error(text, identifier, format, args);
  va_end(args);
  // HostError takes its own copies, since text ends with this function. va_end comes first because
  // the throw leaves at once.
  throw HostError{text.identifier, text.message};
}

int mexPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = standin::console_print(format, args);
  va_end(args);
  return written;
}

}  // extern "C"
