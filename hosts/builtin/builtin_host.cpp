#include "builtin_host.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host_interrupt.h"

struct mxArray_tag {
  builtin_host::Kind kind;
  std::size_t rows;
  std::size_t cols;
  std::vector<double> real;  // every kind but single_full
  // single_full: zeroed by calloc, which for a large matrix takes fresh
  // pages from the system without writing them, so that whoever fills the
  // matrix (on many threads) touches each page first.
  std::unique_ptr<float, void (*)(void*)> real_single{nullptr, std::free};
};

namespace {

std::atomic<long> live{0};
std::atomic<long> polls_until_interrupt{0};

// What the host error call carries back to call_entry.
struct HostError {
  std::string identifier;
  std::string message;
};

}  // namespace

namespace builtin_host {

mxArray* create(std::size_t r, std::size_t c, const double* v, Kind kind) {
  if (kind == Kind::single_full) return nullptr;  // create_single makes those
  mxArray* a = new (std::nothrow) mxArray_tag{kind, r, c, {}};
  if (!a) return nullptr;
  try {
    a->real.assign(r * c, 0.0);
  } catch (const std::bad_alloc&) {
    delete a;
    return nullptr;
  }
  if (v && r * c != 0) std::memcpy(a->real.data(), v, r * c * sizeof(double));
  ++live;
  return a;
}

mxArray* create_single(std::size_t r, std::size_t c, const float* v) {
  mxArray* a = new (std::nothrow) mxArray_tag{Kind::single_full, r, c, {}};
  if (!a) return nullptr;
  if (r * c != 0) {
    a->real_single.reset(static_cast<float*>(std::calloc(r * c, sizeof(float))));
    if (!a->real_single) {
      delete a;
      return nullptr;
    }
  }
  if (v && r * c != 0) std::memcpy(a->real_single.get(), v, r * c * sizeof(float));
  ++live;
  return a;
}

void destroy(mxArray* array) {
  if (!array) return;
  --live;
  delete array;
}

std::size_t rows(const mxArray* a) { return a->rows; }
std::size_t cols(const mxArray* a) { return a->cols; }
const double* values(const mxArray* a) { return a->real.data(); }
double* double_values(mxArray* a) { return a->real.data(); }
float* single_values(mxArray* a) { return a->real_single.get(); }
long live_matrices() { return live.load(); }

CallResult call_entry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  CallResult result;
  const int slots = nlhs < 1 ? 1 : nlhs;
  for (int k = 0; k < slots; ++k) plhs[k] = nullptr;
  try {
    mexFunction(nlhs, plhs, nrhs, prhs);
  } catch (const HostError& e) {
    result.failed = true;
    result.identifier = e.identifier;
    result.message = e.message;
    for (int k = 0; k < slots && k < 5; ++k) {
      destroy(plhs[k]);
      plhs[k] = nullptr;
    }
  }
  return result;
}

void request_interrupt(long after_polls) { polls_until_interrupt.store(after_polls); }

}  // namespace builtin_host

bool host_interrupt_pending() {
  long n = polls_until_interrupt.load();
  if (n <= 0) return false;
  if (n == 1) return true;  // stays raised until cleared, like a pending Ctrl-C
  polls_until_interrupt.store(n - 1);
  return false;
}

extern "C" {

double* mxGetPr(const mxArray* a) {
  if (a->real.empty()) return nullptr;
  return const_cast<double*>(a->real.data());
}
void* mxGetData(const mxArray* a) {
  if (a->kind == builtin_host::Kind::single_full)
    return a->real_single.get();
  return mxGetPr(a);
}
size_t mxGetM(const mxArray* a) { return a->rows; }
size_t mxGetN(const mxArray* a) { return a->cols; }
bool mxIsDouble(const mxArray* a) {
  return a->kind != builtin_host::Kind::char_array && a->kind != builtin_host::Kind::single_full;
}
bool mxIsSingle(const mxArray* a) { return a->kind == builtin_host::Kind::single_full; }
bool mxIsComplex(const mxArray* a) { return a->kind == builtin_host::Kind::double_complex; }
bool mxIsSparse(const mxArray* a) { return a->kind == builtin_host::Kind::double_sparse; }

mxArray* mxCreateDoubleMatrix_730(size_t r, size_t c, mxComplexity complexity) {
  return builtin_host::create(r, c, nullptr,
                              complexity == mxREAL ? builtin_host::Kind::double_full
                                                   : builtin_host::Kind::double_complex);
}

void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw HostError{identifier, text};
}

}  // extern "C"
