/*
 * Refuses a call whose matrices or parameters cannot be trained, and reports the first rule broken
 * through fail. validate_inputs goes from types to shapes to element counts, and only then hands
 * the raw double pointers to validate_training_values, which relies on those counts for its reads.
 * That function settles the formulation first, because the formulation decides which parameters
 * and which target checks apply. The pairwise nu test runs last, on targets and a nu that have
 * already passed their own checks. No state is kept between calls.
 */
#include "gateway/validate_inputs.h"

#include <cmath>
#include <cstdint>

#include "common/allocation.h"
#include "common/records.h"
#include "gateway/decode.h"
#include "training/class_table.h"

namespace pelvandor {

namespace {

// Indexed from 0 like the inputs array, while the text counts inputs from 1 as the caller does.
const char* const input_names[input_count] = {"Gram matrix (input 1)", "targets (input 2)",
                                              "parameter vector (input 3)"};

std::size_t element_count(const HostMatrix& m) {
  return checked_product(m.rows, m.cols, "input element count");
}

// Only input 0 may be single; the other two are read through doubles(), so they must be double.
void check_matrix_type(const HostMatrix& m, int which) {
  if (which == 0) {
    if (!(m.is_double || m.is_single) || m.is_complex || m.is_sparse)
      fail("Pelvandor:inputType", "The %s must be a real, full matrix of class double or single.",
           input_names[which]);
  } else if (!m.is_double || m.is_complex || m.is_sparse) {
    fail("Pelvandor:inputType", "The %s must be a real, full matrix of class double.", input_names[which]);
  }
}

// The default stands for nu_svr alone, which holds because the caller has already limited the code
// to 0..4.
const char* formulation_name(std::int32_t code) {
  switch (code) {
    case c_svc: return "c_svc";
    case nu_svc: return "nu_svc";
    case one_class: return "one_class";
    case epsilon_svr: return "epsilon_svr";
    default: return "nu_svr";
  }
}

// nu_svc starts every pair problem with nu (n_i + n_j) / 2 of each sign,
// which needs that many variables of each sign at 1. At equality every
// variable of the smaller class is pinned at 1, its offset is unbounded and
// the model comes out NaN, so equality is refused too.
void check_nu_feasible(const double* targets, std::size_t l, double nu) {
  // The cast needs l to fit 32 bits. validate_inputs ensures it; a direct caller of
  // validate_training_values must do so itself.
  const ClassTable table = discover_classes(targets, static_cast<std::int32_t>(l));
  const std::size_t k = static_cast<std::size_t>(table.k);
  const Array<std::int32_t>& labels = table.labels;
  const Array<std::int32_t>& counts = table.counts;
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = i + 1; j < k; ++j) {
      const std::int32_t smaller = counts[i] < counts[j] ? counts[i] : counts[j];
      // With 30 and 10 samples and nu = 0.5 the left side is 0.5 * 40 / 2 = 10, equal to the
      // smaller class, so the call is refused and the message gives the limit 2 * 10 / 40 = 0.5.
      // With nu = 0.4 it is 8 and the pair passes.
      if (nu * (counts[i] + counts[j]) / 2 >= smaller)
        fail("Pelvandor:nuInfeasible",
             "nu = %g is infeasible for the classes %d (%d samples) and %d (%d samples): nu_svc needs "
             "nu * (n_i + n_j) / 2 < min(n_i, n_j); use a nu below %g.",
             nu, static_cast<int>(labels[i]), static_cast<int>(counts[i]), static_cast<int>(labels[j]),
             static_cast<int>(counts[j]), 2.0 * smaller / (counts[i] + counts[j]));
    }
  }
}

}  // namespace

void validate_call_counts(int output_count_requested, int input_count_given) {
  if (input_count_given != input_count)
    fail("Pelvandor:nargin",
         "Pelvandor takes exactly 3 inputs (Gram matrix, targets, parameter vector); %d given.",
         input_count_given);
  // There is no lower limit: a request for 0 outputs passes.
  if (output_count_requested > 5)
    fail("Pelvandor:nargout", "Pelvandor returns at most 5 outputs; %d requested.", output_count_requested);
}

void validate_inputs(const HostMatrix inputs[input_count]) {
  for (int k = 0; k < input_count; ++k) check_matrix_type(inputs[k], k);

  const HostMatrix& gram = inputs[0];
  // Tested before squareness, since a 0 x 0 matrix would pass as square.
  if (gram.rows == 0 || gram.cols == 0)
    fail("Pelvandor:gramShape", "The Gram matrix (input 1) is empty; it must be l x l with l >= 1.");
  if (gram.rows != gram.cols)
    fail("Pelvandor:gramShape", "The Gram matrix (input 1) is %zu x %zu; it must be square (l x l).", gram.rows,
         gram.cols);
  // The limit is the largest 32-bit signed integer: prepare_model casts the row count to
  // std::int32_t after this check.
  if (gram.rows > 2147483647u)
    fail("Pelvandor:tooLarge", "The Gram matrix (input 1) has %zu rows; at most 2147483647 are supported.",
         gram.rows);
  const std::size_t l = gram.rows;

  const HostMatrix& targets = inputs[1];
  // Only the element count matters, so a row or a column vector will do, and elements beyond the
  // first l are not examined.
  if (element_count(targets) < l)
    fail("Pelvandor:targets", "The targets (input 2) have %zu elements; the Gram matrix needs at least %zu.",
         element_count(targets), l);

  const HostMatrix& parameters = inputs[2];
  if (element_count(parameters) < static_cast<std::size_t>(parameter_count))
    fail("Pelvandor:parameters", "The parameter vector (input 3) has %zu elements; at least 11 are needed.",
         element_count(parameters));
  validate_training_values(l, targets.doubles(), parameters.doubles());
}

void validate_training_values(std::size_t l, const double* y, const double* p) {

  const double formulation_value = p[7];
  // The range tests come before the casts because converting an out-of-range double to an integer
  // is undefined. The fraction is dropped, so 1.7 selects formulation 1.
  if (!std::isfinite(formulation_value) || !fits_int32_after_truncation(formulation_value) ||
      static_cast<std::int32_t>(formulation_value) < 0 || static_cast<std::int32_t>(formulation_value) > 4)
    fail("Pelvandor:formulation",
         "Parameter 7 (formulation) is %g; expected 0 c_svc, 1 nu_svc, 2 one_class, 3 epsilon_svr or 4 nu_svr.",
         formulation_value);
  const std::int32_t formulation = static_cast<std::int32_t>(formulation_value);
  const char* name = formulation_name(formulation);

  if (!fits_int32_after_truncation(p[10]))
    fail("Pelvandor:shrinking", "Parameter 10 (shrinking) is %g; expected a number such as 0 (off) or 1 (on).",
         p[10]);
  // Written as a negated acceptance test so that NaN, which fails each comparison, is refused; the
  // tests of C, nu and epsilon below do the same.
  if (!(std::isfinite(p[6]) && p[6] > 0))
    fail("Pelvandor:tolerance", "Parameter 6 (tolerance) is %g; it must be finite and positive, e.g. 0.001.", p[6]);
  // Infinity passes: prepare_model replaces the cache size with the one plan_memory returns.
  if (std::isnan(p[5]) || p[5] < 0)
    fail("Pelvandor:cacheSize", "Parameter 5 (cache size in MB) is %g; it must be 0 or more.", p[5]);

  // A parameter the chosen formulation does not read is left unchecked, so a NaN C is accepted for
  // nu_svc.
  const bool reads_C = formulation == c_svc || formulation == epsilon_svr || formulation == nu_svr;
  if (reads_C && !(std::isfinite(p[4]) && p[4] > 0))
    fail("Pelvandor:C", "Parameter 4 (C) is %g; %s needs a finite, positive C.", p[4], name);
  const bool reads_nu = formulation == nu_svc || formulation == one_class || formulation == nu_svr;
  if (reads_nu && !(p[8] > 0 && p[8] <= 1))
    fail("Pelvandor:nu", "Parameter 8 (nu) is %g; %s needs 0 < nu <= 1.", p[8], name);
  if (formulation == epsilon_svr && !(std::isfinite(p[9]) && p[9] >= 0))
    fail("Pelvandor:epsilon", "Parameter 9 (epsilon) is %g; epsilon_svr needs a finite epsilon >= 0.", p[9]);

  // For one_class the target values are not looked at, though validate_inputs still requires l of
  // them.
  if (formulation != one_class) {
    for (std::size_t i = 0; i < l; ++i)
      if (!std::isfinite(y[i]))
        fail("Pelvandor:targetNotFinite", "Target %zu (input 2) is %g; %s needs finite targets.", i + 1, y[i],
             name);
  }
  if (formulation == c_svc || formulation == nu_svc) {
    for (std::size_t i = 0; i < l; ++i)
      if (!fits_int32_after_truncation(y[i]))
        fail("Pelvandor:labelRange",
             "Target %zu (input 2) is %g; class labels must truncate to 32-bit integers (-2147483648 to "
             "2147483647).",
             i + 1, y[i]);
  }
  // Must follow the label range check, because discover_classes is given these targets as class
  // labels.
  if (formulation == nu_svc) check_nu_feasible(y, l, p[8]);
}

}  // namespace pelvandor
