// The files the runners exchange with the test script.
//
// A matrix file holds its element size (8: class double, 4: class single;
// 9: a sparse double matrix, stored like a full double one with its zeros,
// whose non-zero values the runners hand over in compressed columns; 2: a
// char matrix, each element a 16-bit character code), rows
// and cols as unsigned 64-bit little-endian integers, then rows * cols
// elements in column-major order, each as the little-endian bytes of its
// IEEE-754 bit pattern, so values pass between machines bit for bit.
//
// A result file is text written in binary mode (no CRLF translation):
//   status ok
//   output <k> <rows> x <cols>
//   <16 lower-case hex digits: the bit pattern of one double>   (one a line)
// for each output k = 1, 2, ..., or
//   status error
//   identifier <identifier>
//   message <message>
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace problem_files {

struct Matrix {
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  bool single = false;         // class single: every value is a float
  bool sparse = false;         // a sparse double matrix
  bool text = false;           // class char: every value is a character code
  std::vector<double> values;  // column-major
};

// Reads a matrix file; false with a reason in `error` on failure.
bool read_matrix(const char* path, Matrix& matrix, std::string& error);
// False when the file cannot be written, for a single matrix with a value
// that is not a float, or for a char matrix with one that is no code.
bool write_matrix(const char* path, const Matrix& matrix);

struct OutputView {
  std::size_t rows;
  std::size_t cols;
  const double* values;  // may be null when rows * cols == 0
};

void write_outputs(std::FILE* file, const OutputView* outputs, int count);
void write_error(std::FILE* file, const char* identifier, const char* message);

// The command line both runners share, after their options:
//   <input files> <result file> [interrupt-after-polls]
// with `inputs` input files (Pelvandor's three: K, y and params).
constexpr int most_inputs = 4;
struct Arguments {
  const char* inputs[most_inputs];
  const char* result;
  long interrupt_after;
};
bool parse_arguments(int argc, char** argv, int first, int inputs, Arguments& arguments);

// The options both runners take before their arguments, for the modules
// other than Pelvandor: --inputs N (1 to most_inputs; 3 by default) and
// --outputs N (the nlhs of the call, 1 to most_outputs; 5 by default).
// Returns the index of the first argument that is not one of them, or 0
// for a malformed option; `other` names an option the runner reads
// itself (its value is the next word), and returns false for an unknown
// one.
constexpr int most_outputs = 8;
struct CallShape {
  int inputs = 3;
  int outputs = 5;
};
bool read_count(const char* text, int least, int most, int& count);

template <class Other>
int parse_options(int argc, char** argv, CallShape& shape, Other other) {
  int first = 1;
  for (; first + 1 < argc && argv[first][0] == '-' && argv[first][1] == '-'; first += 2) {
    const std::string option = argv[first];
    if (option == "--inputs") {
      if (!read_count(argv[first + 1], 1, most_inputs, shape.inputs)) return 0;
    } else if (option == "--outputs") {
      if (!read_count(argv[first + 1], 1, most_outputs, shape.outputs)) return 0;
    } else if (!other(option, argv[first + 1])) {
      return 0;
    }
  }
  return first;
}

}  // namespace problem_files
