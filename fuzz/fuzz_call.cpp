/*
 * Turns a string of bytes into one call of the training entry, runs it in the built-in host and
 * checks the answer. decode reads the bytes in a fixed order: input and output counts, the inputs
 * one by one, then a last byte for the CPU and interrupt choices. The Gram matrix's row count is
 * carried over to size the targets. run_and_check makes the call and sends an error to
 * check_error, and a success to check_accepted_inputs and then check_model. Checks return an empty
 * string when all is well, otherwise the first problem as text; check_model indexes the inputs
 * freely, so it relies on check_accepted_inputs having passed.
 */
#include "fuzz_call.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "common/allocation.h"

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

namespace fuzz_call {

namespace {

using builtin_host::Kind;

// Bound of the regular square shapes, which have 1 to 12 samples; the irregular shapes are drawn
// separately and reach 13.
constexpr std::size_t max_l = 12;

// Reads the byte as signed, giving -16 to 15.875 in steps of 1/8, all exact in binary. Byte 255 is
// -1 and so gives -0.125.
double small_value(Reader& in) { return static_cast<std::int8_t>(in.byte()) / 8.0; }

// A 1-D point in [0, 4].
double point(Reader& in) { return in.byte() / 64.0; }

// Only 12 of the 256 byte values give another kind: from 240 up, remainders 1, 2 and 3 do, while
// 240, 244, 248 and 252 stay full.
Kind kind_of(std::uint8_t b) {
  if (b < 240) return Kind::double_full;
  switch (b % 4) {
    case 1: return Kind::double_sparse;
    case 2: return Kind::double_complex;
    case 3: return Kind::char_array;
    default: return Kind::double_full;
  }
}

// Builds scale * exp(-gamma * d^2) over 1-D points, with gamma from 1/32 to 8. With duplicates the
// points can only be 0, 1 or 2, so more than three samples must repeat one and give identical
// rows. A scale of -1 turns the matrix negative.
void fill_rbf(Input& m, Reader& in, bool duplicates, double scale) {
  const std::size_t l = m.rows;
  const double gamma = (in.byte() + 1) / 32.0;
  std::vector<double> x(l);
  for (double& v : x) v = duplicates ? static_cast<double>(in.byte() % 3) : point(in);
  for (std::size_t j = 0; j < l; ++j)
    for (std::size_t i = 0; i < l; ++i) {
      const double d = x[i] - x[j];
      m.values[j * l + i] = scale * std::exp(-gamma * d * d);
    }
}

// Expects m.values already sized to rows * cols and zeroed, since some patterns write only part of
// it or nothing.
void fill_gram(Input& m, Reader& in) {
  const std::size_t rows = m.rows, cols = m.cols, n = rows * cols;
  const bool square = rows == cols;
  // Read before the shape is tested, so this byte is used up even when the pattern is then
  // ignored.
  const std::uint8_t pattern = in.byte() % gram_pattern_count;
  if (!square || n == 0) {  // a wrong shape: the contents do not matter much
    for (std::size_t e = 0; e < n; ++e) m.values[e] = small_value(in);
    return;
  }
  const std::size_t l = rows;
  switch (pattern) {
    case gram_rbf: fill_rbf(m, in, false, 1.0); break;
    case gram_rbf_duplicates: fill_rbf(m, in, true, 1.0); break;
    case gram_negative_rbf: fill_rbf(m, in, false, -1.0); break;
    case gram_symmetric:
      // One value is read per pair and stored on both sides of the diagonal, so the matrix is
      // exactly symmetric but need not be positive semidefinite.
      for (std::size_t j = 0; j < l; ++j)
        for (std::size_t i = j; i < l; ++i) m.values[j * l + i] = m.values[i * l + j] = small_value(in);
      break;
    case gram_asymmetric:
      for (std::size_t e = 0; e < n; ++e) m.values[e] = small_value(in);
      break;
    // Nothing to write: decode_gram has already filled the matrix with zeros.
    case gram_zeros: break;
    case gram_constant: {
      const double c = any_value(in.byte(), in);
      for (std::size_t e = 0; e < n; ++e) m.values[e] = c;
      break;
    }
    case gram_huge_rbf: {
      // Beyond, at and within the accepted range: kernel values up to a
      // quarter of the largest float.
      const double scales[8] = {1e300, -1e300, 3.4028234663852886e38 / 4, -3.4028234663852886e38 / 4,
                                3.4028234663852886e38, 1e30, 1e19, 1e-300};
      const double scale = scales[in.byte() % 8];
      fill_rbf(m, in, false, scale);
      break;
    }
    case gram_rbf_spikes: {
      fill_rbf(m, in, false, 1.0);
      const int spikes = 1 + in.byte() % 4;
      for (int s = 0; s < spikes; ++s) {
        // Position and value are read in separate statements, which fixes the order in which they
        // take their bytes. Two spikes may land on the same element, and the later one wins. A
        // spike off the diagonal usually breaks the symmetry.
        const std::size_t e = in.byte() % n;
        const double v = any_value(in.byte(), in);
        m.values[e] = v;
      }
      break;
    }
    case gram_raw:
      for (std::size_t e = 0; e < n; ++e) m.values[e] = any_value(in.byte(), in);
      break;
    case gram_diagonal:
      for (std::size_t i = 0; i < l; ++i) m.values[i * l + i] = any_value(in.byte(), in);
      break;
    default: {  // gram_linear_2d
      // Holds l points in the plane as consecutive pairs; each entry is the dot product of two of
      // them. The matrix therefore has rank 2 at most and is singular for more than two samples.
      std::vector<double> x(2 * l);
      for (double& v : x) v = small_value(in);
      for (std::size_t j = 0; j < l; ++j)
        for (std::size_t i = 0; i < l; ++i) m.values[j * l + i] = x[2 * i] * x[2 * j] + x[2 * i + 1] * x[2 * j + 1];
      break;
    }
  }
}

// Takes the kind, then the shape, then the contents. Shape bytes below 224 give a square matrix,
// for example 223 gives 1 + 223 % 12 = 8 rows.
Input decode_gram(Reader& in) {
  Input m;
  m.kind = kind_of(in.byte());
  const std::uint8_t shape = in.byte();
  if (shape < 224) {
    m.rows = m.cols = 1 + shape % max_l;
  } else {
    // Rows and columns are drawn independently from 0 to 13, so the matrix may be empty, oblong
    // or, by chance, square.
    m.rows = in.byte() % 14;
    m.cols = in.byte() % 14;
  }
  m.values.assign(m.rows * m.cols, 0.0);
  fill_gram(m, in);
  return m;
}

// Gives the label of class c in one of four styles. Style 1 alternates signs, giving 1, -2, 3, -4
// for the first four classes; style 3 reads further bytes and may repeat a label, which merges two
// classes.
double class_label(std::uint8_t style, std::size_t c, Reader& in) {
  const double k = static_cast<double>(c);
  switch (style % 4) {
    case 0: return k + 1;
    case 1: return (c % 2 ? -1 : 1) * (k + 1);
    case 2: return (c % 2 ? -1 : 1) * (k / 2 + 0.7);  // fractions; -0.7 and 0.7 truncate alike
    default: return any_value(in.byte(), in);
  }
}

void fill_targets(Input& m, Reader& in) {
  const std::size_t n = m.values.size();
  const std::uint8_t pattern = in.byte() % target_pattern_count;
  switch (pattern) {
    case targets_classes:
    case targets_classes_odd: {
      // Up to 17 classes, more than a regular Gram matrix has samples, so some labels may go
      // unused.
      const std::size_t k = 1 + in.byte() % 17;
      const std::uint8_t style = in.byte();
      std::vector<double> labels(k);
      for (std::size_t c = 0; c < k; ++c) labels[c] = class_label(style, c, in);
      // An even byte deals the labels out in turn, which keeps class sizes within one of each
      // other. An odd byte draws one per sample, so classes can be lopsided or absent.
      const bool cycle = (in.byte() & 1) == 0;
      for (std::size_t i = 0; i < n; ++i) m.values[i] = labels[cycle ? i % k : in.byte() % k];
      // Overwrites a single target with an arbitrary value; the test on n avoids a remainder by
      // zero for an empty vector.
      if (pattern == targets_classes_odd && n > 0) {
        const std::size_t i = in.byte() % n;
        const double v = any_value(in.byte(), in);
        m.values[i] = v;
      }
      break;
    }
    case targets_regression:
      for (double& v : m.values) v = small_value(in);
      break;
    case targets_raw:
      for (double& v : m.values) v = any_value(in.byte(), in);
      break;
    case targets_constant: {
      const double c = any_value(in.byte(), in);
      for (double& v : m.values) v = c;
      break;
    }
    default:  // targets_huge
      for (double& v : m.values) {
        const std::uint8_t b = in.byte();
        // A third of the byte values give each huge sign; the rest read a second byte for an
        // ordinary value, so the bytes used depend on the data.
        v = b % 3 == 0 ? 1e300 : b % 3 == 1 ? -1e300 : small_value(in);
      }
      break;
  }
}

// l is the row count of the Gram matrix decoded before. A column of l values is the usual case and
// a row of l the next; the remaining shapes have a surplus or ignore l.
Input decode_targets(Reader& in, std::size_t l) {
  Input m;
  m.kind = kind_of(in.byte());
  const std::uint8_t shape = in.byte();
  if (shape < 192) {
    m.rows = l;
    m.cols = 1;
  } else if (shape < 224) {
    m.rows = 1;
    m.cols = l;
  } else if (shape < 240) {
    // One to four targets more than samples: shape 224 gives l + 1 and shape 227 gives l + 4.
    // check_accepted_inputs allows such a surplus.
    m.rows = l + 1 + shape % 4;
    m.cols = 1;
  } else {
    m.rows = in.byte() % 14;
    m.cols = in.byte() % 3;
  }
  m.values.assign(m.rows * m.cols, 0.0);
  fill_targets(m, in);
  return m;
}

// A value for parameter p that validation accepts most of the time.
double sensible_parameter(std::size_t p, Reader& in) {  // reads one byte
  const std::uint8_t b = in.byte();
  switch (p) {
    case 4: {
      // The last entry depends on the byte itself: it is chosen when b % 8 is 7, so it runs from 8
      // / 16 = 0.5 for byte 7 to 16 for byte 255.
      const double table[8] = {1, 0.5, 10, 1000, 1e-3, 0.1, 100, (b + 1) / 16.0};
      return table[b % 8];
    }
    case 5: {
      const double table[8] = {100, 0, 1, 40, static_cast<double>(b % 101), 0.5, 1e-6, 100};
      return table[b % 8];
    }
    case 6: {
      const double table[8] = {1e-3, 1e-1, 1e-5, 0.5, 1e-2, 1, 1e-3, 1e-4};
      return table[b % 8];
    }
    // The upper bits choose 0 to 4, and a fraction is added when the low three bits are all set.
    // Byte 15 gives 1 + 0.75 = 1.75, which stands for formulation 1; the largest result, 4.75,
    // still truncates to 4.
    case 7: return ((b >> 3) % 5) + ((b & 7) == 7 ? 0.75 : 0.0);  // truncated by the entry
    case 8: return (b + 1) / 256.0;                                // (0, 1]
    case 9: {
      const double table[8] = {0.1, 0, 1, 0.01, b / 64.0, 0.5, 2, 0.1};
      return table[b % 8];
    }
    case 10: {
      const double table[8] = {1, 0, 1, 0, 2, -1, 1, 0};
      return table[b % 8];
    }
    default: return static_cast<std::int8_t>(b) / 8.0;
  }
}

Input decode_parameters(Reader& in) {
  Input m;
  m.kind = kind_of(in.byte());
  const std::uint8_t count = in.byte();
  // Eleven values is the normal length. Counts from 224 to 239 give 12 to 15 values, and those
  // from 240 up give 0 to 10, which is too few to be accepted.
  const std::size_t n = count < 224 ? 11 : count < 240 ? 12 + count % 4 : count % 11;
  m.rows = 1;
  m.cols = n;
  m.values.assign(n, 0.0);
  for (std::size_t p = 0; p < n; ++p) {
    const std::uint8_t selector = in.byte();
    // A sensible value costs one more byte. Otherwise the selector is reused to choose the special
    // value; the 48 bytes from 208 to 255 cover each of the 16 cases of any_value three times.
    m.values[p] = selector < 208 ? sensible_parameter(p, in) : any_value(selector, in);
  }
  return m;
}

// ---- checks -------------------------------------------------------------

// Rejections of bad input, and the one error training itself may end in
// on inputs this small: a model that overflowed is reported, not returned.
const std::set<std::string> rejections = {
    "nargin", "nargout", "inputType", "gramShape", "gramNotFinite", "gramRange",
    "targets", "parameters", "formulation", "shrinking", "tolerance", "cacheSize",
    "C", "nu", "epsilon", "targetNotFinite", "labelRange", "nuInfeasible"};

// All three numbers are passed whatever the format uses, and printf ignores the surplus. The
// format may hold only floating-point conversions, which is why callers convert counts to double.
// Text beyond 255 characters is cut off.
std::string format(const char* fmt, double a, double b = 0, double c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

// The finiteness test is needed because the floor of an infinity equals itself.
bool whole(double v) { return std::isfinite(v) && std::floor(v) == v; }

// Decides whether an error was a fitting answer to this call. The order matters: interruption and
// overflow are let through before the input and output counts are looked at.
std::string check_error(const Call& call, const builtin_host::CallResult& r) {
  const std::string& id = r.identifier;
  if (id.compare(0, 10, "Pelvandor:") != 0) return "error identifier '" + id + "' lacks the Pelvandor: prefix";
  const std::string mnemonic = id.substr(10);
  if (r.message.empty()) return "error " + id + " has an empty message";
  // An interruption is accepted only if the call had scheduled one.
  if (mnemonic == "interrupted" && call.interrupt_after_polls > 0) return {};
  if (mnemonic == "overflow") return {};
  if (rejections.count(mnemonic) == 0)
    return "error " + id + " (" + r.message + ") is not a rejection of bad input; calls this small must train";
  // The counts take precedence over other faults: a wrong number of inputs must be answered with
  // nargin, and with three inputs, more than five outputs must be answered with nargout, whatever
  // the contents hold.
  if (call.inputs.size() != 3 && mnemonic != "nargin") return "wrong input count answered with " + id;
  if (call.inputs.size() == 3 && call.nlhs > 5 && mnemonic != "nargout") return "more than 5 outputs answered with " + id;
  return {};
}

// Success is only possible for three real full double inputs, a non-empty
// square Gram matrix of values within single precision, enough targets and
// parameters, and a formulation 0..4.
std::string check_accepted_inputs(const Call& call) {
  if (call.inputs.size() != 3) return "accepted a call with " + std::to_string(call.inputs.size()) + " inputs";
  if (call.nlhs > 5) return "accepted a call asking for more than 5 outputs";
  for (const Input& m : call.inputs)
    if (m.kind != Kind::double_full) return "accepted an input that is not real, full double";
  const Input& gram = call.inputs[0];
  if (gram.rows == 0 || gram.rows != gram.cols) return "accepted a Gram matrix that is empty or not square";
  // Written as a negated comparison so that NaN, for which each comparison is false, is caught
  // along with infinities and values that are too large.
  for (double v : gram.values)
    if (!(std::fabs(v) <= std::numeric_limits<float>::max()))
      return format("accepted a Gram matrix holding %g", v);
  // Counts elements and not rows, so a row vector or a surplus of targets passes.
  if (call.inputs[1].values.size() < gram.rows) return "accepted too few targets";
  const std::vector<double>& p = call.inputs[2].values;
  if (p.size() < 11) return "accepted fewer than 11 parameters";
  // The bounds are open because the fraction is dropped: -0.5 becomes 0 and 4.75 becomes 4. NaN
  // fails the test, so check_model never converts it to an integer.
  if (!(p[7] > -1 && p[7] < 5)) return "accepted formulation " + format("%g", p[7]);
  return {};
}

// Checks the outputs against each other and against the inputs. Later outputs are examined only if
// the call asked for them, and the early checks establish the sizes and ranges that the later ones
// index with.
std::string check_model(const Call& call, const std::vector<Input>& out) {
  const std::size_t l = call.inputs[0].rows;
  const double* targets = call.inputs[1].values.data();
  const std::vector<double>& p = call.inputs[2].values;
  const int formulation = static_cast<int>(p[7]);
  const bool classification = formulation == 0 || formulation == 1;
  // A call with nlhs 0 still gets one output, as MATLAB does for a call whose result is not
  // assigned.
  const std::size_t expected = call.nlhs < 1 ? 1 : static_cast<std::size_t>(call.nlhs);
  if (out.size() != expected) return format("%g outputs for nlhs %g", double(out.size()), call.nlhs);

  // Classes in order of first appearance, as the interface defines them.
  std::vector<double> labels;
  std::vector<std::size_t> class_size;
  if (classification) {
    for (std::size_t i = 0; i < l; ++i) {
      // Classes are told apart after truncation, so 1.2 and 1.9 are one class. Targets 3, 1, 3
      // give labels 3, 1 with sizes 2 and 1. Surplus targets beyond l are not looked at.
      const double label = std::trunc(targets[i]);
      std::size_t c = 0;
      while (c < labels.size() && labels[c] != label) ++c;
      if (c == labels.size()) {
        labels.push_back(label);
        class_size.push_back(0);
      }
      ++class_size[c];
    }
  }
  // One-class and regression models count as two classes here, so the same formulas give them one
  // row of coefficients, one rho, and two entries each in nsv and labels.
  const std::size_t k = classification ? labels.size() : 2;

  const Input& coef = out[0];
  const std::size_t coef_rows = k > 1 ? k - 1 : 0;
  if (coef.rows != coef_rows) return format("coef has %g rows for %g classes", double(coef.rows), double(k));
  const std::size_t n = coef.cols;
  if (n > l) return format("%g support vectors out of %g samples", double(n), double(l));
  if (k == 1 && n != 0) return "a single class gave support vectors";
  for (double v : coef.values)
    if (!std::isfinite(v)) return format("coefficient %g is not finite", v);

  if (out.size() >= 2) {
    const Input& sv = out[1];
    if (sv.rows != 1 || sv.cols != n)
      return format("sv is %g x %g for %g coefficients columns", double(sv.rows), double(sv.cols), double(n));
    std::set<double> seen;
    for (double v : sv.values) {
      // These positions serve as indices into the targets further down, so they have to be whole
      // and in range before that point.
      if (!whole(v) || v < 0 || v >= static_cast<double>(l)) return format("sv position %g is outside [0, l)", v);
      if (!seen.insert(v).second) return format("sv position %g appears twice", v);
    }
    // Classification lists its support vectors class by class, so ascending order holds only
    // within a class and is checked below.
    if (!classification)
      for (std::size_t s = 1; s < n; ++s)
        if (!(sv.values[s - 1] < sv.values[s])) return "sv positions are not ascending";
  }
  if (out.size() >= 3) {
    const Input& rho = out[2];
    // One rho per pair of classes: 3 classes give 3 * 2 / 2 = 3, and 2 give 1.
    const std::size_t pairs = k * (k - 1) / 2;
    if (rho.rows != 1 || rho.cols != pairs) return format("rho has %g values for %g classes", double(rho.cols), double(k));
    for (double v : rho.values)
      if (!std::isfinite(v)) return format("rho %g is not finite", v);
  }
  if (out.size() >= 4) {
    const Input& nsv = out[3];
    if (nsv.rows != 1 || nsv.cols != k) return format("nsv has %g values for %g classes", double(nsv.cols), double(k));
    double total = 0;
    for (std::size_t c = 0; c < k; ++c) {
      const double v = nsv.values[c];
      if (!classification) {
        if (v != 0) return "nsv is not zero for a single-function model";
        continue;
      }
      if (!whole(v) || v < 0 || v > static_cast<double>(class_size[c]))
        return format("nsv[%g] = %g is not a count within the class", double(c), v);
      total += v;
    }
    // Besides checking the output, this keeps the class-by-class walks below within the n columns
    // of coef and sv.
    if (classification && total != static_cast<double>(n))
      return format("nsv sums to %g, coef has %g columns", total, double(n));
  }
  if (out.size() >= 5) {
    const Input& lab = out[4];
    if (lab.rows != 1 || lab.cols != k) return "labels do not have k values";
    for (std::size_t c = 0; c < k; ++c) {
      const double expected_label = classification ? labels[c] : 0.0;
      if (!(lab.values[c] == expected_label))
        return format("label %g is %g, expected %g", double(c), lab.values[c], expected_label);
    }
  }

  // Support vectors grouped by class, ascending within a class, each a
  // sample of its class.
  if (classification && out.size() >= 4) {
    // s runs on across the classes while t restarts in each: with nsv 2, 1 class 0 takes s = 0 and
    // 1, and class 1 takes s = 2. The order is compared only for t > 0, so the step from one class
    // to the next is exempt.
    std::size_t s = 0;
    for (std::size_t c = 0; c < k; ++c) {
      for (double t = 0; t < out[3].values[c]; ++t, ++s) {
        const double position = out[1].values[s];
        if (std::trunc(targets[static_cast<std::size_t>(position)]) != labels[c])
          return format("support vector at %g is not of class %g", position, double(c));
        if (t > 0 && !(out[1].values[s - 1] < position)) return "support vectors of a class are not ascending";
      }
    }
  }

  // Bounds and the equality constraint of each problem. A variable that
  // became NaN in training would not be listed as a support vector, and
  // its pair's sum would show it.
  if (n == 0) return {};
  const double C = p[4];
  const double slack = 1e-9;
  double largest = 0;
  for (double v : coef.values) largest = std::fmax(largest, std::fabs(v));
  // Rounding error of the equality constraints: each step moves variables
  // bounded by C (1 for one_class and nu_svc before the final 1/r scaling,
  // so the largest coefficient stands in for 1/r), and a step to a huge
  // bound can absorb a whole smaller variable. The sums are taken over
  // coefficients divided by that scale, so a C near the double range does
  // not overflow them.
  const double scale = formulation == 2 ? 1.0 : formulation == 1 ? largest : C;
  if (!(scale > 0)) return "a model with support vectors has no coefficient scale";
  // The tolerance grows with the number of samples, as rounding errors add up: 12 samples allow
  // 1.2e-7 of the scale.
  const double equality_slack = 1e-8 * static_cast<double>(l);
  // nu_svc is left out because its coefficients have been divided by r, so C does not bound them.
  if (formulation == 0 || formulation == 3 || formulation == 4) {
    for (double v : coef.values)
      if (std::fabs(v) > C * (1 + slack)) return format("coefficient %g exceeds C = %g", v, C);
  }
  if (formulation == 2) {
    double sum = 0;
    for (double v : coef.values) {
      if (v < 0 || v > 1 + slack) return format("one_class coefficient %g is outside [0, 1]", v);
      sum += v;
    }
    // The coefficients must add up to nu times the sample count: nu = 0.5 with 8 samples requires
    // 4.
    const double target_sum = p[8] * static_cast<double>(l);
    if (std::fabs(sum - target_sum) > equality_slack)
      return format("one_class coefficients sum to %.17g, not nu l = %.17g", sum, target_sum);
  }
  if (formulation == 3 || formulation == 4) {
    double sum = 0;
    for (double v : coef.values) sum += v / scale;
    if (std::fabs(sum) > equality_slack) return format("regression coefficients sum to %g C (C = %g)", sum, C);
  }
  if (classification && out.size() >= 4) {
    // Pair (i, j): class i's coefficients in row j - 1, class j's in row i;
    // their sum is sum y alpha = 0; in c_svc class i's are >= 0, class j's <= 0.
    std::vector<std::size_t> start(k + 1, 0);
    // Running totals give each class its half-open range of columns: nsv 2, 0, 3 gives start 0, 2,
    // 2, 5, where the middle class is empty.
    for (std::size_t c = 0; c < k; ++c) start[c + 1] = start[c] + static_cast<std::size_t>(out[3].values[c]);
    // coef is stored by columns, so element (r, s) is at s * rows + r. With three classes and the
    // pair (0, 2), class 0 is read from row 1 and class 2 from row 0.
    const std::size_t rows = k - 1;
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = i + 1; j < k; ++j) {
        double sum = 0;
        for (std::size_t s = start[i]; s < start[i + 1]; ++s) {
          const double v = coef.values[s * rows + (j - 1)];
          if (formulation == 0 && v < 0) return format("class %g has a negative coefficient against %g", double(i), double(j));
          sum += v / scale;
        }
        for (std::size_t s = start[j]; s < start[j + 1]; ++s) {
          const double v = coef.values[s * rows + i];
          if (formulation == 0 && v > 0) return format("class %g has a positive coefficient against %g", double(j), double(i));
          sum += v / scale;
        }
        if (std::fabs(sum) > equality_slack)
          return format("pair %g-%g coefficients sum to %g of their scale", double(i), double(j), sum);
      }
  }
  return {};
}

// The entry trains on as many threads as the calling thread's CPU mask has
// CPUs. One CPU is picked from the mask first seen, by process id, so that
// parallel fuzzing processes spread over the CPUs.
void run_on_one_cpu(bool one) {
#if defined(__linux__)
  // The mask is remembered across calls because this function narrows it. Reading it afresh would
  // find the single CPU set last time, and the full set could not be restored.
  static cpu_set_t original;
  static bool saved = false;
  if (!saved) {
    CPU_ZERO(&original);
    if (sched_getaffinity(0, sizeof original, &original) != 0) return;
    saved = true;
  }
  const int count = CPU_COUNT(&original);
  // Restores the full mask, undoing an earlier narrowing; a mask of one CPU has nothing to choose
  // from.
  if (!one || count <= 1) {
    sched_setaffinity(0, sizeof original, &original);
    return;
  }
  // Chooses a rank among the allowed CPUs and not a CPU number, since the mask may have gaps.
  int pick = static_cast<int>(getpid() % count);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // CPUs outside the mask are skipped without lowering pick, because the second test is then not
    // evaluated. With CPUs 2, 3, 6 and 7 allowed and pick 3, the loop passes 2, 3 and 6 and
    // settles on 7.
    if (!CPU_ISSET(cpu, &original) || pick-- > 0) continue;
    cpu_set_t single;
    CPU_ZERO(&single);
    CPU_SET(cpu, &single);
    sched_setaffinity(0, sizeof single, &single);
    return;
  }
#else
  (void)one;
#endif
}

}  // namespace

// Chooses by the low four bits of the selector. Case 0 reads eight more bytes, cases 14 and 15
// read one, and the rest read none.
double any_value(std::uint8_t selector, Reader& in) {
  switch (selector % 16) {
    case 0: {
      std::uint64_t bits = 0;
      // The first byte becomes the most significant, so the same input gives the same number
      // whatever the machine's byte order. Any bit pattern can result, NaNs included.
      for (int b = 0; b < 8; ++b) bits = (bits << 8) | in.byte();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    case 1: return std::numeric_limits<double>::quiet_NaN();
    case 2: return std::numeric_limits<double>::infinity();
    case 3: return -std::numeric_limits<double>::infinity();
    case 4: return 1e300;
    case 5: return -1e300;
    case 6: return -0.0;
    case 7: return 0.0;
    case 8: return std::numeric_limits<double>::denorm_min();
    case 9: return std::numeric_limits<double>::max();
    case 10: return 2147483648.0;  // just past the int32 labels
    case 11: return -2147483649.0;
    case 12: return 3.4028234663852886e38 / 4;  // the largest accepted kernel value
    case 13: return std::nextafter(3.4028234663852886e38 / 4, 1e300);
    // The next double above the value of case 12, so the limit is tried from both sides.
    default: return small_value(in);
  }
}

// Builds the whole call from the bytes alone, so equal bytes give an equal call.
Call decode(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Call call;
  const std::uint8_t a = in.byte();
  // Mostly three inputs; bytes from 224 up give 0 to 5, for example 224 gives none and 229 gives
  // five.
  const std::size_t nrhs = a < 224 ? 3 : (a - 224) % 6;
  const std::uint8_t b = in.byte();
  // The less usual bytes ask for 0 to 6 outputs; 6 is one more than the entry may accept.
  call.nlhs = b < 192 ? 5 : (b - 192) % 7;
  std::size_t l = 1;
  for (std::size_t slot = 0; slot < nrhs; ++slot) {
    if (slot == 1) {
      call.inputs.push_back(decode_targets(in, l));
    } else if (slot == 2) {
      call.inputs.push_back(decode_parameters(in));
    } else {
      call.inputs.push_back(decode_gram(in));
      // Must happen before slot 1 is decoded, as the targets are sized by it. Inputs past the
      // third are further Gram matrices and leave l alone.
      if (slot == 0) l = call.inputs[0].rows;
    }
  }
  const std::uint8_t budget = in.byte();
  call.one_cpu = budget % 2 == 0;
  // The result is never 0, so an interrupt is always scheduled. Byte 0 gives 4000 polls; otherwise
  // the count is 1 to 128. Byte 6 gives 3 polls on one CPU, and byte 7 gives 4 with the full mask.
  call.interrupt_after_polls = budget == 0 ? 4000 : budget % 2 ? budget / 2 + 1 : budget / 2;
  return call;
}

// Returns the first problem found, or an empty string. outcome may be null; otherwise it receives
// the host's result whether or not there was a problem.
std::string run_and_check(const Call& call, Outcome* outcome, bool capture) {
  const std::int64_t blocks_before = pelvandor::allocation_hooks::live_blocks();

  // Done before the call because the mask decides the thread count, and done for either choice so
  // that the previous call's mask does not linger.
  run_on_one_cpu(call.one_cpu);
  builtin_host::CallOptions options;
  options.nlhs = call.nlhs;
  options.capture = capture;
  options.interrupt_after_polls = call.interrupt_after_polls;
  // The host's own checks: nothing written past the output slots or into
  // the inputs, no host matrix left behind.
  builtin_host::CallResult r = builtin_host::host_call(call.inputs, options);

  // A fault seen by the host comes first; the answer itself is then not examined.
  std::string problem = r.fault;
  if (problem.empty()) {
    if (r.failed) {
      problem = check_error(call, r);
    } else {
      problem = check_accepted_inputs(call);
      if (problem.empty()) problem = check_model(call, r.outputs);
    }
  }
  // The comparison covers failed and interrupted calls as well, so an error path has to release
  // its blocks too. An earlier problem takes precedence over a difference here.
  const std::int64_t blocks_after = pelvandor::allocation_hooks::live_blocks();
  if (problem.empty() && blocks_after != blocks_before)
    problem = format("the core's allocator holds %g blocks more after the call", double(blocks_after - blocks_before));
  // Moved only now, because the checks above read the result.
  if (outcome) *outcome = std::move(r);
  return problem;
}

}  // namespace fuzz_call
