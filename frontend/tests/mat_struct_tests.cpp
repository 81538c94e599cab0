// The MAT reader on structs and the kinds a model struct is made of
// (version 5, plain and compressed): a valid model-like struct read whole,
// and damaged ones refused by pelvandor-predict with status 2, the message
// saying what is wrong, wherever in the nesting the damage lies.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check.h"
#include "errors.h"
#include "mat_bytes.h"
#include "mat_file_tests.h"
#include "mat_fixtures.h"
#include "mat_io.h"
#include "programs.h"

namespace mat_file_tests {

namespace {

using check::expect;
using programs::describe;
using programs::exists;
using programs::path;
using programs::run;
using programs::Run;
namespace mb = mat_bytes;
using mb::Bytes;
using mb::operator+;
using Kind = frontend::MatVariable::Kind;

// Writes files byte by byte with mat_bytes and checks what frontend::MatReader makes of them. A
// FileError is caught and reported as a failed check, so one unreadable file does not stop the
// cases after it.
void valid_struct() {
  check::group("MAT-file structs: a model-like struct read whole");
  // The same struct is read plain and compressed, and both must give identical contents.
  for (const bool compress : {false, true}) {
    const std::string file = path("struct-valid.mat"), label = compress ? "compressed: " : "";
    mb::write_file(file, mb::v5_file({compress ? mb::compressed(mb::model_struct()) : mb::model_struct()}));
    try {
      const frontend::MatVariable m = frontend::MatReader(file).read("model");
      expect(m.kind == Kind::structure && m.field_names ==
                                              std::vector<std::string>{"coef", "Kernel", "Parameters", "SupportVectors"},
             label + "the field names, in order");
      // Each pointer is tested before it is used, so a missing field shows up as a failed check
      // rather than a crash.
      const frontend::MatVariable* coef = m.field("coef");
      const frontend::MatVariable* kernel = m.field("Kernel");
      const frontend::MatVariable* params = m.field("Parameters");
      const frontend::MatVariable* shrinking = params ? params->field("Shrinking") : nullptr;
      const frontend::MatVariable* sv = m.field("SupportVectors");
      expect(coef && coef->values == std::vector<double>{0.5, -0.5}, label + "a double field");
      expect(kernel && kernel->kind == Kind::text && kernel->text == "rbf", label + "a char field");
      expect(shrinking && shrinking->kind == Kind::logical && shrinking->values == std::vector<double>{1},
             label + "a logical field of a nested struct");
      // Column starts {0, 2, 3} give the first column entries 0 and 1 (value 1 in row 0, value 3
      // in row 2) and the second column entry 2 (value 2 in row 1), rows counted from 0.
      expect(sv && sv->kind == Kind::sparse && sv->column_start == std::vector<std::size_t>{0, 2, 3} &&
                 sv->row_index == std::vector<std::size_t>{0, 2, 1} && sv->values == std::vector<double>{1, 3, 2},
             label + "a sparse field with its structure and values");
    } catch (const frontend::FileError& e) {
      expect(false, label + "read", e.what());
    }
  }
  {
    // The logical flag on a class that holds no numbers: walked, no values.
    const std::string file = path("struct-logical-char.mat");
    // The four bytes are two UTF-16 characters, which matches the 1 x 2 dimensions, so the flag is
    // the only unusual thing about this variable.
    mb::write_file(file, mb::v5_file({mb::matrix({mb::flags(mb::class_char, 0x02), mb::dims({1, 2}), mb::name("t"),
                                                  mb::element(mb::mi_utf16, Bytes{'o', 0, 'k', 0})})}));
    try {
      const frontend::MatVariable t = frontend::MatReader(file).read("t");
      expect(t.kind == Kind::other && t.class_name == "logical" && t.values.empty(),
             "a logical flag on a char array: no values", t.class_name);
    } catch (const frontend::FileError& e) {
      expect(false, "a logical flag on a char array: read", e.what());
    }
  }
  // Room for more entries than the columns use (nzmax past the last
  // column's end), with or without values for it: the used entries.
  for (const std::vector<double>& values : {std::vector<double>{5, 6}, std::vector<double>{5, 6, 7}}) {
    const std::string file = path("struct-sparse-room.mat");
    // Three row indices are stored, but the column starts end at 2, so the third index, and the
    // value 7 when present, must not appear in the result.
    mb::write_file(file, mb::v5_file({mb::sparse_matrix("S", 3, 2, {0, 2, 1}, {0, 1, 2}, values)}));
    try {
      const frontend::MatVariable sp = frontend::MatReader(file).read("S");
      expect(sp.column_start == std::vector<std::size_t>{0, 1, 2} && sp.row_index == std::vector<std::size_t>{0, 2} &&
                 sp.values == std::vector<double>{5, 6},
             "sparse with room for 3 entries, 2 used, " + std::to_string(values.size()) + " values stored");
    } catch (const frontend::FileError& e) {
      expect(false, "sparse with room: read", e.what());
    }
  }
}

// One case: its label in the test output, the bytes of the variable `model` before any
// compression, and text that must occur in the program's error message.
struct Damaged {
  std::string name;
  Bytes model;
  std::string says;
};

// Each case breaks one rule and leaves the rest of the variable well formed, so that the expected
// message can come only from that damage. The texts in `says` must follow the reader's wording
// exactly, counts and plurals included.
std::vector<Damaged> damaged_structs() {
  using mb::double_matrix;
  using mb::sparse_matrix;
  using mb::struct_matrix;
  // A sound 1 x 1 matrix, used wherever a case needs a field that is not itself the damage.
  const Bytes coef = double_matrix("", 1, 1, {1});
  Bytes deep = struct_matrix("", {"a"}, {coef});
  // One struct above and 33 here make 34; wrap adds the outermost, giving the 35 in the case's
  // name, past the limit of 32 levels that the message states.
  for (int level = 0; level < 33; ++level) deep = struct_matrix("", {"a"}, {deep});
  // Puts the damaged variable into field `f` of a sound struct, so the error has to travel up from
  // a nested element while the message still names `model`.
  const auto wrap = [](const Bytes& field) { return struct_matrix("model", {"f"}, {field}); };
  // Sparse indices are stored from 0 but reported from 1: row index 3 in a matrix of 3 rows is
  // "row 4 of 3". Column starts {0, 2, 1} for two columns fail at the closing entry, which is
  // reported as column 3. Sizes are reported in bytes: one double where two are needed is 8 bytes,
  // three are 24. The char case declares 4 characters but holds 4 bytes of UTF-16, which is only
  // 2. The struct array is 1 x 2 with one field, so it needs two elements and has one.
  return {
      {"field names of length 0", struct_matrix("model", {"coef"}, {coef}, 0),
       "its field names are 0 bytes of miINT8 for names of 0 bytes"},
      {"field names not a whole number of names",
       mb::matrix({mb::flags(2), mb::dims({1, 1}), mb::name("model"), mb::element(mb::mi_int32, mb::u32(5), false, true),
                   mb::element(mb::mi_int8, Bytes{'c', 'o', 'e', 'f', 0, 'x', 0}), coef}),
       "its field names are 7 bytes of miINT8 for names of 5 bytes"},
      {"fewer fields than names", struct_matrix("model", {"coef", "rho"}, {coef}),
       "its element 2 is missing: the element ends before it"},
      {"a field that is no miMATRIX", struct_matrix("model", {"coef"}, {mb::element(mb::mi_double, mb::doubles({1}))}),
       "its element 1 is miDOUBLE, not miMATRIX"},
      {"an empty field name", struct_matrix("model", {"coef", ""}, {coef, coef}), "its field 2 has an empty name"},
      {"a struct array's fields short", struct_matrix("model", {"coef"}, {coef}, 32, {1, 2}),
       "its element 2 is missing"},
      {"sparse: the first column starting at 1", wrap(sparse_matrix("", 3, 2, {0, 1}, {1, 1, 2}, {1, 2})),
       "its first column starts at 1, not 0"},
      {"sparse: column starts falling", wrap(sparse_matrix("", 3, 2, {0, 1}, {0, 2, 1}, {1, 2})),
       "its column 3 starts before column 2"},
      {"sparse: column starts past the row indices", wrap(sparse_matrix("", 3, 2, {0, 1}, {0, 1, 3}, {1, 2})),
       "its column starts reach 3, but it holds 2 row indices"},
      {"sparse: a row index past the rows", wrap(sparse_matrix("", 3, 2, {0, 3}, {0, 1, 2}, {1, 2})),
       "its stored value 2 is in row 4 of 3"},
      {"sparse: rows not rising in a column", wrap(sparse_matrix("", 3, 1, {2, 1}, {0, 2}, {1, 2})),
       "its row indices do not rise within column 1"},
      {"sparse: fewer values than row indices", wrap(sparse_matrix("", 3, 2, {0, 1}, {0, 1, 2}, {1})),
       "it stores 2 values in 2 row indices, but its values are 8 bytes of miDOUBLE"},
      {"sparse: more values than row indices", wrap(sparse_matrix("", 3, 2, {0, 1}, {0, 1, 2}, {1, 2, 3})),
       "it stores 2 values in 2 row indices, but its values are 24 bytes of miDOUBLE"},
      {"sparse: stored values without their values",
       wrap(mb::matrix({mb::flags(mb::class_sparse), mb::dims({3, 1}), mb::name(""), mb::element(mb::mi_int32, mb::u32(0)),
                        mb::element(mb::mi_int32, mb::u32(0) + mb::u32(1))})),
       "it stores 1 value but holds no values"},
      {"char: fewer characters than its dimensions",
       wrap(mb::matrix({mb::flags(mb::class_char), mb::dims({1, 4}), mb::name(""), mb::element(mb::mi_utf16, Bytes{'r', 0, 'b', 0})})),
       "its dimensions 1 x 4 need 4 values, but its characters are 4 bytes of miUTF16"},
      {"logical: more values than its dimensions",
       wrap(mb::matrix({mb::flags(9, 0x02), mb::dims({1, 1}), mb::name(""), mb::element(mb::mi_uint8, Bytes{1, 0})})),
       "its dimensions 1 x 1 need 1 value, but its real part holds 2 bytes of miUINT8"},
      {"damage inside a nested struct",
       wrap(struct_matrix("", {"Shrinking"}, {mb::matrix({mb::flags(9, 0x02), mb::dims({1, 3}), mb::name(""),
                                                          mb::element(mb::mi_uint8, Bytes{1})})})),
       "its dimensions 1 x 3 need 3 values, but its real part holds 1 byte of miUINT8"},
      {"structs nested 35 deep", wrap(deep), "its cells or structs nest deeper than 32 levels"},
  };
}

// Runs pelvandor-predict on each damaged model, plain and then compressed, with a sound test file
// beside it. Compression must change neither the exit status nor the message.
void damaged_struct_files() {
  const std::string out = path("struct-out.mat"), test = path("struct-test.mat");
  // The temporary MatFile is destroyed at the end of this statement, which closes the file before
  // any program opens it.
  fixtures::MatFile(test).real("X", {1, 2, {0, 0}});
  for (const bool compress : {false, true}) {
    check::group(std::string("MAT-file structs, damaged") + (compress ? " and compressed" : "") +
                 ": pelvandor-predict refuses them with status 2");
    for (const Damaged& c : damaged_structs()) {
      // The path is the same for every case, and each write replaces the previous model.
      const std::string file = path("struct-damaged.mat");
      mb::write_file(file, mb::v5_file({compress ? mb::compressed(c.model) : c.model}));
      // Clears any output left by an earlier case or run; otherwise the check that no file was
      // written could fail for the wrong reason.
      std::remove(out.c_str());
      const Run r = run("pelvandor-predict", file + " " + test + " " + out);
      // The message must begin with the program, the variable and the file (rfind at position 0
      // tests a prefix), while the cause may stand anywhere after that. The description of the run
      // is passed along to explain a failure.
      expect(r.code == 2 && r.err.rfind("pelvandor-predict: cannot read variable 'model' of " + file + ": ", 0) == 0 &&
                 r.err.find(c.says) != std::string::npos,
             c.name, describe(r));
      expect(!exists(out), c.name + ": no output file");
    }
  }
}

}  // namespace

void struct_files() {
  valid_struct();
  damaged_struct_files();
}

}  // namespace mat_file_tests
