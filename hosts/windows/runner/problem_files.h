// The files the runners exchange with the test script.
//
// A matrix file holds its element size (8: class double, 4: class single),
// rows and cols as unsigned 64-bit little-endian integers, then rows * cols
// elements in column-major order, each as the little-endian bytes of its
// IEEE-754 bit pattern, so values pass between machines bit for bit.
//
// A result file is text written in binary mode (no CRLF translation):
//   status ok
//   output <k> <rows> x <cols>
//   <16 lower-case hex digits: the bit pattern of one double>   (one a line)
// for k = 1..5, or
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
  std::vector<double> values;  // column-major
};

// Reads a matrix file; false with a reason in `error` on failure.
bool read_matrix(const char* path, Matrix& matrix, std::string& error);
// False when the file cannot be written, or for a single matrix with a
// value that is not a float.
bool write_matrix(const char* path, const Matrix& matrix);

struct OutputView {
  std::size_t rows;
  std::size_t cols;
  const double* values;  // may be null when rows * cols == 0
};

void write_outputs(std::FILE* file, const OutputView* outputs, int count);
void write_error(std::FILE* file, const char* identifier, const char* message);

// The command line both runners share:
//   <K file> <y file> <params file> <result file> [interrupt-after-polls]
struct Arguments {
  const char* inputs[3];
  const char* result;
  long interrupt_after;
};
bool parse_arguments(int argc, char** argv, int first, Arguments& arguments);

constexpr int output_count = 5;

}  // namespace problem_files
