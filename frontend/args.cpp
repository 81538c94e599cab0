#include "args.h"

#include <vector>

#include "errors.h"

namespace frontend {

const char train_usage[] =
    "Usage: pelvandor-train [options] INPUT.mat OUTPUT.mat\n"
    "       pelvandor-train --cv N [options] INPUT.mat [OUTPUT.mat]\n"
    "Trains a support vector machine on the Gram matrix, targets and parameters\n"
    "stored in INPUT.mat and writes the model to OUTPUT.mat as the variables\n"
    "coef, sv, rho, nsv and labels (the five outputs of Pelvandor).\n"
    "\n"
    "With --cv N it cross-validates instead, with N folds as pelvandor_cv.m does\n"
    "(stratified by class for c_svc and nu_svc), prints each fold's score and\n"
    "the pooled one (accuracy, fraction predicted +1 for one_class, or mean\n"
    "squared error), and writes predicted, fold, fold_scores and score to\n"
    "OUTPUT.mat when it is given.\n"
    "\n"
    "Options:\n"
    "  --cv N          cross-validate with N folds, 2 <= N <= l\n"
    "  --gram NAME     variable holding the l x l Gram matrix (default K)\n"
    "  --targets NAME  variable holding the targets (default y)\n"
    "  --params NAME   variable holding the 11 parameters (default params)\n"
    "  --time          print the wall-clock time of the training call (with\n"
    "                  --cv, of the whole cross-validation)\n"
    "  -h, --help      print this help\n"
    "\n"
    "Exit status: 0 success, 1 the module rejected the input or training failed,\n"
    "2 wrong command line or a file or variable that cannot be used.\n";

const char predict_usage[] =
    "Usage: pelvandor-predict [options] MODEL.mat KTEST.mat OUTPUT.mat\n"
    "Computes decision values and predicted labels of m test samples from a model\n"
    "written by pelvandor-train (coef, sv, rho, nsv, labels in MODEL.mat) and the\n"
    "m x l test-versus-training kernel matrix in KTEST.mat (its columns are all l\n"
    "training samples). Writes labels (m x 1) and values to OUTPUT.mat: for\n"
    "classification values is m x k(k-1)/2, one column per class pair (0,1),\n"
    "(0,2), ..., (1,2), ...; otherwise m x 1.\n"
    "\n"
    "Options:\n"
    "  --formulation F  c_svc (default), nu_svc, one_class, epsilon_svr, nu_svr,\n"
    "                   or its number 0-4\n"
    "  --kernel NAME    variable holding the test kernel matrix (default Ktest)\n"
    "  -h, --help       print this help\n"
    "\n"
    "Exit status: 0 success, 1 the model and the kernel matrix do not fit\n"
    "together, 2 wrong command line or a file or variable that cannot be used.\n";

namespace {

// Splits argv into options (with their values) and positional words.
class Scanner {
 public:
  Scanner(int argc, const char* const argv[]) : args_(argv + 1, argv + (argc > 0 ? argc : 1)) {}

  bool done() const { return at_ >= args_.size(); }

  // True when the current word is the option `name`; `value` then receives
  // its value if `value` is not null.
  bool option(const char* name, std::string* value) {
    if (options_ended_ || done()) return false;
    const std::string& word = args_[at_];
    const std::string n = name;
    if (word == n) {
      ++at_;
      if (value) {
        if (done()) throw UsageError("option " + n + " needs a value");
        *value = args_[at_++];
      }
      return true;
    }
    if (value && word.compare(0, n.size() + 1, n + "=") == 0) {
      *value = word.substr(n.size() + 1);
      ++at_;
      return true;
    }
    return false;
  }

  // The current word as a positional argument; rejects unknown options.
  std::string positional() {
    const std::string word = args_[at_++];
    if (!options_ended_ && word == "--") {
      options_ended_ = true;
      return {};
    }
    if (!options_ended_ && word.size() > 1 && word[0] == '-')
      throw UsageError("unknown option " + word);
    positionals_.push_back(word);
    return word;
  }

  const std::vector<std::string>& positionals() const { return positionals_; }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> positionals_;
  std::size_t at_ = 0;
  bool options_ended_ = false;
};

void require_name(const std::string& option, const std::string& value) {
  if (value.empty()) throw UsageError("option " + option + " needs a variable name");
}

// The number of folds of --cv: a whole number of at least 2 (whether it
// exceeds the number of samples is known once the file is read).
std::size_t parse_folds(const std::string& text) {
  const std::string hint = "option --cv needs a whole number of folds, at least 2; got '" + text + "'";
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError(hint);
  const std::size_t folds = std::stoul(text);
  if (folds < 2) throw UsageError(hint);
  return folds;
}

void expect_files(const Scanner& s, std::size_t count, const char* names) {
  if (s.positionals().size() < count) throw UsageError(std::string("expected ") + names);
  if (s.positionals().size() > count)
    throw UsageError("unexpected argument '" + s.positionals()[count] + "'");
}

}  // namespace

TrainArgs parse_train_args(int argc, const char* const argv[]) {
  TrainArgs a;
  Scanner s(argc, argv);
  std::string folds;
  while (!s.done()) {
    if (s.option("--help", nullptr) || s.option("-h", nullptr)) {
      a.help = true;
    } else if (s.option("--time", nullptr)) {
      a.timing = true;
    } else if (s.option("--cv", &folds)) {
      a.cv_folds = parse_folds(folds);
    } else if (s.option("--gram", &a.gram)) {
      require_name("--gram", a.gram);
    } else if (s.option("--targets", &a.targets)) {
      require_name("--targets", a.targets);
    } else if (s.option("--params", &a.params)) {
      require_name("--params", a.params);
    } else {
      s.positional();
    }
  }
  if (a.help) return a;
  if (a.cv_folds != 0 && s.positionals().size() == 1) {
    a.input = s.positionals()[0];  // cross-validation prints its result; the file is optional
    return a;
  }
  expect_files(s, 2, a.cv_folds != 0 ? "INPUT.mat and optionally OUTPUT.mat" : "INPUT.mat and OUTPUT.mat");
  a.input = s.positionals()[0];
  a.output = s.positionals()[1];
  return a;
}

PredictArgs parse_predict_args(int argc, const char* const argv[]) {
  PredictArgs a;
  Scanner s(argc, argv);
  std::string formulation;
  while (!s.done()) {
    if (s.option("--help", nullptr) || s.option("-h", nullptr)) {
      a.help = true;
    } else if (s.option("--formulation", &formulation)) {
      if (!parse_formulation(formulation, a.formulation))
        throw UsageError("unknown formulation '" + formulation + "'");
    } else if (s.option("--kernel", &a.kernel)) {
      require_name("--kernel", a.kernel);
    } else {
      s.positional();
    }
  }
  if (a.help) return a;
  expect_files(s, 3, "MODEL.mat, KTEST.mat and OUTPUT.mat");
  a.model = s.positionals()[0];
  a.kernel_file = s.positionals()[1];
  a.output = s.positionals()[2];
  return a;
}

}  // namespace frontend
