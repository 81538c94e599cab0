/*
 * Looks up a fixed list of variables in a MAT-file held in memory and sorts the results into read,
 * refused or a problem. The format is identified first: version 7.3 bytes go through a scratch
 * file, the others are read in place. Damage found at that stage refuses the whole file, while
 * damage in one variable leaves the rest to be tried. Each variable found must then pass
 * consistency checks, and the first to fail ends the run.
 */
#include "mat_input.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "mat_read.h"
#include "mat_v73.h"

namespace mat_input {

// The corpus generator takes the first nine as the names its kinds() stores, so their order
// matters.
const char* const names[name_count] = {"K",      "y",      "params", "coef",  "sv", "rho",
                                       "nsv",    "labels", "Ktest",  "model", "X"};

namespace {

using frontend::MatDamage;
using frontend::MatVariable;

// The scratch file for version 7.3 bytes, one per process, removed when the
// process ends.
struct Scratch {
  std::string path;
  Scratch() {
    const char* dir = std::getenv("TMPDIR");
    // The process number keeps replays running side by side off each other's file.
    path = std::string(dir && *dir ? dir : "/tmp") + "/pelvandor-mat-input-" + std::to_string(getpid()) + ".mat";
  }
  ~Scratch() { std::remove(path.c_str()); }
};

const std::string& scratch_path() {
  static const Scratch scratch;
  return scratch.path;
}

bool write_scratch(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(scratch_path().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose comes first so that the file is closed even after a short write; it also reports a
  // failed flush.
  return std::fclose(f) == 0 && ok;
}

// Storing to a volatile keeps the compiler from dropping scans whose result nobody uses.
volatile std::size_t sink;

template <typename T>
std::size_t not_finite(const std::vector<T>& v) {
  std::size_t n = 0;
  for (T x : v)
    if (!std::isfinite(x)) ++n;  // a branch on every value
  return n;
}

std::string check(const std::string& name, const MatVariable& v) {
  using Kind = MatVariable::Kind;
  if (v.class_name.empty()) return name + ": no class name";
  // Dividing avoids the overflow being tested for; zero columns would divide by zero and cannot
  // overflow.
  if (v.cols != 0 && v.rows > SIZE_MAX / v.cols) return name + ": rows x cols overflows";
  const std::size_t count = v.rows * v.cols;
  // Real doubles, logicals and integers hold a value per element, a sparse
  // matrix one per stored entry of its column starts, and a struct its
  // fields.
  const bool full = v.kind == Kind::real_double || v.kind == Kind::logical || v.kind == Kind::integer;
  // A kind matched by no case here keeps both counts at 0 and must carry no values.
  std::size_t doubles = full ? count : 0;
  const std::size_t singles = v.kind == Kind::real_single ? count : 0;
  // For 2 columns with starts 0, 1, 2 this asks for 3 starts, 2 row indices and 2 doubles. Without
  // starts, no doubles are allowed.
  if (v.kind == Kind::sparse && !v.column_start.empty()) {
    if (v.column_start.size() != v.cols + 1 || v.row_index.size() != v.column_start.back())
      return name + ": a sparse matrix's column starts and row indices disagree";
    for (std::size_t r : v.row_index)
      if (r >= v.rows) return name + ": a sparse row index past its rows";
    doubles = v.column_start.back();
  }
  if (v.kind == Kind::structure) {
    // A 1 x 2 struct with 3 field names needs 6 fields.
    if (v.fields.size() != count * v.field_names.size()) return name + ": a struct without all its fields";
    for (const MatVariable& f : v.fields) {
      const std::string problem = check(name + ".field", f);
      if (!problem.empty()) return problem;
    }
  }
  sink = v.text.size();
  if (v.values.size() != doubles || v.single_values.size() != singles)
    return name + ": " + std::to_string(v.values.size()) + " doubles and " + std::to_string(v.single_values.size()) +
           " singles for " + std::to_string(v.rows) + " x " + std::to_string(v.cols) + " of kind " +
           std::to_string(static_cast<int>(v.kind));
  sink = not_finite(v.values) + not_finite(v.single_values);
  return "";
}

void read_all(const std::uint8_t* data, std::size_t size, Outcome& out) {
  const frontend::MemorySource bytes(data, size);
  try {
    frontend::MatLayout layout;
    // Stays null for versions 4 and 5, which is how the loop below picks its reader.
    std::unique_ptr<frontend::MatV73File> hdf5;
    try {
      layout = frontend::identify_mat_file(bytes);
      if (layout.format == frontend::MatFormat::v73) {
        if (!write_scratch(data, size)) {
          out.problem = "cannot write the scratch file " + scratch_path();
          return;
        }
        hdf5.reset(new frontend::MatV73File(scratch_path()));
      }
    } catch (const MatDamage& e) {
      if (!*e.what()) out.problem = "a file refused without a message";
      out.file_refused = true;
      return;
    }
    for (const char* name : names) {
      MatVariable v;
      bool found = false;
      try {
        found = hdf5 ? hdf5->read(name, v) : frontend::read_mat_variable(bytes, layout, name, v);
      } catch (const MatDamage& e) {
        if (!*e.what()) out.problem = std::string(name) + ": refused without a message";
        out.refused.push_back(name);
        continue;
      }
      // An absent variable is neither read nor refused.
      if (!found) continue;
      out.problem = check(name, v);
      // Going on would let the next variable's result overwrite this message.
      if (!out.problem.empty()) return;
      out.read.push_back(name);
    }
  } catch (const std::exception& e) {
    out.problem = std::string("an exception other than MatDamage: ") + e.what();
  }
}

}  // namespace

Outcome read_and_check(const std::uint8_t* data, std::size_t size) {
  Outcome out;
  read_all(data, size, out);
  return out;
}

}  // namespace mat_input
