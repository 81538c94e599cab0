/*
 * Builds MAT-file bytes in memory by joining small buffers: numbers are encoded in the chosen byte
 * order, wrapped in tagged elements, gathered into miMATRIX elements or version 4 records and
 * joined behind a file header where the format has one. The functions share no state and return
 * plain Bytes, so a test can swap or patch a piece at any level before joining it. Lengths in the
 * tags come from the data really present, while dimensions, types and class codes are written as
 * given, without a check that they agree with the data.
 */
#include "mat_bytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mat_bytes {

namespace {

template <typename T>
Bytes encode(T v, bool big) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  if (big) std::reverse(b.begin(), b.end());  // the tests run on little-endian machines
  return b;
}

template <typename T>
void append(Bytes& b, T v, bool big) {
  const Bytes e = encode(v, big);
  b.insert(b.end(), e.begin(), e.end());
}

// Rounds up to a multiple of 8 with zero bytes: 9 bytes become 16, 8 stay 8 and 0 stay 0.
Bytes pad(Bytes b) {
  b.resize((b.size() + 7) / 8 * 8, 0);
  return b;
}

}  // namespace

// Bytes is an alias of a std::vector, so argument-dependent lookup does not find this operator
// from outside mat_bytes; other namespaces need a using-declaration for it.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes u32(std::uint32_t v, bool big) { return encode(v, big); }

Bytes doubles(const std::vector<double>& v, bool big) {
  Bytes b;
  for (double x : v) append(b, x, big);
  return b;
}

Bytes floats(const std::vector<double>& v, bool big) {
  Bytes b;
  for (double x : v) append(b, static_cast<float>(x), big);
  return b;
}

// The cast drops the fraction (2.7 gives 2). Values must lie within the int16 range, as converting
// others is undefined.
Bytes int16s(const std::vector<double>& v, bool big) {
  Bytes b;
  for (double x : v) append(b, static_cast<std::int16_t>(x), big);
  return b;
}

Bytes uint8s(const std::vector<double>& v) {
  Bytes b;
  for (double x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

Bytes v5_header(bool big, std::uint16_t version) {
  std::string text = "MATLAB 5.0 MAT-file, written by the Pelvandor tests";
  text.resize(116, ' ');
  Bytes b(text.begin(), text.end());
  // 116 bytes of text and 8 zeros put the version at bytes 124 and 125 and the byte-order mark at
  // 126 and 127.
  b.resize(124, 0);  // no subsystem data
  b = b + encode(version, big);
  const char* mi = big ? "MI" : "IM";
  b.push_back(static_cast<std::uint8_t>(mi[0]));
  b.push_back(static_cast<std::uint8_t>(mi[1]));
  return b;
}

Bytes element(std::uint32_t type, const Bytes& data, bool big, bool small) {
  if (small) {
    if (data.size() > 4) throw std::logic_error("a small element holds at most 4 bytes");
    Bytes inside = data;
    inside.resize(4, 0);
    // For the name K the first word is 1 << 16 | 1 = 0x00010001; the letter and three zeros fill
    // the other 4 bytes, 8 in all.
    return u32(static_cast<std::uint32_t>(data.size()) << 16 | type, big) + inside;
  }
  // The tag gives the length before padding: 6 characters are announced as 6 but take 8.
  return u32(type, big) + u32(static_cast<std::uint32_t>(data.size()), big) + pad(data);
}

Bytes flags(std::uint32_t class_code, std::uint32_t flag_bits, bool big) {
  return element(mi_uint32, u32(flag_bits << 8 | class_code, big) + u32(0, big), big);
}

Bytes dims(const std::vector<std::int32_t>& d, bool big) {
  Bytes b;
  for (std::int32_t x : d) append(b, x, big);
  return element(mi_int32, b, big);
}

Bytes name(const std::string& n, bool big) {
  return element(mi_int8, Bytes(n.begin(), n.end()), big, !n.empty() && n.size() <= 4);
}

Bytes matrix(const std::vector<Bytes>& parts, bool big) {
  Bytes body;
  for (const Bytes& p : parts) body = body + p;
  return u32(mi_matrix, big) + u32(static_cast<std::uint32_t>(body.size()), big) + body;
}

Bytes double_matrix(const std::string& n, std::int32_t rows, std::int32_t cols, const std::vector<double>& v,
                    bool big) {
  return matrix({flags(class_double, 0, big), dims({rows, cols}, big), name(n, big), element(mi_double, doubles(v, big), big)},
                big);
}

// Names longer than `name_length` are cut, and `values` must follow the order of `fields`; neither
// is checked.
Bytes struct_matrix(const std::string& n, const std::vector<std::string>& fields, const std::vector<Bytes>& values,
                    std::uint32_t name_length, std::vector<std::int32_t> dimensions) {
  Bytes names;
  for (const std::string& f : fields) {
    Bytes one(f.begin(), f.end());
    one.resize(name_length, 0);
    names = names + one;
  }
  std::vector<Bytes> parts = {flags(2), dims(dimensions), name(n), element(mi_int32, u32(name_length), false, true),
                              element(mi_int8, names)};
  parts.insert(parts.end(), values.begin(), values.end());
  return matrix(parts);
}

Bytes sparse_matrix(const std::string& n, std::int32_t rows, std::int32_t cols, const std::vector<std::uint32_t>& ir,
                    const std::vector<std::uint32_t>& jc, const std::vector<double>& values) {
  Bytes ir_bytes, jc_bytes;
  for (std::uint32_t v : ir) ir_bytes = ir_bytes + u32(v);
  for (std::uint32_t v : jc) jc_bytes = jc_bytes + u32(v);
  return matrix({flags(class_sparse), dims({rows, cols}), name(n), element(mi_int32, ir_bytes),
                 element(mi_int32, jc_bytes), element(mi_double, doubles(values))});
}

Bytes char_matrix(const std::string& n, const std::string& text) {
  Bytes units;
  for (char c : text) units = units + Bytes{static_cast<std::uint8_t>(c), 0};
  return matrix({flags(class_char), dims({1, static_cast<std::int32_t>(text.size())}), name(n), element(mi_utf16, units)});
}

Bytes logical_matrix(const std::string& n, const std::vector<std::uint8_t>& values) {
  return matrix({flags(9, 0x02), dims({1, static_cast<std::int32_t>(values.size())}), name(n),
                 element(mi_uint8, Bytes(values.begin(), values.end()))});
}

Bytes model_struct() {
  const Bytes parameters = struct_matrix("", {"Shrinking"}, {logical_matrix("", {1})});
  // The sparse part reads column by column: jc {0, 2, 3} gives column 0 the first two entries
  // (rows 0 and 2, values 1 and 3) and column 1 the last one (row 1, value 2).
  return struct_matrix("model", {"coef", "Kernel", "Parameters", "SupportVectors"},
                       {double_matrix("", 1, 2, {0.5, -0.5}), char_matrix("", "rbf"), parameters,
                        sparse_matrix("", 3, 2, {0, 2, 1}, {0, 2, 3}, {1, 3, 2})});
}

Bytes compressed(const Bytes& e, bool big) {
  // compressBound gives the worst-case size; compress2 then sets `size` to the bytes really
  // written, and the buffer is cut to that.
  uLongf size = compressBound(static_cast<uLong>(e.size()));
  Bytes z(size);
  if (compress2(z.data(), &size, e.data(), static_cast<uLong>(e.size()), 9) != Z_OK)
    throw std::runtime_error("zlib cannot compress a fixture");
  z.resize(size);
  return u32(mi_compressed, big) + u32(static_cast<std::uint32_t>(z.size()), big) + z;
}

Bytes v5_file(const std::vector<Bytes>& elements, bool big) {
  Bytes b = v5_header(big);
  for (const Bytes& e : elements) b = b + e;
  return b;
}

Bytes v4_record(const std::string& n, std::int32_t rows, std::int32_t cols, const Bytes& data, int precision,
                int matrix_type, bool imaginary, bool big) {
  // Little-endian doubles give 0, little-endian uint8 (precision 5) gives 50 and big-endian
  // doubles give 1000.
  const std::int32_t type = (big ? 1000 : 0) + precision * 10 + matrix_type;
  Bytes b = encode(type, big) + encode(rows, big) + encode(cols, big) + encode(std::int32_t{imaginary}, big) +
            encode(static_cast<std::int32_t>(n.size() + 1), big);
  b.insert(b.end(), n.begin(), n.end());
  b.push_back(0);
  return b + data;
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("fixture: cannot write " + path);
}

// A missing file gives empty Bytes, not an exception.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace mat_bytes
