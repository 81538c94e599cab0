// Prediction from a model struct (pelvandor_fit's, or pelvandor-train
// --kernel's) as mfiles/pelvandor_predict.m makes it: the support vectors'
// kernel columns (computed by the kernel entry from the test features, or
// taken from a precomputed test kernel), the vote rules of predict.h, and
// the probabilities of a model fitted with probability information.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "mat_variable.h"
#include "predict.h"

namespace frontend {

// A refusal with pelvandor_predict's identifier ("pelvandor_predict:model",
// ":sv", ":dataShape", ":notFinite", ":probability", ...).
struct PredictRefusal : std::runtime_error {
  PredictRefusal(std::string id, const std::string& message) : std::runtime_error(message), identifier(std::move(id)) {}
  std::string identifier;
};

struct ModelPrediction {
  Prediction decisions;
  bool has_prob = false;
  std::size_t prob_cols = 0;  // k for classification, 1 for regression
  std::vector<double> prob;   // m x prob_cols, column-major
};

// `data`: the test features (a real double, single or real sparse matrix
// with its values), or a precomputed model's test kernel, m x l (all
// training samples) or, with sv_columns, m x numel (sv). require_prob: the
// caller asked for probabilities. `data_name` names data in messages.
// Throws PredictRefusal.
ModelPrediction predict_with_model(const MatVariable& model, const MatVariable& data, bool sv_columns,
                                   bool require_prob, const std::string& data_name);

}  // namespace frontend
