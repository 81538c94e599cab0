// What every module entry shares: the error it reports to the host as its
// very last act (fixed storage, so nothing needs releasing when the host's
// error call leaves the entry), the turning of whatever the call threw into
// that report, and the description of a host matrix as plain data. Only
// entries include this file: it calls the host's functions.
#pragma once

#include "mex.h"

#include <cstddef>
#include <cstdio>
#include <new>

#include "common/error.h"
#include "gateway/host_inputs.h"

namespace pelvandor {

struct ErrorReport {
  bool failed = false;
  char identifier[64] = {0};
  char message[1024] = {0};
  void set(const char* id, const char* text) noexcept {
    failed = true;
    std::snprintf(identifier, sizeof identifier, "%s", id);
    std::snprintf(message, sizeof message, "%s", text);
  }
};

// Runs body(), and records what it throws: an Error as it is, running out
// of memory as "<prefix>:outOfMemory", anything else as
// "<prefix>:internal". `rename` (may be null) rewrites an identifier into
// its room first.
template <class Body>
void run_reporting(ErrorReport& report, const char* prefix,
                   const char* (*rename)(const char*, char*, std::size_t), Body body) noexcept {
  char id[64];
  try {
    body();
    return;
  } catch (const Error& e) {
    char room[64];
    report.set(rename ? rename(e.identifier(), room, sizeof room) : e.identifier(), e.what());
    return;
  } catch (const std::bad_alloc&) {
    std::snprintf(id, sizeof id, "%s:outOfMemory", prefix);
    report.set(id, "Out of memory.");
  } catch (...) {
    std::snprintf(id, sizeof id, "%s:internal", prefix);
    report.set(id, "An unexpected internal error stopped the call.");
  }
}

// The host matrix as plain data: its kind, shape and values (double or
// single), and for a real sparse double matrix its row numbers and column
// starts.
inline FeatureHostMatrix describe_host_matrix(const mxArray* array) {
  static_assert(sizeof(mwIndex) == sizeof(std::size_t), "the host's sparse indices are read as size_t");
  FeatureHostMatrix f;
  HostMatrix& m = f.matrix;
  m.is_double = mxIsDouble(array);
  m.is_single = mxIsSingle(array);
  m.is_complex = mxIsComplex(array);
  m.is_sparse = mxIsSparse(array);
  m.rows = mxGetM(array);
  m.cols = mxGetN(array);
  m.data = (m.is_double || m.is_single) ? mxGetData(array) : nullptr;
  if (m.is_sparse && m.is_double && !m.is_complex) {
    f.sparse_rows = reinterpret_cast<const std::size_t*>(mxGetIr(array));
    f.sparse_starts = reinterpret_cast<const std::size_t*>(mxGetJc(array));
  }
  return f;
}

}  // namespace pelvandor
