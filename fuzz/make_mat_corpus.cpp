// Writes the seed corpus of the MAT-file fuzzer: small valid files of
// versions 4 and 5 (plain, compressed, both byte orders, every kind of
// array) and the damaged files the reader must refuse. With a second
// folder it also writes the version 7.3 seeds through libmatio; HDF5
// stamps times into those, so they are written once and kept, not
// regenerated. Each file is replayed before it is written: a valid seed
// must read every variable it holds, a damaged one must have the variable
// it damages refused.
//
//   pelvandor_mat_corpus OUTDIR [HDF5_OUTDIR]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mat_bytes.h"
#include "mat_fixtures.h"
#include "mat_input.h"

namespace {

namespace mb = mat_bytes;
using mb::Bytes;
using mb::operator+;

struct Seed {
  std::string name;
  Bytes bytes;
  std::vector<std::string> reads;  // read, none refused; or
  std::string refuses;             // this one refused ("" with reads empty: the file itself)
};

const std::vector<double> nine = {1, 0.5, 0.25, 0.5, 1, 0.5, 0.25, 0.5, 1};
const std::vector<double> labels3 = {1, -1, 1};
const std::vector<double> params = {0, 3, 0.5, 0, 1, 10, 0.001, 0, 0.5, 0.1, 1};

std::vector<Bytes> problem(bool big = false, std::int32_t n = 3, const std::vector<double>& K = nine) {
  std::vector<double> y(static_cast<std::size_t>(n), 1);
  for (std::size_t i = 1; i < y.size(); i += 2) y[i] = -1;
  return {mb::double_matrix("K", n, n, K, big), mb::double_matrix("y", n, 1, y, big),
          mb::double_matrix("params", 1, 11, params, big)};
}

std::vector<Bytes> compress_all(std::vector<Bytes> e) {
  for (Bytes& b : e) b = mb::compressed(b);
  return e;
}

// A model of two classes and its test kernel.
std::vector<Bytes> model() {
  return {mb::double_matrix("coef", 1, 2, {1, -1}), mb::double_matrix("sv", 1, 2, {0, 2}),
          mb::double_matrix("rho", 1, 1, {0.25}), mb::double_matrix("nsv", 1, 2, {1, 1}),
          mb::double_matrix("labels", 1, 2, {1, -1}), mb::double_matrix("Ktest", 2, 3, {1, 0, 0.5, 0.5, 0, 1})};
}

// Every kind of array under the sought names.
std::vector<Bytes> kinds() {
  using mb::dims;
  using mb::element;
  using mb::flags;
  using mb::name;
  const Bytes complex_K = mb::matrix({flags(mb::class_double, mb::flag_complex), dims({2, 2}), name("K"),
                                      element(mb::mi_double, mb::doubles({1, 2, 3, 4})),
                                      element(mb::mi_double, mb::doubles({0, 1, 0, 1}))});
  const Bytes int32_y = mb::matrix({flags(12), dims({3, 1}), name("y"), element(mb::mi_int32, mb::u32(1) + mb::u32(2) + mb::u32(3))});
  const Bytes char_params = mb::matrix({flags(mb::class_char), dims({1, 2}), name("params"), element(mb::mi_utf16, {'o', 0, 'k', 0})});
  const Bytes cell_coef = mb::matrix({flags(mb::class_cell), dims({1, 2}), name("coef"), mb::double_matrix("", 1, 1, {1}),
                                      mb::double_matrix("", 1, 2, {2, 3})});
  const Bytes field = Bytes{'a', 0, 0, 0, 0, 0, 0, 0};
  const Bytes struct_sv = mb::matrix({flags(2), dims({1, 1}), name("sv"), element(mb::mi_int32, mb::u32(8), false, true),
                                      element(mb::mi_int8, field), mb::double_matrix("", 1, 1, {7})});
  const Bytes sparse_rho = mb::matrix({flags(mb::class_sparse), dims({2, 2}), name("rho"),
                                       element(mb::mi_int32, mb::u32(0) + mb::u32(1)),
                                       element(mb::mi_int32, mb::u32(0) + mb::u32(1) + mb::u32(2)),
                                       element(mb::mi_double, mb::doubles({1, 2}))});
  const Bytes logical_nsv = mb::matrix({flags(9, 0x02), dims({1, 2}), name("nsv"), element(mb::mi_uint8, {1, 0}, false, true)});
  const Bytes single_labels = mb::matrix({flags(mb::class_single), dims({1, 2}), name("labels"), element(7, mb::floats({1, -1}))});
  const Bytes empty_Ktest = mb::matrix({flags(mb::class_double), dims({0, 0}), name("Ktest")});
  return {complex_K, int32_y, char_params, cell_coef, struct_sv, sparse_rho, logical_nsv, single_labels, empty_Ktest};
}

Bytes v4_problem(bool big) {
  return mb::v4_record("K", 3, 3, mb::doubles(nine, big), 0, 0, false, big) +
         mb::v4_record("y", 3, 1, mb::doubles(labels3, big), 0, 0, false, big) +
         mb::v4_record("params", 1, 11, mb::doubles(params, big), 0, 0, false, big);
}

// Text, a complex matrix, a sparse one (rows of row, column, value; the
// last holds its dimensions) and values stored as single and uint8.
Bytes v4_kinds() {
  return mb::v4_record("K", 2, 2, mb::doubles({1, 2, 3, 4, 0, 1, 0, 1}), 0, 0, true) +
         mb::v4_record("y", 1, 2, mb::doubles({'o', 'k'}), 0, 1) +
         mb::v4_record("params", 3, 3, mb::doubles({1, 2, 2, 1, 2, 2, 5, 6, 0}), 0, 2) +
         mb::v4_record("coef", 1, 2, mb::floats({1.5, -1}), 1) + mb::v4_record("sv", 1, 2, mb::uint8s({0, 2}), 5);
}

std::vector<Seed> seeds() {
  const std::vector<std::string> entry = {"K", "y", "params"};
  const std::vector<std::string> predictor = {"coef", "sv", "rho", "nsv", "labels", "Ktest"};
  // The names kinds() stores a variable under.
  std::vector<std::string> all(mat_input::names, mat_input::names + 9);
  std::vector<Seed> s = {
      {"v5_problem", mb::v5_file(problem()), entry, ""},
      {"v5_problem_compressed", mb::v5_file(compress_all(problem())), entry, ""},
      {"v5_problem_big_endian", mb::v5_file(problem(true), true), entry, ""},
      {"v5_model", mb::v5_file(model()), predictor, ""},
      {"v5_model_compressed", mb::v5_file(compress_all(model())), predictor, ""},
      {"v5_kinds", mb::v5_file(kinds()), all, ""},
      {"v5_kinds_compressed", mb::v5_file(compress_all(kinds())), all, ""},
      {"v5_model_struct", mb::v5_file({mb::model_struct()}), {"model"}, ""},
      {"v5_model_struct_compressed", mb::v5_file({mb::compressed(mb::model_struct())}), {"model"}, ""},
      {"v5_model_struct_row_past_its_rows",
       mb::v5_file({mb::struct_matrix("model", {"SupportVectors"}, {mb::sparse_matrix("", 3, 2, {0, 3}, {0, 1, 2}, {1, 2})})}),
       {},
       "model"},
      {"v4_problem", v4_problem(false), entry, ""},
      {"v4_problem_big_endian", v4_problem(true), entry, ""},
      {"v4_kinds", v4_kinds(), {"K", "y", "params", "coef", "sv"}, ""},
      {"not_a_mat_file", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'M', 'A', 'T', '-', 'f', 'i', 'l', 'e', '\n'}, {}, ""},
  };
  // The damaged files of the issue: K holds 3 x 3 values, its dimensions
  // claim n x n, and y is long enough.
  for (const std::int32_t n : {4, 5, 8}) {
    const std::string d = std::to_string(n);
    s.push_back({"v5_K_" + d + "x" + d + "_of_9_values", mb::v5_file(problem(false, n, nine)), {}, "K"});
    s.push_back({"v5_compressed_K_" + d + "x" + d + "_of_9_values", mb::v5_file(compress_all(problem(false, n, nine))), {}, "K"});
  }
  s.push_back({"v4_K_8x8_of_9_values",
               mb::v4_record("K", 8, 8, mb::doubles(nine)) + mb::v4_record("y", 8, 1, mb::doubles(std::vector<double>(8, 1))) +
                   mb::v4_record("params", 1, 11, mb::doubles(params)),
               {}, "K"});
  const Bytes whole = mb::v5_file(problem());
  s.push_back({"v5_cut_in_K", Bytes(whole.begin(), whole.begin() + 200), {}, "K"});
  const Bytes z = mb::compressed(problem()[0]);
  Bytes corrupt = z;
  corrupt[corrupt.size() / 2] ^= 0x55;
  s.push_back({"v5_compressed_corrupt", mb::v5_header() + corrupt, {}, "K"});
  const std::int32_t big = 2147483647;
  s.push_back({"v5_dimensions_overflow",
               mb::v5_file({mb::matrix({mb::flags(mb::class_double), mb::dims({big, big, big}), mb::name("K"),
                                        mb::element(mb::mi_double, mb::doubles(nine))})}),
               {}, "K"});
  // Integer targets: an int64 y stored as miUINT8, as MATLAB may store it,
  // is read; a uint8 y stored as miINT8, which uint8 cannot hold, is not.
  s.push_back({"v5_int64_y_stored_as_uint8",
               mb::v5_file({mb::matrix({mb::flags(14), mb::dims({3, 1}), mb::name("y"), mb::element(mb::mi_uint8, {1, 2, 3})})}),
               {"y"}, ""});
  s.push_back({"v5_uint8_y_stored_as_int8",
               mb::v5_file({mb::matrix({mb::flags(9), mb::dims({2, 1}), mb::name("y"), mb::element(mb::mi_int8, {1, 0xff})})}),
               {}, "y"});
  return s;
}

std::string check(const Seed& seed) {
  const mat_input::Outcome o = mat_input::read_and_check(seed.bytes.data(), seed.bytes.size());
  if (!o.problem.empty()) return o.problem;
  if (!seed.refuses.empty())
    return std::find(o.refused.begin(), o.refused.end(), seed.refuses) != o.refused.end() ? ""
                                                                                          : seed.refuses + " not refused";
  if (seed.reads.empty()) return o.file_refused ? "" : "the file is not refused";
  for (const std::string& n : seed.reads)
    if (std::find(o.read.begin(), o.read.end(), n) == o.read.end()) return n + " not read";
  return o.refused.empty() ? "" : o.refused.front() + " refused";
}

// Version 7.3 seeds, through libmatio: the problem with plain and with
// compressed datasets, and each with K's dimensions patched to 8 x 8 over
// its 3 x 3 values.
std::vector<Seed> hdf5_seeds(const std::string& dir) {
  std::vector<Seed> s;
  for (const bool compress : {false, true}) {
    const std::string file = dir + "/scratch.mat";
    {
      fixtures::Matrix K{3, 3, nine}, y{8, 1, std::vector<double>(8, 1)}, p{1, 11, params};
      fixtures::MatFile(file, compress ? fixtures::Version::v73_compressed : fixtures::Version::v73)
          .real("K", K)
          .real("y", y)
          .real("params", p);
    }
    Bytes b = mb::read_file(file);
    std::remove(file.c_str());
    const std::string name = compress ? "v73_problem_compressed" : "v73_problem";
    s.push_back({name, b, {"K", "y", "params"}, ""});
    // The dataspace holds the dimensions as two 8-byte numbers.
    Bytes from(16, 0), to(16, 0);
    from[0] = from[8] = 3;
    to[0] = to[8] = 8;
    const auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
    if (at == b.end()) {
      std::fprintf(stderr, "%s: K's dimensions not found\n", name.c_str());
      continue;
    }
    std::copy(to.begin(), to.end(), at);
    s.push_back({name + "_K_8x8_of_9_values", b, {}, "K"});
  }
  return s;
}

int write(const std::string& dir, const std::vector<Seed>& seeds) {
  int failed = 0;
  for (const Seed& seed : seeds) {
    const std::string problem = check(seed);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", seed.name.c_str(), problem.c_str());
      ++failed;
      continue;
    }
    mb::write_file(dir + "/" + seed.name, seed.bytes);
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s OUTDIR [HDF5_OUTDIR]\n", argv[0]);
    return 2;
  }
  int failed = write(argv[1], seeds());
  if (argc == 3) failed += write(argv[2], hdf5_seeds(argv[2]));
  return failed == 0 ? 0 : 1;
}
