/*
 * Moves matrices between memory and binary files, writes the outcome of a call as text, and checks
 * the words of a command line. Numbers are put together from bytes and split into them by shifts,
 * so the byte order of the machine does not matter. read_matrix and write_matrix mirror each
 * other: three 8-byte header words, then elements whose width follows the class, held in memory as
 * double in each case. A change to the layout in one needs the same change in the other. No state
 * is kept between calls.
 */
#include "problem_files.h"

#include <cstdlib>
#include <cstring>

namespace problem_files {

namespace {

// Starts at the last byte, the most significant: 08 01 00 00 00 00 00 00 gives 0x108 = 264.
std::uint64_t from_little_endian(const unsigned char* bytes) {
  std::uint64_t v = 0;
  for (int b = 7; b >= 0; --b) v = (v << 8) | bytes[b];
  return v;
}

void to_little_endian(std::uint64_t v, unsigned char* bytes) {
  for (int b = 0; b < 8; ++b) bytes[b] = static_cast<unsigned char>(v >> (8 * b));
}

bool read_word(std::FILE* file, std::uint64_t& v) {
  unsigned char bytes[8];
  if (std::fread(bytes, 1, 8, file) != 8) return false;
  v = from_little_endian(bytes);
  return true;
}

bool write_word(std::FILE* file, std::uint64_t v) {
  unsigned char bytes[8];
  to_little_endian(v, bytes);
  return std::fwrite(bytes, 1, 8, file) == 8;
}

// Takes the digits from the top four bits down (shift 60 to 0), so 1.5 gives 3ff8000000000000.
// Going through the bits keeps -0 and NaN payloads distinct, which decimal text could lose.
void write_hex(std::FILE* file, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[18];
  for (int d = 0; d < 16; ++d) text[d] = "0123456789abcdef"[(bits >> (60 - 4 * d)) & 0xf];
  text[16] = '\n';
  text[17] = 0;
  std::fputs(text, file);
}

}  // namespace

// On failure the matrix may already be partly overwritten, so callers must not use it.
bool read_matrix(const char* path, Matrix& matrix, std::string& error) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    error = std::string("cannot open ") + path;
    return false;
  }
  std::uint64_t element = 0;
  bool ok = read_word(file, element) && (element == 8 || element == 4 || element == 9 || element == 2) &&
            read_word(file, matrix.rows) &&
            read_word(file, matrix.cols);
  // At most 2^28 elements: far beyond any problem of the tests.
  if (ok && matrix.cols != 0 && matrix.rows > (std::uint64_t(1) << 28) / matrix.cols) ok = false;
  if (ok) {
    matrix.single = element == 4;
    matrix.sparse = element == 9;
    matrix.text = element == 2;
    // Cannot overflow: the limit above was tested by division. With 3 columns, 89478485 rows pass
    // and 89478486 do not; with 0 columns the division is skipped and the count is 0.
    const std::uint64_t count = matrix.rows * matrix.cols;
    matrix.values.resize(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; ok && k < count; ++k) {
      double& value = matrix.values[static_cast<std::size_t>(k)];
      if (matrix.text) {
        unsigned char bytes[2];
        ok = std::fread(bytes, 1, 2, file) == 2;
        value = static_cast<double>(bytes[0] | bytes[1] << 8);
      } else if (matrix.single) {
        unsigned char bytes[4];
        ok = std::fread(bytes, 1, 4, file) == 4;
        // Each byte is widened to unsigned 32 bits first, since a plain shift by 24 would work on
        // a signed int and could reach its sign bit.
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[3]) << 24;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        value = f;
      } else {
        std::uint64_t bits = 0;
        ok = read_word(file, bits);
        std::memcpy(&value, &bits, sizeof bits);
      }
    }
  }
  // A byte left over means the header and the data disagree, so the file is refused.
  if (ok && std::fgetc(file) != EOF) ok = false;
  std::fclose(file);
  if (!ok) error = std::string("malformed matrix file ") + path;
  return ok;
}

// The values are checked before the file is opened, so a refused matrix leaves an existing file
// untouched. The element count comes from values.size(), which must equal rows * cols or
// read_matrix rejects the file.
bool write_matrix(const char* path, const Matrix& matrix) {
  // 0.5 passes and 0.1 does not, as it changes when rounded to float. NaN never equals itself, so
  // v == v lets it through.
  if (matrix.single)
    for (double v : matrix.values)
      if (static_cast<double>(static_cast<float>(v)) != v && v == v) return false;
  // The range test comes first because converting an out-of-range double to an integer is
  // undefined; it also stops NaN. 65.5 fails the last comparison.
  if (matrix.text)
    for (double v : matrix.values)
      if (!(v >= 0 && v <= 65535 && v == static_cast<double>(static_cast<std::uint16_t>(v)))) return false;
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = write_word(file, matrix.text ? 2 : matrix.single ? 4 : matrix.sparse ? 9 : 8) &&
            write_word(file, matrix.rows) && write_word(file, matrix.cols);
  for (std::size_t k = 0; ok && k < matrix.values.size(); ++k) {
    if (matrix.text) {
      const std::uint16_t code = static_cast<std::uint16_t>(matrix.values[k]);
      const unsigned char bytes[2] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8)};
      ok = std::fwrite(bytes, 1, 2, file) == 2;
    } else if (matrix.single) {
      const float f = static_cast<float>(matrix.values[k]);
      std::uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                      static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
      ok = std::fwrite(bytes, 1, 4, file) == 4;
    } else {
      std::uint64_t bits;
      std::memcpy(&bits, &matrix.values[k], sizeof bits);
      ok = write_word(file, bits);
    }
  }
  // fclose comes first so that the file is closed even after a failed write, and an error in
  // flushing the last bytes counts too.
  return std::fclose(file) == 0 && ok;
}

// An empty output, such as 0 x 3, gets its header line only, and its values pointer is not read.
void write_outputs(std::FILE* file, const OutputView* outputs, int count) {
  std::fputs("status ok\n", file);
  for (int k = 0; k < count; ++k) {
    const OutputView& o = outputs[k];
    std::fprintf(file, "output %d %llu x %llu\n", k + 1, static_cast<unsigned long long>(o.rows),
                 static_cast<unsigned long long>(o.cols));
    for (std::size_t e = 0; e < o.rows * o.cols; ++e) write_hex(file, o.values[e]);
  }
}

void write_error(std::FILE* file, const char* identifier, const char* message) {
  std::fprintf(file, "status error\nidentifier %s\nmessage %s\n", identifier, message);
}

// The count is left unchanged on failure. Trailing characters are refused, as in "3x"; an empty
// text parses as 0, which a least of 1 turns away.
bool read_count(const char* text, int least, int most, int& count) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!end || *end != 0 || value < least || value > most) return false;
  count = static_cast<int>(value);
  return true;
}

// With 3 inputs, 4 words leave the interrupt at 0 and 5 words set it. The stored pointers refer to
// argv itself, which must outlive the arguments.
bool parse_arguments(int argc, char** argv, int first, int inputs, Arguments& arguments) {
  const int given = argc - first;
  if (inputs < 1 || inputs > most_inputs || (given != inputs + 1 && given != inputs + 2)) return false;
  for (int k = 0; k < inputs; ++k) arguments.inputs[k] = argv[first + k];
  arguments.result = argv[first + inputs];
  arguments.interrupt_after = 0;
  if (given == inputs + 2) {
    char* end = nullptr;
    arguments.interrupt_after = std::strtol(argv[first + inputs + 1], &end, 10);
    if (!end || *end != 0 || arguments.interrupt_after < 0) return false;
  }
  return true;
}

}  // namespace problem_files
