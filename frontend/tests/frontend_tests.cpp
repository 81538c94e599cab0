// Tests of pelvandor-train and pelvandor-predict, run as programs on
// MAT-files: round trips compared bit for bit with a direct call of the
// entry through the built-in host, the command line and its errors,
// prediction against values worked out by hand, and cross-validation: its
// folds and scores, and pelvandor-train --cv against one written out by hand.
//
// Usage: pelvandor_frontend_tests BIN_DIR WORK_DIR [SOURCE_ROOT [OCTAVE_MEX_DIR]]
// (with SOURCE_ROOT, and Octave installed, prediction is also compared with
// mfiles/pelvandor_predict.m, and with OCTAVE_MEX_DIR holding Pelvandor.mex
// cross-validation with mfiles/pelvandor_cv.m; without Octave both are
// skipped, which fails under CI=true)
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_host.h"
#include "check.h"
#include "cross_validation.h"
#include "feature_tests.h"
#include "grid_tests.h"
#include "mat_file_tests.h"
#include "mat_fixtures.h"
#include "predict.h"
#include "programs.h"

using check::expect;
using frontend::MatVariable;
using fixtures::MatFile;
using fixtures::Matrix;
using programs::describe;
using programs::exists;
using programs::octave_ready;
using programs::path;
using programs::run;
using programs::Run;
using programs::slurp;

namespace {

// Compares shape first, then raw bytes, so 0.0 and -0.0 differ and two NaNs match only with the
// same payload. The emptiness test keeps a possibly null data pointer out of memcmp. The byte
// count comes from a, so both matrices must hold rows * cols values; the shape test then covers b
// as well.
bool same_bits(const Matrix& a, const Matrix& b) {
  return a.rows == b.rows && a.cols == b.cols &&
         (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(double)) == 0);
}

// Text such as 4x6 for the detail of a failed expectation. It shows a wrong shape at once, while a
// mismatch with equal dimensions points to the values.
std::string dims(const Matrix& m) { return std::to_string(m.rows) + "x" + std::to_string(m.cols); }

// --- inputs -------------------------------------------------------------

class Lcg {
 public:
  // The seed fixes the whole sequence, so a fixture is the same in each run and a failure can be
  // reproduced. Changing a seed changes the data, and with it checks that depend on how the
  // classes overlap.
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  double uniform() {
    // Unsigned arithmetic wraps modulo 2^64, which the recurrence relies on.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the top 31 bits of the state, as the low bits of such a generator have short periods.
    // The largest result is (2^31 - 1) / 2^31, so the range is 0 included to 1 excluded.
    return static_cast<double>((state_ >> 33) & 0x7fffffffu) / 2147483648.0;
  }

 private:
  std::uint64_t state_;
};

// Builds a 1 x n matrix. The length is read before v is moved from; swapping those two statements
// would lose the column count.
Matrix row(std::vector<double> v) {
  Matrix m;
  m.rows = 1;
  m.cols = v.size();
  m.values = std::move(v);
  return m;
}

// Storage of a vector is the same in both orientations, so swapping the two dimensions of a row is
// enough.
Matrix column(std::vector<double> v) {
  Matrix m = row(std::move(v));
  std::swap(m.rows, m.cols);
  return m;
}

// Values are given column by column: element (i, j), counted from 0, sits at i + rows * j.
// Literals in the tests below must be read that way. The caller has to supply exactly rows * cols
// values, since no check is made here.
Matrix matrix(std::size_t rows, std::size_t cols, std::vector<double> v) {
  Matrix m;
  m.rows = rows;
  m.cols = cols;
  m.values = std::move(v);
  return m;
}

// The eleven-element parameter row the entry expects. Counted from 0, C is at 4, the formulation
// code at 7, then nu, epsilon and shrinking at 8 to 10. The codes used in these tests are 0 c_svc,
// 1 nu_svc, 2 one_class, 3 epsilon_svr and 4 nu_svr. The order must not change, because the module
// reads by position.
Matrix params(int formulation, double C, double nu, double epsilon, double shrinking = 1) {
  return row({0, 3, 0.5, 0, C, 10, 0.001, static_cast<double>(formulation), nu, epsilon, shrinking});
}

// Points around the given centres in the plane, `per` each, and their RBF
// Gram matrix; `label` gives the target of each centre.
struct Problem {
  Matrix K, y;
};

// Samples are interleaved: sample i of centre c lands at position i * k + c for k centres, and
// sorted_by_class depends on that. The spread is a full width, so a coordinate lies within spread
// / 2 of its centre. The two draws per sample come in a fixed order, which keeps the data for a
// given seed unchanged.
Problem clusters(const std::vector<std::pair<double, double>>& centres, const std::vector<double>& label,
                 int per, double spread, std::uint64_t seed) {
  Lcg g(seed);
  std::vector<double> x, z, y;
  for (int i = 0; i < per; ++i)
    for (std::size_t c = 0; c < centres.size(); ++c) {
      x.push_back(centres[c].first + spread * (g.uniform() - 0.5));
      z.push_back(centres[c].second + spread * (g.uniform() - 0.5));
      y.push_back(label[c]);
    }
  const std::size_t l = x.size();
  Problem p;
  p.K = matrix(l, l, std::vector<double>(l * l));
  for (std::size_t i = 0; i < l; ++i)
    for (std::size_t j = 0; j < l; ++j) {
      // Swapping i and j only negates the differences, and their squares are equal, so the matrix
      // comes out exactly symmetric with ones on the diagonal.
      const double d = (x[i] - x[j]) * (x[i] - x[j]) + (z[i] - z[j]) * (z[i] - z[j]);
      p.K.values[i + l * j] = std::exp(-0.5 * d);
    }
  p.y = column(y);
  return p;
}

// One-dimensional regression data: y = sin(x) plus noise.
Problem curve(int l, std::uint64_t seed) {
  Lcg g(seed);
  std::vector<double> x(l), y(l);
  for (int i = 0; i < l; ++i) {
    x[i] = 6 * g.uniform();
    y[i] = std::sin(x[i]) + 0.1 * (g.uniform() - 0.5);
  }
  Problem p;
  p.K = matrix(l, l, std::vector<double>(l * l));
  for (int i = 0; i < l; ++i)
    for (int j = 0; j < l; ++j) p.K.values[i + l * j] = std::exp(-(x[i] - x[j]) * (x[i] - x[j]));
  p.y = row(y);
  return p;
}

// --- the direct call ------------------------------------------------------

// The entry called directly through the built-in host, standard output
// captured.
builtin_host::CallResult direct_call(const Matrix& K, const Matrix& y, const Matrix& p) {
  builtin_host::CallOptions options;
  options.capture = true;
  return builtin_host::host_call({{K.rows, K.cols, K.values}, {y.rows, y.cols, y.values}, {p.rows, p.cols, p.values}},
                            options);
}

// Copies output k of a successful call into the matrix type the fixtures use. Here k runs from 0
// to 4 in the order of output_names, and the index is not checked.
Matrix output(const builtin_host::CallResult& d, int k) {
  const builtin_host::Matrix& o = d.outputs[static_cast<std::size_t>(k)];
  return matrix(o.rows, o.cols, o.values);
}

// Names of the variables in a model file, placed so that entry k names output k of the entry. The
// loops below pair the two by index, so reordering this list would compare different outputs with
// each other.
const char* const output_names[5] = {"coef", "sv", "rho", "nsv", "labels"};

// Models, kernel matrices and pelvandor-predict's results, kept for the
// comparison with the M-code predictor.
struct SharedCase {
  // The strings after the name are file paths, not contents: the files must stay in the work
  // folder until compare_with_m_code has loaded them. The formulation is the numeric code, which
  // is what the M-function takes.
  std::string name, model, kernel, native;
  int formulation;
};
// Filled by round_trips and predict_by_hand and read by compare_with_m_code, so main has to call
// those two first. A case whose prediction run failed in predict_by_hand is not added.
std::vector<SharedCase> shared_cases;

// --- round trips ------------------------------------------------------------

struct RoundTrip {
  // The last three members name the variables written to the input file. When they differ from the
  // defaults, options must carry the matching --gram, --targets and --params, or the program will
  // look for the wrong names.
  const char* name;
  Problem problem;
  Matrix params;
  std::string options;              // extra command-line options
  std::string gram = "K", targets = "y", param_name = "params";
};

// Each case writes its inputs to a MAT-file, trains once in process and once through the program,
// and then compares printed lines and the five outputs. The later groups cover shapes without
// support vectors, a single-precision K, timing, and a model passed on to the predictor.
void round_trips() {
  const Problem three = clusters({{0, 0}, {3, 0}, {0, 3}}, {3, -1, 7}, 10, 2.5, 11);
  const Problem two = clusters({{0, 0}, {2, 1}}, {1, 2}, 12, 3, 12);
  Problem padded = two;  // more targets than samples: only the first l are read
  // With 24 samples the target vector grows to 27 entries. If the three nines were read as labels,
  // a third class would appear and the model would change.
  padded.y.values.insert(padded.y.values.end(), {9, 9, 9});
  padded.y.rows += 3;
  const Problem wave = curve(25, 13);
  const Problem single = clusters({{0, 0}}, {4}, 6, 1, 14);
  // Twelve parameters where eleven are needed. The trailing 42 must be accepted by both routes and
  // leave the result the same in both.
  Matrix long_params = params(0, 2, 0.5, 0.1);
  long_params.values.push_back(42);
  ++long_params.cols;

  std::vector<RoundTrip> cases = {
      {"c_svc, three classes", three, params(0, 1, 0.5, 0.1), ""},
      {"nu_svc, shrinking off", two, params(1, 1, 0.4, 0.1, 0), ""},
      {"one_class", two, params(2, 1, 0.3, 0.1), ""},
      {"epsilon_svr", wave, params(3, 10, 0.5, 0.1), ""},
      {"nu_svr", wave, params(4, 5, 0.4, 0.1), ""},
      {"a single class", single, params(0, 1, 0.5, 0.1), ""},
      {"other variable names, long targets and params", padded, long_params,
       "--gram=G --targets t --params p", "G", "t", "p"},
  };
  for (const RoundTrip& c : cases) {
    check::group(std::string("round trip: ") + c.name);
    const std::string in = path("rt-in.mat"), out = path("rt-out.mat");
    // The cases share one pair of file names, so a leftover output from the previous case could
    // otherwise be read as this one's.
    std::remove(out.c_str());
    {
      // The inner block ends the writer's lifetime before the program is started, so the program
      // does not open a file that is still being written.
      MatFile f(in);
      // An extra variable ahead of the needed ones makes sure that the program selects by name and
      // not by position in the file.
      f.real("unrelated", row({1, 2, 3}));
      f.real(c.gram, c.problem.K).real(c.targets, c.problem.y).real(c.param_name, c.params);
    }
    const builtin_host::CallResult d = direct_call(c.problem.K, c.problem.y, c.params);
    // Without a reference there is nothing to compare, so the case ends here and the next one
    // still runs.
    if (!expect(!d.failed, "direct call succeeds", d.identifier + " " + d.message)) continue;
    const Run r = run("pelvandor-train", c.options + " " + in + " " + out);
    if (!expect(r.code == 0 && r.err.empty(), "exit 0, nothing on stderr", describe(r))) continue;
    expect(r.out == d.out, "stdout is the module's own lines",
           "front end [" + r.out + "] direct [" + d.out + "]");
    // Two empty outputs would satisfy the comparison above, so this makes sure that something was
    // really compared.
    expect(!r.out.empty(), "the module printed its lines");
    for (int k = 0; k < 5; ++k) {
      bool found = false;
      const Matrix m = fixtures::read_double(out, output_names[k], found);
      if (expect(found, std::string(output_names[k]) + " written"))
        expect(same_bits(m, output(d, k)), std::string(output_names[k]) + " bit-identical",
               dims(m) + " against " + dims(output(d, k)));
    }
  }

  check::group("round trip: single class shapes");
  {
    bool found = false;
    const std::string in = path("one.mat"), out = path("one-out.mat");
    // The writer here is a temporary, destroyed at the end of the statement, so the file is
    // finished before the next line starts the program. The same form is used in the tests below
    // wherever one statement writes a whole file.
    MatFile(in).real("K", single.K).real("y", single.y).real("params", params(0, 1, 0.5, 0.1));
    const Run r = run("pelvandor-train", in + " " + out);
    expect(r.code == 0, "trains", describe(r));
    const Matrix c0 = fixtures::read_double(out, "coef", found);
    // One class gives no pair to separate, so there are no coefficients and no support vectors.
    // The exact empty shapes matter, since a reader could easily turn 1 x 0 into 0 x 0;
    // predict_by_hand feeds these same shapes back to the predictor.
    expect(found && c0.rows == 0 && c0.cols == 0, "coef is 0 x 0", dims(c0));
    const Matrix s0 = fixtures::read_double(out, "sv", found);
    expect(found && s0.rows == 1 && s0.cols == 0, "sv is 1 x 0", dims(s0));
    const Matrix l0 = fixtures::read_double(out, "labels", found);
    expect(found && same_bits(l0, row({4})), "labels is the one label", dims(l0));
  }

  check::group("round trip: a single-precision K");
  {
    // The entry reads a single K as it is: the outputs and lines are those
    // of a direct call on the same values as doubles.
    Matrix rounded = three.K;
    // Going through float and back gives the doubles that equal the stored single values exactly,
    // as widening loses nothing.
    for (double& v : rounded.values) v = static_cast<double>(static_cast<float>(v));
    const std::string in = path("single.mat"), out = path("single-out.mat");
    std::remove(out.c_str());
    // The file gets the unrounded K, and the writer does the narrowing to single precision. The
    // direct call below gets the rounded doubles, so both sides start from the same numbers.
    MatFile(in).single("K", three.K).real("y", three.y).real("params", params(0, 1, 0.5, 0.1));
    const builtin_host::CallResult d = direct_call(rounded, three.y, params(0, 1, 0.5, 0.1));
    const Run r = run("pelvandor-train", in + " " + out);
    if (expect(r.code == 0 && r.err.empty(), "exit 0", describe(r))) {
      expect(r.out == d.out, "stdout is that of double(K)", r.out.substr(0, 200));
      for (int k = 0; k < 5; ++k) {
        bool found = false;
        const Matrix m = fixtures::read_double(out, output_names[k], found);
        expect(found && same_bits(m, output(d, k)), std::string(output_names[k]) + " as with double(K)",
               dims(m) + " against " + dims(output(d, k)));
      }
    }
    // If each entry survived the narrowing unchanged, the comparison above could not tell a single
    // K from a double one.
    expect(rounded.values != three.K.values, "the fixture loses bits in single precision");
  }

  check::group("--time");
  {
    const std::string in = path("time.mat"), out = path("time-out.mat");
    MatFile(in).real("K", two.K).real("y", two.y).real("params", params(0, 1, 0.5, 0.1));
    const Run r = run("pelvandor-train", "--time " + in + " " + out);
    const std::size_t at = r.out.rfind("training time: ");
    // The search result is tested before the suffix, so the text is known to be long enough when
    // size() - 3 is computed. With the tests in the other order, a very short output would make
    // that subtraction wrap around.
    expect(r.code == 0 && at != std::string::npos && r.out.compare(r.out.size() - 3, 3, " s\n") == 0,
           "last line is the training time", describe(r));
  }

  check::group("train then predict");
  {
    // Well separated classes: the model must give every training sample its
    // own label back, which ties the layout the module writes to the rules
    // the predictor applies.
    const Problem apart = clusters({{0, 0}, {6, 0}, {0, 6}, {6, 6}}, {2, 8, -3, 5}, 8, 2, 15);
    const std::string in = path("tp.mat"), model = path("tp-model.mat"), out = path("tp-pred.mat");
    // Ktest has one row per test sample and one column per training sample. Testing on the
    // training samples themselves makes it equal to K, so one file serves both programs.
    MatFile(in).real("K", apart.K).real("y", apart.y).real("params", params(0, 10, 0.5, 0.1)).real("Ktest", apart.K);
    Run r = run("pelvandor-train", in + " " + model);
    expect(r.code == 0, "trains", describe(r));
    r = run("pelvandor-predict", model + " " + in + " " + out);
    expect(r.code == 0 && r.err.empty() && r.out.empty(), "predicts quietly", describe(r));
    bool found = false;
    const Matrix labels = fixtures::read_double(out, "labels", found);
    expect(found && same_bits(labels, apart.y), "training labels recovered", dims(labels));
    const Matrix values = fixtures::read_double(out, "values", found);
    // Four classes give 4 * 3 / 2 = 6 pairs, hence six columns of pair values for each sample.
    expect(found && values.rows == apart.y.rows && values.cols == 6, "values has one column per pair",
           dims(values));
    shared_cases.push_back({"trained, four classes", model, in, out, 0});
  }
}

// --- command line and errors of pelvandor-train -------------------------------

void train_command_line() {
  check::group("pelvandor-train --help");
  for (const char* flag : {"--help", "-h"}) {
    const Run r = run("pelvandor-train", flag);
    // rfind with start position 0 can match only at the very beginning, so comparing with 0 means
    // "starts with". The same test is used for error prefixes below.
    expect(r.code == 0 && r.out.rfind("Usage: pelvandor-train", 0) == 0 && r.err.empty(),
           std::string(flag) + " prints the usage", describe(r));
  }

  const Problem two = clusters({{0, 0}, {2, 1}}, {1, 2}, 5, 3, 21);
  const std::string good = path("good.mat");
  MatFile(good).real("K", two.K).real("y", two.y).real("params", params(0, 1, 0.5, 0.1));
  const std::string text = path("text.mat");
  // The stream is a temporary, so the text is flushed and the file closed at the end of this
  // statement, before a program reads it.
  std::ofstream(text) << "not a MAT-file\n";

  struct UsageCase {
    const char* name;
    std::string args;
    int code;
    std::string err;  // the whole of standard error
  };
  const std::string out = path("err-out.mat");
  // The hint follows mistakes in the command line only. The file errors in the table end without
  // it, although they too exit with 2, so the exact comparison checks both forms.
  const std::string hint = "\nTry 'pelvandor-train --help'.\n";
  const std::vector<UsageCase> usage = {
      {"no arguments", "", 2, "pelvandor-train: expected INPUT.mat and OUTPUT.mat" + hint},
      {"one file", good, 2, "pelvandor-train: expected INPUT.mat and OUTPUT.mat" + hint},
      {"three files", good + " " + out + " extra", 2, "pelvandor-train: unexpected argument 'extra'" + hint},
      {"unknown option", "--bogus " + good + " " + out, 2, "pelvandor-train: unknown option --bogus" + hint},
      {"option without value", good + " " + out + " --gram", 2, "pelvandor-train: option --gram needs a value" + hint},
      {"empty variable name", "--targets= " + good + " " + out, 2,
       "pelvandor-train: option --targets needs a variable name" + hint},
      {"missing file", path("absent.mat") + " " + out, 2,
       "pelvandor-train: cannot open '" + path("absent.mat") + "': No such file or directory\n"},
      {"missing variable", "--targets labels " + good + " " + out, 2,
       "pelvandor-train: " + good + " has no variable 'labels'\n"},
      {"output in a missing folder", good + " " + path("no/such/dir/out.mat"), 2,
       "pelvandor-train: cannot create '" + path("no/such/dir/out.mat") + "': No such file or directory\n"},
  };
  check::group("pelvandor-train usage and file errors");
  for (const UsageCase& c : usage) {
    // Removing the file before the run gives the later check its meaning: if the file exists
    // afterwards, the failing run created it.
    std::remove(out.c_str());
    const Run r = run("pelvandor-train", c.args);
    expect(r.code == c.code && r.err == c.err, c.name, describe(r));
    expect(!exists(out), std::string(c.name) + ": no output file");
  }
  {
    const Run r = run("pelvandor-train", text + " " + out);
    // The first newline must also be the last character, which means exactly one line was printed.
    // The prefix test comes first and rules out empty output, for which both sides of that
    // comparison would be npos.
    expect(r.code == 2 && r.err.rfind("pelvandor-train: cannot read '" + text + "': ", 0) == 0 &&
               r.err.find('\n') == r.err.size() - 1,
           "not a MAT-file: one line", describe(r));
  }

  // Inputs the module rejects: the message is the module's own, as a direct
  // call reports it for the same matrices where those are real doubles.
  struct Rejected {
    // fill is a plain function pointer, so the lambdas in the table cannot capture and get the
    // problem as an argument. They write into a MatFile owned by the caller, which decides when
    // the file is finished.
    const char* name;
    std::string identifier;
    void (*fill)(MatFile&, const Problem&);
  };
  // Each entry spoils one input and leaves the others valid, so the identifier can be put down to
  // that input. For example, the ten-parameter row is complete except for shrinking, its last
  // element. These cases exit with 1, while usage and file errors exit with 2.
  const std::vector<Rejected> rejected = {
      {"complex K", "Pelvandor:inputType",
       [](MatFile& f, const Problem& p) { f.complex("K", p.K.rows, p.K.cols).real("y", p.y).real("params", params(0, 1, 0.5, 0.1)); }},
      {"sparse K", "Pelvandor:inputType",
       [](MatFile& f, const Problem& p) { f.sparse("K", p.K.rows, p.K.cols).real("y", p.y).real("params", params(0, 1, 0.5, 0.1)); }},
      {"single y", "Pelvandor:inputType",
       [](MatFile& f, const Problem& p) { f.real("K", p.K).single("y", p.y).real("params", params(0, 1, 0.5, 0.1)); }},
      {"single params", "Pelvandor:inputType",
       [](MatFile& f, const Problem& p) { f.real("K", p.K).real("y", p.y).single("params", params(0, 1, 0.5, 0.1)); }},
      {"int32 K", "Pelvandor:inputType",
       [](MatFile& f, const Problem& p) { f.int32("K", p.K.rows, p.K.cols).real("y", p.y).real("params", params(0, 1, 0.5, 0.1)); }},
      {"logical y", "Pelvandor:inputType",
       [](MatFile& f, const Problem& p) { f.real("K", p.K).logical("y", p.y.rows, 1).real("params", params(0, 1, 0.5, 0.1)); }},
      {"char params", "Pelvandor:inputType",
       [](MatFile& f, const Problem& p) { f.real("K", p.K).real("y", p.y).text("params", "c_svc C=1 nu=.5"); }},
      {"non-square K", "Pelvandor:gramShape",
       [](MatFile& f, const Problem& p) { f.real("K", matrix(2, 3, {1, 0, 0, 1, 0, 0})).real("y", p.y).real("params", params(0, 1, 0.5, 0.1)); }},
      {"empty K", "Pelvandor:gramShape",
       [](MatFile& f, const Problem& p) { f.real("K", Matrix()).real("y", p.y).real("params", params(0, 1, 0.5, 0.1)); }},
      {"NaN in K", "Pelvandor:gramNotFinite",
       [](MatFile& f, const Problem& p) { Matrix K = p.K; K.values[3] = NAN; f.real("K", K).real("y", p.y).real("params", params(0, 1, 0.5, 0.1)); }},
      {"too few targets", "Pelvandor:targets",
       [](MatFile& f, const Problem& p) { f.real("K", p.K).real("y", row({1, 2})).real("params", params(0, 1, 0.5, 0.1)); }},
      {"ten parameters", "Pelvandor:parameters",
       [](MatFile& f, const Problem& p) { f.real("K", p.K).real("y", p.y).real("params", row({0, 3, 0.5, 0, 1, 10, 0.001, 0, 0.5, 0.1})); }},
      {"formulation 7", "Pelvandor:formulation",
       [](MatFile& f, const Problem& p) { f.real("K", p.K).real("y", p.y).real("params", params(7, 1, 0.5, 0.1)); }},
      {"C = 0", "Pelvandor:C",
       [](MatFile& f, const Problem& p) { f.real("K", p.K).real("y", p.y).real("params", params(0, 0, 0.5, 0.1)); }},
      {"nu = 2", "Pelvandor:nu",
       [](MatFile& f, const Problem& p) { f.real("K", p.K).real("y", p.y).real("params", params(1, 1, 2, 0.1)); }},
  };
  check::group("pelvandor-train inputs the module rejects");
  for (const Rejected& c : rejected) {
    const std::string in = path("bad.mat");
    std::remove(out.c_str());
    {
      MatFile f(in);
      c.fill(f, two);
    }
    const Run r = run("pelvandor-train", in + " " + out);
    const std::string prefix = "error: " + c.identifier + ": ";
    // The extra size condition demands at least one character of message between the prefix and
    // the final newline, so an identifier without an explanation fails.
    expect(r.code == 1 && r.err.rfind(prefix, 0) == 0 && r.err.size() > prefix.size() + 1 &&
               r.err.find('\n') == r.err.size() - 1,
           c.name, describe(r));
    expect(!exists(out), std::string(c.name) + ": no output file");
    // Where the inputs are real doubles, the message is exactly the direct call's.
    bool kf = false, yf = false, pf = false;
    const Matrix K = fixtures::read_double(in, "K", kf), y = fixtures::read_double(in, "y", yf),
                 p = fixtures::read_double(in, "params", pf);
    if (kf && yf && pf) {
      // Inputs are read back from the file, not taken from memory, so the direct call sees just
      // what the program was given. Comparing the full text catches a front end that rewords or
      // shortens the module's message.
      const builtin_host::CallResult d = direct_call(K, y, p);
      expect(d.failed && r.err == "error: " + d.identifier + ": " + d.message + "\n",
             std::string(c.name) + ": same message as a direct call", d.message);
    }
  }
}

// --- prediction by hand ---------------------------------------------------------

struct Hand {
  // formulation is the text given on the command line, by name or by number, and code is the same
  // choice as a number for the M-function. The two must agree, or the later comparison would run
  // different rules.
  const char* name;
  std::string formulation;
  int code;
  Matrix coef, sv, rho, nsv, labels;
  Matrix ktest;
  Matrix want_labels, want_values;
};

// The expected values are sums of small binary fractions such as 1/2, 1/4 and 3/8, which doubles
// hold exactly. The bitwise comparison therefore does not depend on the order in which the
// predictor adds its terms.
void predict_by_hand() {
  // Three classes, labels 5, -2, 9, with 2, 1, 1 support vectors at training
  // positions 0, 3 | 1 | 5. Columns 2 and 4 of Ktest belong to no support
  // vector and hold 100, which any wrong column would show. With the
  // coefficient rows of the layout, the pair values at a sample are
  //   d01 = k0 + k3/2 - k1 - 1/4,  d02 = k0/2 + k3 - k5 - 1/2,  d12 = k1 - k5 + 1/4.
  const Matrix coef3 = matrix(2, 4, {1, 0.5, 0.5, 1, -1, 1, -1, -1});
  // In coef3 a column belongs to one support vector. For classes i < j, counted from 0, vectors of
  // class i use row j - 1 and those of class j use row i. Pair (0, 2) thus takes 0.5 and 1 from
  // the second row for samples 0 and 3, and -1 from the first row for sample 5. nsv3 gives the
  // class of each column: the first two, then one, then one.
  const Matrix sv3 = row({0, 3, 1, 5}), rho3 = row({0.25, 0.5, -0.25}), nsv3 = row({2, 1, 1});
  const Matrix labels3 = row({5, -2, 9});
  // Rows: (k0, k1, k3, k5) = (1,0,0,0), (0,1,0,0), (0,0,0,1), (1,0,1,0), (1/4,0,0,0).
  const Matrix k3 = matrix(5, 6, {1, 0, 0, 1, 0.25,  0, 1, 0, 0, 0,  100, 100, 100, 100, 100,
                                  0, 0, 0, 1, 0,  100, 100, 100, 100, 100,  0, 0, 1, 0, 0});
  // Row 1: votes 0, 2 (d02 = 0 goes to class 2), 1: a three-way tie, won by
  // the class first in labels. Row 5: d01 = 0 votes for class 1, which then
  // wins 2 to 1 (were the zero a vote for class 0, it would be a tie).
  const Matrix want3 = column({5, -2, 9, 5, -2});
  // One row per sample, with columns d01, d02, d12. Row 2 has only k1 = 1: d01 = -1.25 votes for
  // class 1, d02 = -0.5 for class 2 and d12 = 1.25 for class 1, so class 1 wins with label -2.
  const Matrix values3 = matrix(5, 3, {0.75, -1.25, -0.25, 1.25, 0,  0, -0.5, -1.5, 1, -0.375,
                                       0.25, 1.25, -0.75, 0.25, 0.25});

  // Regression: value = coef . K(x, sv) - rho = k2/2 - k0 + 2 k1 - 1/4.
  const Matrix coefr = row({0.5, -1, 2}), svr = row({2, 0, 1}), rhor = row({0.25}), zeros = row({0, 0});
  // Row 1 has k0 = 1, k1 = 2, k2 = 3, so the value is 1.5 - 1 + 4 - 0.25 = 4.25; row 2 is zero
  // where it counts and leaves -0.25. The support vectors are listed out of order, so a predictor
  // that read columns from left to right would get another number.
  const Matrix kr = matrix(2, 4, {1, 0, 2, 0, 3, 0, 100, 100});
  const Matrix wantr = column({4.25, -0.25});

  // One class: value = k0 + k1 - 1/2, predicted +1 only when positive.
  const Matrix coefo = row({1, 1}), svo = row({0, 1}), rhoo = row({0.5});
  // The first sample gives 0.25 + 0.25 - 0.5 = 0, exactly on the boundary, and must be predicted
  // -1. The second gives 0.5 and the third -0.5.
  const Matrix ko = matrix(3, 2, {0.25, 1, 0, 0.25, 0, 0});
  const Matrix wanto = column({-1, 1, -1}), valueso = column({0, 0.5, -0.5});

  // A single class predicts its label everywhere, with no pair values.
  const Matrix k1 = matrix(2, 3, {1, 2, 3, 4, 5, 6});

  // For regression the label is the predicted value itself, hence the same matrix twice as the
  // expectation. The classification and the one-class models keep labels and values apart.
  // Regression and one-class models carry zeros for nsv and labels.
  const std::vector<Hand> cases = {
      {"three classes, c_svc", "c_svc", 0, coef3, sv3, rho3, nsv3, labels3, k3, want3, values3},
      {"three classes, nu_svc by number", "1", 1, coef3, sv3, rho3, nsv3, labels3, k3, want3, values3},
      {"epsilon_svr", "epsilon_svr", 3, coefr, svr, rhor, zeros, zeros, kr, wantr, wantr},
      {"nu_svr", "4", 4, coefr, svr, rhor, zeros, zeros, kr, wantr, wantr},
      {"one_class", "one_class", 2, coefo, svo, rhoo, zeros, zeros, ko, wanto, valueso},
      {"a single class", "c_svc", 0, matrix(0, 0, {}), matrix(1, 0, {}), matrix(1, 0, {}), row({0}), row({7}),
       k1, column({7, 7}), matrix(2, 0, {})},
  };
  check::group("pelvandor-predict by hand");
  for (const Hand& c : cases) {
    // The loop variable is a reference into the vector, so the pointer difference is the case's
    // index. It gives each case files of its own, which must survive for the comparison in Octave;
    // a copy in the loop would break this.
    const std::string at = std::to_string(&c - cases.data());
    const std::string model = path("hand-model-" + at + ".mat"), kt = path("hand-k-" + at + ".mat"),
                      out = path("hand-out-" + at + ".mat");
    std::remove(out.c_str());
    MatFile(model).real("coef", c.coef).real("sv", c.sv).real("rho", c.rho).real("nsv", c.nsv).real("labels", c.labels);
    MatFile(kt).real("Ktest", c.ktest);
    const Run r = run("pelvandor-predict", "--formulation " + c.formulation + " " + model + " " + kt + " " + out);
    if (!expect(r.code == 0 && r.err.empty(), std::string(c.name) + ": exit 0", describe(r))) continue;
    bool found = false;
    const Matrix labels = fixtures::read_double(out, "labels", found);
    expect(found && same_bits(labels, c.want_labels), std::string(c.name) + ": labels", dims(labels));
    const Matrix values = fixtures::read_double(out, "values", found);
    expect(found && same_bits(values, c.want_values), std::string(c.name) + ": values", dims(values));
    shared_cases.push_back({c.name, model, kt, out, c.code});
  }

  check::group("pelvandor-predict command line and errors");
  for (const char* flag : {"--help", "-h"}) {
    const Run r = run("pelvandor-predict", flag);
    expect(r.code == 0 && r.out.rfind("Usage: pelvandor-predict", 0) == 0 && r.err.empty(),
           std::string(flag) + " prints the usage", describe(r));
  }
  const std::string model = path("pm.mat"), kt = path("pk.mat"), out = path("p-out.mat");
  // Rewrites the shared model file for each error case with a chosen nsv and, if asked, without
  // rho. The other variables stay valid, so the defect under test is the only one in the model.
  const auto write_model = [&](const Matrix& nsv, bool with_rho) {
    MatFile f(model);
    f.real("coef", coef3).real("sv", sv3).real("nsv", nsv).real("labels", labels3);
    if (with_rho) f.real("rho", rho3);
  };
  struct Bad {
    const char* name;
    Matrix nsv;
    bool with_rho;
    bool complex_kernel;
    std::size_t kernel_cols;
    std::string args;
    int code;
    std::string err_start;
  };
  const std::string files = model + " " + kt + " " + out;
  // Exit code 2 stands for problems with arguments or variables, 1 for a model that does not fit
  // the kernel. An nsv of 2 + 1 + 2 claims five support vectors where there are four. The fourth
  // vector is sample 5 counted from 0 and needs a sixth column, so five columns are one too few.
  const std::vector<Bad> bad = {
      {"no arguments", nsv3, true, false, 6, "", 2, "pelvandor-predict: expected MODEL.mat, KTEST.mat and OUTPUT.mat\n"},
      {"unknown formulation", nsv3, true, false, 6, "--formulation svm " + files, 2,
       "pelvandor-predict: unknown formulation 'svm'\n"},
      {"missing rho", nsv3, false, false, 6, files, 2, "pelvandor-predict: " + model + " has no variable 'rho'\n"},
      {"missing Ktest name", nsv3, true, false, 6, "--kernel Kt " + files, 2,
       "pelvandor-predict: " + kt + " has no variable 'Kt'\n"},
      {"complex Ktest", nsv3, true, true, 6, files, 2,
       "pelvandor-predict: variable 'Ktest' of " + kt + " is a complex double matrix, not a real double matrix\n"},
      {"nsv not adding up", row({2, 1, 2}), true, false, 6, files, 1,
       "pelvandor-predict: the model does not fit the kernel matrix: nsv must add up to the number of support vectors\n"},
      {"too few kernel columns", nsv3, true, false, 5, files, 1,
       "pelvandor-predict: the model does not fit the kernel matrix: support vector 4 is training sample 5 "
       "(0-based), but the kernel matrix has only 5 columns\n"},
  };
  for (const Bad& c : bad) {
    std::remove(out.c_str());
    write_model(c.nsv, c.with_rho);
    {
      MatFile f(kt);
      if (c.complex_kernel) f.complex("Ktest", 2, c.kernel_cols);
      else f.real("Ktest", matrix(2, c.kernel_cols, std::vector<double>(2 * c.kernel_cols, 1.0)));
    }
    const Run r = run("pelvandor-predict", c.args);
    // Only the start is compared, because a usage hint may follow the first line. The newline at
    // the end of each expected text still pins down that whole first line.
    expect(r.code == c.code && r.err.rfind(c.err_start, 0) == 0, c.name, describe(r));
    expect(!exists(out), std::string(c.name) + ": no output file");
  }
}

// --- test kernels that are not finite ------------------------------------------

// Calls whose error the M-code must raise too: identifier and message, the
// M-function naming its input where the program names the file's variable.
struct SharedError {
  // octave_call is a statement without its final semicolon; compare_errors adds that and wraps it
  // in a try block. The message holds the wording the M-code uses, not the program's.
  std::string name;
  std::string octave_call;  // the call in Octave
  std::string identifier, message;
};
// Filled by predict_not_finite, which has to run before the two comparisons with the M-code read
// the lists.
std::vector<SharedError> predict_errors, cv_errors;

void predict_not_finite() {
  check::group("pelvandor-predict refuses a test kernel that is not finite");
  // The regression model of predict_by_hand: support vectors at training
  // positions 2, 0 and 1 of l = 4; column 4 belongs to none of them.
  const std::string model = path("nf-model.mat"), out = path("nf-out.mat");
  // nsv and labels are left out: these runs must get as far as the kernel check with a regression
  // model that lacks them. The calls in Octave pass 0 in both places.
  MatFile(model).real("coef", row({0.5, -1, 2})).real("sv", row({2, 0, 1})).real("rho", row({0.25}));
  struct Case {
    const char* name;
    Matrix ktest;
    std::string what;  // value, row and column of the first entry that is not finite
  };
  // Positions are reported counting from 1. With two rows per column, index 2 of the list is row
  // 1, column 2, and index 7 is row 2, column 4. In the last case the -Inf is at index 1 and the
  // NaN at index 3, so only the former may be named.
  const std::vector<Case> cases = {
      {"NaN in a support vector's column", matrix(2, 4, {1, 0, NAN, 0, 3, 0, 100, 100}), "NaN at row 1, column 2"},
      {"Inf in the column of no support vector", matrix(2, 4, {1, 0, 2, 0, 3, 0, 100, INFINITY}), "Inf at row 2, column 4"},
      {"-Inf, a NaN after it", matrix(2, 4, {1, -INFINITY, 2, NAN, 3, 0, 100, 100}), "-Inf at row 2, column 1"},
  };
  for (const Case& c : cases) {
    const std::string kt = path("nf-k-" + std::to_string(&c - cases.data()) + ".mat");
    MatFile(kt).real("Ktest", c.ktest);
    std::remove(out.c_str());
    const Run r = run("pelvandor-predict", "--formulation epsilon_svr " + model + " " + kt + " " + out);
    // This ending is common to the program and the M-function; only the name of the input in front
    // of it differs. Sharing the string makes both wordings change together.
    const std::string tail = " holds " + c.what + "; every value must be finite.";
    expect(r.code == 1 && r.out.empty() &&
               r.err == "error: pelvandor_predict:notFinite: variable 'Ktest' of " + kt + tail + "\n",
           c.name, describe(r));
    expect(!exists(out), std::string(c.name) + ": no output file");
    predict_errors.push_back({c.name,
                              "m = load('" + model + "'); k = load('" + kt +
                                  "'); pelvandor_predict (m.coef, m.sv, m.rho, 0, 0, 3, k.Ktest)",
                              "pelvandor_predict:notFinite", "Ktest (input 7)" + tail});
  }

  check::group("pelvandor-train --cv: a value that only a test kernel holds");
  {
    // Two folds by position (regression): K(1, 2) ties sample 1 (fold 1) to
    // sample 2 (fold 2), so no training matrix K(tr, tr) holds it, only the
    // test kernel K(te, tr) of fold 1, at its row 1 and column 1.
    Problem wave = curve(10, 61);
    // Only the entry at row 1, column 2 is spoilt; its mirror image stays finite. Fold 1 tests
    // samples 1, 3, 5, 7, 9 against training samples 2, 4, 6, 8, 10, so it meets this entry. Fold
    // 2 would read row 2, column 1 instead.
    wave.K.values[0 + 10 * 1] = NAN;
    const std::string in = path("nf-cv.mat"), cv_out = path("nf-cv-out.mat");
    MatFile(in).real("K", wave.K).real("y", wave.y).real("params", params(3, 10, 0.5, 0.1));
    std::remove(cv_out.c_str());
    const Run r = run("pelvandor-train", "--cv 2 " + in + " " + cv_out);
    const std::string tail = " holds NaN at row 1, column 1; every value must be finite.";
    expect(r.code == 1 && r.err == "error: pelvandor_predict:notFinite: the test kernel matrix" + tail + "\n",
           "refused with the predictor's error", describe(r));
    // Proves that the value got past training and was refused at prediction. A check of the whole
    // K up front would print no training lines and fail here.
    expect(r.out.find("optimization finished") != std::string::npos, "after fold 1 trained", describe(r));
    expect(!exists(cv_out), "no output file");
    cv_errors.push_back({"a value only a test kernel holds",
                         "d = load('" + in + "'); pelvandor_cv (d.K, d.y, d.params, 2)", "pelvandor_predict:notFinite",
                         "Ktest (input 7)" + tail});
  }
}

// Each error case's call in Octave, which must raise the same identifier
// and message. `path_setup` puts the M-files (and the module) on the path.
void compare_errors(const std::string& what, const std::string& path_setup, const std::vector<SharedError>& cases) {
  std::string script = path_setup;
  // Each call has its own try block, so an error in one does not stop the rest. The result marker
  // is preceded by a newline, so it starts a line even if the call has printed an unfinished one.
  // The doubled backslashes reach Octave as \n, which its printf expands.
  for (const SharedError& c : cases)
    script += "try\n  " + c.octave_call + ";\n  printf ('\\nRESULT no error\\n');\ncatch e\n"
              "  printf ('\\nRESULT %s|%s\\n', e.identifier, e.message);\nend\n";
  const bool ran = programs::run_octave("errors", script);
  const std::string printed = slurp(path("errors.out"));
  if (!expect(ran, what + ": Octave runs the calls", printed.substr(0, 2000))) return;
  std::vector<std::string> results;
  for (std::size_t at = printed.find("\nRESULT "); at != std::string::npos; at = printed.find("\nRESULT ", at + 1)) {
    // The marker, newline and trailing space included, is 8 characters long, so start is the first
    // character of the identifier. The scripts end each result with a newline, which gives the
    // end.
    const std::size_t start = at + 8, end = printed.find('\n', start);
    results.push_back(printed.substr(start, end - start));
  }
  // Results are matched to cases by position, so the counts must agree before the loop indexes
  // both. A missing result would otherwise shift the later ones onto the wrong case.
  if (!expect(results.size() == cases.size(), what + ": a result per call", printed.substr(0, 2000))) return;
  for (std::size_t i = 0; i < cases.size(); ++i)
    expect(results[i] == cases[i].identifier + "|" + cases[i].message, what + ": " + cases[i].name, results[i]);
}

// --- cross-validation -------------------------------------------------------

MatVariable variable(const Matrix& m) {
  MatVariable v;
  v.rows = m.rows;
  v.cols = m.cols;
  v.values = m.values;
  return v;
}

// Samples sorted by class: the first `counts[c]` samples of class c of an
// interleaved set, class after class.
Problem sorted_by_class(const std::vector<double>& label, const std::vector<std::size_t>& counts, std::uint64_t seed) {
  const std::size_t k = label.size();
  std::size_t per = 0;
  for (std::size_t n : counts) per = std::max(per, n);
  std::vector<std::pair<double, double>> centres;
  // Places the centres on a grid of step 2, two to a line: (0, 0), (2, 0), (0, 2) for three
  // classes. c / 2 is an integer division. With a spread of 3 neighbouring classes overlap, so
  // some predictions can be wrong.
  for (std::size_t c = 0; c < k; ++c) centres.push_back({2.0 * (c % 2), 2.0 * (c / 2)});
  const Problem mixed = clusters(centres, label, static_cast<int>(per), 3, seed);
  std::vector<std::size_t> order;  // clusters() puts sample i of class c at i * k + c
  for (std::size_t c = 0; c < k; ++c)
    for (std::size_t i = 0; i < counts[c]; ++i) order.push_back(i * k + c);
  const std::size_t l = order.size(), L = mixed.K.rows;
  Problem p;
  p.K = matrix(l, l, std::vector<double>(l * l));
  std::vector<double> y(l);
  for (std::size_t j = 0; j < l; ++j) {
    y[j] = mixed.y.values[order[j]];
    // Rows and columns are picked with the same order, which keeps the matrix symmetric and in
    // step with y. L is the row count of the full matrix and l that of the selection; mixing them
    // up would read the wrong entries.
    for (std::size_t i = 0; i < l; ++i) p.K.values[i + l * j] = mixed.K.values[order[i] + L * order[j]];
  }
  p.y = column(y);
  return p;
}

// Like same_bits, except that a NaN matches another NaN whatever its sign or payload. Empty folds
// score NaN, and C++ and Octave need not produce the same NaN bits. Other values must still agree
// in each bit.
bool same_or_both_nan(const Matrix& a, const Matrix& b) {
  if (a.rows != b.rows || a.cols != b.cols) return false;
  for (std::size_t i = 0; i < a.values.size(); ++i)
    if (!(std::isnan(a.values[i]) && std::isnan(b.values[i])) &&
        std::memcmp(&a.values[i], &b.values[i], sizeof(double)) != 0)
      return false;
  return true;
}

void cv_units() {
  using frontend::Formulation;
  check::group("cross-validation: folds");
  const std::vector<double> sorted = {4, 4, 4, 4, 4, 4, 4, -1, -1, -1, -1, -1, 7, 7, 7, 7, 7, 7};
  struct FoldCase {
    const char* name;
    std::vector<double> y;
    std::size_t folds;
    bool stratified;
    std::vector<std::size_t> want;
  };
  // In the truncation case the samples of class 2 are at positions 0, 1, 5 and get folds 0, 1, 2.
  // Those of class 0 are at 2, 3, 4, 6 and get 0, 1, 2 and, as the fourth, 3 mod 3 = 0. Rounding
  // or flooring -0.9 would form a class of its own and give a different list only where the counts
  // change.
  const std::vector<FoldCase> folds = {
      {"sorted by class (7, 5, 6), 4 folds: the r-th of each class to fold r mod 4", sorted, 4, true,
       {0, 1, 2, 3, 0, 1, 2, 0, 1, 2, 3, 0, 0, 1, 2, 3, 0, 1}},
      {"the same targets by position", sorted, 4, false, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1}},
      {"labels truncated: 2.7 and 2.2 are class 2, -0.5, 0.5 and -0.9 class 0", {2.7, 2, -0.5, 0.5, 0, 2.2, -0.9},
       3, true, {0, 1, 0, 1, 2, 2, 0}},
      {"each NaN a class of its own", {NAN, 1, NAN, 1, 1}, 2, true, {0, 0, 0, 1, 0}},
      {"folds = l by position: leave one out", {5, 5, 5, 5, 5}, 5, false, {0, 1, 2, 3, 4}},
      {"folds = l, two classes: the last folds stay empty", {1, 2, 1, 2, 1, 2}, 6, true, {0, 0, 1, 1, 2, 2}},
  };
  for (const FoldCase& c : folds) {
    const std::vector<std::size_t> got = frontend::assign_folds(c.y.data(), c.y.size(), c.folds, c.stratified);
    std::string text;
    for (std::size_t f : got) text += std::to_string(f) + " ";
    expect(got == c.want, c.name, text);
  }

  check::group("cross-validation: scores");
  struct ScoreCase {
    const char* name;
    Formulation formulation;
    std::vector<double> predicted, targets;
    double want;
  };
  // For c_svc the targets truncate to 2, 0, 1, 5, -1 against predictions 2, 0, 0, 5, -2, so three
  // of five are right and the score is 0.6. For epsilon_svr the squared errors are 1, 0 and 9,
  // whose mean is 10 / 3.
  const std::vector<ScoreCase> scores = {
      {"c_svc: right when the label is the truncated target", Formulation::c_svc, {2, 0, 0, 5, -2},
       {2.7, -0.5, 1, 5.9, -1.5}, 0.6},
      {"nu_svc: the same", Formulation::nu_svc, {2, 0, 0, 5, -2}, {2.7, -0.5, 1, 5.9, -1.5}, 0.6},
      {"one_class: the fraction predicted +1, targets unread", Formulation::one_class, {1, -1, 1, 1},
       {NAN, NAN, NAN, NAN}, 0.75},
      {"epsilon_svr: mean squared error", Formulation::epsilon_svr, {1, 2, 4}, {0, 2, 1}, 10.0 / 3},
      // 1e16 + 1 + 1 in sample order loses both ones; summed otherwise it
      // would be 1e16 + 2, and the mean 3333333333333334.
      {"nu_svr: squared errors summed in sample order", Formulation::nu_svr, {1e8, 1, 1}, {0, 0, 0},
       3333333333333333.5},
  };
  for (const ScoreCase& c : scores) {
    const double got = frontend::cv_score(c.formulation, c.predicted.data(), c.targets.data(), c.predicted.size());
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", got);
    // Compares bits, not closeness, since the score has to agree exactly with the one the M-code
    // computes.
    expect(std::memcmp(&got, &c.want, sizeof got) == 0, c.name, text);
  }
  expect(std::isnan(frontend::cv_score(Formulation::c_svc, nullptr, nullptr, 0)), "no samples: NaN");

  check::group("cross-validation: arguments refused before any training");
  const Problem two = clusters({{0, 0}, {2, 1}}, {1, 2}, 3, 3, 41);  // l = 6
  // Valid parameters, so that a refusal can only come from the folds, the matrix or the targets of
  // the case.
  const Matrix p0 = params(0, 1, 0.5, 0.1);
  struct ArgCase {
    const char* name;
    Matrix K, y;
    std::size_t folds;
    std::string mnemonic;
  };
  const std::vector<ArgCase> refused = {
      {"folds = 1", two.K, two.y, 1, "folds"},
      {"folds = 0", two.K, two.y, 0, "folds"},
      {"folds = l + 1", two.K, two.y, 7, "folds"},
      {"K not square", matrix(6, 5, std::vector<double>(30, 0.5)), two.y, 2, "gramShape"},
      {"K empty", Matrix(), two.y, 2, "gramShape"},
      {"fewer than l targets", two.K, row({1, 2, 1, 2, 1}), 2, "targets"},
  };
  for (const ArgCase& c : refused) {
    // This starting text begins with none of the expected mnemonics, so a call that returns
    // normally fails the check and shows why.
    std::string got = "(nothing thrown)";
    try {
      frontend::cross_validate(variable(c.K), variable(c.y), variable(p0), c.folds);
    } catch (const frontend::CvArgumentError& e) {
      got = e.mnemonic + ": " + e.what();
    }
    expect(got.rfind(c.mnemonic + ": ", 0) == 0, c.name, got);
  }
}

// Inputs and outputs of pelvandor-train --cv, kept for the comparison with
// mfiles/pelvandor_cv.m.
struct CvCase {
  // Holds paths of the input and output files together with the fold count, which the call in
  // Octave needs because it is not stored in the input file.
  std::string name, input, output;
  std::size_t folds;
};
// Filled by cv_runs and read by compare_cv_with_m_code, so the order of the calls in main matters.
std::vector<CvCase> cv_cases;

void cv_runs() {
  const Problem sorted = sorted_by_class({4, -1, 7}, {7, 5, 6}, 51);  // l = 18
  const Problem wave = curve(20, 52);
  const Problem six = sorted_by_class({1, 2}, {3, 3}, 53);
  Problem truncated = sorted_by_class({2, 0, -3}, {5, 5, 4}, 54);
  // 2.7 and 2.2 are class 2, -0.5 and 0.5 class 0, -3.9 class -3.
  for (std::size_t i = 0; i < truncated.y.values.size(); i += 2) {
    double& v = truncated.y.values[i];
    // Changes only samples at even positions. Truncation gives the original label back in each
    // case, so a class mixes whole and fractional targets without changing its size. Within class
    // 0, position 6 becomes 0.5 and position 8 becomes -0.5, which puts both signs into one class.
    v = v == 2 ? 2.7 : v == 0 ? (i % 4 == 0 ? -0.5 : 0.5) : -3.9;
  }

  check::group("pelvandor-train --cv against a cross-validation written out by hand");
  {
    // 4 folds of the 7 + 5 + 6 samples sorted by class (0-based positions):
    // the r-th sample of each class goes to fold (r - 1) mod 4.
    const std::vector<std::vector<std::size_t>> folds = {
        {0, 4, 7, 11, 12, 16}, {1, 5, 8, 13, 17}, {2, 6, 9, 14}, {3, 10, 15}};
    const Matrix p = params(0, 2, 0.5, 0.1);
    const std::size_t l = sorted.y.values.size();
    std::vector<double> want(l), want_fold(l), want_scores;
    std::size_t all_right = 0;
    for (std::size_t f = 0; f < folds.size(); ++f) {
      const std::vector<std::size_t>& te = folds[f];
      std::vector<std::size_t> tr;
      // Keeps the training samples in their original order. The solver's result can depend on the
      // order of its input in the last bits, so the hand-written version must use the order the
      // program uses.
      for (std::size_t i = 0; i < l; ++i)
        if (std::find(te.begin(), te.end(), i) == te.end()) tr.push_back(i);
      Matrix Ktr = matrix(tr.size(), tr.size(), std::vector<double>(tr.size() * tr.size()));
      Matrix ytr = column(std::vector<double>(tr.size()));
      Matrix Kte = matrix(te.size(), tr.size(), std::vector<double>(te.size() * tr.size()));
      for (std::size_t j = 0; j < tr.size(); ++j) {
        ytr.values[j] = sorted.y.values[tr[j]];
        for (std::size_t i = 0; i < tr.size(); ++i) Ktr.values[i + tr.size() * j] = sorted.K.values[tr[i] + l * tr[j]];
        // The test kernel has a row per held-out sample and a column per training sample, numbered
        // within tr. The support vector positions the module returns refer to that same numbering.
        for (std::size_t i = 0; i < te.size(); ++i) Kte.values[i + te.size() * j] = sorted.K.values[te[i] + l * tr[j]];
      }
      const builtin_host::CallResult d = direct_call(Ktr, ytr, p);
      if (!expect(!d.failed, "fold " + std::to_string(f + 1) + " trains", d.message)) return;
      // A view only points at a matrix's data. The matrices returned by output are temporaries
      // that live until the end of the full expression, so the predict call below may use these
      // views, but storing one for later would leave it dangling.
      const auto v = [](const Matrix& m) { return frontend::MatrixView{m.values.data(), m.rows, m.cols}; };
      const frontend::Prediction pred =
          frontend::predict({v(output(d, 0)), v(output(d, 1)), v(output(d, 2)), v(output(d, 3)), v(output(d, 4))},
                            frontend::Formulation::c_svc, v(Kte));
      std::size_t right = 0;
      for (std::size_t a = 0; a < te.size(); ++a) {
        // Writes the result back to the sample's original position, so the folds together fill the
        // whole vector.
        want[te[a]] = pred.labels[a];
        want_fold[te[a]] = static_cast<double>(f + 1);
        // A direct comparison is enough because these labels, 4, -1 and 7, are whole numbers;
        // fractional targets would have to be truncated first.
        right += pred.labels[a] == sorted.y.values[te[a]];
      }
      all_right += right;
      want_scores.push_back(static_cast<double>(right) / static_cast<double>(te.size()));
    }
    // The overall score counts right answers over all 18 samples. It is not the mean of the fold
    // scores, which would weigh the folds of 6, 5, 4 and 3 samples equally.
    const double want_score = static_cast<double>(all_right) / static_cast<double>(l);
    // Scores of 0 or 1 would hide errors such as predictions put at the wrong positions, so the
    // data must give something in between.
    expect(want_score > 0.5 && want_score < 1, "the fixture is neither trivial nor perfect", std::to_string(want_score));

    const std::string in = path("cv-hand.mat"), out = path("cv-hand-out.mat");
    MatFile(in).real("K", sorted.K).real("y", sorted.y).real("params", p);
    const Run r = run("pelvandor-train", "--cv 4 " + in + " " + out);
    if (expect(r.code == 0 && r.err.empty(), "exit 0, nothing on stderr", describe(r))) {
      bool found[4] = {};
      expect(same_bits(fixtures::read_double(out, "predicted", found[0]), column(want)), "predicted");
      expect(same_bits(fixtures::read_double(out, "fold", found[1]), column(want_fold)), "fold (1-based)");
      expect(same_bits(fixtures::read_double(out, "fold_scores", found[2]), column(want_scores)), "fold_scores");
      expect(same_bits(fixtures::read_double(out, "score", found[3]), row({want_score})), "score");
      char line[96];
      std::snprintf(line, sizeof line, "\nCross validation accuracy = %.2f%%\n", 100 * want_score);
      // The length test comes first so that the start offset cannot wrap. The expected text begins
      // with a newline, which makes sure that it is a whole line and not the tail of a longer one.
      expect(r.out.size() > std::strlen(line) && r.out.compare(r.out.size() - std::strlen(line), std::strlen(line), line) == 0,
             "the last line is the accuracy", describe(r));
      std::snprintf(line, sizeof line, "\nFold 4 (3 samples): accuracy = %.2f%%\n", 100 * want_scores[3]);
      expect(r.out.find(line) != std::string::npos, "a line for each fold", describe(r));
      expect(r.out.find("optimization finished") != std::string::npos, "the module's own lines are printed");
    }
    cv_cases.push_back({"c_svc, sorted by class, 4 folds", in, out, 4});
  }

  check::group("pelvandor-train --cv: a single-precision K");
  {
    // Single sub-matrices train as their values in double do, and the test
    // kernels are those values: the results of double(single(K)).
    Matrix rounded = sorted.K;
    for (double& v : rounded.values) v = static_cast<double>(static_cast<float>(v));
    const std::string in = path("cv-single.mat"), out = path("cv-single-out.mat");
    const std::string in_d = path("cv-rounded.mat"), out_d = path("cv-rounded-out.mat");
    // The single-precision file and its rounded double counterpart go through the same command, so
    // a difference in the outputs can only come from how K is stored.
    MatFile(in).single("K", sorted.K).real("y", sorted.y).real("params", params(1, 1, 0.3, 0.1));
    MatFile(in_d).real("K", rounded).real("y", sorted.y).real("params", params(1, 1, 0.3, 0.1));
    const Run r = run("pelvandor-train", "--cv 4 " + in + " " + out);
    const Run rd = run("pelvandor-train", "--cv 4 " + in_d + " " + out_d);
    if (expect(r.code == 0 && rd.code == 0, "both cross-validate", describe(r) + " / " + describe(rd))) {
      expect(r.out == rd.out, "the same lines as double(single(K))", r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0));
      for (const char* name : {"predicted", "fold", "fold_scores", "score"}) {
        bool a = false, b = false;
        expect(same_bits(fixtures::read_double(out, name, a), fixtures::read_double(out_d, name, b)) && a && b,
               std::string(name) + " as with double(single(K))");
      }
    }
    cv_cases.push_back({"nu_svc, single K, 4 folds", in, out, 4});
  }

  check::group("pelvandor-train --cv: formulations and outputs");
  struct Case {
    const char* name;
    Problem problem;
    Matrix params;
    std::size_t folds;
    std::string options;
    std::string last_line_start;
  };
  // The position in this list becomes part of the file names, and the check after the loop opens
  // cv-2.mat and cv-2-out.mat. The case with six folds must therefore stay third. With --time the
  // timing line comes last and takes the place of the score line as the expected ending.
  const std::vector<Case> cases = {
      {"nu_svc, 3 folds", sorted, params(1, 1, 0.3, 0.1), 3, "", "Cross validation accuracy = "},
      {"c_svc, labels 2.7, -0.5, 0.5, -3.9", truncated, params(0, 1, 0.5, 0.1), 3, "", "Cross validation accuracy = "},
      {"c_svc, folds = l: empty folds score NaN", six, params(0, 1, 0.5, 0.1), 6, "",
       "Cross validation accuracy = "},
      {"one_class, 3 folds", sorted, params(2, 1, 0.3, 0.1), 3, "", "Cross validation fraction predicted +1 = "},
      {"epsilon_svr, folds = l", wave, params(3, 10, 0.5, 0.05), 20, "", "Cross validation mean squared error = "},
      {"nu_svr, 5 folds, --time", wave, params(4, 5, 0.4, 0.1), 5, "--time ", "cross validation time: "},
  };
  for (const Case& c : cases) {
    const std::string at = std::to_string(&c - cases.data());
    const std::string in = path("cv-" + at + ".mat"), out = path("cv-" + at + "-out.mat");
    MatFile(in).real("K", c.problem.K).real("y", c.problem.y).real("params", c.params);
    // Uses the --cv=N form, while the runs above use --cv N, so both spellings are covered.
    const Run r = run("pelvandor-train", c.options + "--cv=" + std::to_string(c.folds) + " " + in + " " + out);
    if (!expect(r.code == 0 && r.err.empty(), std::string(c.name) + ": exit 0", describe(r))) continue;
    // Searching from the second last character skips the final newline and finds the one before
    // the last line. If there is none, npos + 1 is 0, the start of the text.
    const std::size_t last = r.out.rfind('\n', r.out.size() - 2) + 1;
    expect(r.out.compare(last, c.last_line_start.size(), c.last_line_start) == 0,
           std::string(c.name) + ": last line", r.out.substr(last));
    bool found = false;
    const Matrix predicted = fixtures::read_double(out, "predicted", found);
    expect(found && predicted.rows == c.problem.K.rows && predicted.cols == 1, std::string(c.name) + ": predicted",
           dims(predicted));
    const Matrix scores = fixtures::read_double(out, "fold_scores", found);
    expect(found && scores.rows == c.folds && scores.cols == 1, std::string(c.name) + ": fold_scores", dims(scores));
    cv_cases.push_back({c.name, in, out, c.folds});
  }
  {
    // Two classes of three samples in 6 folds: folds 4 to 6 get no sample.
    bool found = false;
    const Matrix scores = fixtures::read_double(path("cv-2-out.mat"), "fold_scores", found);
    // Three samples per class reach folds 1 to 3 only. Index 2 is fold 3, the last with samples;
    // indices 3 and 5 are the first and last empty ones.
    expect(found && scores.values.size() == 6 && !std::isnan(scores.values[2]) && std::isnan(scores.values[3]) &&
               std::isnan(scores.values[5]),
           "folds = l on 3 + 3 samples: folds 4 to 6 score NaN");
    const Run r = run("pelvandor-train", "--cv 6 " + path("cv-2.mat"));
    expect(r.code == 0 && r.out.find("\nFold 5 (0 samples): no samples\n") != std::string::npos,
           "an empty fold is said so; no output file needed", describe(r));
  }

  check::group("pelvandor-train --cv: errors");
  // Reuses the file from the comparison by hand, which holds 18 samples, so 19 folds is just one
  // more than allowed.
  const std::string good = path("cv-hand.mat"), out = path("cv-err-out.mat");
  const std::string hint = "\nTry 'pelvandor-train --help'.\n";
  const std::string bad_folds = "pelvandor-train: option --cv needs a whole number of folds, at least 2; got ";
  struct ErrorCase {
    const char* name;
    std::string args;
    int code;
    std::string err;  // the whole of standard error, or its start when it has no newline
  };
  const std::string nonsquare = path("cv-nonsquare.mat"), shorty = path("cv-short.mat"), cplx = path("cv-complex.mat"),
                    zero_c = path("cv-c0.mat");
  MatFile(nonsquare).real("K", matrix(6, 5, std::vector<double>(30, 0.5))).real("y", six.y).real("params", params(0, 1, 0.5, 0.1));
  MatFile(shorty).real("K", six.K).real("y", row({1, 2})).real("params", params(0, 1, 0.5, 0.1));
  MatFile(cplx).complex("K", 6, 6).real("y", six.y).real("params", params(0, 1, 0.5, 0.1));
  MatFile(zero_c).real("K", six.K).real("y", six.y).real("params", params(0, 0, 0.5, 0.1));
  // Sizes and fold counts are checked by the front end and exit with 2. A complex K and C = 0 are
  // left to the module and exit with 1; for these only the start of the message is given, as its
  // wording is the module's.
  const std::vector<ErrorCase> errors = {
      {"--cv 1", "--cv 1 " + good + " " + out, 2, bad_folds + "'1'" + hint},
      {"--cv 2.5", "--cv 2.5 " + good + " " + out, 2, bad_folds + "'2.5'" + hint},
      {"--cv -3", "--cv=-3 " + good + " " + out, 2, bad_folds + "'-3'" + hint},
      {"--cv without a value", good + " " + out + " --cv", 2, "pelvandor-train: option --cv needs a value" + hint},
      {"--cv and no input", "--cv 3", 2, "pelvandor-train: expected INPUT.mat and optionally OUTPUT.mat" + hint},
      {"more folds than samples", "--cv 19 " + good + " " + out, 2,
       "pelvandor-train: cannot cross-validate " + good + ": the number of folds must be from 2 to l = 18; it is 19\n"},
      {"non-square K", "--cv 2 " + nonsquare + " " + out, 2,
       "pelvandor-train: cannot cross-validate " + nonsquare + ": the Gram matrix must be a non-empty square matrix; it is 6x5\n"},
      {"fewer targets than samples", "--cv 2 " + shorty + " " + out, 2,
       "pelvandor-train: cannot cross-validate " + shorty + ": the targets must hold at least l = 6 values; they hold 2\n"},
      {"complex K: the module's error", "--cv 2 " + cplx + " " + out, 1, "error: Pelvandor:inputType: "},
      {"C = 0: the module's error on the first fold", "--cv 2 " + zero_c + " " + out, 1, "error: Pelvandor:C: "},
  };
  for (const ErrorCase& c : errors) {
    std::remove(out.c_str());
    const Run r = run("pelvandor-train", c.args);
    // An expected text that ends in a newline is the complete error output. Otherwise it is a
    // prefix, and the output must still be a single line.
    const bool whole = c.err.back() == '\n';
    expect(r.code == c.code && (whole ? r.err == c.err : r.err.rfind(c.err, 0) == 0 && r.err.find('\n') == r.err.size() - 1),
           c.name, describe(r));
    expect(r.out.empty(), std::string(c.name) + ": refused before any training (nothing on stdout)", describe(r));
    expect(!exists(out), std::string(c.name) + ": no output file");
  }
}

// Octave with the module is needed to compare with the M-code; without it
// the comparison is skipped, which fails under CI=true.
// The cross-validations of cv_runs through mfiles/pelvandor_cv.m in Octave,
// with the module built for Octave in mex_dir: the same bits.
void compare_cv_with_m_code(const std::string& root, const std::string& mex_dir) {
  const std::string what = "pelvandor-train --cv against mfiles/pelvandor_cv.m";
  if (!octave_ready(what)) return;
  check::group(what);
  if (!expect(!root.empty() && exists(root + "/mfiles/pelvandor_cv.m"), "mfiles/pelvandor_cv.m found", root)) return;
  if (!expect(!mex_dir.empty() && exists(mex_dir + "/Pelvandor.mex"), "Pelvandor.mex built for Octave", mex_dir)) return;
  // addpath puts each folder first: the module ahead of its help file.
  std::string script = "addpath('" + root + "/mfiles'); addpath('" + mex_dir + "');\n";
  // Run while the script holds nothing but the path setup, so the error calls get the same search
  // path and none of the cross-validation commands added below.
  compare_errors("pelvandor_cv's errors", script, cv_errors);
  // All cases go into one script, so Octave starts once. The index in the output name links each
  // saved file to its case in the second loop.
  for (std::size_t i = 0; i < cv_cases.size(); ++i) {
    const CvCase& c = cv_cases[i];
    script += "d = load('" + c.input + "');\n"
              "[score, predicted, fold_scores] = pelvandor_cv(d.K, d.y, d.params, " + std::to_string(c.folds) + ");\n"
              "save('-v6', '" + path("octave-cv-" + std::to_string(i) + ".mat") + "', 'score', 'predicted', 'fold_scores');\n";
  }
  if (!expect(programs::run_octave("compare-cv", script), "Octave runs pelvandor_cv",
              slurp(path("compare-cv.out")).substr(0, 2000)))
    return;
  for (std::size_t i = 0; i < cv_cases.size(); ++i) {
    const CvCase& c = cv_cases[i];
    const std::string theirs = path("octave-cv-" + std::to_string(i) + ".mat");
    // The fold variable of the program's output is not among these, because pelvandor_cv is asked
    // for three results here. Fold numbers are checked in the comparison by hand.
    for (const char* name : {"score", "predicted", "fold_scores"}) {
      bool a = false, b = false;
      const Matrix mine = fixtures::read_double(c.output, name, a), m_code = fixtures::read_double(theirs, name, b);
      expect(a && b && same_or_both_nan(mine, m_code), c.name + ": " + name, dims(mine) + " against " + dims(m_code));
    }
  }
}

// The same models through mfiles/pelvandor_predict.m in Octave, when both
// are there: the two predictors must agree bit for bit.
void compare_with_m_code(const std::string& root) {
  const std::string mfile = root + "/mfiles/pelvandor_predict.m";
  const std::string what = "pelvandor-predict against mfiles/pelvandor_predict.m";
  if (!octave_ready(what)) return;
  check::group(what);
  if (!expect(!root.empty() && exists(mfile), "mfiles/pelvandor_predict.m found", mfile)) return;
  std::string script = "addpath('" + root + "/mfiles');\n";
  for (std::size_t i = 0; i < shared_cases.size(); ++i) {
    const SharedCase& c = shared_cases[i];
    // The program's own input files are loaded, so both predictors start from identical bits. The
    // formulation is passed as a number, and the -v6 option stores the results uncompressed.
    script += "m = load('" + c.model + "'); k = load('" + c.kernel + "');\n"
              "[labels, values] = pelvandor_predict(m.coef, m.sv, m.rho, m.nsv, m.labels, " +
              std::to_string(c.formulation) + ", k.Ktest);\n"
              "save('-v6', '" + path("octave-" + std::to_string(i) + ".mat") + "', 'labels', 'values');\n";
  }
  if (!expect(programs::run_octave("compare", script), "Octave runs the M-code predictor", slurp(path("compare.out"))))
    return;
  // Uses a separate script and output file, so an unexpected failure among the error calls leaves
  // the saved predictions untouched.
  compare_errors("the M-code predictor's errors", "addpath('" + root + "/mfiles');\n", predict_errors);
  for (std::size_t i = 0; i < shared_cases.size(); ++i) {
    const SharedCase& c = shared_cases[i];
    const std::string theirs = path("octave-" + std::to_string(i) + ".mat");
    for (const char* name : {"labels", "values"}) {
      bool a = false, b = false;
      const Matrix mine = fixtures::read_double(c.native, name, a), m_code = fixtures::read_double(theirs, name, b);
      // Here same_bits is strict enough to be used directly: the predictor refuses kernels that
      // are not finite, and the models in the list have finite values.
      expect(a && b && same_bits(mine, m_code), c.name + ": " + name, dims(mine) + " against " + dims(m_code));
    }
  }
}

}  // namespace

// The first two arguments are required. The exit status is 2 for wrong usage, 1 if an expectation
// failed and 0 otherwise, so a test runner can rely on it.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s BIN_DIR WORK_DIR [SOURCE_ROOT [OCTAVE_MEX_DIR]]\n", argv[0]);
    return 2;
  }
  // Has to come before the tests, as they find the programs and build their file paths from these
  // folders.
  programs::set_folders(argv[1], argv[2]);
  round_trips();
  train_command_line();
  predict_by_hand();
  predict_not_finite();
  cv_units();
  cv_runs();
  mat_file_tests::run_all();
  mat_file_tests::octave_files();
  // Runs after the tests that fill shared_cases and predict_errors. Moved further up, it would
  // have fewer cases, or none, to compare. A source root that was not given is passed as an empty
  // string, which the function tests for.
  compare_with_m_code(argc > 3 ? argv[3] : "");
  compare_cv_with_m_code(argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
  feature_tests::run_all(argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
  grid_tests::run_all(argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
  std::printf("frontend: %d passed, %d failed\n", check::passed(), check::failed());
  return check::failed() == 0 ? 0 : 1;
}
