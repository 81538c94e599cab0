/*
 * Checks the MAT-file reader in two ways: by running pelvandor-train and pelvandor-predict on
 * files, and by calling frontend::MatReader directly. The files mostly hold one small training
 * problem, written through libmatio or assembled with mat_bytes, which allows unusual but valid
 * encodings as well as damage in one chosen spot. Valid forms are compared bit for bit with the
 * outputs of a plain version 5 run; damaged ones must end in status 2, a one-line message giving
 * the reason, and no output file. Scratch paths are reused from case to case, so a case has to
 * write, run and compare before the next one starts.
 */
#include "mat_file_tests.h"

#include <signal.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "check.h"
#include "errors.h"
#include "mat_bytes.h"
#include "mat_child.h"
#include "mat_stream.h"
#include "mat_fixtures.h"
#include "mat_io.h"
#include "programs.h"

namespace mat_file_tests {

namespace {

using check::expect;
using fixtures::MatFile;
using fixtures::Matrix;
using fixtures::Version;
using programs::describe;
using programs::exists;
using programs::path;
using programs::run;
using programs::Run;
namespace mb = mat_bytes;
using mb::Bytes;
using mb::operator+;

// A 3-class problem of 9 samples: K, y (labels 1, 2, 3) and the parameters
// of c_svc.
struct Problem {
  // K holds l x l values and y holds l. The byte-level writers take their dimensions from l but
  // their data from the vectors, so the two have to stay in step or a file meant to be valid
  // becomes a damaged one.
  std::int32_t l = 9;
  // params has 11 values. Several version 4 and 7.3 cases below write it as 1 x 11 literally, so a
  // change of its length has to be made there too.
  std::vector<double> K, y, params;
};

// Samples of the same class get a distance from their index gap alone, others 1.5 on top. For i =
// 0, j = 3 (same class) d is -1.11 and the entry about 0.292; for i = 0, j = 1 d is 1.13 and the
// entry about 0.279. The diagonal is exactly 1, and the labels run 1, 2, 3, 1, 2, 3 and so on.
Problem problem() {
  Problem p;
  for (int i = 0; i < p.l; ++i) {
    for (int j = 0; j < p.l; ++j) {
      const double d = 0.37 * (i - j) + (i % 3 == j % 3 ? 0 : 1.5);
      p.K.push_back(std::exp(-d * d));
    }
    p.y.push_back(1 + i % 3);
  }
  p.params = {0, 3, 0.5, 0, 1, 10, 0.001, 0, 0.5, 0.1, 1};
  return p;
}

// Nothing here compares v.size() with rows * cols, so the caller has to pass matching numbers.
Matrix matrix(std::size_t rows, std::size_t cols, const std::vector<double>& v) {
  Matrix m;
  m.rows = rows;
  m.cols = cols;
  m.values = v;
  return m;
}

void write_libmatio(const std::string& file, Version version, const Problem& p) {
  // The calls are chained on a temporary that is destroyed at the semicolon, before this function
  // returns. Callers rely on that, as they run a program on the file or read its bytes back
  // straight away.
  MatFile(file, version)
      .real("K", matrix(p.l, p.l, p.K))
      .real("y", matrix(p.l, 1, p.y))
      .real("params", matrix(1, p.params.size(), p.params));
}

// The three variables as version 5 elements; `K` may be replaced.
std::vector<Bytes> v5_elements(const Problem& p, bool big = false) {
  // The order is relied on by index: callers replace or reorder [0] as K, [1] as y and [2] as
  // params.
  return {mb::double_matrix("K", p.l, p.l, p.K, big), mb::double_matrix("y", p.l, 1, p.y, big),
          mb::double_matrix("params", 1, static_cast<std::int32_t>(p.params.size()), p.params, big)};
}

// The same `big` goes to the arrays, the compressed tags and the file header, because the header's
// mark states one byte order for the whole file. A mixed file would be damaged, not big-endian.
Bytes v5_problem(const Problem& p, bool compress, bool big = false) {
  std::vector<Bytes> e = v5_elements(p, big);
  if (compress)
    for (Bytes& b : e) b = mb::compressed(b, big);
  return mb::v5_file(e, big);
}

Bytes v4_problem(const Problem& p, bool big = false) {
  // Version 4 has no file header: the file is just its records end to end. K takes a 20-byte
  // header, 2 bytes of name ("K" and its NUL) and 81 * 8 = 648 bytes of values, so y starts at
  // byte 670.
  return mb::v4_record("K", p.l, p.l, mb::doubles(p.K, big), 0, 0, false, big) +
         mb::v4_record("y", p.l, 1, mb::doubles(p.y, big), 0, 0, false, big) +
         mb::v4_record("params", 1, static_cast<std::int32_t>(p.params.size()), mb::doubles(p.params, big), 0, 0,
                       false, big);
}

// Comparing bytes rather than numbers makes 0.0 and -0.0 differ and lets a NaN equal an identical
// NaN. The sizes are compared first, which bounds the memcmp as long as both matrices hold rows *
// cols values; the test for empty keeps a possibly null data() away from memcmp.
bool same_bits(const Matrix& a, const Matrix& b) {
  return a.rows == b.rows && a.cols == b.cols &&
         (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

const char* const outputs[5] = {"coef", "sv", "rho", "nsv", "labels"};

// Trains on `file` and compares the run and its outputs with those of the
// reference file.
void same_as_reference(const std::string& what, const std::string& file, const Run& reference,
                       const std::string& reference_out) {
  // The output path is shared by the cases, so the old file is removed first; otherwise a run that
  // wrote nothing could be judged by the previous case's results.
  const std::string out = path("version-out.mat");
  std::remove(out.c_str());
  const Run r = run("pelvandor-train", file + " " + out);
  // Without a successful run there are no outputs to compare, so one failure is reported instead
  // of several that follow from it.
  if (!expect(r.code == 0 && r.err.empty(), what + ": trains", describe(r))) return;
  expect(r.out == reference.out, what + ": the module prints the same lines");
  for (const char* name : outputs) {
    bool a = false, b = false;
    // same_bits comes first because its arguments set a and b, and && evaluates from left to
    // right. The two flags then keep a variable absent from both files from passing as equal.
    expect(same_bits(fixtures::read_double(out, name, a), fixtures::read_double(reference_out, name, b)) && a && b,
           what + ": " + name + " as from the version 5 file");
  }
}

void every_version() {
  check::group("MAT-files of every version give the entry the same inputs");
  const Problem p = problem();
  const std::string reference_in = path("version-v5.mat"), reference_out = path("version-v5-out.mat");
  write_libmatio(reference_in, Version::v5, p);
  // This run is the yardstick for the rest of the group. If it fails, the function stops, since
  // the later comparisons would mean nothing.
  const Run reference = run("pelvandor-train", reference_in + " " + reference_out);
  if (!expect(reference.code == 0, "the version 5 file trains", describe(reference))) return;

  struct Written {
    const char* name;
    Version version;
  };
  for (const Written& w : {Written{"libmatio, version 5 compressed", Version::v5_compressed},
                           Written{"libmatio, version 4", Version::v4}, Written{"libmatio, version 7.3", Version::v73},
                           Written{"libmatio, version 7.3 compressed", Version::v73_compressed}}) {
    const std::string file = path("version-libmatio.mat");
    write_libmatio(file, w.version, p);
    same_as_reference(w.name, file, reference, reference_out);
  }

  // Values MATLAB stores in smaller types, arrays the reader passes over,
  // the other byte order.
  const std::int32_t l = p.l;
  // The class stays double while the stored type is narrower, so the reader has to widen the
  // values. The labels 1, 2 and 3 are whole and small, which is why neither miUINT8 nor miINT16
  // loses anything and the outputs can still match bit for bit.
  const Bytes y_uint8 = mb::matrix({mb::flags(mb::class_double), mb::dims({l, 1}), mb::name("y"),
                                    mb::element(mb::mi_uint8, mb::uint8s(p.y))});
  const Bytes y_int16_big =
      mb::matrix({mb::flags(mb::class_double, 0, true), mb::dims({l, 1}, true), mb::name("y", true),
                  mb::element(mb::mi_int16, mb::int16s(p.y, true), true)},
                 true);
  // The members of a cell are complete miMATRIX elements with empty names, nested in the outer
  // one. They must not be taken for variables of the file.
  const Bytes cell = mb::matrix({mb::flags(mb::class_cell), mb::dims({1, 2}), mb::name("c"),
                                 mb::double_matrix("", 1, 1, {1}), mb::double_matrix("", 1, 1, {2})});
  const Bytes text = mb::matrix({mb::flags(mb::class_char), mb::dims({1, 3}), mb::name("t"),
                                 mb::element(mb::mi_utf16, {'a', 0, 'b', 0, 'c', 0})});
  // A 0 x 3 array may leave out its real part, as here. The 9 x 9 K without one in damaged_files
  // must be refused, so the reader has to decide by the number of values needed.
  const Bytes empty = mb::matrix({mb::flags(mb::class_double), mb::dims({0, 3}), mb::name("e")});
  // Their bodies are not looked into: here a name and a numeric element.
  const Bytes opaque = mb::matrix({mb::flags(17), mb::name("o"), mb::element(mb::mi_int8, {'M', 'C', 'O', 'S'}),
                                   mb::double_matrix("", 1, 1, {3})});
  const Bytes handle = mb::matrix({mb::flags(16), mb::dims({1, 1}), mb::name("f"), mb::double_matrix("", 1, 1, {4})});
  std::vector<Bytes> e = v5_elements(p);
  std::vector<Bytes> eb = v5_elements(p, true);
  struct Built {
    const char* name;
    Bytes file;
  };
  // Extra arrays go in front of K, so the reader has to step over them correctly to find it at
  // all. In the last entry the precision arguments 5 and 1 give the type words 50 (y as uint8) and
  // 10 (the additional y2 as single).
  const std::vector<Built> built = {
      {"version 5, big-endian", mb::v5_file(eb, true)},
      {"version 5 compressed, big-endian", v5_problem(p, true, true)},
      {"version 5, y stored as miUINT8", mb::v5_file({e[0], y_uint8, e[2]})},
      {"version 5, y stored as big-endian miINT16", mb::v5_file({eb[0], y_int16_big, eb[2]}, true)},
      {"version 5, a cell, a char array and an empty array first", mb::v5_file({cell, text, empty, e[0], e[1], e[2]})},
      {"version 5, an opaque object and a function handle first", mb::v5_file({opaque, handle, e[0], e[1], e[2]})},
      {"version 5 compressed, a cell, a char array and an empty array first",
       mb::v5_file({mb::compressed(cell), mb::compressed(text), mb::compressed(empty), mb::compressed(e[0]),
                    mb::compressed(e[1]), mb::compressed(e[2])})},
      {"version 4, big-endian", v4_problem(p, true)},
      {"version 4, y stored as uint8 and as single",
       mb::v4_record("K", l, l, mb::doubles(p.K)) + mb::v4_record("y", l, 1, mb::uint8s(p.y), 5) +
           mb::v4_record("params", 1, 11, mb::doubles(p.params)) + mb::v4_record("y2", l, 1, mb::floats(p.y), 1)},
  };
  for (const Built& b : built) {
    const std::string file = path("version-bytes.mat");
    mb::write_file(file, b.file);
    same_as_reference(b.name, file, reference, reference_out);
  }
}

// --- damaged files -------------------------------------------------------------

// Replaces every occurrence of `from` by `to` (of the same length); returns
// how many there were.
int patch(Bytes& b, const Bytes& from, const Bytes& to) {
  int n = 0;
  // The bound is written as a sum, so a pattern longer than the buffer gives no match and no
  // unsigned underflow. The scan moves on by one byte, not by the length of the pattern, and so
  // also looks at bytes it has just replaced.
  for (std::size_t at = 0; at + from.size() <= b.size(); ++at)
    if (std::equal(from.begin(), from.end(), b.begin() + static_cast<std::ptrdiff_t>(at))) {
      std::copy(to.begin(), to.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
      ++n;
    }
  return n;
}

// Two equal 8-byte sizes side by side, as an HDF5 dataspace holds the dimensions of a square
// matrix. The copy uses the host's byte order, so it matches HDF5's little-endian sizes on a
// little-endian machine.
Bytes hsize_pair(std::uint64_t a) {
  Bytes b(16, 0);
  std::memcpy(b.data(), &a, 8);
  std::memcpy(b.data() + 8, &a, 8);
  return b;
}

struct Damaged {
  std::string name;
  Bytes file;
  std::string variable;  // named in the message; empty: the file cannot be opened at all
  std::string says;      // a part of the message
};

// Builds the cases in memory; damaged() writes and runs them one at a time. Apart from the chosen
// damage the files are kept plausible, so that the expected message can come from that damage and
// not from another complaint.
std::vector<Damaged> damaged_files() {
  const Problem p = problem();
  std::vector<Damaged> cases;
  // Swaps in another K and leaves y and params valid. Compression comes last, so the damage sits
  // inside an intact zlib stream.
  const auto with_K = [&](const Bytes& K, bool compress) {
    std::vector<Bytes> e = v5_elements(p);
    e[0] = K;
    if (compress)
      for (Bytes& b : e) b = mb::compressed(b);
    return mb::v5_file(e);
  };
  // K holds 3 x 3 values; its dimensions claim n x n, and y is long enough.
  const std::vector<double> nine = {1, 0.5, 0.5, 0.5, 1, 0.5, 0.5, 0.5, 1};
  for (const bool compress : {false, true})
    for (const std::int32_t n : {4, 5, 8}) {
      Problem q = p;
      // y gets n labels of 1 and -1, which fits the claimed size of K. The only contradiction left
      // is inside K: for n = 4 the dimensions need 16 values, while the data is 9 * 8 = 72 bytes.
      q.y.assign(static_cast<std::size_t>(n), 1);
      for (int i = 0; i < n; i += 2) q.y[static_cast<std::size_t>(i)] = -1;
      std::vector<Bytes> e = v5_elements(q);
      e[0] = mb::double_matrix("K", n, n, nine);
      e[1] = mb::double_matrix("y", n, 1, q.y);
      if (compress)
        for (Bytes& b : e) b = mb::compressed(b);
      const std::string d = std::to_string(n);
      cases.push_back({std::string(compress ? "compressed: " : "") + "K of 3 x 3 values with dimensions " + d + " x " + d,
                       mb::v5_file(e), "K",
                       "its dimensions " + d + " x " + d + " need " + std::to_string(n * n) +
                           " values, but its real part holds 72 bytes of miDOUBLE (9 values)"});
    }

  const Bytes flags = mb::flags(mb::class_double), dims = mb::dims({p.l, p.l}), name = mb::name("K");
  const Bytes values = mb::element(mb::mi_double, mb::doubles(p.K));
  const auto K_of = [&](std::vector<Bytes> parts) { return mb::matrix(parts); };
  const std::int32_t big = 2147483647;
  struct Part {
    std::string name;
    Bytes K;
    std::string says;
  };
  // Each entry spoils one property and keeps the rest right, so that the check meant is the one
  // that answers. The flags of miDOUBLE are still 8 bytes long, for instance, and the single
  // dimension is 81, the true number of values. The messages are matched as substrings, so
  // rewording one in the reader means changing it here.
  const std::vector<Part> parts = {
      {"more values than the dimensions need", K_of({flags, mb::dims({2, 2}), name, values}),
       "its dimensions 2 x 2 need 4 values, but its real part holds 648 bytes of miDOUBLE (81 values)"},
      {"values stored as miMATRIX", K_of({flags, dims, name, mb::element(mb::mi_matrix, mb::doubles(p.K))}),
       "its real part is miMATRIX, not a numeric type"},
      {"values stored as type 99", K_of({flags, dims, name, mb::element(99, mb::doubles(p.K))}),
       "its real part is type 99, not a numeric type"},
      {"array flags of miDOUBLE", K_of({mb::element(mb::mi_double, mb::doubles({6})), dims, name, values}),
       "its array flags are 8 bytes of miDOUBLE, not 8 bytes of miUINT32"},
      {"dimensions of miDOUBLE", K_of({flags, mb::element(mb::mi_double, mb::doubles({9, 9})), name, values}),
       "its dimensions are 16 bytes of miDOUBLE, not two or more miINT32 values"},
      {"one dimension", K_of({flags, mb::element(mb::mi_int32, mb::u32(81)), name, values}),
       "its dimensions are 4 bytes of miINT32"},
      {"a negative dimension", K_of({flags, mb::dims({9, -9}), name, values}), "its dimension 2 is -9"},
      {"dimensions whose product overflows", K_of({flags, mb::dims({big, big, big}), name, values}),
       "its dimensions 2147483647 x 2147483647 x 2147483647 hold more values than 64 bits can count"},
      {"class code 0", K_of({mb::flags(0), dims, name, values}), "its class code is 0, which no MAT-file array has"},
      {"class code 99", K_of({mb::flags(99), dims, name, values}), "its class code is 99"},
      {"complex without an imaginary part", K_of({mb::flags(mb::class_double, mb::flag_complex), dims, name, values}),
       "its imaginary part is missing: the element ends before it"},
      {"no values at all", K_of({flags, dims, name}), "its real part is missing"},
      {"data after the values", K_of({flags, dims, name, values, mb::element(mb::mi_double, mb::doubles({1}))}),
       "its element holds 16 bytes after its data"},
      {"a part claiming more than its element", [&] {
         Bytes k = K_of({flags, dims, name, values});
         // The offset steps over the matrix tag (8), the flags (16), the dimensions (16) and the
         // name packed into its tag (8), then 4 more to the length word of the real part. The
         // bytes 00 10 00 00 are 0x1000 = 4096 in little-endian order. A longer name or a third
         // dimension would move the spot.
         std::memcpy(k.data() + 8 + 16 + 16 + 8 + 4, "\x00\x10\x00\x00", 4);  // the real part's length: 4096
         return k;
       }(), "its real part (miDOUBLE) claims 4096 bytes, but its element has 648 bytes left"},
      {"a name of miDOUBLE", K_of({flags, dims, mb::element(mb::mi_double, mb::doubles({1})), values}),
       "its name is miDOUBLE, not miINT8 characters"},
  };
  // Each part is tried plain and compressed with the same expected message, so both reading paths
  // have to make the same checks.
  for (const bool compress : {false, true})
    for (const Part& part : parts)
      cases.push_back({std::string(compress ? "compressed: " : "") + part.name, with_K(part.K, compress), "K", part.says});

  // The file itself.
  Bytes plain = v5_problem(p, false);
  // Of the 400 bytes, 128 are the file header and 8 the tag of K, which leaves 264. The claimed
  // 696 bytes are 16 for the flags, 16 for the dimensions, 8 for the name and 8 + 648 for the
  // values.
  cases.push_back({"cut inside the values of K", Bytes(plain.begin(), plain.begin() + 400), "K",
                   "the element at byte 128 claims 696 bytes, but the file ends 264 bytes after its tag (truncated?)"});
  cases.push_back({"cut inside the last tag", Bytes(plain.begin(), plain.end() - 140), "K", "(truncated?)"});
  // The stray bytes come after three intact variables, yet the message has to name K, the variable
  // being asked for. The reader is thus expected to check the file to its end even when the wanted
  // array comes first.
  cases.push_back({"4 bytes after the last element", plain + Bytes(4, 0), "K",
                   "the file ends 4 bytes into the tag of the element at byte " + std::to_string(plain.size())});
  cases.push_back({"an element of miDOUBLE among the variables",
                   mb::v5_file({v5_elements(p)[0], mb::element(mb::mi_double, mb::doubles({1})), v5_elements(p)[1]}), "K",
                   "is miDOUBLE, where a variable (miMATRIX or miCOMPRESSED) must be"});
  // The damaged array is x, not the one wanted. It must not be skipped silently: the message names
  // K as the variable that could not be read and gives the position of the element at fault.
  cases.push_back({"a damaged element before the variable",
                   mb::v5_file({K_of({flags, mb::dims({9, -1}), mb::name("x"), values}), v5_elements(p)[0],
                                v5_elements(p)[1], v5_elements(p)[2]}),
                   "K", "the element at byte 128 is damaged: its dimension 2 is -1"});
  cases.push_back({"header of version 0x0300", [&] {
                     Bytes b = plain;
                     // The version is the 16-bit word at bytes 124 and 125. Little-endian, 0 then
                     // 3 reads as 0x0300 where a valid header has 0x0100. The file fails on
                     // opening, so no variable is named in the message.
                     b[124] = 0;
                     b[125] = 3;
                     return b;
                   }(), "", "a MAT-file header of unknown version 0x0300"});

  // Compressed elements whose zlib stream does not fit them.
  const Bytes K = v5_elements(p)[0];
  const Bytes z = mb::compressed(K);
  const auto file_with_first = [&](const Bytes& first) {
    const std::vector<Bytes> e = v5_elements(p);
    return mb::v5_file({first, mb::compressed(e[1]), mb::compressed(e[2])});
  };
  // Writes a tag whose length agrees with the altered bytes. The outer element is therefore sound,
  // and the fault has to be found in the zlib stream itself.
  const auto rewrap = [&](Bytes zlib_data) {  // a miCOMPRESSED tag around these bytes
    return mb::u32(mb::mi_compressed) + mb::u32(static_cast<std::uint32_t>(zlib_data.size())) + zlib_data;
  };
  // Drops the 8-byte miCOMPRESSED tag and keeps the bare zlib stream.
  const Bytes zlib_data(z.begin() + 8, z.end());
  cases.push_back({"compressed: the zlib stream cut short", file_with_first(rewrap(Bytes(zlib_data.begin(), zlib_data.end() - 40))),
                   "K", "the compressed data"});
  Bytes flipped = zlib_data;
  flipped[flipped.size() / 2] ^= 0x55;
  cases.push_back({"compressed: a corrupt byte in the zlib stream", file_with_first(rewrap(flipped)), "K", "compressed data"});
  cases.push_back({"compressed: bytes after the zlib stream", file_with_first(rewrap(zlib_data + Bytes(8, 0))), "K",
                   "8 bytes of compressed data follow the end of the zlib stream"});
  Bytes longer = K;
  // Byte 4 is the low byte of the element's length. 696 is 0x2b8, so adding 8 turns 0xb8 into 0xc0
  // without a carry, and one byte is enough; the same holds for taking 8 away below. The change is
  // made before compression, so the zlib stream is intact and only the inner claim is false.
  longer[4] = static_cast<std::uint8_t>(longer[4] + 8);  // claims 8 bytes more than it holds
  cases.push_back({"compressed: the element claims more than the stream holds", file_with_first(mb::compressed(longer)),
                   "K", "its element holds 8 bytes after its data"});
  Bytes shorter = K;
  shorter[4] = static_cast<std::uint8_t>(shorter[4] - 8);
  cases.push_back({"compressed: the stream holds more than the element", file_with_first(mb::compressed(shorter)), "K",
                   "its real part (miDOUBLE) claims 648 bytes, but its element has 640 bytes left"});
  Bytes bomb = K;
  // The bytes are 0xfffffff0 in little-endian order, that is 4294967280. The claim must be refused
  // by comparing it with the data there is, not by trying to hold that much.
  std::memcpy(bomb.data() + 4, "\xf0\xff\xff\xff", 4);
  cases.push_back({"compressed: the element claims 4 GB", file_with_first(mb::compressed(bomb)), "K",
                   "claims 4294967280 bytes, more than its"});
  cases.push_back({"compressed: a miDOUBLE inside", file_with_first(mb::compressed(mb::element(mb::mi_double, mb::doubles({1})))),
                   "K", "holds miDOUBLE, not miMATRIX"});

  // Version 4 records, which do not say their length: a record that claims
  // more values than it holds swallows the next header.
  for (const std::int32_t n : {4, 8}) {
    Problem q = p;
    q.y.assign(static_cast<std::size_t>(n), 1);
    cases.push_back({"version 4: K of 3 x 3 values with dimensions " + std::to_string(n) + " x " + std::to_string(n),
                     mb::v4_record("K", n, n, mb::doubles(nine)) + mb::v4_record("y", n, 1, mb::doubles(q.y)) +
                         mb::v4_record("params", 1, 11, mb::doubles(p.params)),
                     "K", n == 4 ? "does not start with a version 4 matrix header" : "(truncated?)"});
  }
  const Bytes v4 = v4_problem(p);
  const Bytes y4 = mb::v4_record("y", p.l, 1, mb::doubles(p.y)), params4 = mb::v4_record("params", 1, 11, mb::doubles(p.params));
  const auto v4_with_K = [&](const Bytes& K4) { return K4 + y4 + params4; };
  const auto raw_record = [&](std::int32_t type, std::int32_t rows, std::int32_t cols, std::int32_t imag, std::int32_t namlen,
                              const Bytes& rest) {
    Bytes b;
    // Five little-endian words make up the header, in this order and without any checks, so
    // impossible values can be written. A negative number goes through the cast as its two's
    // complement: -1 becomes ff ff ff ff.
    for (std::int32_t v : {type, rows, cols, imag, namlen}) b = b + mb::u32(static_cast<std::uint32_t>(v));
    return b + rest;
  };
  const Bytes K4_data = Bytes{'K', 0} + mb::doubles(p.K);
  cases.push_back({"version 4: cut inside the values", Bytes(v4.begin(), v4.begin() + 300), "K", "(truncated?)"});
  // The data starts with 'K' and a NUL, so the true name length is 2. Claiming 1 makes the name
  // end at the 'K'.
  cases.push_back({"version 4: a name without its NUL", v4_with_K(raw_record(0, 9, 9, 0, 1, K4_data)), "K",
                   "does not end with a NUL byte"});
  cases.push_back({"version 4: an imaginary flag of 2", v4_with_K(raw_record(0, 9, 9, 2, 2, K4_data)), "K",
                   "has an imaginary flag of 2, not 0 or 1"});
  cases.push_back({"version 4: a negative row count", raw_record(0, 9, 9, 0, 2, K4_data) + y4 + raw_record(0, -1, 11, 0, 7, Bytes{}),
                   "K", "claims -1 x 11 values"});
  // The number of values, about 2^62, still fits in 64 bits; at 8 bytes each it is about 2^65 and
  // does not. A check on the count of values alone would miss this.
  cases.push_back({"version 4: dimensions whose bytes overflow", v4_with_K(raw_record(0, big, big, 1, 2, K4_data)), "K",
                   "more bytes than 64 bits can count"});
  cases.push_back({"version 4: VAX numbers", v4_with_K(raw_record(2000, 9, 9, 0, 2, K4_data)), "K",
                   "holds numbers in the VAX or Cray format, which cannot be read here"});
  cases.push_back({"version 4: a second record of no known type",
                   v4_with_K(raw_record(0, 9, 9, 0, 2, K4_data)) + raw_record(7777, 1, 1, 0, 2, Bytes{'z', 0} + mb::doubles({1})),
                   "K", "does not start with a version 4 matrix header (type word 7777)"});

  // Version 7.3 files from libmatio: dimensions patched in the dataspace
  // of a plain (contiguous) and of a compressed (chunked) dataset; cut.
  for (const bool compress : {false, true}) {
    const std::string file = path("damaged-v73.mat");
    Problem q = p;
    q.y.assign(64, 1);
    // The plain and the compressed file store the data differently, contiguous or in chunks, so
    // the reader finds the contradiction in different places and the expected messages differ.
    MatFile(file, compress ? Version::v73_compressed : Version::v73)
        .real("K", matrix(3, 3, nine))
        .real("y", matrix(64, 1, q.y))
        .real("params", matrix(1, 11, p.params));
    Bytes b = mb::read_file(file);
    // If the pattern is not found, the file is still valid and must not be added as a damaged
    // case, hence the continue. After the patch 8 x 8 doubles need 512 bytes, while 3 * 3 * 8 = 72
    // are stored.
    if (!expect(patch(b, hsize_pair(3), hsize_pair(8)) >= 1, "the 7.3 fixture holds K's dimensions")) continue;
    cases.push_back({std::string("version 7.3") + (compress ? " compressed" : "") + ": K of 3 x 3 values with dimensions 8 x 8",
                     b, "K", compress ? "chunks of data, but its dataset holds"
                                      : "its dimensions 8 x 8 need 512 bytes of data, but its dataset stores 72"});
  }
  {
    const std::string file = path("damaged-v73.mat");
    write_libmatio(file, Version::v73, p);
    const Bytes b = mb::read_file(file);
    // The bytes were read into memory, so the shared path can be written again. The missing tail
    // keeps HDF5 from opening the file, and the case therefore names no variable.
    cases.push_back({"version 7.3: cut", Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() - 100)), "",
                     "a version 7.3 MAT-file that HDF5 cannot open: HDF5: truncated file"});
  }
  return cases;
}

void damaged() {
  const std::string out = path("damaged-out.mat");
  check::group("damaged MAT-files: pelvandor-train refuses them with status 2");
  for (const Damaged& c : damaged_files()) {
    const std::string file = path("damaged.mat");
    mb::write_file(file, c.file);
    // Removing the old output first makes the check after the run prove that this run wrote none.
    std::remove(out.c_str());
    const Run r = run("pelvandor-train", file + " " + out);
    const std::string start = c.variable.empty() ? "pelvandor-train: cannot read '" + file + "': "
                                                 : "pelvandor-train: cannot read variable '" + c.variable + "' of " + file + ": ";
    // The message has to begin with the program and the file or variable and contain the reason.
    // The first newline must also be the last character, so exactly one line is printed, and
    // standard output stays empty.
    expect(r.code == 2 && r.err.rfind(start, 0) == 0 && r.err.find(c.says) != std::string::npos &&
               r.err.find('\n') == r.err.size() - 1 && r.out.empty(),
           c.name, describe(r));
    expect(!exists(out), c.name + ": no output file");
  }

  check::group("damaged MAT-files: pelvandor-predict and --cv refuse them with status 2");
  const Problem p = problem();
  const std::string model = path("damaged-model.mat"), kt = path("damaged-ktest.mat"), good = path("damaged-good.mat");
  write_libmatio(good, Version::v5, p);
  Run r = run("pelvandor-train", good + " " + model);
  expect(r.code == 0, "a model to predict with", describe(r));
  const std::vector<double> nine(9, 0.5);
  mb::write_file(kt, mb::v5_file({mb::double_matrix("Ktest", 8, 8, nine)}));
  std::remove(out.c_str());
  r = run("pelvandor-predict", model + " " + kt + " " + out);
  expect(r.code == 2 && r.err == "pelvandor-predict: cannot read variable 'Ktest' of " + kt +
                                     ": its dimensions 8 x 8 need 64 values, but its real part holds 72 bytes of "
                                     "miDOUBLE (9 values)\n",
         "a test kernel of 3 x 3 values with dimensions 8 x 8", describe(r));
  expect(!exists(out), "a damaged test kernel: no output file");
  // The model's coef of a compressed file, its dimensions doubled.
  bool found = false;
  // The coefficients are read before the model file is overwritten below. They go back with twice
  // their columns claimed, so the dimensions need twice the values present.
  const Matrix coef = fixtures::read_double(model, "coef", found);
  // The test kernel is made valid again, at 9 x 9, so that the refusal can come only from the
  // model.
  mb::write_file(kt, mb::v5_file({mb::double_matrix("Ktest", p.l, p.l, p.K)}));
  mb::write_file(model, mb::v5_file({mb::compressed(mb::double_matrix("coef", static_cast<std::int32_t>(coef.rows),
                                                                      static_cast<std::int32_t>(coef.cols * 2), coef.values))}));
  r = run("pelvandor-predict", model + " " + kt + " " + out);
  expect(found && r.code == 2 && r.err.rfind("pelvandor-predict: cannot read variable 'coef' of " + model + ": its dimensions ", 0) == 0,
         "a model whose coef claims twice its columns", describe(r));
  expect(!exists(out), "a damaged model: no output file");
  mb::write_file(kt, mb::v5_file({mb::compressed(mb::double_matrix("K", 8, 8, nine)), mb::double_matrix("y", 8, 1, nine),
                                  mb::double_matrix("params", 1, 11, p.params)}));
  r = run("pelvandor-train", "--cv 2 " + kt + " " + out);
  expect(r.code == 2 && r.err.rfind("pelvandor-train: cannot read variable 'K' of " + kt + ": its dimensions 8 x 8", 0) == 0 &&
             r.out.empty(),
         "--cv on a damaged K", describe(r));
  expect(!exists(out), "--cv on a damaged K: no output file");
}

// Every proper prefix of a valid file is refused: the reader finds the file
// truncated, or misses a variable it was cut before.
void prefixes() {
  check::group("MAT-files cut anywhere are refused");
  const Problem p = problem();
  struct Kind {
    const char* name;
    Version version;
    std::size_t step;  // every step-th prefix (HDF5 files are larger)
  };
  for (const Kind& k : {Kind{"version 4", Version::v4, 1}, Kind{"version 5", Version::v5, 1},
                        Kind{"version 5 compressed", Version::v5_compressed, 1}, Kind{"version 7.3", Version::v73, 13}}) {
    const std::string whole = path("prefix-whole.mat"), cut = path("prefix.mat");
    write_libmatio(whole, k.version, p);
    const Bytes b = mb::read_file(whole);
    std::size_t accepted = 0, tried = 0;
    std::string first;
    // The bound leaves out the whole file, and n = 0 tries an empty one. A cut between two version
    // 4 records leaves a well-formed file, which is refused only because a later variable is
    // missing; that is why K, y and params are all read.
    for (std::size_t n = 0; n < b.size(); n += k.step) {
      mb::write_file(cut, Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)));
      ++tried;
      try {
        frontend::MatReader reader(cut);
        for (const char* name : {"K", "y", "params"}) reader.read(name);
        if (accepted++ == 0) first = std::to_string(n);
      } catch (const frontend::FileError&) {
      }
    }
    // The lower bound on `tried` keeps the check from passing when the file is too short to test
    // anything.
    expect(tried > 100 && accepted == 0, std::string(k.name) + ": " + std::to_string(tried) + " prefixes, none read",
           std::to_string(accepted) + " read, the first " + first + " bytes long");
    // The whole file has to be readable, otherwise the refusals above would say nothing about the
    // cuts.
    bool whole_read = true;
    try {
      frontend::MatReader reader(whole);
      for (const char* name : {"K", "y", "params"}) reader.read(name);
    } catch (const frontend::FileError& e) {
      whole_read = false;
      first = e.what();
    }
    expect(whole_read, std::string(k.name) + ": the whole file is read", first);
  }
}

// The child process that HDF5 runs in: its answer arrives whole, and a
// child that crashes or fails means a damaged file, not a crashed program.
void hdf5_child() {
  check::group("version 7.3: the HDF5 child process");
  using frontend::V73Plan;
  V73Plan plan;
  plan.status = V73Plan::found;
  plan.class_name = "double";
  plan.rows = 3;
  plan.dims = {3, 1};
  plan.chunk = {2, 1};
  // Two chunks of two rows cover the three rows, so the second starts at row 2. The offsets lie
  // back to back: 4096 + 21 = 4117. The second chunk is the one compared below, because its
  // position, offset and mask differ from zero and a lost field would show.
  plan.chunks = {{{0, 0}, 4096, 21, 0}, {{2, 0}, 4117, 19, 1}};
  try {
    const V73Plan back = frontend::plan_in_child([&] { return plan; });
    expect(back.status == plan.status && back.class_name == plan.class_name && back.rows == 3 && back.dims == plan.dims &&
               back.chunks.size() == 2 && back.chunks[1].at == plan.chunks[1].at && back.chunks[1].offset == 4117 &&
               back.chunks[1].mask == 1,
           "the plan comes back whole");
  } catch (const frontend::MatDamage& e) {
    expect(false, "the plan comes back whole", e.what());
  }
  struct Failing {
    const char* name;
    std::function<V73Plan()> work;
    std::string says;
  };
  // The signal is raised inside the work passed to plan_in_child; run in the calling process it
  // would end the tests themselves. For the exception the expected message gives the child's exit
  // status, not the exception's text.
  const std::vector<Failing> failing = {
      {"a crash", [] { ::raise(SIGSEGV); return V73Plan(); }, "HDF5 failed on it (Segmentation fault): the file is damaged"},
      {"an exception", []() -> V73Plan { throw std::runtime_error("no"); }, "the HDF5 reader ended with status 3"},
  };
  for (const Failing& f : failing) {
    std::string what = "(nothing thrown)";
    try {
      frontend::plan_in_child(f.work);
    } catch (const frontend::MatDamage& e) {
      what = e.what();
    }
    expect(what.find(f.says) != std::string::npos, std::string(f.name) + " in the child is a damaged file", what);
  }
}

// Integer arrays of version 5 files: each value the nearest double, as
// MATLAB's double () gives it, from the class's own type or a narrower one.
void integer_arrays() {
  check::group("version 5: integer arrays read as the nearest doubles");
  // n little-endian bytes of each value.
  const auto le = [](const std::vector<std::uint64_t>& values, std::size_t n) {
    // Takes the lowest n bytes of each value, lowest first. Negative numbers are passed as bit
    // patterns: 0x80 with n = 1 is the single byte that miINT8 reads as -128.
    Bytes b;
    for (std::uint64_t v : values)
      for (std::size_t k = 0; k < n; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    return b;
  };
  // Class codes, which say what the array is, as opposed to the storage types on the next line.
  // The same number means different things in the two lists: 12 is int32 here and miINT64 there.
  enum : std::uint32_t { int8 = 8, uint8 = 9, int16 = 10, int32 = 12, uint32 = 13, int64 = 14, uint64 = 15 };
  enum : std::uint32_t { mi_int8 = 1, mi_uint8 = 2, mi_uint16 = 4, mi_int32 = 5, mi_uint32 = 6, mi_int64 = 12, mi_uint64 = 13 };
  const std::uint64_t two53 = std::uint64_t{1} << 53;
  struct Case {
    const char* name;
    std::uint32_t class_code;
    std::int32_t cols;
    Bytes data;        // the real part's element
    const char* class_name;
    std::vector<double> values;
    std::string says;  // refused: a part of the message
  };
  // Doubles above 2^53 are 2 apart, so 2^53 + 1 and 2^53 + 3 lie midway and go to the even
  // neighbour: down to 2^53 and up to 2^53 + 4. The int64 maximum rounds up to 2^63 and the uint64
  // maximum to 2^64. The refused cases pair a class with a storage type whose range it cannot
  // cover, and the message names both.
  const std::vector<Case> cases = {
      {"int64 min, max and 2^53 + 1", int64, 3,
       mb::element(mi_int64, le({std::uint64_t{1} << 63, (std::uint64_t{1} << 63) - 1, two53 + 1}, 8)), "int64",
       {-9223372036854775808.0, 9223372036854775808.0, 9007199254740992.0}, ""},
      {"uint64 max and 2^53 + 3", uint64, 2, mb::element(mi_uint64, le({UINT64_MAX, two53 + 3}, 8)), "uint64",
       {18446744073709551616.0, 9007199254740996.0}, ""},
      {"int32 stored as miUINT8", int32, 2, mb::element(mi_uint8, le({200, 7}, 1)), "int32", {200, 7}, ""},
      {"int16 stored as miINT8", int16, 2, mb::element(mi_int8, le({0x80, 5}, 1)), "int16", {-128, 5}, ""},
      {"uint32 stored as miUINT16", uint32, 1, mb::element(mi_uint16, le({65535}, 2)), "uint32", {65535}, ""},
      {"uint8 stored as miINT8", uint8, 1, mb::element(mi_int8, le({0xff}, 1)), "", {},
       "its uint8 values are stored as miINT8, which uint8 cannot hold"},
      {"int32 stored as miUINT32", int32, 1, mb::element(mi_uint32, le({0xffffffff}, 4)), "", {},
       "its int32 values are stored as miUINT32, which int32 cannot hold"},
      {"int8 stored as miDOUBLE", int8, 1, mb::element(mb::mi_double, mb::doubles({1.5})), "", {},
       "its int8 values are stored as miDOUBLE, which int8 cannot hold"},
      {"int32 of 1 x 3 holding 2 values", int32, 3, mb::element(mi_int32, le({1, 2}, 4)), "", {},
       "its dimensions 1 x 3 need 3 values, but its real part holds 8 bytes of miINT32 (2 values)"},
  };
  const std::string file = path("integers.mat");
  for (const bool compress : {false, true})
    for (const Case& c : cases) {
      Bytes y = mb::matrix({mb::flags(c.class_code), mb::dims({1, c.cols}), mb::name("y"), c.data});
      mb::write_file(file, mb::v5_file({compress ? mb::compressed(y) : y}));
      const std::string label = std::string(compress ? "compressed: " : "") + c.name;
      std::string what;
      frontend::MatVariable v;
      try {
        v = frontend::MatReader(file).read("y");
      } catch (const frontend::FileError& e) {
        what = e.what();
      }
      // An empty `says` marks a case that must be read; the class name and values of a refused
      // case are placeholders and are not compared.
      if (c.says.empty())
        expect(what.empty() && v.kind == frontend::MatVariable::Kind::integer && v.class_name == c.class_name &&
                   v.values == c.values,
               label + ": read", what);
      else
        expect(what.find(c.says) != std::string::npos, label + ": refused", what);
    }
}

}  // namespace

void run_all() {
  every_version();
  damaged();
  prefixes();
  hdf5_child();
  integer_arrays();
  struct_files();
}

// Has Octave save the same variables in three formats and reads each back with a fresh MatReader.
// Returns early if Octave is not ready or its script fails, as there would be no files to read.
void octave_files() {
  const std::string what = "MAT-files written by Octave";
  if (!programs::octave_ready(what)) return;
  check::group(what);
  const std::string script = path("octave-files.m");
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    std::fputs("K = [1 0.5; 0.5 1]; y = [1; -1]; e = zeros (0, 3); s = single ([1.5 2]); i8 = int8 ([1 -2 3]);\n"
               "b = logical ([1 0 1]); c = {1, 'ab'}; st.a = 1; st.b = 'x'; sp = sparse ([1 0; 0 2]); z = [1+2i 3];\n"
               "t = 'hello'; big = [1e10 2.5]; a3 = reshape (1:12, 2, 3, 2);\n",
               f);
    for (const char* v : {"-v4", "-v6", "-v7"}) {
      // The version 4 list leaves out i8, b, c, st and a3. The loop below skips the same five
      // names for -v4, so the two lists have to be changed together.
      const std::string list = std::string(v) == "-v4" ? "'K', 'y', 'e', 's', 'z', 't', 'sp', 'big'"
                                                       : "'K', 'y', 'e', 's', 'i8', 'b', 'c', 'st', 'sp', 'z', 't', 'big', 'a3'";
      std::fprintf(f, "save ('%s', '%s', %s);\n", v, path(std::string("octave") + v + ".mat").c_str(), list.c_str());
    }
    std::fclose(f);
  }
  // The output of Octave goes to a file so that it can be shown if the command fails.
  const int status = std::system(("octave-cli --no-gui --quiet --norc " + script + " >" + path("octave-files.out") + " 2>&1").c_str());
  if (!expect(status == 0, "Octave writes the files", programs::slurp(path("octave-files.out")))) return;
  using Kind = frontend::MatVariable::Kind;
  struct Want {
    const char* name;
    Kind kind;
    const char* class_name;
    std::size_t rows, cols;
    std::vector<double> values;
  };
  for (const char* v : {"-v4", "-v6", "-v7"}) {
    const bool v4 = std::string(v) == "-v4";
    // Version 4 stores every numeric array as double, and text as numbers.
    const std::vector<Want> wants = {
        {"K", Kind::real_double, "double", 2, 2, {1, 0.5, 0.5, 1}},
        {"y", Kind::real_double, "double", 2, 1, {1, -1}},
        {"e", Kind::real_double, "double", 0, 3, {}},
        {"s", v4 ? Kind::real_double : Kind::real_single, v4 ? "double" : "single", 1, 2, {1.5, 2}},
        {"z", Kind::complex_double, "double", 1, 2, {}},
        {"t", v4 ? Kind::other : Kind::text, "char", 1, 5, {}},
        {"sp", Kind::sparse, "sparse", 2, 2, v4 ? std::vector<double>{} : std::vector<double>{1, 2}},
        {"big", Kind::real_double, "double", 1, 2, {1e10, 2.5}},
        {"i8", Kind::integer, "int8", 1, 3, {1, -2, 3}},
        {"b", Kind::logical, "logical", 1, 3, {1, 0, 1}},
        {"c", Kind::other, "cell", 1, 2, {}},
        {"st", Kind::structure, "struct", 1, 1, {}},
        {"a3", Kind::real_double, "double", 2, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    const std::string file = path(std::string("octave") + v + ".mat");
    for (const Want& w : wants) {
      // Wrapping one side in std::string compares the text; two const char pointers would be
      // compared by address.
      if (v4 && (w.name == std::string("i8") || w.name == std::string("b") || w.name == std::string("c") ||
                 w.name == std::string("st") || w.name == std::string("a3")))
        continue;
      const std::string label = std::string(v) + " " + w.name;
      try {
        const frontend::MatVariable got = frontend::MatReader(file).read(w.name);
        expect(got.kind == w.kind && got.class_name == w.class_name && got.rows == w.rows && got.cols == w.cols,
               label + ": kind, class and size",
               got.class_name + " " + std::to_string(got.rows) + "x" + std::to_string(got.cols));
        std::vector<double> values = got.values;
        // Single values arrive in a vector of their own, so both are joined before the comparison.
        // 1.5 and 2 are exact in single precision, which allows a test for equality.
        for (float x : got.single_values) values.push_back(x);
        expect(values == w.values, label + ": values");
      } catch (const frontend::FileError& e) {
        expect(false, label + ": read", e.what());
      }
    }
  }
}

}  // namespace mat_file_tests
