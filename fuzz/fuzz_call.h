// One call of the entry described by a byte string, and the checks every
// call must pass. Shared by the fuzzer, the seed corpus generator and the
// replay test of saved inputs.
//
// Byte grammar (a read past the end gives 0, so every string is a call):
//   call     := nrhs nlhs input*            one input per slot, 0..5 slots
//   nrhs     := b < 224 ? 3 : (b - 224) % 6
//   nlhs     := b < 192 ? 5 : (b - 192) % 7
//   input    := kind body                   kind: b < 240 full double, else
//                                           b % 4: full, sparse, complex, char
//   gram     := shape pattern ...           slot 0 and slots 3, 4
//     shape  := b < 224 ? square, l = 1 + b % 12 : rows, cols = next % 14 each
//   targets  := shape pattern ...           slot 1, sized after the Gram's l
//   params   := count (selector value)*     slot 2; a selector below 208 picks
//                                           a value that passes validation
//                                           most of the time
//   budget   := b                           b = 0: one CPU, interrupt at poll
//                                           4000; b odd: every CPU, interrupt
//                                           at poll b / 2 + 1; else one CPU,
//                                           interrupt at poll b / 2
// The budget bounds the solver's work: an asymmetric or indefinite Gram
// matrix can keep the solver stepping up to its pass limit of 10,000,000,
// which takes a minute under the sanitizers; an interrupt then ends the call
// with Pelvandor:interrupted, the error a user's Ctrl-C gives. On one CPU the
// entry trains the class pairs one after another and polls once every
// min(l, 1000) passes; on several it trains them on worker threads and
// polls every 20 ms while it waits for them.
// The pattern bytes choose among the Gram matrices and targets listed in
// gram_pattern and target_pattern below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "builtin_host.h"

namespace fuzz_call {

// Reads the string byte by byte; past the end every read is 0.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  bool exhausted() const { return position_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

enum GramPattern : std::uint8_t {
  gram_rbf = 0,           // exp(-g (x_i - x_j)^2) of 1-D points: positive definite
  gram_rbf_duplicates,    // the same with points on 3 values: identical rows
  gram_negative_rbf,      // minus the above: negative definite
  gram_symmetric,         // random symmetric: indefinite
  gram_asymmetric,        // random, K(i, j) != K(j, i)
  gram_zeros,             // all zero
  gram_constant,          // one value everywhere (rank 1, all rows equal)
  gram_huge_rbf,          // rbf scaled by 1e300, FLT_MAX, FLT_MAX / 4, 1e30, ...
  gram_rbf_spikes,        // rbf with a few entries replaced by any double
  gram_raw,               // every entry any double
  gram_diagonal,          // a diagonal of any doubles
  gram_linear_2d,         // x_i . x_j of 2-D points: rank 2
  gram_pattern_count
};

enum TargetPattern : std::uint8_t {
  targets_classes = 0,   // k = 1..17 classes with labels of several styles
  targets_regression,    // small fractions
  targets_raw,           // any double each
  targets_constant,      // one value for all
  targets_huge,          // +-1e300 mixed with small values
  targets_classes_odd,   // classes with one sample replaced by any double
  target_pattern_count
};

// rows * cols values, column-major, and the kind of host matrix.
using Input = builtin_host::Matrix;

struct Call {
  int nlhs = 5;
  std::vector<Input> inputs;
  long interrupt_after_polls = 0;  // 0: never
  bool one_cpu = false;            // run the entry on one CPU of the process's mask
};

Call decode(const std::uint8_t* data, std::size_t size);

// Any double the selector byte names (NaN, infinities, 1e300, -0, denormals,
// raw bits, small fractions); some selectors read more bytes.
double any_value(std::uint8_t selector, Reader& in);

// The call's error, or copies of its outputs (and with `capture`, what it
// printed).
using Outcome = builtin_host::CallResult;

// Runs the call through the built-in host and checks the result: an error
// has a documented Pelvandor: identifier (Pelvandor:interrupted only when
// the call had an interrupt budget) and a message; a model has shapes
// consistent with each other and with the inputs, support vector positions
// that are distinct whole numbers in [0, l), finite coefficients and rho,
// coefficients within their bounds that meet each problem's equality
// constraint; the core's allocator and the host hold no more blocks
// afterwards than before, and the entry wrote to no input and nowhere past
// its output slots. Returns an empty string when every check holds,
// otherwise what failed. `capture`: standard output and standard error go
// into the outcome instead of the process's streams.
std::string run_and_check(const Call& call, Outcome* outcome = nullptr, bool capture = false);

}  // namespace fuzz_call
