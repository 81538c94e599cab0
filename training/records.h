// The plain records that carry one training run through the system: a sample
// (SampleEntry, SampleRecord), a training problem (TrainingSet), the training
// parameters (TrainParams), the result of one problem (DecisionFunction), the
// solver's outcome (SolveSummary) and the trained model (TrainedModel).
// Fields are in a fixed order with fixed-width types; the records have no
// behaviour of their own.
#pragma once

#include <cstdint>

namespace pelvandor {

// Formulation codes (TrainParams::formulation).
enum Formulation : std::int32_t {
  c_svc = 0,        // C-support-vector classification
  nu_svc = 1,       // nu-support-vector classification
  one_class = 2,    // distribution estimation
  epsilon_svr = 3,  // epsilon-support-vector regression
  nu_svr = 4,       // nu-support-vector regression
};

// Kernel type codes (TrainParams::kernel_code).
enum KernelType : std::int32_t {
  linear = 0,
  polynomial = 1,
  rbf = 2,
  sigmoid = 3,
  matrix = 4,  // precomputed Gram values carried by the records
};

// One entry of a sample. In entry 0 of every record the system builds,
// `index` is 1 and `value` the sample's 1-based serial number.
struct SampleEntry {
  std::int32_t index;  // feature index; -1 ends a sparse-form record
  double value;
};

// A sample is referred to by the address of its first entry; it stores no
// length. Gram form (built by the gateway): l + 1 entries, the serial entry
// then the kernel values against serials 1..l, no end marker. Sparse form
// (read by the dot-product kernels): ascending indices ended by index -1.
using SampleRecord = SampleEntry;

struct TrainingSet {
  std::int32_t count;      // l, the number of samples
  double* targets;         // l labels or regression targets
  SampleRecord** samples;  // l records, not owned by the set
};

struct TrainParams {
  std::int32_t formulation;  // Formulation code
  std::int32_t kernel_code;  // KernelType code
  double kernel_degree;      // polynomial exponent, used unrounded
  double kernel_gamma;
  double kernel_shift;
  double cache_mb;   // column cache budget, 1 MB = 1048576 bytes
  double tolerance;  // stopping tolerance of the solver
  double C;
  std::int32_t weight_count;
  std::int32_t* weight_labels;  // weight_count labels, borrowed
  double* weight_factors;       // weight_count factors, borrowed
  double nu;
  double tube_epsilon;
  std::int32_t use_shrinking;  // nonzero: shrink the active set
};

struct DecisionFunction {
  double* alpha;  // one signed coefficient per sample of the problem
  double rho;
};

struct SolveSummary {
  double obj;
  double rho;
  double bound_pos;  // upper bound used for the +1 variables
  double bound_neg;  // upper bound used for the -1 variables
  double r;          // written by the nu solver only
};

struct TrainedModel {
  TrainParams params;  // copy; the weight arrays stay borrowed
  std::int32_t class_count;
  std::int32_t sv_count;
  SampleRecord** support_vectors;  // sv_count records, not owned
  double** coefficients;           // class_count - 1 rows of sv_count
  double* rho_list;                // class_count (class_count - 1) / 2
  std::int32_t* class_labels;      // class_count labels, or null
  std::int32_t* class_sv_counts;   // class_count counts, or null
  std::int32_t owns_vectors;       // always 0
};

}  // namespace pelvandor
