// Command lines of pelvandor-train and pelvandor-predict. Options take their
// value as the next word or after '='; "--" ends the options.
#pragma once

#include <cstddef>
#include <string>

#include "predict.h"

namespace frontend {

struct TrainArgs {
  bool help = false;
  bool timing = false;  // print the wall-clock time of the training call
  std::size_t cv_folds = 0;  // --cv N: cross-validate with N folds instead of training once
  std::string gram = "K";
  std::string targets = "y";
  std::string params = "params";
  std::string input;
  std::string output;
};

struct PredictArgs {
  bool help = false;
  Formulation formulation = Formulation::c_svc;
  std::string kernel = "Ktest";
  std::string model;
  std::string kernel_file;
  std::string output;
};

// Both throw UsageError.
TrainArgs parse_train_args(int argc, const char* const argv[]);
PredictArgs parse_predict_args(int argc, const char* const argv[]);

extern const char train_usage[];
extern const char predict_usage[];

}  // namespace frontend
