// pelvandor-train --kernel with --cv N, --folds NAME and a grid: its
// refusals (command line, files, module), each grid cell against the same
// fit cross-validated alone, and with Octave every number against
// mfiles/pelvandor_cv.m's Name/Value form and mfiles/pelvandor_grid.m, bit
// for bit.
#include "grid_tests.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "errors.h"
#include "mat_fixtures.h"
#include "mat_io.h"
#include "programs.h"

using check::expect;
using fixtures::MatFile;
using fixtures::Matrix;
using frontend::MatVariable;
using programs::describe;
using programs::exists;
using programs::path;
using programs::run;
using programs::Run;
using programs::slurp;

namespace grid_tests {

namespace {

// Compares the raw bytes, so values that differ only in the last bit count as different, 0.0 and
// -0.0 do too, and a NaN matches a NaN of the same bits, which == would refuse. The empty test
// keeps memcmp away from the data pointer of an empty vector, which may be null. Only the number
// of values is compared, not the shape, so a caller that cares about rows and columns checks them
// itself.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Three overlapping classes of 12 samples in two features (sorted by
// class, so that stratified folds matter), a noisy curve for regression,
// and a fold vector that leaves fold 3 empty.
void write_inputs() {
  // The fixed start value gives the same samples in each run. The accuracies and best cells depend
  // on them, so changing it, or the order of the uniform() calls below, changes the whole problem.
  std::uint64_t state = 7;
  auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 31 bits of the state and divides by 2^31, which gives a value in [0, 1). The
    // low bits are dropped because they repeat with short periods in a generator that wraps at
    // 2^64.
    return static_cast<double>((state >> 33) & 0x7fffffffu) / 2147483648.0;
  };
  const std::size_t l = 36;
  // Matrices are stored column by column: sample i has its first feature at values[i] and its
  // second at values[i + l].
  Matrix X{l, 2, std::vector<double>(2 * l)}, y{l, 1, std::vector<double>(l)};
  Matrix r{l, 1, std::vector<double>(l)}, folds{l, 1, std::vector<double>(l)};
  // The labels are neither consecutive nor in ascending order, so code that confuses a label with
  // a class index shows up in the scores.
  const double cx[3] = {0, 1.5, 0.5}, cy[3] = {0, 0.5, 1.5}, labels[3] = {4, -1, 7};
  for (std::size_t i = 0; i < l; ++i) {
    // Samples 0 to 11 get class 0, 12 to 23 class 1 and 24 to 35 class 2.
    const std::size_t c = i / 12;
    // Each feature is spread over its class centre by -1 up to, but not including, 1. In the first
    // feature class 0 covers [-1, 1) and class 1 covers [0.5, 2.5), which makes them overlap.
    X.values[i] = cx[c] + 2 * (uniform() - 0.5);
    X.values[i + l] = cy[c] + 2 * (uniform() - 0.5);
    y.values[i] = labels[c];
    r.values[i] = std::sin(2 * X.values[i]) + 0.1 * (uniform() - 0.5);
    // Cycles through folds 1, 2 and 4, so each of these holds 12 samples, 4 from each class,
    // although the samples are sorted by class.
    folds.values[i] = i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 4;
  }
  // Every other entry of the second feature zero, for a sparse form with
  // something to leave out.
  Matrix holes = X;
  for (std::size_t i = 0; i < l; i += 2) holes.values[l + i] = 0;
  // All the inputs go into one file, and the runs pick theirs with --data, --targets and --folds.
  // The last three variables are there to be refused: one value too few, values that are not
  // whole, and a fold number one above the limit of 1000000.
  MatFile(path("g-in.mat")).real("X", X).single("Xs", X).sparse_of("Xp", holes).real("y", y).real("r", r).real("f", folds)
      .real("short", Matrix{l - 1, 1, std::vector<double>(l - 1, 1.0)})
      .real("half", Matrix{l, 1, std::vector<double>(l, 0.5)})
      .real("far", Matrix{l, 1, std::vector<double>(l, 1e6 + 1)});
}

std::string in() { return path("g-in.mat"); }

// Command lines refused before any file is read (status 2), and fold
// counts or fold vectors refused once it is (status 2, "cannot
// cross-validate"), and the module's refusals (status 1, their identifiers).
void refusals() {
  check::group("pelvandor-train --kernel cross-validation: refusals");
  struct Refusal {
    std::string args;
    int code;
    // A part of the expected error output, not all of it. For the module's errors it is little
    // more than the identifier, so their wording may change freely.
    std::string message;
  };
  // The leading space lets the file name be appended directly to the options of a case.
  const std::string f = " " + in();
  // The cases go from malformed lists, through options that lack a partner or exclude each other,
  // to those that need the file's contents, and end with the module's own. Limits are tested just
  // past the edge: 37 folds for 36 samples, and 35 targets where 36 are needed.
  const Refusal cases[] = {
      {"--kernel rbf --grid-c 1,,2 --grid-gamma 1" + f, 2, "--grid-c needs a comma-separated list of positive finite"},
      {"--kernel rbf --grid-c 1, --grid-gamma 1" + f, 2, "got '1,'"},
      {"--kernel rbf --grid-c= --grid-gamma 1" + f, 2, "--grid-c needs a comma-separated list"},
      {"--kernel rbf --grid-c 1 --grid-gamma 0" + f, 2, "--grid-gamma needs a comma-separated list"},
      {"--kernel rbf --grid-c -1,2 --grid-gamma 1" + f, 2, "--grid-c needs"},
      {"--kernel rbf --grid-c 1,inf --grid-gamma 1" + f, 2, "--grid-c needs"},
      {"--kernel rbf --grid-c nan --grid-gamma 1" + f, 2, "--grid-c needs"},
      {"--kernel rbf --grid-c 1,x --grid-gamma 1" + f, 2, "--grid-c needs"},
      {"--kernel rbf --grid-c 1" + f, 2, "--grid-c needs --grid-gamma"},
      {"--kernel rbf --grid-gamma 1" + f, 2, "--grid-gamma needs --grid-c"},
      {"--kernel rbf --grid-c 1 --grid-gamma 1 --C 2" + f, 2, "--C cannot join --grid-c"},
      {"--kernel rbf --grid-c 1 --grid-gamma 1 --gamma 2" + f, 2, "--gamma cannot join --grid-gamma"},
      {"--kernel rbf --cv 3 --folds f" + f, 2, "--cv and --folds cannot be combined"},
      {"--kernel precomputed --cv 3" + f, 2, "a precomputed kernel cross-validates on the Gram-matrix route"},
      {"--kernel precomputed --grid-c 1 --grid-gamma 1" + f, 2, "Gram-matrix route"},
      {"--grid-c 1 --grid-gamma 1" + f, 2, "--grid-c needs --kernel"},
      {"--folds f" + f, 2, "--folds needs --kernel"},
      {"--kernel rbf --cv 1" + f, 2, "whole number of folds, at least 2"},
      {"--kernel rbf --cv 37" + f, 2, "cannot cross-validate " + in() + ": the number of folds must be from 2 to l = 36"},
      {"--kernel rbf --folds short" + f, 2, "cannot cross-validate " + in() + ": the folds must hold one whole"},
      {"--kernel rbf --folds half" + f, 2, "the folds must hold one whole fold number >= 1 for each of the 36"},
      {"--kernel rbf --folds X" + f, 2, "the folds must hold"},
      {"--kernel rbf --folds far" + f, 2, "fold number 1000001 is above 1000000, the most fold_scores may hold"},
      {"--kernel rbf --folds nothere" + f, 2, "nothere"},
      {"--kernel rbf --cv 3 --targets short" + f, 2, "the targets must hold at least l = 36 values; they hold 35"},
      {"--kernel rbf --cv 3 --formulation one_class --probability" + f, 1, "error: pelvandor_fit:probability:"},
      {"--kernel rbf --cv 3 --tolerance -1" + f, 1, "error: pelvandor_fit:"},
      {"--kernel rbf --grid-c 1,2 --grid-gamma 1 --nu 2 --formulation nu_svc" + f, 1, "error: pelvandor_fit:"},
      {"--kernel rbf --cv 3 --class-weight 4:0" + f, 1, "error: pelvandor_fit:classWeights:"},
  };
  for (const Refusal& c : cases) {
    const std::string out = path("g-refused.mat");
    // Removes what an earlier run may have left, so that a file found afterwards can only come
    // from this run. A refusal passes only if it wrote no output.
    std::remove(out.c_str());
    const Run r = run("pelvandor-train", c.args + " " + out);
    expect(r.code == c.code && r.err.find(c.message) != std::string::npos && !exists(out), c.args, describe(r));
  }
}

// Opens the file anew for each variable. Callers wrap it in a try block for frontend::FileError,
// so that a file that cannot be read becomes a failed check.
MatVariable read(const std::string& file, const std::string& name) { return frontend::MatReader(file).read(name); }

// Each cell of a grid is the fit with that C and gamma cross-validated
// alone (so cells are not mixed up), the table numel(C) x numel(gamma).
void cells_against_single_runs() {
  check::group("pelvandor-train --grid-c/--grid-gamma: cells against single cross-validations");
  const std::string grid = path("g-grid.mat");
  // The C values are not in ascending order on purpose: a program that sorted them would put
  // scores in other rows than the ones looked up below.
  const Run g = run("pelvandor-train", "--kernel rbf --cv 4 --grid-c 0.5,8,2 --grid-gamma 0.2,3 --time " + in() + " " + grid);
  if (!expect(g.code == 0, "a 3 x 2 grid runs", describe(g))) return;
  expect(g.out.find("gamma \\ C") != std::string::npos && g.out.find("best cell: C = ") != std::string::npos &&
             g.out.find("cross-validated accuracy = ") != std::string::npos &&
             g.out.find("grid search time: ") != std::string::npos,
         "the table, the best cell and the time are printed", g.out);
  try {
    const MatVariable table = read(grid, "table");
    // Must pass before the loops, which index the table as 3 x 2 without further tests.
    if (!expect(table.rows == 3 && table.cols == 2, "table is numel(C) x numel(gamma)")) return;
    const double Cs[3] = {0.5, 8, 2}, gammas[2] = {0.2, 3};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) {
        char opts[96];
        // %g writes these values just as they stand in the grid's lists, such as 0.5 or 3, so both
        // runs parse the same text and get the same doubles. The bit comparison depends on that.
        std::snprintf(opts, sizeof opts, "--kernel rbf --cv 4 --C %g --gamma %g ", Cs[i], gammas[j]);
        const std::string one = path("g-one.mat");
        const Run r = run("pelvandor-train", opts + in() + " " + one);
        // The table is stored by columns, so C = 2 (i = 2) with gamma = 3 (j = 1) is value 2 + 3 *
        // 1 = 5. The exit code is tested first because g-one.mat is reused: after a failed run it
        // could still hold the previous cell's score.
        expect(r.code == 0 && same_bits(read(one, "score").values, {table.values[i + 3 * j]}),
               std::string("cell ") + opts, describe(r));
      }
    expect(read(grid, "C").values == std::vector<double>{0.5, 8, 2} && read(grid, "gamma").values == std::vector<double>{0.2, 3},
           "C and gamma as given");
  } catch (const frontend::FileError& e) {
    // A read error ends the comparison of cells with one failed check, and the two runs below
    // still take place.
    expect(false, "grid results read", e.what());
  }
  // No output file is named here or in the run after it, so only the printed report is checked.
  // The fold vector f goes up to 4 and skips 3.
  const Run folds = run("pelvandor-train", "--kernel linear --folds f " + in());
  expect(folds.code == 0 && folds.out.find("Fold 3 (0 samples): no samples") != std::string::npos &&
             folds.out.find("Fold 4 (12 samples): ") != std::string::npos,
         "--folds: a fold number without samples scores nothing", describe(folds));
  // The data has the labels 4, -1 and 7 only. The unknown label 9 must give a warning and still
  // let the run succeed.
  const Run weights = run("pelvandor-train", "--kernel linear --cv 3 --class-weight 9:2 " + in());
  expect(weights.code == 0 && weights.out.find("warning: class label 9 specified in weight is not found") != std::string::npos,
         "a weight label no fold has is warned about", describe(weights));
}

// The cases compared with Octave: pelvandor-train's options, and the
// M-function call giving the same numbers.
struct OctaveCase {
  std::string name;
  // Without the input and output files, which compare_with_octave appends.
  std::string options;
  std::string octave;  // a statement setting table and best, or score, predicted and fold_scores
  // Selects which variables Octave saves and which are compared: table and best for a grid,
  // otherwise score, predicted and fold_scores.
  bool grid;
};

std::vector<OctaveCase> octave_cases() {
  return {
      {"c_svc rbf grid, 4 folds", "--kernel rbf --cv 4 --grid-c 0.5,8,2,0.5 --grid-gamma 0.2,3,0.05", 
       "[best, table] = pelvandor_grid (d.X, d.y, 'C', [0.5 8 2 0.5], 'Gamma', [0.2 3 0.05], 'KFold', 4);", true},
      {"epsilon_svr grid, default folds", "--kernel rbf --formulation epsilon_svr --epsilon 0.05 --grid-c 1,10 "
       "--grid-gamma 0.5,2 --targets r",
       "[best, table] = pelvandor_grid (d.X, d.r, 'Formulation', 'epsilon_svr', 'Epsilon', 0.05, 'C', [1 10], "
       "'Gamma', [0.5 2]);", true},
      {"nu_svc polynomial grid, balanced, given folds", "--kernel polynomial --degree 2 --coef0 1 --formulation nu_svc "
       "--nu 0.3 --class-weight balanced --folds f --grid-c 1 --grid-gamma 0.5,1",
       "[best, table] = pelvandor_grid (d.X, d.y, 'Kernel', 'polynomial', 'Degree', 2, 'Coef0', 1, "
       "'Formulation', 'nu_svc', 'Nu', 0.3, 'ClassWeights', 'balanced', 'Folds', d.f, 'C', 1, 'Gamma', [0.5 1]);", true},
      {"c_svc rbf --cv 5, class weights, default gamma", "--kernel rbf --cv 5 --C 4 --class-weight 4:2 --class-weight -1:0.5",
       "[score, predicted, fold_scores] = pelvandor_cv (d.X, d.y, 'C', 4, 'ClassWeights', [4 2; -1 0.5], 'KFold', 5);",
       false},
      {"single data, sigmoid grid", "--kernel sigmoid --coef0 -1 --data Xs --cv 3 --grid-c 1,3 --grid-gamma 0.1,0.4",
       "[best, table] = pelvandor_grid (d.Xs, d.y, 'Kernel', 'sigmoid', 'Coef0', -1, 'KFold', 3, 'C', [1 3], "
       "'Gamma', [0.1 0.4]);", true},
      {"sparse data, rbf --cv 4", "--kernel rbf --data Xp --cv 4 --C 2",
       "[score, predicted, fold_scores] = pelvandor_cv (d.Xp, d.y, 'C', 2, 'KFold', 4);", false},
      {"one_class --folds", "--kernel rbf --formulation one_class --nu 0.2 --gamma 0.7 --folds f",
       "[score, predicted, fold_scores] = pelvandor_cv (d.X, d.y, 'Formulation', 'one_class', 'Nu', 0.2, "
       "'Gamma', 0.7, 'Folds', d.f);", false},
      {"nu_svr linear --cv 3", "--kernel linear --formulation nu_svr --cv 3 --targets r",
       "[score, predicted, fold_scores] = pelvandor_cv (d.X, d.r, 'Kernel', 'linear', 'Formulation', 'nu_svr', "
       "'KFold', 3);", false},
  };
}

void compare_with_octave(const std::string& root, const std::string& mex_dir) {
  const std::string what = "--kernel cross-validation against mfiles/pelvandor_cv.m and pelvandor_grid.m";
  if (!programs::octave_ready(what)) return;
  check::group(what);
  // From here on Octave is available, so a missing M-file or module is a failed check and not a
  // reason to skip quietly.
  if (!expect(!root.empty() && exists(root + "/mfiles/pelvandor_grid.m"), "mfiles/pelvandor_grid.m found", root)) return;
  if (!expect(!mex_dir.empty() && exists(mex_dir + "/pelvandor_cv_mex.mex"), "pelvandor_cv_mex.mex built for Octave",
              mex_dir))
    return;
  const std::vector<OctaveCase> cases = octave_cases();
  // One script serves all the cases, so Octave starts only once. The inputs are loaded into the
  // struct d, which is why the statements say d.X and d.y.
  std::string script = "addpath('" + root + "/mfiles'); addpath('" + mex_dir + "');\n"
                       "d = load('" + in() + "');\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The index ties a case to its result file, and the second loop below rebuilds the same name
    // from it.
    const std::string file = path("g-octave-" + std::to_string(i) + ".mat");
    script += cases[i].octave + "\n";
    // save takes names of variables, so the fields of best are first copied into plain ones. They
    // are overwritten by each grid case, so each must be saved before the next statement runs.
    script += cases[i].grid ? "C = best.C; Gamma = best.Gamma; Score = best.Score; save ('-v6', '" + file +
                                  "', 'table', 'C', 'Gamma', 'Score');\n"
                            : "save ('-v6', '" + file + "', 'score', 'predicted', 'fold_scores');\n";
  }
  if (!expect(programs::run_octave("g-compare", script), "Octave runs pelvandor_cv and pelvandor_grid",
              slurp(path("g-compare.out")).substr(0, 2000)))
    return;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const OctaveCase& c = cases[i];
    const std::string mine = path("g-mine-" + std::to_string(i) + ".mat");
    const Run r = run("pelvandor-train", c.options + " " + in() + " " + mine);
    // A failed run skips only its own case; the others are still compared.
    if (!expect(r.code == 0, c.name + ": runs", describe(r))) continue;
    try {
      const std::string theirs = path("g-octave-" + std::to_string(i) + ".mat");
      if (c.grid) {
        const MatVariable best = read(mine, "best");
        const MatVariable *bc = best.field("C"), *bg = best.field("Gamma"), *bs = best.field("Score");
        // The row count is compared as well, because same_bits would accept a 1 x 4 table for a 2
        // x 2 one.
        expect(same_bits(read(mine, "table").values, read(theirs, "table").values) &&
                   read(mine, "table").rows == read(theirs, "table").rows,
               c.name + ": table, bit for bit");
        // The pointers are tested first, so a field missing from best fails the check instead of
        // being dereferenced.
        expect(bc && bg && bs && same_bits(bc->values, read(theirs, "C").values) &&
                   same_bits(bg->values, read(theirs, "Gamma").values) && same_bits(bs->values, read(theirs, "Score").values),
               c.name + ": best cell (C, Gamma, Score), bit for bit");
        char line[160];
        // Rebuilds the start of the printed line from the saved values, for example "best cell: C
        // = 8, gamma = 0.2, cross-validated ". The formats must match those of the program. It
        // stops before the name of the measure, so the same text serves classification and
        // regression.
        std::snprintf(line, sizeof line, "best cell: C = %g, gamma = %.4g, cross-validated ", bc ? bc->values[0] : 0.0,
                      bg ? bg->values[0] : 0.0);
        expect(r.out.find(line) != std::string::npos, c.name + ": the best cell's line", r.out);
      } else {
        expect(same_bits(read(mine, "score").values, read(theirs, "score").values) &&
                   same_bits(read(mine, "predicted").values, read(theirs, "predicted").values) &&
                   same_bits(read(mine, "fold_scores").values, read(theirs, "fold_scores").values),
               c.name + ": score, predicted and fold_scores, bit for bit");
      }
    } catch (const frontend::FileError& e) {
      expect(false, c.name + ": results read", e.what());
    }
  }
}

}  // namespace

// write_inputs must come first, since the other three all pass its file to the program. They write
// their results under names of their own, so they do not depend on each other's output.
void run_all(const std::string& root, const std::string& mex_dir) {
  write_inputs();
  refusals();
  cells_against_single_runs();
  compare_with_octave(root, mex_dir);
}

}  // namespace grid_tests
