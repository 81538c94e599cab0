// One MAT-file given as bytes, read as the front end reads its inputs, and
// the checks every reading must pass. Shared by the MAT-file fuzzer, its
// seed corpus generator and the replay of the corpus under Valgrind.
//
// The variables sought are the entry's (K, y, params), the predictor's
// (coef, sv, rho, nsv, labels, Ktest) and those of the feature-vector
// routes (model, X). Versions 4 and 5 are read from the
// bytes; a version 7.3 (HDF5) file is written to a scratch file first, as
// HDF5 reads files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mat_input {

struct Outcome {
  std::string problem;                // a check that failed; empty when all held
  bool file_refused = false;          // not a MAT-file, or one that cannot be opened
  std::vector<std::string> read;      // the variables read
  std::vector<std::string> refused;   // the variables refused as damaged
};

// Every check: a refusal has a message; a variable read has a class name,
// no more values than its rows x cols (which do not overflow) and exactly
// those for a real double or single matrix, none for the other kinds; every
// value is looked at, so that Valgrind sees any that was never written.
// Nothing but MatDamage may be thrown.
Outcome read_and_check(const std::uint8_t* data, std::size_t size);

constexpr int name_count = 11;
extern const char* const names[name_count];

}  // namespace mat_input
