// The feature kernels computed from feature rows against the plain merge of
// sparse-form records: the panels' dot products on every vector path, the
// rows after exchanges, and whole models of every formulation and kernel,
// bit for bit, from full doubles, singles and sparse matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/release_model.h"
#include "kernel/feature_rows.h"
#include "kernel/kernel.h"
#include "support/features.h"
#include "support/fixtures.h"
#include "support/vector_paths.h"
#include "training/train_model.h"
#include "vector/panel_dots.h"
#include "vector/vector_path.h"

using namespace pelvandor;
using fixtures::available_paths;
using fixtures::ForcedPath;

namespace {

// Compares representations, not values: 0.0 and -0.0 differ here though == calls them equal, and a
// NaN matches a NaN of the same bits. A tolerance would hide a path that adds in another order.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Works on its own copy of the descriptor and stores the scan's two verdicts in it, so the
// caller's matrix keeps its flags. The tests pass every matrix through here before building rows
// or training.
FeatureMatrix scanned(FeatureMatrix m) {
  const FeatureScan scan = scan_features(m);
  m.fits_float = scan.fits_float;
  m.fits_byte = scan.fits_byte;
  return m;
}

}  // namespace

// Every path gives the sums of the plain loop over the listed features, for
// ranges that start and end inside panels, for one row and for two.
TEST(PanelDots, EveryPathSumsInFeatureOrder) {
  const std::int32_t n = 75, dims = 13;
  fixtures::Lcg rng(3);
  // Rounds the samples up to whole panels, since a panel holds panel_lanes values for each feature
  // even when samples run out. With 8 lanes, 75 samples would take 10 panels of 13 * 8 = 104
  // entries, the last 5 lanes being padding.
  const std::size_t size = ((n + panel_lanes - 1) / panel_lanes) * dims * panel_lanes;
  std::vector<float> pf(size);
  std::vector<double> pd(size);
  std::vector<std::uint8_t> pb(size);
  for (std::size_t e = 0; e < size; ++e) {
    pf[e] = static_cast<float>(rng.uniform() * 4 - 2);
    // The 1e-9 is finer than a float's spacing near 1 (about 1.2e-7), so a double path that
    // narrowed its panel values to float would show up in the bits.
    pd[e] = rng.uniform() * 4 - 2 + 1e-9;
    pb[e] = static_cast<std::uint8_t>(rng.next() & 0xff);
  }
  // Skips some features and includes the first and the last (0 and 12). Coefficients go by
  // position in this list, not by feature number: x[3] multiplies feature 7.
  const std::vector<std::int32_t> features = {0, 2, 3, 7, 11, 12};
  std::vector<double> x, y;
  for (std::size_t k = 0; k < features.size(); ++k) {
    x.push_back(rng.uniform() * 3 - 1.5);
    y.push_back(rng.uniform() * 3 - 1.5);
  }
  // The layout is panel, then feature, then lane. With 8 lanes, sample 17 and feature 3 would sit
  // at 2 * 104 + 3 * 8 + 1 = 233. Terms are added one by one in list order; floating-point
  // addition is not associative, so the bitwise checks hold only for paths that keep this order.
  auto plain = [&](const auto& panels, const std::vector<double>& a, std::int32_t p) {
    double sum = 0;
    for (std::size_t k = 0; k < features.size(); ++k)
      sum += a[k] * static_cast<double>(panels[(p / panel_lanes) * dims * panel_lanes + features[k] * panel_lanes +
                                               p % panel_lanes]);
    return sum;
  };
  // Half-open ranges: {40, 40} is empty and must write nothing, {17, 18} is a single sample, and
  // those ending at n = 75 stop where the samples do.
  const std::int32_t ranges[][2] = {{0, n}, {3, 61}, {8, 16}, {17, 18}, {40, 40}, {33, 75}};
  for (VectorPath path : available_paths()) {
    // Scoped to this turn of the loop, so it covers all the calls below and is gone before the
    // next path is forced.
    ForcedPath forced(path);
    for (const auto& r : ranges) {
      const std::int32_t b = r[0], e = r[1];
      const std::string where = std::string(vector_path_name(path)) + " [" + std::to_string(b) + ", " +
                                std::to_string(e) + ")";
      // One slot more than the longest range needs, all set to -7. Outputs count from the start of
      // the range, so [3, 61) fills slots 0 to 57 and slot 58 must still be -7 afterwards.
      std::vector<double> of(n + 1, -7), od(n + 1, -7), ob(n + 1, -7), o2x(n + 1, -7), o2y(n + 1, -7);
      std::vector<double> b2x(n + 1, -7), b2y(n + 1, -7);
      const std::int32_t count = static_cast<std::int32_t>(features.size());
      panel_dots(pf.data(), dims, features.data(), x.data(), count, b, e, of.data());
      panel_dots(pd.data(), dims, features.data(), x.data(), count, b, e, od.data());
      panel_dots(pb.data(), dims, features.data(), x.data(), count, b, e, ob.data());
      // Two rows in one pass: each output must have the bits its row gets alone, so both are held
      // against the same plain sum as the single calls.
      panel_dots2(pf.data(), dims, features.data(), x.data(), y.data(), count, b, e, o2x.data(), o2y.data());
      panel_dots2(pb.data(), dims, features.data(), x.data(), y.data(), count, b, e, b2x.data(), b2y.data());
      for (std::int32_t p = b; p < e; ++p) {
        EXPECT_TRUE(same_bits(of[p - b], plain(pf, x, p))) << where << " float, sample " << p;
        EXPECT_TRUE(same_bits(od[p - b], plain(pd, x, p))) << where << " double, sample " << p;
        EXPECT_TRUE(same_bits(ob[p - b], plain(pb, x, p))) << where << " byte, sample " << p;
        EXPECT_TRUE(same_bits(o2x[p - b], plain(pf, x, p))) << where << " pair x, sample " << p;
        EXPECT_TRUE(same_bits(o2y[p - b], plain(pf, y, p))) << where << " pair y, sample " << p;
        EXPECT_TRUE(same_bits(b2x[p - b], plain(pb, x, p))) << where << " byte pair x, sample " << p;
        EXPECT_TRUE(same_bits(b2y[p - b], plain(pb, y, p))) << where << " byte pair y, sample " << p;
      }
      EXPECT_EQ(of[e - b], -7) << where << ": wrote past the range";
      EXPECT_EQ(o2y[e - b], -7) << where << ": wrote past the range";
    }
  }
}

// The rows of every storage, taken in a shuffled order and exchanged, give
// the dot products and squared norms of the records' merge.
TEST(FeatureRows, DotsAndNormsAreTheRecordsMergeThroughExchanges) {
  // The first fields shape the data and pick its storage; panels and bytes are the expected
  // outcomes, checked against uses_panels and fits_byte.
  struct Kind {
    const char* name;
    double zeros;
    bool floats;
    int storage;
    bool panels;
    bool bytes;
  };
  // The two sparse matrices of doubles differ only in their share of zeros: at 0.3 the rows are
  // expected in panels, at 0.9 as lists.
  const Kind kinds[] = {
      {"double", 0.3, false, features_double, true, false},
      {"single", 0.5, true, features_single, true, false},
      {"double of floats", 0.5, true, features_double, true, false},
      {"sparse, dense enough", 0.3, false, features_sparse, true, false},
      {"sparse, lists", 0.9, false, features_sparse, false, false},
      {"single pixels", 0.4, true, features_single, true, true},
      {"sparse pixels", 0.2, true, features_sparse, true, true},
  };
  for (const Kind& kind : kinds) {
    fixtures::FeatureData data = fixtures::make_features(41, 19, kind.zeros, kind.floats, 17, kind.bytes);
    FeatureMatrix m = kind.storage == features_double   ? data.as_double()
                      : kind.storage == features_single ? data.as_single()
                                                        : data.as_sparse();
    m = scanned(m);
    EXPECT_EQ(FeatureRows::uses_panels(m), kind.panels) << kind.name;
    EXPECT_EQ(m.fits_byte != 0, kind.bytes) << kind.name;
    std::vector<std::int32_t> places;
    // 7 and 41 have no common factor, so the 30 places are distinct: 3, 10, 17, 24, 31, 38, 4 and
    // so on.
    for (std::int32_t k = 0; k < 30; ++k) places.push_back((k * 7 + 3) % 41);  // a subset, shuffled
    FeatureRows rows(m, 30, places.data(), true, nullptr);
    // Covers both ends, neighbours, a position exchanged with itself, and a pair given in
    // descending order.
    const std::pair<int, int> swaps[] = {{0, 29}, {5, 6}, {8, 8}, {13, 2}};
    for (auto s : swaps) {
      rows.swap(s.first, s.second);
      // Mirrors the exchange, so places[p] still names the sample at position p. Without it the
      // expected values below would belong to other rows.
      std::swap(places[s.first], places[s.second]);
    }
    std::vector<SampleRecord*> records = data.record_pointers();
    RowTerms terms = rows.make_terms();
    std::vector<double> out(30), first(30), second(30);
    for (std::int32_t i : {0, 4, 29}) {
      // Always differs from i: 0, 4 and 29 pair with 11, 15 and 10.
      const std::int32_t other = (i + 11) % 30;
      rows.terms_of(i, terms);
      rows.dots(terms, 0, 30, out.data());
      // Refills the same terms with two rows, so it has to come after the single-row dots above
      // have used them.
      rows.terms_of(i, other, terms);
      rows.dots2(terms, 0, 30, first.data(), second.data());
      for (std::int32_t j = 0; j < 30; ++j) {
        const double want = sparse_dot(records[places[i]], records[places[j]]);
        EXPECT_TRUE(same_bits(out[j], want)) << kind.name << " (" << i << ", " << j << ")";
        EXPECT_TRUE(same_bits(first[j], want)) << kind.name << " pair (" << i << ", " << j << ")";
        EXPECT_TRUE(same_bits(second[j], sparse_dot(records[places[other]], records[places[j]])))
            << kind.name << " pair (" << other << ", " << j << ")";
      }
    }
    for (std::int32_t p = 0; p < 30; ++p)
      EXPECT_TRUE(same_bits(rows.squared_norm(p), sparse_dot(records[places[p]], records[places[p]])))
          << kind.name << " norm " << p;
  }
}

namespace {

// Copies of what a model holds, plus the text printed while training, so results can be compared
// after the model itself is gone.
struct Trained {
  std::vector<double> coef, rho;
  std::vector<std::int32_t> sv, nsv, labels;
  std::string out;
};

Trained train(const TrainingSet& set, const TrainParams& params, int workers) {
  Trained t;
  SolverOptions options;
  options.workers = workers;
  ModelHandle model;
  t.out = fixtures::capture_stdout([&] { model = train_model(set, params, options); });
  // k classes have k - 1 coefficient rows and k (k - 1) / 2 offsets: 2 and 3 for three classes. A
  // model without labels has one offset, and its labels and per-class counts stay empty.
  const int rows = model->class_count > 1 ? model->class_count - 1 : 0;
  for (int r = 0; r < rows; ++r) t.coef.insert(t.coef.end(), model->coefficients[r], model->coefficients[r] + model->sv_count);
  const int k = model->class_count;
  const int pairs = model->class_labels ? k * (k - 1) / 2 : 1;
  t.rho.assign(model->rho_list, model->rho_list + pairs);
  t.sv.assign(model->support_vectors, model->support_vectors + model->sv_count);
  if (model->class_labels) {
    t.labels.assign(model->class_labels, model->class_labels + k);
    t.nsv.assign(model->class_sv_counts, model->class_sv_counts + k);
  }
  return t;
}

// Doubles are compared by bits, the rest by value. The empty check keeps memcmp from being handed
// the null pointers an empty vector may return.
bool same(const Trained& a, const Trained& b) {
  auto bits = [](const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
  };
  return bits(a.coef, b.coef) && bits(a.rho, b.rho) && a.sv == b.sv && a.nsv == b.nsv && a.labels == b.labels &&
         a.out == b.out;
}

}  // namespace

// Whole models: feature rows of every storage, on one thread and on
// several, on every vector path, against the records' merge.
TEST(FeatureKernels, ModelsAreThoseOfTheRecordsMerge) {
  const std::int32_t l = 90, d = 23;
  fixtures::FeatureData data = fixtures::make_features(l, d, 0.4, true, 5);
  fixtures::FeatureData sparse_data = fixtures::make_features(l, d, 0.9, true, 6);
  fixtures::FeatureData pixel_data = fixtures::make_features(l, d, 0.5, true, 7, true);
  struct Case {
    const char* name;
    int formulation, kernel;
    double degree, gamma, shift;
    int shrinking;
  };
  const Case cases[] = {
      {"c_svc rbf", c_svc, rbf, 3, 0.1, 0, 1},           {"c_svc linear", c_svc, linear, 3, 0.1, 0, 0},
      {"nu_svc polynomial", nu_svc, polynomial, 2.5, 0.05, 1, 1}, {"one_class sigmoid", one_class, sigmoid, 3, 0.02, -0.5, 1},
      {"epsilon_svr rbf", epsilon_svr, rbf, 3, 0.2, 0, 1},   {"nu_svr polynomial", nu_svr, polynomial, 3, 0.1, 0.5, 0},
  };
  for (fixtures::FeatureData* source_data : {&data, &sparse_data, &pixel_data}) {
    fixtures::FeatureData& fd = *source_data;
    std::vector<double> targets(l);
    // Every third sample gets label 2 and the others 1 or -1 by their first two features, so the
    // classifiers can meet three classes and several pairs.
    for (std::int32_t i = 0; i < l; ++i) targets[i] = i % 3 == 0 ? 2 : (fd.at(i, 0) + fd.at(i, 1) > 0 ? 1 : -1);
    std::vector<std::int32_t> places(l);
    for (std::int32_t i = 0; i < l; ++i) places[i] = i;
    std::vector<SampleRecord*> records = fd.record_pointers();
    // Value-initialised, so only the member set next is non-null; the feature sources below do the
    // same with theirs.
    SampleSource by_records{};
    by_records.records = records.data();
    // Three storages of the same numbers, which is why one reference serves them all. The data was
    // made of floats, so the single form loses nothing.
    const FeatureMatrix matrices[] = {scanned(fd.as_double()), scanned(fd.as_single()), scanned(fd.as_sparse())};
    const char* names[] = {"double", "single", "sparse"};
    for (const Case& c : cases) {
      // Pixels are some hundred times larger: gamma scaled to match; the
      // linear kernel, which has no gamma, is left to the other data.
      if (source_data == &pixel_data && c.kernel == linear) continue;
      // A dot product grows with the square of the feature size, hence 128 squared: gamma 0.1
      // becomes about 6.1e-6. The regression targets are linear in the features and take the
      // square root, 1/128.
      const double scale = source_data == &pixel_data ? 1.0 / (128 * 128) : 1.0;
      TrainParams p{};
      p.formulation = c.formulation;
      p.kernel_code = c.kernel;
      p.kernel_degree = c.degree;
      p.kernel_gamma = c.gamma * scale;
      p.kernel_shift = c.shift;
      p.cache_mb = 1;
      p.tolerance = 0.001;
      p.C = 2;
      p.nu = 0.3;
      p.tube_epsilon = 0.1;
      p.use_shrinking = c.shrinking;
      // A fresh copy for each case, because regression overwrites it and later classifiers need
      // the labels again.
      std::vector<double> t = targets;
      // Relies on the regression formulations having the highest codes.
      if (c.formulation >= epsilon_svr)
        for (std::int32_t i = 0; i < l; ++i) t[i] = (fd.at(i, 2) - 0.5 * fd.at(i, 3)) * std::sqrt(scale);
      const TrainingSet reference_set{l, t.data(), places.data(), &by_records};
      // Trained once per case, on one thread and with no path forced. Every combination below must
      // reproduce it, printed output included.
      const Trained reference = train(reference_set, p, 1);
      for (int m = 0; m < 3; ++m) {
        SampleSource by_features{};
        by_features.features = &matrices[m];
        const TrainingSet set{l, t.data(), places.data(), &by_features};
        for (VectorPath path : available_paths()) {
          ForcedPath forced(path);
          for (int workers : {1, 4}) {
            const Trained got = train(set, p, workers);
            EXPECT_TRUE(same(got, reference)) << c.name << ", " << names[m] << ", " << vector_path_name(path) << ", "
                                              << workers << " workers, data "
                                              << (source_data == &data ? "dense" : source_data == &sparse_data ? "sparse" : "pixels");
          }
        }
      }
    }
  }
}
