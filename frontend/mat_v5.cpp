#include "mat_v5.h"

#include <algorithm>
#include <cstring>

#include "mat_values.h"

namespace frontend {

namespace {

// Nested cells and structs deeper than this are refused rather than
// followed (each level is a frame of the reader).
constexpr int max_depth = 32;
// Longer names are no MATLAB name (at most 63 characters).
constexpr std::uint32_t max_name_bytes = 4096;
// deflate cannot expand data by more than 1032 times: a compressed element
// claiming more is damaged, and is refused before anything is allocated.
constexpr std::uint64_t max_inflation = 1032;

enum ArrayClass : std::uint32_t {
  class_cell = 1,
  class_struct = 2,
  class_object = 3,
  class_char = 4,
  class_sparse = 5,
  class_double = 6,
  class_single = 7,
  class_int8 = 8,
  class_uint64 = 15,
  class_function = 16,
  class_opaque = 17,
};

constexpr std::uint32_t flag_complex = 0x08, flag_logical = 0x02;

const char* const class_names[] = {"unknown", "cell",   "struct", "object", "char",   "sparse",
                                   "double",  "single", "int8",   "uint8",  "int16",  "uint16",
                                   "int32",   "uint32", "int64",  "uint64", "function", "opaque"};

std::string count_of(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string bytes(std::uint64_t n) { return count_of(n, "byte", "bytes"); }

std::uint64_t padded(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

std::uint32_t get32(const std::uint8_t* p, bool swap) {
  std::uint8_t b[4] = {p[0], p[1], p[2], p[3]};
  if (swap) std::reverse(b, b + 4);
  std::uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

// A sub-element's tag. A small element keeps its (at most 4) bytes of data
// inside the tag.
struct Tag {
  std::uint32_t type = 0;
  std::uint32_t bytes = 0;
  bool small = false;
  std::uint8_t small_data[4] = {};
};

bool is_integer_type(std::uint32_t t) { return numeric_size(t) != 0 && t != mi_single && t != mi_double; }

// Bytes per character of a fixed-width character type; 0 for UTF-8 (of
// varying width) and for types that hold no characters.
std::size_t character_width(std::uint32_t t) {
  switch (t) {
    case mi_int8: case mi_uint8: return 1;
    case mi_uint16: case mi_utf16: return 2;
    case mi_uint32: case mi_utf32: return 4;
    default: return 0;
  }
}

// What is left of one element's data, read sub-element by sub-element; each
// tag is checked to fit before its data is read.
class Element {
 public:
  Element(Stream& in, std::uint64_t bytes, bool swap) : in_(in), left_(bytes), swap_(swap) {}

  bool empty() const { return left_ == 0; }
  std::uint64_t left() const { return left_; }
  Stream& stream() { return in_; }
  bool swap() const { return swap_; }

  Tag next(const std::string& what) {
    if (left_ < 8)
      throw MatDamage("its " + what + " is missing: the element ends " +
                      (left_ == 0 ? std::string("before it") : bytes(left_) + " later, inside its tag"));
    std::uint8_t raw[8];
    in_.read(raw, 8);
    left_ -= 8;
    Tag t;
    const std::uint32_t first = get32(raw, swap_);
    if (first >> 16 != 0) {
      t.small = true;
      t.type = first & 0xffff;
      t.bytes = first >> 16;
      if (t.bytes > 4) throw MatDamage("its " + what + " is a small element of " + bytes(t.bytes) + "; at most 4 fit");
      std::memcpy(t.small_data, raw + 4, 4);
      return t;
    }
    t.type = first;
    t.bytes = get32(raw + 4, swap_);
    if (padded(t.bytes) > left_)
      throw MatDamage("its " + what + " (" + type_name(t.type) + ") claims " + bytes(t.bytes) + ", but its element has " +
                      bytes(left_) + " left");
    left_ -= padded(t.bytes);
    return t;
  }

  // Hands the tag's data to `use` as a stream of exactly t.bytes, then steps
  // over the padding.
  template <typename Use>
  void data(const Tag& t, Use use) {
    if (t.small) {
      MemorySource inside(t.small_data, t.bytes);
      SourceStream s(inside, 0, t.bytes);
      use(s);
      return;
    }
    use(in_);
    in_.skip(padded(t.bytes) - t.bytes);
  }

  void skip(const Tag& t) {
    if (!t.small) in_.skip(padded(t.bytes));
  }

  void skip_rest() {
    in_.skip(left_);
    left_ = 0;
  }

 private:
  Stream& in_;
  std::uint64_t left_;
  bool swap_;
};

struct Header {
  std::uint32_t class_code = 0;
  bool complex = false, logical = false;
  std::uint64_t rows = 0, cols = 0, count = 0;
  std::uint32_t rank = 0;
  std::string dims;  // "8 x 8" for messages
  std::string name;
};

std::vector<std::uint8_t> read_all(Element& e, const Tag& t) {
  std::vector<std::uint8_t> v(t.bytes);
  e.data(t, [&](Stream& s) { s.read(v.data(), v.size()); });
  return v;
}

Header read_header(Element& e) {
  Header h;
  const Tag flags = e.next("array flags");
  if (flags.small || flags.type != mi_uint32 || flags.bytes != 8)
    throw MatDamage("its array flags are " + bytes(flags.bytes) + " of " + type_name(flags.type) +
                    ", not 8 bytes of miUINT32");
  const std::vector<std::uint8_t> f = read_all(e, flags);
  const std::uint32_t word = get32(f.data(), e.swap());
  h.class_code = word & 0xff;
  h.complex = (word >> 8) & flag_complex;
  h.logical = (word >> 8) & flag_logical;
  if (h.class_code == 0 || h.class_code > class_opaque)
    throw MatDamage("its class code is " + std::to_string(h.class_code) + ", which no MAT-file array has");

  // Opaque objects go straight on to their name; function handles may too.
  // Either has dimensions only where an miINT32 element follows its flags,
  // and nothing of either is read but its name.
  const bool opaque = h.class_code == class_function || h.class_code == class_opaque;
  const Tag d = e.next(opaque ? "name" : "dimensions");
  const bool named = opaque && d.type != mi_int32;
  if (!named) {
    if (d.type != mi_int32 || d.bytes % 4 != 0 || d.bytes < 8)
      throw MatDamage("its dimensions are " + bytes(d.bytes) + " of " + type_name(d.type) +
                      ", not two or more miINT32 values");
    h.rank = d.bytes / 4;
    // rows is the first dimension, cols the product of the others (as
    // mxGetN counts them), count their product.
    bool overflow = false;
    h.cols = 1;
    e.data(d, [&](Stream& s) {
      for (std::uint32_t k = 0; k < h.rank; ++k) {
        std::uint8_t raw[4];
        s.read(raw, 4);
        const auto dim = static_cast<std::int32_t>(get32(raw, e.swap()));
        if (dim < 0) throw MatDamage("its dimension " + std::to_string(k + 1) + " is " + std::to_string(dim));
        const auto n = static_cast<std::uint64_t>(dim);
        if (k < 8) h.dims += (k ? " x " : "") + std::to_string(n);
        if (k == 0) h.rows = n;
        else if (!overflow) overflow = !checked_product(h.cols, n, h.cols);
      }
    });
    if (h.rank > 8) h.dims += " x ... (" + std::to_string(h.rank) + " dimensions)";
    if (overflow || !checked_product(h.rows, h.cols, h.count))
      throw MatDamage("its dimensions " + h.dims + " hold more values than 64 bits can count");
    if (static_cast<std::uint64_t>(static_cast<std::size_t>(h.count)) != h.count ||
        static_cast<std::uint64_t>(static_cast<std::size_t>(h.cols)) != h.cols)
      throw MatDamage("its dimensions " + h.dims + " hold more values than this machine can address");
  }

  const Tag n = named ? d : e.next("name");
  if (n.type != mi_int8 && n.type != mi_uint8 && n.type != mi_utf8)
    throw MatDamage("its name is " + type_name(n.type) + ", not miINT8 characters");
  if (n.bytes > max_name_bytes) throw MatDamage("its name claims " + bytes(n.bytes));
  const std::vector<std::uint8_t> name = read_all(e, n);
  h.name.assign(name.begin(), std::find(name.begin(), name.end(), 0));
  return h;
}

std::string need(const Header& h) {
  return "its dimensions " + h.dims + " need " + count_of(h.count, "value", "values");
}

// The real or imaginary part of a numeric array: a numeric element of
// exactly the values the dimensions need.
Tag numeric_part(Element& e, const Header& h, const char* what) {
  const Tag t = e.next(what);
  const std::size_t size = numeric_size(t.type);
  if (size == 0) throw MatDamage(std::string("its ") + what + " is " + type_name(t.type) + ", not a numeric type");
  std::uint64_t want = 0;
  if (!checked_product(h.count, size, want) || t.bytes != want)
    throw MatDamage(need(h) + ", but its " + what + " holds " + bytes(t.bytes) + " of " + type_name(t.type) +
                    (t.bytes % size ? "" : " (" + count_of(t.bytes / size, "value", "values") + ")"));
  return t;
}

void check_depth(int depth) {
  if (depth > max_depth) throw MatDamage("its cells or structs nest deeper than " + std::to_string(max_depth) + " levels");
}

void read_body(Element& e, const Header& h, MatVariable* out, int depth);
void describe(const Header& h, MatVariable& out);

// The arrays inside a cell or struct: miMATRIX elements, each checked whole;
// read into `into` (one variable per element) when it is not null.
void read_children(Element& e, std::uint64_t children, int depth, std::vector<MatVariable>* into) {
  check_depth(depth + 1);
  for (std::uint64_t c = 0; c < children; ++c) {
    const Tag t = e.next("element " + std::to_string(c + 1));
    if (t.small || t.type != mi_matrix)
      throw MatDamage("its element " + std::to_string(c + 1) + " is " + type_name(t.type) + ", not miMATRIX");
    e.data(t, [&](Stream& s) {
      Element child(s, t.bytes, e.swap());
      const Header ch = read_header(child);
      if (!into) {
        read_body(child, ch, nullptr, depth + 1);
        return;
      }
      MatVariable v;
      describe(ch, v);
      read_body(child, ch, &v, depth + 1);
      into->push_back(std::move(v));
    });
  }
}

void append_utf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | code >> 12);
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18 & 0x07));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// The characters of a char array as UTF-8, from code units of `width`
// bytes (0: UTF-8 already). A UTF-16 pair of surrogates is one character.
std::string decode_text(const std::vector<std::uint8_t>& raw, std::size_t width, bool swap) {
  if (width == 0) return std::string(raw.begin(), raw.end());
  std::string out;
  out.reserve(raw.size() / width);
  std::uint32_t high = 0;  // a pending high surrogate
  for (std::size_t at = 0; at < raw.size(); at += width) {
    std::uint8_t b[4] = {raw[at], 0, 0, 0};
    for (std::size_t k = 1; k < width; ++k) b[k] = raw[at + k];
    if (swap) std::reverse(b, b + width);
    std::uint32_t code = 0;
    for (std::size_t k = width; k-- > 0;) code = code << 8 | b[k];
    if (width == 2 && code >= 0xd800 && code < 0xdc00) {
      high = code;
      continue;
    }
    if (width == 2 && code >= 0xdc00 && code < 0xe000 && high) code = 0x10000 + ((high - 0xd800) << 10) + (code - 0xdc00);
    high = 0;
    append_utf8(code, out);
  }
  return out;
}

// An index element (row indices or column starts of a sparse matrix): its
// values as whole numbers.
std::vector<std::size_t> read_indices(Element& e, const Tag& t, std::uint64_t count) {
  std::vector<double> read;
  e.data(t, [&](Stream& s) { read_values(s, t.type, count, e.swap(), read); });
  std::vector<std::size_t> out(read.size());
  for (std::size_t k = 0; k < read.size(); ++k) {
    if (!(read[k] >= 0 && read[k] < 18446744073709551616.0))
      throw MatDamage("its sparse index " + std::to_string(k + 1) + " is negative");
    out[k] = static_cast<std::size_t>(read[k]);
  }
  return out;
}

// The structure of a real sparse matrix, checked as the entries check a
// host's: column starts from 0, never falling, ending at most at the number
// of stored values; row indices below the row count and rising within a
// column.
void check_sparse(const Header& h, const MatVariable& v, std::size_t stored) {
  const std::vector<std::size_t>& jc = v.column_start;
  if (jc[0] != 0) throw MatDamage("its first column starts at " + std::to_string(jc[0]) + ", not 0");
  for (std::size_t c = 0; c < h.cols; ++c) {
    if (jc[c + 1] < jc[c])
      throw MatDamage("its column " + std::to_string(c + 2) + " starts before column " + std::to_string(c + 1));
    if (jc[c + 1] > stored)
      throw MatDamage("its column starts reach " + std::to_string(jc[c + 1]) + ", but it holds " +
                      count_of(stored, "row index", "row indices"));
    for (std::size_t k = jc[c]; k < jc[c + 1]; ++k) {
      if (v.row_index[k] >= h.rows)
        throw MatDamage("its stored value " + std::to_string(k + 1) + " is in row " + std::to_string(v.row_index[k] + 1) +
                        " of " + std::to_string(h.rows));
      if (k > jc[c] && v.row_index[k] <= v.row_index[k - 1])
        throw MatDamage("its row indices do not rise within column " + std::to_string(c + 1));
    }
  }
}

std::uint32_t small_int32(Element& e, const char* what) {
  const Tag t = e.next(what);
  if (t.type != mi_int32 || t.bytes != 4)
    throw MatDamage(std::string("its ") + what + " is " + bytes(t.bytes) + " of " + type_name(t.type) +
                    ", not one miINT32");
  const std::vector<std::uint8_t> v = read_all(e, t);
  return get32(v.data(), e.swap());
}

// Checks the data after the header against the dimensions; fills `out`
// with the values of a real double, single or integer array.
void read_body(Element& e, const Header& h, MatVariable* out, int depth) {
  const std::uint32_t c = h.class_code;
  if (c >= class_double && c <= class_uint64) {
    if (!(h.count == 0 && e.empty())) {  // an empty array may leave its data out
      const Tag real = numeric_part(e, h, "real part");
      const bool wanted = out && !h.complex && !h.logical;
      if (wanted && c == class_single && numeric_size(real.type) > 2 && real.type != mi_single)
        throw MatDamage("its single values are stored as " + type_name(real.type) + ", which single cannot hold");
      if (wanted && c >= class_int8 && !integer_type_holds(integer_class_type(class_names[c]), real.type))
        throw MatDamage(std::string("its ") + class_names[c] + " values are stored as " + type_name(real.type) +
                        ", which " + class_names[c] + " cannot hold");
      if (out && h.logical && !h.complex)
        e.data(real, [&](Stream& s) { read_values(s, real.type, h.count, e.swap(), out->values); });
      else if (wanted && c != class_single)
        e.data(real, [&](Stream& s) { read_values(s, real.type, h.count, e.swap(), out->values); });
      else if (wanted)
        e.data(real, [&](Stream& s) { read_values(s, real.type, h.count, e.swap(), out->single_values); });
      else
        e.skip(real);
      if (h.complex) e.skip(numeric_part(e, h, "imaginary part"));
    }
  } else if (c == class_char) {
    if (!(h.count == 0 && e.empty())) {
      const Tag t = e.next("characters");
      const std::size_t width = character_width(t.type);
      if (width == 0 && t.type != mi_utf8)
        throw MatDamage("its characters are " + type_name(t.type) + ", not a character type");
      std::uint64_t want = 0;
      if (t.type != mi_utf8 && (!checked_product(h.count, width, want) || t.bytes != want))
        throw MatDamage(need(h) + ", but its characters are " + bytes(t.bytes) + " of " + type_name(t.type));
      if (out) out->text = decode_text(read_all(e, t), width, e.swap());
      else e.skip(t);
    }
  } else if (c == class_sparse) {
    if (h.rank != 2) throw MatDamage("it is sparse with " + std::to_string(h.rank) + " dimensions; sparse arrays have 2");
    // The values of a real sparse double matrix are read, its structure
    // checked; other sparse arrays are only walked.
    const bool wanted = out && !h.complex && !h.logical;
    const Tag ir = e.next("row indices");
    if (!is_integer_type(ir.type)) throw MatDamage("its row indices are " + type_name(ir.type) + ", not integers");
    const std::uint64_t stored = ir.bytes / numeric_size(ir.type);
    if (wanted && ir.bytes % numeric_size(ir.type) != 0)
      throw MatDamage("its row indices are " + bytes(ir.bytes) + " of " + type_name(ir.type) + ", not whole values");
    if (wanted) out->row_index = read_indices(e, ir, stored);
    else e.skip(ir);
    const Tag jc = e.next("column starts");
    if (!is_integer_type(jc.type) || jc.bytes != (h.cols + 1) * numeric_size(jc.type))
      throw MatDamage("its column starts are " + bytes(jc.bytes) + " of " + type_name(jc.type) + ", not " +
                      std::to_string(h.cols + 1) + " integers for " + std::to_string(h.cols) + " columns");
    if (wanted) out->column_start = read_indices(e, jc, h.cols + 1);
    else e.skip(jc);
    if (wanted) check_sparse(h, *out, static_cast<std::size_t>(stored));
    const std::size_t used = wanted ? out->column_start.back() : 0;
    for (int part = 0; part < (h.complex ? 2 : 1) && !e.empty(); ++part) {
      const Tag v = e.next(part ? "imaginary values" : "values");
      const std::size_t size = numeric_size(v.type);
      if (size == 0) throw MatDamage("its values are " + type_name(v.type) + ", not a numeric type");
      if (!wanted) {
        e.skip(v);
        continue;
      }
      // A value for every entry the column starts use, and none without a
      // row index (room past the last column may go without values).
      const std::uint64_t count = v.bytes / size;
      if (v.bytes % size != 0 || count < used || count > stored)
        throw MatDamage("it stores " + count_of(used, "value", "values") + " in " +
                        count_of(stored, "row index", "row indices") + ", but its values are " + bytes(v.bytes) + " of " +
                        type_name(v.type));
      e.data(v, [&](Stream& s) { read_values(s, v.type, count, e.swap(), out->values); });
    }
    if (wanted && out->values.size() < used)
      throw MatDamage("it stores " + count_of(used, "value", "values") + " but holds no values");
    if (wanted) {  // values past the last column's end belong to no column
      out->values.resize(used);
      out->row_index.resize(used);
    }
  } else if (c == class_cell) {
    read_children(e, h.count, depth, nullptr);
  } else if (c == class_struct || c == class_object) {
    if (c == class_object) {
      const Tag t = e.next("class name");
      if (t.type != mi_int8 && t.type != mi_uint8)
        throw MatDamage("its class name is " + type_name(t.type) + ", not miINT8 characters");
      e.skip(t);
    }
    const std::uint32_t length = small_int32(e, "field name length");
    const Tag names = e.next("field names");
    if (length == 0 || (names.type != mi_int8 && names.type != mi_uint8) || names.bytes % length != 0)
      throw MatDamage("its field names are " + bytes(names.bytes) + " of " + type_name(names.type) +
                      " for names of " + bytes(length));
    const bool wanted = out && c == class_struct;
    if (wanted) {
      // Each name is `length` bytes, its end padded with NULs.
      const std::vector<std::uint8_t> all = read_all(e, names);
      for (std::size_t at = 0; at < all.size(); at += length) {
        const auto begin = all.begin() + static_cast<std::ptrdiff_t>(at);
        const auto end = std::find(begin, begin + static_cast<std::ptrdiff_t>(length), 0);
        if (end == begin) throw MatDamage("its field " + std::to_string(at / length + 1) + " has an empty name");
        out->field_names.emplace_back(begin, end);
      }
    } else {
      e.skip(names);
    }
    std::uint64_t children = 0;
    if (!checked_product(h.count, names.bytes / length, children))
      throw MatDamage("its dimensions " + h.dims + " hold more fields than 64 bits can count");
    read_children(e, children, depth, wanted ? &out->fields : nullptr);
  } else {  // function handle or opaque object: kept whole, never looked into
    e.skip_rest();
  }
  if (!e.empty()) throw MatDamage("its element holds " + bytes(e.left()) + " after its data");
}

void describe(const Header& h, MatVariable& out) {
  using Kind = MatVariable::Kind;
  out.rows = static_cast<std::size_t>(h.rows);
  out.cols = static_cast<std::size_t>(h.cols);
  out.class_name = class_names[h.class_code];
  if (h.logical) {
    // Values are read for a full numeric logical array; any other (sparse,
    // or a flag on a class that holds no numbers) is only walked.
    const bool numeric = h.class_code >= class_double && h.class_code <= class_uint64;
    out.kind = numeric && !h.complex ? Kind::logical : Kind::other;
    out.class_name = "logical";
  } else if (h.class_code == class_char) {
    out.kind = Kind::text;
  } else if (h.class_code == class_struct) {
    out.kind = Kind::structure;
  } else if (h.class_code == class_sparse) {
    out.kind = Kind::sparse;
  } else if (h.class_code == class_double) {
    out.kind = h.complex ? Kind::complex_double : Kind::real_double;
  } else if (h.class_code == class_single && !h.complex) {
    out.kind = Kind::real_single;
  } else if (h.class_code >= class_int8 && h.class_code <= class_uint64 && !h.complex) {
    out.kind = Kind::integer;
  } else {
    out.kind = Kind::other;
  }
}

// One variable's element (the data of a miMATRIX tag, inflated or not):
// its header, and when its name is `name`, its whole data into `out`.
bool read_matrix(Stream& in, std::uint64_t bytes_, bool swap, const std::string& name, MatVariable& out,
                 std::uint64_t at) {
  Element e(in, bytes_, swap);
  Header h;
  try {
    h = read_header(e);
  } catch (const MatDamage& d) {
    throw MatDamage("the element at byte " + std::to_string(at) + " is damaged: " + d.what());
  }
  if (h.name != name) return false;
  MatVariable v;
  describe(h, v);
  read_body(e, h, &v, 0);
  out = std::move(v);
  return true;
}

}  // namespace

bool read_v5(const Source& file, bool swap, const std::string& name, MatVariable& out) {
  const std::uint64_t size = file.size();
  bool found = false;
  for (std::uint64_t at = mat_v5_header_bytes; at < size;) {
    if (size - at < 8)
      throw MatDamage("the file ends " + bytes(size - at) + " into the tag of the element at byte " + std::to_string(at) +
                      " (truncated?)");
    std::uint8_t raw[8];
    file.read_at(at, raw, 8);
    const std::uint32_t type = get32(raw, swap), length = get32(raw + 4, swap);
    const std::uint64_t after_tag = size - at - 8;
    const std::uint64_t extent = type == mi_compressed ? length : padded(length);
    if (type != mi_matrix && type != mi_compressed)
      throw MatDamage("the element at byte " + std::to_string(at) + " is " + type_name(type) +
                      ", where a variable (miMATRIX or miCOMPRESSED) must be");
    if (extent > after_tag)
      throw MatDamage("the element at byte " + std::to_string(at) + " claims " + bytes(extent) + ", but the file ends " +
                      bytes(after_tag) + " after its tag (truncated?)");
    if (!found) {
      SourceStream data(file, at + 8, at + 8 + length);
      if (type == mi_matrix) {
        found = read_matrix(data, length, swap, name, out, at);
      } else {
        InflateStream inflated(data, length);
        std::uint8_t inner[8];
        try {
          inflated.read(inner, 8);
        } catch (const MatDamage& d) {
          throw MatDamage("the compressed element at byte " + std::to_string(at) + " is damaged: " + d.what());
        }
        const std::uint32_t inner_type = get32(inner, swap), inner_bytes = get32(inner + 4, swap);
        if (inner_type != mi_matrix)
          throw MatDamage("the compressed element at byte " + std::to_string(at) + " holds " + type_name(inner_type) +
                          ", not miMATRIX");
        if (inner_bytes > max_inflation * length + 1024)
          throw MatDamage("the compressed element at byte " + std::to_string(at) + " claims " + bytes(inner_bytes) +
                          ", more than its " + bytes(length) + " of compressed data can hold");
        found = read_matrix(inflated, inner_bytes, swap, name, out, at);
        if (found) inflated.finish();
      }
    }
    at += 8 + extent;
  }
  return found;
}

}  // namespace frontend
