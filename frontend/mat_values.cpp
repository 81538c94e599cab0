/*
 * Turns the raw bytes of a numeric element into doubles or floats at the end of a vector. Both
 * read_values overloads go through read_any, which takes the data from the stream in bounded
 * chunks; append_any picks the stored type for each chunk, and append copies or converts its
 * values. The codes with a non-zero size in numeric_size must be the ones append_any has a case
 * for, since the first sizes the chunk and the second walks it.
 */
#include "mat_values.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace frontend {

namespace {

constexpr std::size_t chunk_bytes = 1 << 20;

// Works on a local byte copy because p need not be aligned for Stored. With swap, the int16 bytes
// 01 00 become 00 01 before they are read as a number.
template <typename Stored>
Stored decode(const std::uint8_t* p, bool swap) {
  std::uint8_t b[sizeof(Stored)];
  std::memcpy(b, p, sizeof b);
  if (swap) std::reverse(b, b + sizeof b);
  Stored v;
  std::memcpy(&v, b, sizeof v);
  return v;
}

template <typename Stored, typename Out>
void append(const std::uint8_t* p, std::size_t n, bool swap, std::vector<Out>& out) {
  // The test runs at run time, so the branch is compiled for each pair of types but entered only
  // when both are the same; n * sizeof(Out) is then also the size of the source.
  if (std::is_same<Stored, Out>::value && !swap) {  // the common case: one copy
    const std::size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, p, n * sizeof(Out));
    return;
  }
  // Conversion rounds where Out is too narrow: the int64 value 2^53 + 1 becomes 2^53 as a double.
  for (std::size_t k = 0; k < n; ++k, p += sizeof(Stored))
    out.push_back(static_cast<Out>(decode<Stored>(p, swap)));
}

template <typename Out>
void append_any(std::uint32_t type, const std::uint8_t* p, std::size_t n, bool swap, std::vector<Out>& out) {
  switch (type) {
    case mi_int8: return append<std::int8_t>(p, n, swap, out);
    case mi_uint8: return append<std::uint8_t>(p, n, swap, out);
    case mi_int16: return append<std::int16_t>(p, n, swap, out);
    case mi_uint16: return append<std::uint16_t>(p, n, swap, out);
    case mi_int32: return append<std::int32_t>(p, n, swap, out);
    case mi_uint32: return append<std::uint32_t>(p, n, swap, out);
    case mi_single: return append<float>(p, n, swap, out);
    case mi_double: return append<double>(p, n, swap, out);
    case mi_int64: return append<std::int64_t>(p, n, swap, out);
    case mi_uint64: return append<std::uint64_t>(p, n, swap, out);
    default: throw MatDamage("values of " + type_name(type) + ", which is not a numeric type");
  }
}

template <typename Out>
void read_any(Stream& in, std::uint32_t type, std::uint64_t count, bool swap, std::vector<Out>& out) {
  const std::size_t size = numeric_size(type);
  if (size == 0) throw MatDamage("values of " + type_name(type) + ", which is not a numeric type");
  out.reserve(out.size() + static_cast<std::size_t>(count));
  // The chunk limit is a multiple of 1, 2, 4 and 8, so no value straddles two chunks. A million
  // doubles take 8 reads: seven of 131072 values and one of 82496. A count of 0 gives an empty
  // chunk and the loop does not run.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(count * size, chunk_bytes)));
  const std::size_t per_chunk = chunk.size() / size;
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, per_chunk));
    in.read(chunk.data(), n * size);
    append_any(type, chunk.data(), n, swap, out);
    count -= n;
  }
}

}  // namespace

std::size_t numeric_size(std::uint32_t type) {
  switch (type) {
    case mi_int8: case mi_uint8: return 1;
    case mi_int16: case mi_uint16: return 2;
    case mi_int32: case mi_uint32: case mi_single: return 4;
    case mi_double: case mi_int64: case mi_uint64: return 8;
    default: return 0;
  }
}

std::string type_name(std::uint32_t type) {
  switch (type) {
    case mi_int8: return "miINT8";
    case mi_uint8: return "miUINT8";
    case mi_int16: return "miINT16";
    case mi_uint16: return "miUINT16";
    case mi_int32: return "miINT32";
    case mi_uint32: return "miUINT32";
    case mi_single: return "miSINGLE";
    case mi_double: return "miDOUBLE";
    case mi_int64: return "miINT64";
    case mi_uint64: return "miUINT64";
    case mi_matrix: return "miMATRIX";
    case mi_compressed: return "miCOMPRESSED";
    case mi_utf8: return "miUTF8";
    case mi_utf16: return "miUTF16";
    case mi_utf32: return "miUTF32";
    default: return "type " + std::to_string(type);
  }
}

void read_values(Stream& in, std::uint32_t type, std::uint64_t count, bool swap, std::vector<double>& out) {
  read_any(in, type, count, swap, out);
}

void read_values(Stream& in, std::uint32_t type, std::uint64_t count, bool swap, std::vector<float>& out) {
  read_any(in, type, count, swap, out);
}

bool checked_product(std::uint64_t count, std::uint64_t size, std::uint64_t& out) {
  // Dividing tests for overflow without causing it: with size 8 the largest count accepted is 2^61
  // - 1. A size of 0 skips the division and gives 0; on false, out is left as it was.
  if (size != 0 && count > UINT64_MAX / size) return false;
  out = count * size;
  return true;
}

}  // namespace frontend
