// The feature-vector training of pelvandor-train: pelvandor_fit's options
// as the fit entry takes them, and the model struct mfiles/pelvandor_fit.m
// builds from the entry's outputs (same fields, order and classes), so that
// MATLAB's and Octave's load give a model pelvandor_predict accepts.
#pragma once

#include <vector>

#include "args.h"
#include "entry_call.h"
#include "mat_variable.h"

namespace frontend {

// The options vector (FitOption order); verbose, so that the module prints
// its progress and summary lines as the Gram-matrix route does.
std::vector<double> fit_options(const FitSettings& fit);
// The class weights as the m x 2 [label factor] matrix, column-major.
std::vector<double> fit_weights(const FitSettings& fit);

// The model struct of a successful fit: coef sv rho nsv labels Formulation
// Kernel Gamma Degree Coef0 Parameters [ProbA ProbB | ProbSigma]
// TrainingCount FeatureCount SupportVectors, SupportVectors the rows sv of
// `data` in the class of `data` (sparse stays sparse), empty for a
// precomputed kernel. Throws FileError when the outputs cannot be held.
MatVariable feature_model(const FitSettings& fit, const EntryResult& result, const MatVariable& data);

// Helpers for building variables.
MatVariable double_variable(std::size_t rows, std::size_t cols, std::vector<double> values);
MatVariable text_variable(const std::string& text);
MatVariable logical_variable(bool value);

}  // namespace frontend
