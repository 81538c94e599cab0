/*
 * Turns the argument lists of the training and prediction programs into TrainArgs and PredictArgs,
 * or throws UsageError with the message to show. Both parsers drive a Scanner, which keeps the
 * position in the words: known options are tried on the current word first, and only a word that
 * none of them takes is handled as positional. Training options are rows of a table that convert
 * and store their own values, while prediction options form a chain of tests. Checks on the route,
 * the cross-validation options and the file names wait until all words are read, so they don't
 * depend on the order of the options.
 */
#include "args.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "errors.h"

namespace frontend {

// The position is the kernel's number: the --kernel row stores the index it finds here, and
// check_cross_validation takes 4 to mean precomputed. Reordering the names would change what a
// stored number means, and a sixth name needs the count 5 raised in the header and in the --kernel
// row as well.
const char* const kernel_names[5] = {"linear", "polynomial", "rbf", "sigmoid", "precomputed"};

// Plain text with no link to train_options or to the defaults in FitSettings and TrainArgs. A new
// option or a changed default has to be entered here by hand too.
const char train_usage[] =
    "Usage: pelvandor-train [options] INPUT.mat OUTPUT.mat\n"
    "       pelvandor-train --cv N [options] INPUT.mat [OUTPUT.mat]\n"
    "       pelvandor-train --kernel KERNEL [fit options] INPUT.mat OUTPUT.mat\n"
    "       pelvandor-train --kernel KERNEL --cv N|--folds NAME [fit options] INPUT.mat [OUTPUT.mat]\n"
    "       pelvandor-train --kernel KERNEL --grid-c LIST --grid-gamma LIST [--cv N|--folds NAME]\n"
    "                       [fit options] INPUT.mat [OUTPUT.mat]\n"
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
    "With --kernel it trains as pelvandor_fit.m does, from the l x d feature\n"
    "matrix X (real double or single, or sparse double; the l x l Gram matrix\n"
    "for --kernel precomputed) and the targets y, and writes one variable, the\n"
    "struct model that pelvandor_fit builds and pelvandor_predict and\n"
    "pelvandor-predict accept. With --cv N (or --folds NAME) as well it\n"
    "cross-validates that fit as pelvandor_cv (data, y, Name, Value, ...) does,\n"
    "with the same printed lines and OUTPUT.mat variables as --cv above.\n"
    "\n"
    "With --grid-c and --grid-gamma it cross-validates every cell C x gamma on\n"
    "the same folds (5 unless --cv or --folds says otherwise) as pelvandor_grid\n"
    "does, prints the scores one line per gamma, one column per C, and the best\n"
    "cell last, and writes table (numel(C) x numel(gamma)), C, gamma and best\n"
    "(a struct of C, Gamma and Score) to OUTPUT.mat when it is given, e.g.\n"
    "  pelvandor-train --kernel rbf --grid-c 0.1,1,10 --grid-gamma 0.01,0.1 train.mat\n"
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
    "Fit options (with --kernel; defaults as in pelvandor_fit):\n"
    "  --kernel K           linear, polynomial, rbf, sigmoid or precomputed\n"
    "  --data NAME          variable holding the features (default X)\n"
    "  --formulation F      c_svc (default), nu_svc, one_class, epsilon_svr, nu_svr\n"
    "  --gamma G            default 1 / (d * the variance of all entries of X)\n"
    "  --degree D           3        --coef0 R      0\n"
    "  --C C                1        --nu NU        0.5\n"
    "  --epsilon E          0.1      --tolerance T  1e-3\n"
    "  --cache-mb MB        200      --shrinking 0|1  1\n"
    "  --class-weight LABEL:FACTOR   multiply C of class LABEL by FACTOR\n"
    "                       (repeatable; factors of one label multiply)\n"
    "  --class-weight balanced       factors l / (k n_c) for every class c\n"
    "  --probability        also fit what probabilities need (ProbA, ProbB or\n"
    "                       ProbSigma)\n"
    "  --cv N               cross-validate with N folds (stratified by class for\n"
    "                       c_svc and nu_svc), 2 <= N <= l\n"
    "  --folds NAME         cross-validate on the folds in variable NAME, one whole\n"
    "                       number >= 1 per sample\n"
    "  --grid-c LIST        comma-separated positive values of C, e.g. 0.1,1,10\n"
    "  --grid-gamma LIST    comma-separated positive values of gamma\n"
    "                       (not with --C or --gamma; not for a precomputed kernel)\n"
    "\n"
    "Exit status: 0 success, 1 the module rejected the input or training failed,\n"
    "2 wrong command line or a file or variable that cannot be used.\n";

// The defaults quoted here, such as Ktest, X and model, are set by the initializers of
// PredictArgs; change both together.
const char predict_usage[] =
    "Usage: pelvandor-predict [options] MODEL.mat KTEST.mat OUTPUT.mat\n"
    "       pelvandor-predict [model options] MODEL.mat DATA.mat OUTPUT.mat\n"
    "Computes decision values and predicted labels of m test samples from a model\n"
    "written by pelvandor-train (coef, sv, rho, nsv, labels in MODEL.mat) and the\n"
    "m x l test-versus-training kernel matrix in KTEST.mat (its columns are all l\n"
    "training samples). Writes labels (m x 1) and values to OUTPUT.mat: for\n"
    "classification values is m x k(k-1)/2, one column per class pair (0,1),\n"
    "(0,2), ..., (1,2), ...; otherwise m x 1.\n"
    "\n"
    "When MODEL.mat holds the struct model (pelvandor-train --kernel, or\n"
    "pelvandor_fit saved by Octave or MATLAB as -v6 or -v7), it predicts as\n"
    "pelvandor_predict.m does from the m x d test features X in DATA.mat (for a\n"
    "precomputed model: Ktest, m x l, or m x numel(sv) with --columns sv), and\n"
    "writes prob too when the model holds probability information: m x k class\n"
    "probabilities in the order of labels, or m x 1 ProbSigma for regression.\n"
    "\n"
    "Options:\n"
    "  --formulation F  c_svc (default), nu_svc, one_class, epsilon_svr, nu_svr,\n"
    "                   or its number 0-4 (five-variable models only)\n"
    "  --kernel NAME    variable holding the test kernel matrix (default Ktest)\n"
    "  -h, --help       print this help\n"
    "\n"
    "Model options:\n"
    "  --model NAME     variable holding the model struct (default model)\n"
    "  --data NAME      variable holding the test features (default X)\n"
    "  --columns sv|all a precomputed model's test kernel holds the support\n"
    "                   vectors' columns only (sv), or all l columns (all, default)\n"
    "  --probability    require probability information (pelvandor_predict:\n"
    "                   probability when the model has none)\n"
    "\n"
    "Exit status: 0 success, 1 the model and the kernel matrix do not fit\n"
    "together, 2 wrong command line or a file or variable that cannot be used.\n";

namespace {

// Splits argv into options (with their values) and positional words.
class Scanner {
 public:
  // Skips the program name in argv[0]. With argc 0 both ends of the range are argv + 1, which
  // gives an empty list.
  Scanner(int argc, const char* const argv[]) : args_(argv + 1, argv + (argc > 0 ? argc : 1)) {}

  bool done() const { return at_ >= args_.size(); }

  // True when the current word is the option `name`; `value` then receives
  // its value if `value` is not null.
  bool option(const char* name, std::string* value) {
    // The test of done() also guards the access to args_[at_] below. After "--" no word counts as
    // an option, so a file name may begin with a dash.
    if (options_ended_ || done()) return false;
    const std::string& word = args_[at_];
    const std::string n = name;
    // In the two-word form the next word is taken as the value whatever it looks like. That lets
    // "--coef0 -1" pass a negative number, and it also means that "--gram --time" names a variable
    // "--time".
    if (word == n) {
      ++at_;
      if (value) {
        if (done()) throw UsageError("option " + n + " needs a value");
        *value = args_[at_++];
      }
      return true;
    }
    // The comparison includes the "=", so one option name can't match the beginning of a longer
    // one. For "--cv=5" the first five characters must equal "--cv=", and the value is "5". The
    // value may be empty here; the converters and require_name reject that. A flag passes a null
    // value, so "--time=1" doesn't match and ends as an unknown option.
    if (value && word.compare(0, n.size() + 1, n + "=") == 0) {
      *value = word.substr(n.size() + 1);
      ++at_;
      return true;
    }
    return false;
  }

  // The current word as a positional argument; rejects unknown options.
  std::string positional() {
    // The caller must have checked done() first, and must have tried its options, because a word
    // beginning with a dash is an error here.
    const std::string word = args_[at_++];
    // Only the first "--" is a separator and is dropped; a later one is stored as a positional
    // word. The empty return value stands for no argument.
    if (!options_ended_ && word == "--") {
      options_ended_ = true;
      return {};
    }
    // A lone "-" is long enough only to be a positional word, while "-5" is rejected as an unknown
    // option unless "--" came before it.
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

// Table rows call this with an assignment as the argument, so the field is set first and its new
// value is then tested.
void require_name(const std::string& option, const std::string& value) {
  if (value.empty()) throw UsageError("option " + option + " needs a variable name");
}

// The number of folds of --cv: a whole number of at least 2 (whether it
// exceeds the number of samples is known once the file is read).
std::size_t parse_folds(const std::string& text) {
  const std::string hint = "option --cv needs a whole number of folds, at least 2; got '" + text + "'";
  // Allowing digits only shuts out signs and blanks, which std::stoul would accept; it would turn
  // "-1" into a huge number. Nine digits give at most 999999999, which fits even a 32-bit unsigned
  // long, so the conversion can't overflow.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError(hint);
  const std::size_t folds = std::stoul(text);
  // Refusing 0 also matters to TrainArgs, where cv_folds == 0 means that --cv was not given.
  if (folds < 2) throw UsageError(hint);
  return folds;
}

// Needs exactly count words. With too few, the message lists the expected files; with too many, it
// quotes the first surplus word.
void expect_files(const Scanner& s, std::size_t count, const char* names) {
  if (s.positionals().size() < count) throw UsageError(std::string("expected ") + names);
  if (s.positionals().size() > count)
    throw UsageError("unexpected argument '" + s.positionals()[count] + "'");
}

// A number for an option: all of `text` read as a double.
double parse_number(const std::string& option, const std::string& text) {
  char* end = nullptr;
  // Empty text never reaches strtod and leaves end null, so the next condition has to test for
  // emptiness before it dereferences end.
  const double v = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  // The whole text must be consumed: "1e3" gives 1000, but "12x" stops at the x and is refused.
  // strtod skips leading blanks by itself, so they are tested for separately; the cast is there
  // because isspace is undefined for negative char values. Spellings such as "inf" and "nan" pass,
  // and parse_list filters them out itself.
  if (text.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
    throw UsageError("option " + option + " needs a number; got '" + text + "'");
  return v;
}

// A grid axis: comma-separated positive finite numbers.
std::vector<double> parse_list(const std::string& option, const std::string& text) {
  const std::string hint = "option " + option + " needs a comma-separated list of positive finite numbers; got '" +
                           text + "'";
  std::vector<double> list;
  std::size_t start = 0;
  // For "0.1,1,10" the commas are at 3 and 5, so start goes 0, 4, 6 and the items are "0.1", "1"
  // and "10". Empty text, a doubled comma or a trailing comma yields an empty item, which
  // parse_number rejects. A returned list therefore has at least one entry, and an empty grid in
  // TrainArgs can mean that the option was not given.
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    double v = 0;
    try {
      v = parse_number(option, item);
    } catch (const UsageError&) {
      // Replaces parse_number's message, which would quote the single item, with one that shows
      // the whole list.
      throw UsageError(hint);
    }
    // Overflowing text such as "1e999" becomes infinity in strtod and is caught here.
    if (!(std::isfinite(v) && v > 0)) throw UsageError(hint);
    list.push_back(v);
    if (comma == std::string::npos) return list;
    start = comma + 1;
  }
}

// LABEL:FACTOR, two numbers, or "balanced". The values themselves (a label
// that is no whole number, a factor that is not positive) are the module's
// to judge, with pelvandor_fit's identifiers.
void parse_class_weight(const std::string& text, FitSettings& fit) {
  // The two forms exclude each other in either order: this branch looks for earlier LABEL:FACTOR
  // weights, and the test after it looks for an earlier "balanced". Repeating "balanced" does no
  // more than set the flag again.
  if (text == "balanced") {
    if (!fit.weights.empty()) throw UsageError("--class-weight balanced cannot join LABEL:FACTOR weights");
    fit.balanced = true;
    return;
  }
  if (fit.balanced) throw UsageError("--class-weight balanced cannot join LABEL:FACTOR weights");
  const std::size_t colon = text.find(':');
  const std::string hint = "option --class-weight needs LABEL:FACTOR (two numbers) or balanced; got '" + text + "'";
  // Exactly one colon is required. "2:0.5" gives label 2 and factor 0.5, while "1:2:3" is refused
  // before any number is read.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) throw UsageError(hint);
  ClassWeight w;
  try {
    w.label = parse_number("--class-weight", text.substr(0, colon));
    w.factor = parse_number("--class-weight", text.substr(colon + 1));
  } catch (const UsageError&) {
    throw UsageError(hint);
  }
  // Appends without looking for an equal label, so repeated labels stay as separate entries in
  // command-line order.
  fit.weights.push_back(w);
}

// Which command line an option belongs to: both, the Gram-matrix one
// (K, y, params) or the feature-vector one (--kernel).
enum class Route { any, gram, features };

// One option of pelvandor-train: its name, whether it takes a value, its
// route, and what it sets. A new option is a row here.
struct TrainOption {
  const char* name;
  // When false, the parser hands the Scanner a null value pointer, so the option takes neither the
  // next word nor an "=" part.
  bool takes_value;
  Route route;
  // A plain function pointer, so the lambdas in the table can't capture anything; they get the
  // target, the text and the option's name as arguments. The name lets shared converters such as
  // parse_number say which option was wrong.
  void (*apply)(TrainArgs& a, const std::string& value, const char* name);
};

// Names are matched in full and with case, so "--C" and "--cv" don't clash and the order of the
// rows has no effect on parsing. When an option is repeated the later value replaces the earlier
// one, except for --class-weight, which collects its weights.
const TrainOption train_options[] = {
    {"--help", false, Route::any, [](TrainArgs& a, const std::string&, const char*) { a.help = true; }},
    {"-h", false, Route::any, [](TrainArgs& a, const std::string&, const char*) { a.help = true; }},
    {"--time", false, Route::any, [](TrainArgs& a, const std::string&, const char*) { a.timing = true; }},
    {"--targets", true, Route::any,
     [](TrainArgs& a, const std::string& v, const char* n) { require_name(n, a.targets = v); }},
    {"--cv", true, Route::any, [](TrainArgs& a, const std::string& v, const char*) { a.cv_folds = parse_folds(v); }},
    {"--gram", true, Route::gram, [](TrainArgs& a, const std::string& v, const char* n) { require_name(n, a.gram = v); }},
    {"--params", true, Route::gram,
     [](TrainArgs& a, const std::string& v, const char* n) { require_name(n, a.params = v); }},
    {"--kernel", true, Route::features,
     [](TrainArgs& a, const std::string& v, const char*) {
       // The loop stores the index of a matching name, and the search after it detects that
       // nothing matched. features is set only after that test, and it is what selects the feature
       // route in parse_train_args.
       for (int k = 0; k < 5; ++k)
         if (v == kernel_names[k]) a.fit.kernel = k;
       if (std::find(kernel_names, kernel_names + 5, v) == kernel_names + 5)
         throw UsageError("unknown kernel '" + v + "'; expected linear, polynomial, rbf, sigmoid or precomputed");
       a.features = true;
     }},
    {"--data", true, Route::features, [](TrainArgs& a, const std::string& v, const char* n) { require_name(n, a.data = v); }},
    {"--formulation", true, Route::features,
     [](TrainArgs& a, const std::string& v, const char*) {
       if (!parse_formulation(v, a.fit.formulation)) throw UsageError("unknown formulation '" + v + "'");
     }},
    {"--gamma", true, Route::features, [](TrainArgs& a, const std::string& v, const char* n) { a.fit.gamma = parse_number(n, v); }},
    {"--degree", true, Route::features, [](TrainArgs& a, const std::string& v, const char* n) { a.fit.degree = parse_number(n, v); }},
    {"--coef0", true, Route::features, [](TrainArgs& a, const std::string& v, const char* n) { a.fit.coef0 = parse_number(n, v); }},
    {"--C", true, Route::features, [](TrainArgs& a, const std::string& v, const char* n) { a.fit.C = parse_number(n, v); }},
    {"--nu", true, Route::features, [](TrainArgs& a, const std::string& v, const char* n) { a.fit.nu = parse_number(n, v); }},
    {"--epsilon", true, Route::features,
     [](TrainArgs& a, const std::string& v, const char* n) { a.fit.epsilon = parse_number(n, v); }},
    {"--cache-mb", true, Route::features,
     [](TrainArgs& a, const std::string& v, const char* n) { a.fit.cache_mb = parse_number(n, v); }},
    {"--tolerance", true, Route::features,
     [](TrainArgs& a, const std::string& v, const char* n) { a.fit.tolerance = parse_number(n, v); }},
    {"--shrinking", true, Route::features,
     [](TrainArgs& a, const std::string& v, const char*) {
       // Compares text rather than a number, so "01" and "true" are refused.
       if (v != "0" && v != "1") throw UsageError("option --shrinking needs 0 or 1; got '" + v + "'");
       a.fit.shrinking = v == "1";
     }},
    {"--class-weight", true, Route::features,
     [](TrainArgs& a, const std::string& v, const char*) { parse_class_weight(v, a.fit); }},
    {"--probability", false, Route::features,
     [](TrainArgs& a, const std::string&, const char*) { a.fit.probability = true; }},
    {"--folds", true, Route::features,
     [](TrainArgs& a, const std::string& v, const char* n) { require_name(n, a.folds_variable = v); }},
    {"--grid-c", true, Route::features,
     [](TrainArgs& a, const std::string& v, const char* n) { a.grid_c = parse_list(n, v); }},
    {"--grid-gamma", true, Route::features,
     [](TrainArgs& a, const std::string& v, const char* n) { a.grid_gamma = parse_list(n, v); }},
};

// The combinations of the feature route's cross-validation options.
void check_cross_validation(const TrainArgs& a, const std::vector<const char*>& given) {
  // Looks at the options given instead of at the settings, because C has a default of 1 and "--C
  // 1" would look the same as no option at all. The names are compared as strings, not as
  // pointers.
  auto was_given = [&](const char* name) {
    return std::find_if(given.begin(), given.end(), [&](const char* g) { return std::string(g) == name; }) !=
           given.end();
  };
  // A grid needs both axes. Once this has passed, testing grid_c alone is enough to know whether
  // there is a grid, as the checks below and cross_validating() do.
  if (a.grid_c.empty() != a.grid_gamma.empty())
    throw UsageError(a.grid_c.empty() ? "option --grid-gamma needs --grid-c" : "option --grid-c needs --grid-gamma");
  if (a.cv_folds != 0 && !a.folds_variable.empty()) throw UsageError("options --cv and --folds cannot be combined");
  if (!a.grid_c.empty() && was_given("--C")) throw UsageError("option --C cannot join --grid-c");
  if (!a.grid_c.empty() && was_given("--gamma")) throw UsageError("option --gamma cannot join --grid-gamma");
  // Kernel 4 is precomputed. cross_validating() covers --cv, --folds and a grid, so this one test
  // refuses all three for that kernel.
  if (a.cross_validating() && a.fit.kernel == 4)
    throw UsageError("a precomputed kernel cross-validates on the Gram-matrix route (--cv N with K, y and params)");
}

}  // namespace

// Reads every word first and only then decides whether the options fit together. That way "--C 2
// --kernel rbf" works although --C needs a --kernel that comes later.
TrainArgs parse_train_args(int argc, const char* const argv[]) {
  TrainArgs a;
  Scanner s(argc, argv);
  // Kept in command-line order, so a route error names the first offending option. The pointers
  // refer to the names in train_options, which last for the whole run.
  std::vector<const char*> gram_only, features_only;  // the options given of each route
  while (!s.done()) {
    std::string value;
    const TrainOption* found = nullptr;
    for (const TrainOption& o : train_options) {
      // A match also moves the Scanner past the option and its value, so the search has to stop at
      // once; another test would look at the next word.
      if (s.option(o.name, o.takes_value ? &value : nullptr)) {
        found = &o;
        break;
      }
    }
    if (!found) {
      // Either stores the word, drops the "--" separator or throws; the result isn't needed
      // because the Scanner keeps the words itself.
      s.positional();
      continue;
    }
    found->apply(a, value, found->name);
    if (found->route == Route::gram) gram_only.push_back(found->name);
    // --kernel is left out because it is the option that chooses the route, so it can't be missing
    // its own precondition.
    if (found->route == Route::features && std::string(found->name) != "--kernel") features_only.push_back(found->name);
  }
  // Help skips the checks on routes and files, so "--help" works alone. An unknown option or a bad
  // value elsewhere on the line has still thrown in the loop.
  if (a.help) return a;
  if (a.features && !gram_only.empty())
    throw UsageError(std::string("option ") + gram_only[0] + " does not apply with --kernel");
  if (!a.features && !features_only.empty())
    throw UsageError(std::string("option ") + features_only[0] + " needs --kernel");
  if (a.features) check_cross_validation(a, features_only);
  // output stays empty in this case, which tells the caller that no file was named. Plain training
  // always needs both names and falls through to expect_files.
  if (a.cross_validating() && s.positionals().size() == 1) {
    a.input = s.positionals()[0];  // cross-validation prints its result; the file is optional
    return a;
  }
  expect_files(s, 2, a.cross_validating() ? "INPUT.mat and optionally OUTPUT.mat" : "INPUT.mat and OUTPUT.mat");
  a.input = s.positionals()[0];
  a.output = s.positionals()[1];
  return a;
}

// Each test in the chain consumes the option when it matches, so at most one branch acts per word,
// and a word that none takes goes to positional(). Options are not checked against the kind of
// model, since that is known only once the model file is read.
PredictArgs parse_predict_args(int argc, const char* const argv[]) {
  PredictArgs a;
  Scanner s(argc, argv);
  std::string formulation, columns;
  while (!s.done()) {
    if (s.option("--help", nullptr) || s.option("-h", nullptr)) {
      a.help = true;
    } else if (s.option("--formulation", &formulation)) {
      if (!parse_formulation(formulation, a.formulation))
        throw UsageError("unknown formulation '" + formulation + "'");
      // Records that the user chose a formulation, which the value alone can't show because c_svc
      // is also the default.
      a.formulation_given = true;
    } else if (s.option("--kernel", &a.kernel)) {
      require_name("--kernel", a.kernel);
    } else if (s.option("--data", &a.data)) {
      require_name("--data", a.data);
    } else if (s.option("--model", &a.model_name)) {
      require_name("--model", a.model_name);
    } else if (s.option("--columns", &columns)) {
      if (columns != "sv" && columns != "all") throw UsageError("option --columns needs sv or all; got '" + columns + "'");
      // Both accepted words set the flag, so a later "--columns all" undoes an earlier "--columns
      // sv".
      a.sv_columns = columns == "sv";
    } else if (s.option("--probability", nullptr)) {
      a.probability = true;
    } else {
      s.positional();
    }
  }
  if (a.help) return a;
  // All three files are required. The second goes to kernel_file even when it holds test features
  // for a model struct instead of a kernel matrix.
  expect_files(s, 3, "MODEL.mat, KTEST.mat and OUTPUT.mat");
  a.model = s.positionals()[0];
  a.kernel_file = s.positionals()[1];
  a.output = s.positionals()[2];
  return a;
}

}  // namespace frontend
