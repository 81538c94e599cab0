// MAT-files written byte by byte, so that a test can make any part of one
// lie: dimensions that claim more values than the data holds, wrong element
// types, truncations. Version 5 elements (plain or compressed) and
// version 4 records, in either byte order. Used by the front end's tests
// and by the MAT-file fuzzer's seed corpus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mat_bytes {

using Bytes = std::vector<std::uint8_t>;

enum Type : std::uint32_t {
  mi_int8 = 1,
  mi_uint8 = 2,
  mi_int16 = 3,
  mi_int32 = 5,
  mi_uint32 = 6,
  mi_double = 9,
  mi_matrix = 14,
  mi_compressed = 15,
  mi_utf16 = 17,
};

enum Class : std::uint32_t { class_cell = 1, class_char = 4, class_sparse = 5, class_double = 6, class_single = 7 };

constexpr std::uint32_t flag_complex = 0x08;

Bytes operator+(Bytes a, const Bytes& b);

// Numbers in the given byte order.
Bytes u32(std::uint32_t v, bool big = false);
Bytes doubles(const std::vector<double>& v, bool big = false);
Bytes floats(const std::vector<double>& v, bool big = false);  // rounded to single
Bytes int16s(const std::vector<double>& v, bool big = false);  // truncated
Bytes uint8s(const std::vector<double>& v);                    // truncated

// --- version 5 ---------------------------------------------------------------

// The 128-byte header: text, "MATLAB 5.0 MAT-file", version 0x0100 and "MI".
Bytes v5_header(bool big = false, std::uint16_t version = 0x0100);
// A sub-element: its tag and data padded to 8 bytes; `small` packs data of
// at most 4 bytes into the tag.
Bytes element(std::uint32_t type, const Bytes& data, bool big = false, bool small = false);
// The three sub-elements every array starts with.
Bytes flags(std::uint32_t class_code, std::uint32_t flag_bits = 0, bool big = false);
Bytes dims(const std::vector<std::int32_t>& d, bool big = false);
Bytes name(const std::string& n, bool big = false);
// A miMATRIX element holding `parts` (flags, dims, name, data, ...).
Bytes matrix(const std::vector<Bytes>& parts, bool big = false);
// A real double matrix stored as miDOUBLE.
Bytes double_matrix(const std::string& n, std::int32_t rows, std::int32_t cols, const std::vector<double>& v,
                    bool big = false);
// The element wrapped in a miCOMPRESSED element (zlib, best compression).
Bytes compressed(const Bytes& element, bool big = false);
// A whole file: the header, then the elements.
Bytes v5_file(const std::vector<Bytes>& elements, bool big = false);

// A struct array element: field names of `name_length` bytes each (their
// ends padded with NULs), then the fields' arrays, element by element (each
// a miMATRIX whose name is empty).
Bytes struct_matrix(const std::string& n, const std::vector<std::string>& fields, const std::vector<Bytes>& values,
                    std::uint32_t name_length = 32, std::vector<std::int32_t> dimensions = {1, 1});
// A real sparse matrix element from its parts, as they are stored.
Bytes sparse_matrix(const std::string& n, std::int32_t rows, std::int32_t cols, const std::vector<std::uint32_t>& ir,
                    const std::vector<std::uint32_t>& jc, const std::vector<double>& values);
// A char array of UTF-16 code units, and a 1 x n logical array (uint8).
Bytes char_matrix(const std::string& n, const std::string& text);
Bytes logical_matrix(const std::string& n, const std::vector<std::uint8_t>& values);
// A model-like struct `model`: coef (1 x 2 double), Kernel ('rbf'),
// Parameters (a struct: Shrinking, logical true) and SupportVectors (3 x 2
// sparse [1 0; 0 2; 3 0]).
Bytes model_struct();

// --- version 4 ---------------------------------------------------------------

// One record: the header (type word format * 1000 + precision * 10 + matrix
// type), the name with its NUL and the data, already encoded.
Bytes v4_record(const std::string& n, std::int32_t rows, std::int32_t cols, const Bytes& data, int precision = 0,
                int matrix_type = 0, bool imaginary = false, bool big = false);

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);

}  // namespace mat_bytes
