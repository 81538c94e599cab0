// The numeric element types of MAT-files and the reading of values stored
// in any of them as doubles or floats, in the file's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mat_stream.h"

namespace frontend {

// Element types by their code in version 5 files; version 4 files name
// theirs by a digit, which mat_v4.cpp maps to these.
enum MatType : std::uint32_t {
  mi_int8 = 1,
  mi_uint8 = 2,
  mi_int16 = 3,
  mi_uint16 = 4,
  mi_int32 = 5,
  mi_uint32 = 6,
  mi_single = 7,
  mi_double = 9,
  mi_int64 = 12,
  mi_uint64 = 13,
  mi_matrix = 14,
  mi_compressed = 15,
  mi_utf8 = 16,
  mi_utf16 = 17,
  mi_utf32 = 18,
};

// Bytes per value of a numeric type; 0 for any other code.
std::size_t numeric_size(std::uint32_t type);
// "miDOUBLE", ..., or "type 99".
std::string type_name(std::uint32_t type);

// Reads `count` values of a numeric type (byte-swapped when `swap`) and
// appends them, converted, to `out`; the caller has checked that the
// element holds count * numeric_size(type) bytes. Reads in chunks, so no
// second copy of the data is ever held.
void read_values(Stream& in, std::uint32_t type, std::uint64_t count, bool swap, std::vector<double>& out);
void read_values(Stream& in, std::uint32_t type, std::uint64_t count, bool swap, std::vector<float>& out);

// The element type of the integer class `name` ("int8" ... "uint64"); 0
// for any other class.
std::uint32_t integer_class_type(const std::string& name);
// Whether every value of element type `stored` is a value of the integer
// type `type`: MATLAB may store an integer array in a narrower type, never
// in a wider one or in single or double.
bool integer_type_holds(std::uint32_t type, std::uint32_t stored);

// count * size, or false when the product does not fit in 64 bits.
bool checked_product(std::uint64_t count, std::uint64_t size, std::uint64_t& out);

}  // namespace frontend
