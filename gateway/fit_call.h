// The host-free part of one pelvandor_fit_mex call: training from feature
// rows (the linear, polynomial, rbf and sigmoid kernels, computed on
// demand) or from a precomputed Gram matrix, with class weights. Inputs:
//   1 data     l x d features (real double or single, full; or sparse
//              double), or the l x l Gram matrix for kernel 4
//   2 y        at least l targets
//   3 options  the fit_option_count values of FitOption, in that order
//   4 weights  m x 2 rows of [label factor] (m may be 0)
// Every error names "pelvandor_fit:<mnemonic>".
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/allocation.h"
#include "common/records.h"
#include "common/release_model.h"
#include "gateway/decode.h"
#include "gateway/host_inputs.h"
#include "kernel/feature_rows.h"
#include "training/train_one.h"

namespace pelvandor {

enum FitOption : int {
  fit_formulation = 0,  // 0 c_svc ... 4 nu_svr
  fit_kernel,           // 0 linear, 1 polynomial, 2 rbf, 3 sigmoid, 4 precomputed
  fit_degree,
  fit_gamma,            // NaN: 1 / (d x the variance of all entries of data), 1 / d when that is 0
  fit_coef0,
  fit_C,
  fit_nu,
  fit_epsilon,
  fit_cache_mb,
  fit_tolerance,
  fit_shrinking,
  fit_verbose,          // nonzero: progress and summary lines through the host's print function
  fit_probability,      // nonzero: cross-validated probability information (not one_class)
  fit_balanced,         // nonzero: class weights l / (k n_c) for each class c, instead of input 4
  fit_option_count
};

constexpr int fit_input_count = 4;
// The five of Pelvandor, the gamma used, then with fit_probability: ProbA
// and ProbB (1 x pairs) for classification, ProbSigma and an empty matrix
// for regression; empty matrices without it.
constexpr int fit_output_count = 8;

// The feature matrix of a host matrix (full double or single, or sparse
// double), as the kernels read it; fits_float and fits_byte unset.
FeatureMatrix feature_matrix_of(const FeatureHostMatrix& in);

// The same with a sparse matrix's structure checked (an Error `identifier`
// naming `what` otherwise), scanned into `scan`, and fits_float and
// fits_byte set from it; the caller reads scan.finite.
FeatureMatrix scanned_features(const FeatureHostMatrix& in, const char* identifier, const char* what,
                               FeatureScan& scan);

struct FitCallState {
  TrainParams params{};
  TrainingSet set{};
  SampleSource source{};
  FeatureMatrix features{};
  Array<double> targets;
  Array<std::int32_t> samples;
  Array<std::int32_t> weight_labels;
  Array<double> weight_factors;
  double gamma_used = 0;
  Array<double> prob_a;  // the pairs' sigmoids, or the regression's Laplace scale (one value)
  Array<double> prob_b;
  bool verbose = false;
  ModelHandle model;
};

// At most four inputs and six outputs.
void validate_fit_counts(int outputs_requested, int inputs_given);

// Checks, decodes and trains; the model and everything it borrows live in
// `state`. Errors name pelvandor_fit.
void prepare_fit_model(FitCallState& state, const FeatureHostMatrix inputs[fit_input_count],
                       const SolverOptions& options = SolverOptions());

// The default gamma of `features`: 1 / (d v) with v the variance of all l d
// entries, (S2 - S1 S1 / N) / (N - 1) from the sums S1 of the entries and
// S2 of their squares taken in column-major order (zeros add nothing, so a
// sparse matrix gives the bits of its full form); 1 / d when v is not
// positive.
double default_gamma(const FeatureMatrix& features);

// The checks of an option vector (fit_option_count values) that need no
// data: whole formulation and kernel numbers, finite values, a positive
// gamma or NaN, no probabilities for one_class; "pelvandor_fit:options" or
// ":probability" otherwise. pelvandor_cv_mex checks each cell with them.
void check_fit_options(const double* options);

// The 11 parameters of the shared checks (gateway/validate_inputs.h) from
// an option vector that passed check_fit_options; gamma 1 stands for NaN.
void fit_shared_parameters(const double* options, double p11[parameter_count]);

// The checks of the inputs that pelvandor_fit_mex and pelvandor_cv_mex
// share, each failing with its "pelvandor_fit:<mnemonic>":
// feature data of a kind the kernels read (a real full double or single
// matrix, or a sparse double one) with a sample and a feature at least;
void check_feature_data_kind(const HostMatrix& data);
// at most 2147483647 rows and columns;
void check_data_size(const HostMatrix& data);
// at least l targets in a real full double vector;
void check_fit_targets(const HostMatrix& y, std::size_t l);
// [label factor] rows with 32-bit labels and finite positive factors.
// Returns the number of rows.
std::size_t check_class_weights(const HostMatrix& weights);

// "Pelvandor:<mnemonic>" of the shared checks, as "pelvandor_fit:<mnemonic>".
const char* fit_identifier(const char* identifier, char* room, std::size_t room_size);

}  // namespace pelvandor
