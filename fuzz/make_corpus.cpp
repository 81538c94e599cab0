// Writes the seed corpus: calls of every formulation on the Gram matrix
// patterns of fuzz_call.h, and calls that validation must reject. Each file
// is replayed before it is written: a seed meant to train must give a model
// and a broken one must get the expected error, so the corpus keeps
// following the byte grammar.
//
//   pelvandor_fuzz_corpus OUTDIR
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_call.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte values that decode to the wanted parameter (see sensible_parameter).
struct Params {
  int formulation = 0;
  std::uint8_t C = 0;          // 0: 1, 2: 10, 3: 1000, 4: 1e-3
  std::uint8_t cache = 0;      // 0: 100 MB, 1: 0 MB, 2: 1 MB
  std::uint8_t tolerance = 0;  // 0: 1e-3, 1: 0.1, 2: 1e-5
  std::uint8_t nu = 127;       // (b + 1) / 256
  std::uint8_t epsilon = 0;    // 0: 0.1, 1: 0, 2: 1
  std::uint8_t shrinking = 0;  // 0: on, 1: off
  // Replaces parameter `raw_index` by the any_value selector `raw_selector`.
  int raw_index = -1;
  std::uint8_t raw_selector = 0;
  std::uint8_t count = 0;  // 0: 11 parameters
};

void append_parameters(Bytes& b, const Params& p) {
  b.push_back(0);  // full double
  b.push_back(p.count);
  const std::size_t n = p.count < 224 ? 11 : p.count < 240 ? 12 + p.count % 4 : p.count % 11;
  for (std::size_t k = 0; k < n; ++k) {
    if (static_cast<int>(k) == p.raw_index) {
      b.push_back(p.raw_selector);
      if (p.raw_selector % 16 >= 14) b.push_back(8);  // small value 1
      continue;
    }
    b.push_back(0);  // a sensible value
    switch (k) {
      case 4: b.push_back(p.C); break;
      case 5: b.push_back(p.cache); break;
      case 6: b.push_back(p.tolerance); break;
      case 7: b.push_back(static_cast<std::uint8_t>(p.formulation << 3)); break;
      case 8: b.push_back(p.nu); break;
      case 9: b.push_back(p.epsilon); break;
      case 10: b.push_back(p.shrinking); break;
      default: b.push_back(0); break;
    }
  }
}

// A square l x l Gram matrix of the given pattern; `extra` follows the
// pattern byte (points, values).
void append_gram(Bytes& b, int l, fuzz_call::GramPattern pattern, const Bytes& extra, std::uint8_t kind = 0) {
  b.push_back(kind);
  b.push_back(static_cast<std::uint8_t>(l - 1));
  b.push_back(pattern);
  b.insert(b.end(), extra.begin(), extra.end());
}

// Gamma byte then l points spread over [0, 4].
Bytes rbf_points(int l, std::uint8_t gamma = 31, int seed = 1) {
  Bytes e{gamma};
  for (int i = 0; i < l; ++i) e.push_back(static_cast<std::uint8_t>((i * 97 + seed * 31) % 256));
  return e;
}

Bytes small_values(int count, int seed) {
  Bytes e;
  for (int i = 0; i < count; ++i) e.push_back(static_cast<std::uint8_t>((i * 53 + seed * 29) % 256));
  return e;
}

// Column of l targets: k classes with labels 1..k, cycling.
void append_classes(Bytes& b, int k, std::uint8_t style = 0, std::uint8_t kind = 0) {
  b.insert(b.end(), {kind, 0, fuzz_call::targets_classes, static_cast<std::uint8_t>(k - 1), style, 0});
}

void append_regression(Bytes& b, int l, int seed) {
  b.insert(b.end(), {0, 0, fuzz_call::targets_regression});
  const Bytes v = small_values(l, seed);
  b.insert(b.end(), v.begin(), v.end());
}

struct Seed {
  std::string name;
  Bytes bytes;
  std::string expect;  // "model" or the expected error identifier
};

Bytes header(std::uint8_t nrhs = 0, std::uint8_t nlhs = 0) { return Bytes{nrhs, nlhs}; }

// A complete call: the Gram pattern, targets suited to the formulation.
Seed valid(const std::string& name, int formulation, int l, fuzz_call::GramPattern pattern, const Bytes& extra,
           int classes = 2, Params p = Params{}) {
  Seed s{name, header(), "model"};
  append_gram(s.bytes, l, pattern, extra);
  if (formulation == 0 || formulation == 1)
    append_classes(s.bytes, classes);
  else
    append_regression(s.bytes, l, l);
  p.formulation = formulation;
  append_parameters(s.bytes, p);
  return s;
}

std::vector<Seed> seeds() {
  using namespace fuzz_call;
  std::vector<Seed> all;
  const char* names[5] = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
  for (int f = 0; f < 5; ++f) {
    const std::string n = names[f];
    all.push_back(valid(n + "_rbf", f, 10, gram_rbf, rbf_points(10)));
    all.push_back(valid(n + "_duplicates", f, 9, gram_rbf_duplicates, rbf_points(9)));
    all.push_back(valid(n + "_negative_definite", f, 8, gram_negative_rbf, rbf_points(8)));
    all.push_back(valid(n + "_indefinite", f, 8, gram_symmetric, small_values(36, f)));
    all.push_back(valid(n + "_asymmetric", f, 7, gram_asymmetric, small_values(49, f)));
    all.push_back(valid(n + "_zeros", f, 6, gram_zeros, {}));
    all.push_back(valid(n + "_rank2", f, 12, gram_linear_2d, small_values(24, f)));
    all.push_back(valid(n + "_one_sample", f, 1, gram_rbf, rbf_points(1), 1));
  }
  // Classification corner cases.
  all.push_back(valid("c_svc_three_classes", 0, 12, gram_rbf, rbf_points(12, 40), 3));
  all.push_back(valid("c_svc_one_sample_per_class", 0, 12, gram_rbf, rbf_points(12), 12));
  all.push_back(valid("c_svc_labels_of_17_classes", 0, 12, gram_rbf, rbf_points(12), 17));  // 12 appear
  all.push_back(valid("nu_svc_three_classes", 1, 12, gram_rbf, rbf_points(12, 40), 3));
  all.push_back(valid("c_svc_one_class", 0, 5, gram_rbf, rbf_points(5), 1));
  all.push_back(valid("c_svc_constant", 0, 6, gram_constant, {12, 24}));  // every entry the largest accepted
  all.push_back(valid("c_svc_diagonal", 0, 5, gram_diagonal, {12, 8, 12, 16, 12, 24, 12, 8, 12, 40}));
  {
    Seed s = valid("c_svc_huge", 0, 6, gram_huge_rbf, Bytes{0, 31, 1, 60, 120, 180, 240, 30});
    s.expect = "Pelvandor:gramRange";  // 1e300 is beyond single precision
    all.push_back(s);
    s = valid("epsilon_svr_huge", 3, 4, gram_huge_rbf, Bytes{0, 31, 1, 60, 120, 180});
    s.expect = "Pelvandor:gramRange";
    all.push_back(s);
    // At the largest accepted value (a quarter of the largest float) and at
    // 1e30: accepted.
    for (int f = 0; f < 5; ++f) {
      all.push_back(valid(std::string(names[f]) + "_float_limit", f, 6, gram_huge_rbf, Bytes{2, 31, 1, 60, 120, 180, 240, 30}));
      all.push_back(valid(std::string(names[f]) + "_1e30", f, 6, gram_huge_rbf, Bytes{5, 31, 1, 60, 120, 180, 240, 30}));
    }
  }
  {
    Params p;
    p.C = 3;          // 1000
    p.tolerance = 2;  // 1e-5
    p.shrinking = 1;
    all.push_back(valid("c_svc_large_C_tight_tolerance_no_shrinking", 0, 12, gram_rbf, rbf_points(12, 7), 2, p));
    p.cache = 1;  // 0 MB: the smallest cache
    all.push_back(valid("epsilon_svr_no_cache", 3, 12, gram_rbf, rbf_points(12, 7), 2, p));
  }
  {
    Params p;
    p.nu = 255;  // nu = 1
    all.push_back(valid("one_class_nu_one", 2, 8, gram_rbf, rbf_points(8), 2, p));
    all.push_back(valid("nu_svr_nu_one", 4, 8, gram_rbf, rbf_points(8), 2, p));
  }
  // Class pairs on worker threads: a budget byte of 255 (every CPU, the
  // interrupt at poll 128).
  for (const char* name : {"c_svc_three_classes", "nu_svc_three_classes", "c_svc_one_sample_per_class"}) {
    for (const Seed& s : std::vector<Seed>(all)) {
      if (s.name != name) continue;
      Seed t = s;
      t.name += "_threads";
      t.bytes.push_back(255);
      all.push_back(t);
    }
  }
  {
    Seed t = valid("c_svc_indefinite_classes_threads", 0, 10, gram_symmetric, small_values(55, 9), 4);
    t.bytes.push_back(255);
    all.push_back(t);
  }

  // Broken calls.
  auto broken = [&](const std::string& name, const std::string& expect, Bytes bytes) {
    all.push_back(Seed{name, std::move(bytes), expect});
  };
  broken("no_inputs", "Pelvandor:nargin", header(224));
  broken("two_inputs", "Pelvandor:nargin", [] {
    Bytes b = header(226);
    append_gram(b, 3, gram_rbf, rbf_points(3));
    append_classes(b, 2);
    return b;
  }());
  broken("six_outputs", "Pelvandor:nargout", [] {
    Bytes b = header(0, 198);
    append_gram(b, 3, gram_rbf, rbf_points(3));
    append_classes(b, 2);
    append_parameters(b, Params{});
    return b;
  }());
  broken("complex_gram", "Pelvandor:inputType", [] {
    Bytes b = header();
    append_gram(b, 3, gram_rbf, rbf_points(3), 242);
    append_classes(b, 2);
    append_parameters(b, Params{});
    return b;
  }());
  broken("sparse_targets", "Pelvandor:inputType", [] {
    Bytes b = header();
    append_gram(b, 3, gram_rbf, rbf_points(3));
    append_classes(b, 2, 0, 241);
    append_parameters(b, Params{});
    return b;
  }());
  broken("not_square", "Pelvandor:gramShape", [] {
    Bytes b = header();
    b.insert(b.end(), {0, 224, 3, 4, 0});
    const Bytes v = small_values(12, 3);
    b.insert(b.end(), v.begin(), v.end());
    append_classes(b, 2);
    append_parameters(b, Params{});
    return b;
  }());
  broken("nan_in_gram", "Pelvandor:gramNotFinite", [] {
    Bytes b = header();
    Bytes extra = rbf_points(4);
    extra.insert(extra.end(), {0, 5, 1});  // one spike: a NaN at entry 5
    append_gram(b, 4, gram_rbf_spikes, extra);
    append_classes(b, 2);
    append_parameters(b, Params{});
    return b;
  }());
  broken("short_targets", "Pelvandor:targets", [] {
    Bytes b = header();
    append_gram(b, 5, gram_rbf, rbf_points(5));
    b.insert(b.end(), {0, 240, 3, 1, targets_regression, 8, 8, 8});  // 3 x 1
    append_parameters(b, Params{});
    return b;
  }());
  broken("nan_label", "Pelvandor:targetNotFinite", [] {
    Bytes b = header();
    append_gram(b, 5, gram_rbf, rbf_points(5));
    b.insert(b.end(), {0, 0, targets_classes_odd, 1, 0, 0, 2, 1});  // sample 2 is NaN
    append_parameters(b, Params{});
    return b;
  }());
  broken("huge_label", "Pelvandor:labelRange", [] {
    Bytes b = header();
    append_gram(b, 5, gram_rbf, rbf_points(5));
    b.insert(b.end(), {0, 0, targets_classes_odd, 1, 0, 0, 2, 10});  // 2147483648
    append_parameters(b, Params{});
    return b;
  }());
  auto bad_parameter = [&](const std::string& name, const std::string& expect, Params p) {
    Bytes b = header();
    append_gram(b, 6, gram_rbf, rbf_points(6));
    if (p.formulation <= 1)
      append_classes(b, 2);
    else
      append_regression(b, 6, 2);
    append_parameters(b, p);
    broken(name, expect, b);
  };
  Params p;
  p.count = 250;  // 250 % 11 = 8 parameters
  bad_parameter("eight_parameters", "Pelvandor:parameters", p);
  p = Params{};
  p.raw_index = 7;
  p.raw_selector = 209;  // NaN
  bad_parameter("nan_formulation", "Pelvandor:formulation", p);
  p.raw_selector = 226;  // +inf
  p.raw_index = 10;
  bad_parameter("infinite_shrinking", "Pelvandor:shrinking", p);
  p.raw_index = 6;
  p.raw_selector = 215;  // 0
  bad_parameter("zero_tolerance", "Pelvandor:tolerance", p);
  p.raw_index = 5;
  p.raw_selector = 211;  // -inf
  bad_parameter("negative_cache", "Pelvandor:cacheSize", p);
  p.raw_index = 4;
  p.raw_selector = 214;  // -0
  bad_parameter("zero_C", "Pelvandor:C", p);
  p.raw_index = 8;
  p.raw_selector = 212;  // 1e300
  p.formulation = 2;
  bad_parameter("huge_nu", "Pelvandor:nu", p);
  p.raw_index = 9;
  p.raw_selector = 227;  // -inf
  p.formulation = 3;
  bad_parameter("infinite_epsilon", "Pelvandor:epsilon", p);
  p = Params{};
  p.formulation = 1;
  p.nu = 255;  // nu = 1: needs (4 + 2) / 2 = 3 samples in the class of 2
  {
    Bytes b = header();
    append_gram(b, 6, gram_rbf, rbf_points(6));
    b.insert(b.end(), {0, 0, targets_classes, 1, 0, 1, 0, 0, 0, 0, 1, 1});  // 4 of class 1, 2 of class 2
    append_parameters(b, p);
    broken("nu_infeasible", "Pelvandor:nuInfeasible", b);
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // The module's progress lines; this program reports on standard error.
  if (!std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);
  int bad = 0;
  for (const Seed& s : seeds()) {
    const fuzz_call::Call call = fuzz_call::decode(s.bytes.data(), s.bytes.size());
    fuzz_call::Outcome outcome;
    const std::string problem = fuzz_call::run_and_check(call, &outcome);
    const std::string got = outcome.failed ? outcome.identifier : "model";
    // A seed that keeps the solver stepping until the interrupt budget runs
    // out, or whose degenerate problem overflows, is as good a seed as one
    // that trains.
    const bool as_expected =
        got == s.expect ||
        (s.expect == "model" && (got == "Pelvandor:interrupted" || got == "Pelvandor:overflow"));
    if (!problem.empty() || !as_expected) {
      std::fprintf(stderr, "%s: expected %s, got %s %s %s\n", s.name.c_str(), s.expect.c_str(), got.c_str(),
                   outcome.message.c_str(), problem.c_str());
      ++bad;
      continue;
    }
    std::FILE* f = std::fopen((dir + "/" + s.name).c_str(), "wb");
    if (!f || std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), s.name.c_str());
      return 1;
    }
    std::fprintf(stderr, "%-45s %s\n", s.name.c_str(), got.c_str());
  }
  return bad == 0 ? 0 : 1;
}
