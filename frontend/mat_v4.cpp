/*
 * Walks a version 4 file record by record and copies out the first variable with the wanted name.
 * Each record's header is decoded, its sizes are checked against the bytes left in the file, and
 * only then are its name and data touched. The end of one record is the start of the next, so a
 * wrong size would put every later record out of step. The walk therefore goes on after a match,
 * and a damaged record further on still makes the whole read fail.
 */
#include "mat_v4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mat_values.h"

namespace frontend {

namespace {

constexpr std::uint64_t header_bytes = 20;
constexpr std::int32_t max_name_bytes = 4096;

bool host_big_endian() {
  const std::uint16_t probe = 1;
  std::uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

// Reads four bytes stored in the given order as a number of this machine, reversing them when the
// orders differ. The copy through memcpy lets p have any alignment.
std::int32_t get32(const std::uint8_t* p, bool big) {
  std::uint8_t b[4] = {p[0], p[1], p[2], p[3]};
  if (big != host_big_endian()) std::reverse(b, b + 4);
  std::int32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

// The header's type word MOPT: M the number format (0 little-endian IEEE,
// 1 big-endian IEEE, 2-4 VAX and Cray), O always 0, P the stored precision,
// T the matrix type (0 numeric, 1 text, 2 sparse).
struct Record {
  bool big = false;
  int format = 0, precision = 0, matrix_type = 0;
  std::int32_t rows = 0, cols = 0, imaginary = 0, name_bytes = 0;
};

// Accepts a type word only if each decimal digit is in its range. The limit of 5 on the tens digit
// also keeps the later index into stored_type within its six entries.
bool plausible(std::int32_t type) {
  return type >= 0 && type < 5000 && (type / 100) % 10 == 0 && (type / 10) % 10 <= 5 && type % 10 <= 2;
}

// The header in whichever byte order gives a plausible type word; false
// when neither does.
bool decode_header(const std::uint8_t* raw, Record& r) {
  // The wrong byte order nearly always gives an absurd number. A word of 1000 in a big-endian file
  // is 00 00 03 E8: read as little-endian it is negative and skipped, read as big-endian it is
  // 1000, whose M digit 1 agrees with that order. When this returns false, r may still hold fields
  // from a rejected attempt.
  for (const bool big : {false, true}) {
    const std::int32_t type = get32(raw, big);
    if (!plausible(type)) continue;
    r.big = big;
    r.format = type / 1000;
    r.precision = (type / 10) % 10;
    r.matrix_type = type % 10;
    r.rows = get32(raw + 4, big);
    r.cols = get32(raw + 8, big);
    r.imaginary = get32(raw + 12, big);
    r.name_bytes = get32(raw + 16, big);
    // The format digit names the byte order the header is written in.
    if (r.format == (big ? 1 : 0) || r.format >= 2) return true;
  }
  return false;
}

// Indexed by the P digit of the type word, so the order of the entries matters: 0 is double and 5
// is uint8.
const std::uint32_t stored_type[] = {mi_double, mi_single, mi_int32, mi_int16, mi_uint16, mi_uint8};

std::string at_byte(std::uint64_t at) { return "the record at byte " + std::to_string(at); }

}  // namespace

bool starts_like_v4(const Source& file) {
  if (file.size() < header_bytes) return false;
  std::uint8_t raw[header_bytes];
  file.read_at(0, raw, header_bytes);
  Record r;
  return decode_header(raw, r);
}

// When a record after the match is damaged this throws although `out` has already been filled, so
// `out` counts only after a normal return.
bool read_v4(const Source& file, const std::string& name, MatVariable& out) {
  const std::uint64_t size = file.size();
  bool found = false;
  for (std::uint64_t at = 0; at < size;) {
    if (size - at < header_bytes)
      throw MatDamage("the file ends " + std::to_string(size - at) + " bytes into the header of " + at_byte(at) +
                      " (truncated?)");
    std::uint8_t raw[header_bytes];
    file.read_at(at, raw, header_bytes);
    Record r;
    if (!decode_header(raw, r))
      throw MatDamage(at_byte(at) + " does not start with a version 4 matrix header (type word " +
                      std::to_string(get32(raw, false)) + ")");
    if (r.format >= 2)
      throw MatDamage(at_byte(at) + " holds numbers in the VAX or Cray format, which cannot be read here");
    if (r.rows < 0 || r.cols < 0)
      throw MatDamage(at_byte(at) + " claims " + std::to_string(r.rows) + " x " + std::to_string(r.cols) + " values");
    if (r.imaginary != 0 && r.imaginary != 1)
      throw MatDamage(at_byte(at) + " has an imaginary flag of " + std::to_string(r.imaginary) + ", not 0 or 1");
    if (r.name_bytes < 1 || r.name_bytes > max_name_bytes)
      throw MatDamage(at_byte(at) + " has a name of " + std::to_string(r.name_bytes) + " bytes");

    // Both factors are below 2^31 and not negative, so this product fits in 64 bits. The
    // multiplication by the value size below can overflow and is checked.
    const std::uint64_t count = static_cast<std::uint64_t>(r.rows) * static_cast<std::uint64_t>(r.cols);
    const std::uint32_t type = stored_type[r.precision];
    std::uint64_t data = 0;
    if (!checked_product(count, numeric_size(type) * (r.imaginary ? 2 : 1), data))
      throw MatDamage(at_byte(at) + " claims " + std::to_string(r.rows) + " x " + std::to_string(r.cols) +
                      " values, more bytes than 64 bits can count");
    const std::uint64_t left = size - at - header_bytes;
    // The name is compared first, so that left minus name_bytes cannot wrap below zero in the
    // second test.
    if (static_cast<std::uint64_t>(r.name_bytes) > left || data > left - static_cast<std::uint64_t>(r.name_bytes))
      throw MatDamage(at_byte(at) + " claims " + std::to_string(r.rows) + " x " + std::to_string(r.cols) +
                      " values (" + std::to_string(data) + " bytes) and a name of " + std::to_string(r.name_bytes) +
                      " bytes, but the file ends " + std::to_string(left) + " bytes after its header (truncated?)");

    std::string record_name(static_cast<std::size_t>(r.name_bytes), '\0');
    file.read_at(at + header_bytes, &record_name[0], record_name.size());
    // The final NUL guarantees that the find below succeeds. The name ends at the first NUL, so
    // any further bytes before the last one are ignored.
    if (record_name.back() != '\0') throw MatDamage(at_byte(at) + " has a name that does not end with a NUL byte");
    record_name.resize(record_name.find('\0'));
    const std::uint64_t data_at = at + header_bytes + static_cast<std::uint64_t>(r.name_bytes);

    // Only the first match is taken. Char and complex variables get their kind and dimensions but
    // no values.
    if (!found && record_name == name) {
      MatVariable v;
      v.rows = static_cast<std::size_t>(r.rows);
      v.cols = static_cast<std::size_t>(r.cols);
      if (r.matrix_type == 1) {
        v.kind = MatVariable::Kind::other;
        v.class_name = "char";
      } else if (r.matrix_type == 2) {
        // A sparse matrix is stored as N x 3 (or 4) columns of row, column
        // and value; its last row holds the matrix's own dimensions.
        if (r.precision != 0 || r.rows < 1 || (r.cols != 3 && r.cols != 4))
          throw MatDamage("it is sparse, stored as " + std::to_string(r.rows) + " x " + std::to_string(r.cols) +
                          " values of precision " + std::to_string(r.precision) +
                          ", not as at least one row of 3 or 4 doubles");
        double dims[2];
        for (int k = 0; k < 2; ++k) {
          // Values are stored column by column, so the last row of column k is value rows * k +
          // rows - 1. For a record of 4 x 3 the row count is at byte 24 of the data and the column
          // count at byte 56. The check for at least one row above keeps the offset from going
          // below the data.
          SourceStream s(file, data_at + 8 * (static_cast<std::uint64_t>(r.rows) * k + r.rows - 1), data_at + data);
          std::vector<double> one;
          read_values(s, mi_double, 1, r.big != host_big_endian(), one);
          dims[k] = one[0];
        }
        // The condition is written as a negation so that a NaN, which fails every comparison, is
        // refused too. What passes is a whole number below 2^31 and converts to size_t exactly.
        for (const double d : dims)
          if (!(d >= 0 && d < 2147483648.0 && d == std::floor(d)))
            throw MatDamage("it is sparse, and its last row gives the dimensions " + std::to_string(dims[0]) + " x " +
                            std::to_string(dims[1]));
        v.kind = MatVariable::Kind::sparse;
        v.class_name = "sparse";
        v.rows = static_cast<std::size_t>(dims[0]);
        v.cols = static_cast<std::size_t>(dims[1]);
      } else {
        // Version 4 knows only double matrices; the precision digit says how
        // the values are stored, as MATLAB and Octave read them.
        v.class_name = "double";
        v.kind = r.imaginary ? MatVariable::Kind::complex_double : MatVariable::Kind::real_double;
        if (!r.imaginary && count != 0) {
          SourceStream s(file, data_at, data_at + data);
          read_values(s, type, count, r.big != host_big_endian(), v.values);
        }
      }
      out = std::move(v);
      found = true;
    }
    // Moves on by at least 21 bytes, the header and a name of one byte, so the loop ends. The size
    // check above keeps `at` from passing the end of the file.
    at = data_at + data;
  }
  return found;
}

}  // namespace frontend
