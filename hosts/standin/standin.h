// The host stand-in: what the built-in host (hosts/builtin) and the Windows
// test host (hosts/windows/testhost) share in standing in for MATLAB. The
// matrix type behind the functions of hosts/matlab/mex.h (array.cpp), the
// interrupt flag the entry polls (interrupt.cpp), the console mexPrintf
// writes to and the text of an error call (console.cpp). Each host adds
// only its own way of calling an entry and of leaving it on an error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "mex.h"

// The functions of mex.h are exported when the stand-in is built into the
// test host's shared libraries (libmx, libmex, libut).
#if !defined(PELVANDOR_STANDIN_SHARED)
#define STANDIN_API
#elif defined(_WIN32)
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __attribute__((visibility("default")))
#endif

namespace standin {

// The classes of matrix the stand-in makes: full double (real or complex,
// of which only the real part is kept), real sparse double, char and full
// single.
enum class Kind { double_full, double_sparse, double_complex, char_array, single_full };

// A rows x cols matrix of zeros, or null when memory is short or the size
// does not fit. Sparse: room for `nzmax` non-zeros (at least one, as in
// MATLAB), none used yet (jc all 0).
mxArray* create(Kind kind, std::size_t rows, std::size_t cols, std::size_t nzmax = 0);
// A real sparse matrix with the non-zeros of a column-major rows x cols
// array of doubles (null `values`: none), in MATLAB's compressed columns.
mxArray* create_sparse_from(std::size_t rows, std::size_t cols, const double* values);
void destroy(mxArray* array);

Kind kind(const mxArray* array);
// The data: doubles (double_full, double_complex's real part, a sparse
// matrix's nzmax values), floats (single_full) or mxChar codes (char_array).
void* data(const mxArray* array);
// The bytes of everything the matrix holds (data, and ir and jc of a sparse
// one), to tell whether anything wrote to it.
std::vector<unsigned char> contents(const mxArray* array);
// Matrices made and not yet destroyed.
long live_arrays();

// The interrupt flag MATLAB raises on Ctrl-C. `after_polls` > 0 raises it at
// that poll from now (it then stays raised, like a pending Ctrl-C); 0 clears
// it. Safe from any thread.
void request_interrupt(long after_polls);
bool poll_interrupt();

// The host's console, where mexPrintf writes: standard output, or, while a
// capture runs, a buffer of its own (kept apart from standard output).
int console_print(const char* format, std::va_list args);
void begin_console_capture();
std::string end_console_capture();

// The identifier and message of an error call, in fixed storage (the error
// call does not return, so nothing of it may need releasing).
struct ErrorText {
  char identifier[256];
  char message[4096];
};
void format_error(ErrorText& to, const char* identifier, const char* format, std::va_list args);

}  // namespace standin
