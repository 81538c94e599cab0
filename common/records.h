// The plain records that carry one training run through the system: where
// the samples come from (GramMatrix, SampleSource, or sparse SampleRecords),
// a training problem (TrainingSet), the training parameters (TrainParams),
// the result of one problem (DecisionFunction), the solver's outcome
// (SolveSummary) and the trained model (TrainedModel).
// Fields are in a fixed order with fixed-width types; the records have no
// behaviour of their own.
#pragma once

#include <cstddef>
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
  matrix = 4,  // precomputed Gram values, read in the host's matrix
};

// One entry of a sparse-form sample record: ascending feature indices, ended
// by an entry with index -1.
struct SampleEntry {
  std::int32_t index;  // feature index; -1 ends the record
  double value;
};

// A sparse-form sample, referred to by the address of its first entry; it
// stores no length. Only the dot-product kernels read this form.
using SampleRecord = SampleEntry;

// Element types of a Gram matrix held by the host.
enum GramElement : std::int32_t {
  gram_double = 0,
  gram_single = 1,
};

// The host's l x l Gram matrix, read where the host keeps it and never
// written: the value of row r, column c is element c * leading + r of
// `data`, of type `element`.
struct GramMatrix {
  const void* data;
  std::int32_t element;  // GramElement
  std::size_t leading;   // elements from one column to the next
};

// Storage of a feature matrix held by the host.
enum FeatureStorage : std::int32_t {
  features_double = 0,  // full, double
  features_single = 1,  // full, single
  features_sparse = 2,  // sparse, double: compressed columns
};

// The host's l x d feature matrix, one row a sample, read where the host
// keeps it and never written. Full: the value of sample r, feature f is
// element f * leading + r of `values`. Sparse: column f holds the entries
// column_starts[f] .. column_starts[f + 1] - 1 of `values`, in rows
// row_index[...] (ascending within a column).
struct FeatureMatrix {
  const void* values;
  const std::size_t* row_index;      // sparse only
  const std::size_t* column_starts;  // sparse only: d + 1 offsets
  std::size_t leading;               // full only
  std::int32_t rows;                 // l
  std::int32_t cols;                 // d
  std::int32_t storage;              // FeatureStorage
  std::int32_t fits_float;           // nonzero: every value is exactly a float
  std::int32_t fits_byte;            // nonzero: every value is a whole number from 0 to 255
};

// Where the samples of a training set come from. Samples are named by their
// place: a 0-based position in the set the gateway built. For the `matrix`
// kernel the kernel value of the samples at places a and b is the Gram
// value of row b, column a; the dot-product kernels read the feature row
// `place` of `features` when there is one, records[place] otherwise.
struct SampleSource {
  GramMatrix gram;
  SampleRecord* const* records;    // sparse form, by place; null otherwise
  const FeatureMatrix* features;   // null unless the samples are feature rows
};

struct TrainingSet {
  std::int32_t count;            // l, the number of samples
  double* targets;               // l labels or regression targets
  const std::int32_t* samples;   // l places in `source`, not owned by the set
  const SampleSource* source;    // not owned by the set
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
  std::int32_t* support_vectors;   // sv_count places in the training set
  double** coefficients;           // class_count - 1 rows of sv_count
  double* rho_list;                // class_count (class_count - 1) / 2
  std::int32_t* class_labels;      // class_count labels, or null
  std::int32_t* class_sv_counts;   // class_count counts, or null
  std::int32_t owns_vectors;       // always 0
};

}  // namespace pelvandor
