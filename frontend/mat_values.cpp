/*
 * Turns stored numbers of any numeric element type into doubles or floats. Both read_values
 * overloads go through read_any, which pulls the data from the stream in bounded chunks;
 * append_any then picks the stored type from its run-time code, and append copies or converts the
 * values. The remaining functions answer questions about types and sizes that callers need to
 * settle before reading, because read_any relies on count * size not overflowing.
 */
#include "mat_values.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace frontend {

namespace {

// A multiple of every numeric size (1, 2, 4 and 8), so no value is split between two chunks.
constexpr std::size_t chunk_bytes = 1 << 20;

// Copies through a byte array because `p` need not be aligned for Stored. The bytes are reversed
// before they become a number: 01 00 as int16 is 1 on a little-endian machine, and 256 when
// swapped.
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
  if (std::is_same<Stored, Out>::value && !swap) {  // the common case: one copy
    const std::size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, p, n * sizeof(Out));
    return;
  }
  // Converts one value at a time; 64-bit integers beyond 2^53 may be rounded on their way to
  // double.
  for (std::size_t k = 0; k < n; ++k, p += sizeof(Stored))
    out.push_back(static_cast<Out>(decode<Stored>(p, swap)));
}

// Its cases must match those of numeric_size: a type added there but not here would pass
// read_any's check and then throw in the middle of a read.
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
  // 300000 doubles are 2400000 bytes, so the buffer takes the full 1048576 and the loop reads
  // 131072, 131072 and 37856 values. A count of 0 gives an empty buffer and a per_chunk of 0, but
  // then the loop never runs.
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

// Callers use the 0 as their test for a non-numeric type, so it must be checked before dividing by
// the result.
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

// The 0 is no element type's code, so integer_type_holds refuses it like any non-integer type.
std::uint32_t integer_class_type(const std::string& name) {
  const std::pair<const char*, std::uint32_t> types[] = {{"int8", mi_int8},   {"uint8", mi_uint8},   {"int16", mi_int16},
                                                         {"uint16", mi_uint16}, {"int32", mi_int32},  {"uint32", mi_uint32},
                                                         {"int64", mi_int64},   {"uint64", mi_uint64}};
  for (const auto& t : types)
    if (name == t.first) return t.second;
  return 0;
}

bool integer_type_holds(std::uint32_t type, std::uint32_t stored) {
  const auto is_signed = [](std::uint32_t t) { return t == mi_int8 || t == mi_int16 || t == mi_int32 || t == mi_int64; };
  const auto is_integer = [&](std::uint32_t t) { return is_signed(t) || t == mi_uint8 || t == mi_uint16 || t == mi_uint32 || t == mi_uint64; };
  if (!is_integer(type) || !is_integer(stored)) return false;
  const std::size_t bytes = numeric_size(type), stored_bytes = numeric_size(stored);
  // Negative values need a signed target at least as wide. Unsigned values need a strictly wider
  // signed one: uint8's 255 fits int16 but not int8, which ends at 127.
  if (is_signed(stored)) return is_signed(type) && stored_bytes <= bytes;
  return is_signed(type) ? stored_bytes < bytes : stored_bytes <= bytes;
}

// Leaves `out` untouched on overflow. The factors are passed by value, so `out` may be the same
// variable as `count`, as when read_chunks accumulates its products. For size 8 the largest count
// accepted is 2^61 - 1.
bool checked_product(std::uint64_t count, std::uint64_t size, std::uint64_t& out) {
  if (size != 0 && count > UINT64_MAX / size) return false;
  out = count * size;
  return true;
}

}  // namespace frontend
