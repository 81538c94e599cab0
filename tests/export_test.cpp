// The export of a model into the five output arrays.
#include <gtest/gtest.h>

#include <vector>

#include "gateway/export_model.h"

using namespace pelvandor;

TEST(ExportModel, ThreeClassLayout) {
  // Labels 5, 1, 3 with 4, 2 and 3 support vectors.
  const int n = 9;
  std::vector<std::int32_t> svs(n);
  for (int s = 0; s < n; ++s) svs[s] = 9 + s;  // places 9..17
  std::vector<double> row0(n), row1(n);
  for (int s = 0; s < n; ++s) {
    // All 18 coefficients are distinct and exact in binary, so an element written to the wrong row
    // or column cannot match by chance.
    row0[s] = s + 0.25;
    row1[s] = -s - 0.5;
  }
  double* rows[] = {row0.data(), row1.data()};
  double rhos[] = {0.1, 0.2, 0.3};
  std::int32_t labels[] = {5, 1, 3};
  std::int32_t counts[] = {4, 2, 3};
  // The model only points at the local arrays above and is filled by hand, so the export is tested
  // without training.
  TrainedModel model{};
  model.class_count = 3;
  model.sv_count = n;
  model.support_vectors = svs.data();
  model.coefficients = rows;
  model.rho_list = rhos;
  model.class_labels = labels;
  model.class_sv_counts = counts;

  OutputShape shapes[output_count];
  output_shapes(model, shapes);
  // With k = 3 classes and 9 support vectors the shapes are k - 1 by 9, 1 by 9, 1 by k (k - 1) /
  // 2, and twice 1 by k.
  const std::size_t want[5][2] = {{2, 9}, {1, 9}, {1, 3}, {1, 3}, {1, 3}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(shapes[k].rows, want[k][0]) << k;
    EXPECT_EQ(shapes[k].cols, want[k][1]) << k;
  }
  // The value -99 occurs nowhere in the model, so an element the export skips fails the
  // comparison.
  std::vector<double> coef(18, -99), sv(9, -99), rho(3, -99), nsv(3, -99), lab(3, -99);
  export_model(coef.data(), sv.data(), rho.data(), nsv.data(), lab.data(), model);
  for (int s = 0; s < n; ++s) {
    EXPECT_EQ(coef[s * 2 + 0], row0[s]);  // element (r, s) at s (k-1) + r
    EXPECT_EQ(coef[s * 2 + 1], row1[s]);
    EXPECT_EQ(sv[s], 9 + s);
  }
  EXPECT_EQ(rho, (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_EQ(nsv, (std::vector<double>{4, 2, 3}));
  EXPECT_EQ(lab, (std::vector<double>{5, 1, 3}));
}

TEST(ExportModel, SingleFunctionModelsGetZerosForLabelsAndCounts) {
  std::int32_t svs[] = {0};
  double row[] = {0.75};
  double* rows[] = {row};
  double rho[] = {-2};
  // The braces leave the label and count pointers null, which marks a model with one decision
  // function. The class count is 2 all the same.
  TrainedModel model{};
  model.class_count = 2;
  model.sv_count = 1;
  model.support_vectors = svs;
  model.coefficients = rows;
  model.rho_list = rho;
  OutputShape shapes[output_count];
  output_shapes(model, shapes);
  EXPECT_EQ(shapes[0].rows, 1u);
  EXPECT_EQ(shapes[2].cols, 1u);
  EXPECT_EQ(shapes[3].cols, 2u);
  // Counts and labels start at 7 to show that the export writes the zeros itself.
  std::vector<double> coef(1), sv(1), r(1), nsv(2, 7), lab(2, 7);
  export_model(coef.data(), sv.data(), r.data(), nsv.data(), lab.data(), model);
  EXPECT_EQ(coef[0], 0.75);
  EXPECT_EQ(sv[0], 0);
  EXPECT_EQ(r[0], -2);
  EXPECT_EQ(nsv, (std::vector<double>{0, 0}));
  EXPECT_EQ(lab, (std::vector<double>{0, 0}));
}
