// Command lines of pelvandor-train and pelvandor-predict. Options take their
// value as the next word or after '='; "--" ends the options.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "predict.h"

namespace frontend {

// pelvandor_fit's options, for the feature-vector route of pelvandor-train
// (--kernel given); defaults as mfiles/pelvandor_fit.m has them.
struct ClassWeight {
  double label = 0;
  double factor = 1;
};

struct FitSettings {
  int kernel = 2;  // 0 linear, 1 polynomial, 2 rbf, 3 sigmoid, 4 precomputed
  Formulation formulation = Formulation::c_svc;
  double gamma = std::numeric_limits<double>::quiet_NaN();  // NaN: the module's default
  double degree = 3;
  double coef0 = 0;
  double C = 1;
  double nu = 0.5;
  double epsilon = 0.1;
  double cache_mb = 200;
  double tolerance = 1e-3;
  bool shrinking = true;
  bool probability = false;
  bool balanced = false;               // --class-weight balanced
  std::vector<ClassWeight> weights;    // --class-weight LABEL:FACTOR, in order
};

// "linear", ..., "precomputed", by their number in FitSettings::kernel.
extern const char* const kernel_names[5];

struct TrainArgs {
  bool help = false;
  bool features = false;  // --kernel given: train from feature vectors
  FitSettings fit;
  std::string data = "X";  // --data: the variable holding the features
  bool timing = false;  // print the wall-clock time of the training call
  std::size_t cv_folds = 0;  // --cv N: cross-validate with N folds instead of training once
  // With --kernel: --grid-c and --grid-gamma, the cells C x gamma to
  // cross-validate (both or neither); --folds NAME, the variable holding
  // each sample's fold number instead of --cv N.
  std::vector<double> grid_c;
  std::vector<double> grid_gamma;
  std::string folds_variable;
  // Cross-validation of either route: --cv, --folds or a grid.
  bool cross_validating() const { return cv_folds != 0 || !folds_variable.empty() || !grid_c.empty(); }
  std::string gram = "K";
  std::string targets = "y";
  std::string params = "params";
  std::string input;
  std::string output;
};

struct PredictArgs {
  bool help = false;
  Formulation formulation = Formulation::c_svc;
  bool formulation_given = false;
  std::string kernel = "Ktest";
  std::string data = "X";         // test features of a model struct
  std::string model_name = "model";
  bool sv_columns = false;        // --columns sv: a precomputed model's test kernel has the SVs' columns only
  bool probability = false;       // --probability: the model must hold probability information
  std::string model;
  std::string kernel_file;
  std::string output;
};

// Both throw UsageError. pelvandor-train's options are one table
// (args.cpp): a new option is a row there, with the route it belongs to.
TrainArgs parse_train_args(int argc, const char* const argv[]);
PredictArgs parse_predict_args(int argc, const char* const argv[]);

extern const char train_usage[];
extern const char predict_usage[];

}  // namespace frontend
