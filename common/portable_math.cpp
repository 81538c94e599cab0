#include "common/portable_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/numeric_guard.h"
#include "common/portable_math_tables.h"

namespace pelvandor {

namespace {

using namespace math_tables;

constexpr double infinity = std::numeric_limits<double>::infinity();

std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

double magnitude(double x) { return from_bits(bits_of(x) & ~(std::uint64_t(1) << 63)); }
bool sign_bit(double x) { return (bits_of(x) >> 63) != 0; }

// x times 2^k, rounded once: exact unless the result is subnormal or
// overflows. x is positive and normal, near 1.
double scale(double x, int k) {
  if (k > 1000) return from_bits(bits_of(x) + static_cast<std::uint64_t>(k - 1000) * (std::uint64_t(1) << 52)) *
                       0x1p1000;
  if (k < -1000)
    return from_bits(bits_of(x) + static_cast<std::uint64_t>(static_cast<std::int64_t>(k + 1000)) *
                                      (std::uint64_t(1) << 52)) *
           0x1p-1000;
  return from_bits(bits_of(x) + static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) * (std::uint64_t(1) << 52));
}

// The integer nearest to v (ties away from zero), for |v| < 2^30.
int nearest_int(double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); }

// Double-double arithmetic: a value hi + lo with |lo| <= ulp(hi) / 2,
// about 106 bits. Products split their factors (Dekker), so no fused
// multiply-add is needed; the magnitudes here stay far from overflow.
struct Pair {
  double hi;
  double lo;
};

Pair two_sum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

// |a| >= |b| (or a == 0).
Pair fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

void split(double a, double& hi, double& lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}

Pair two_product(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// The low parts in plain double: an error below 2^-105 of the larger
// operand, which the uses here (no cancellation beyond 2^8) can afford.
Pair add(Pair a, Pair b) {
  const Pair s = two_sum(a.hi, b.hi);
  return fast_two_sum(s.hi, s.lo + (a.lo + b.lo));
}

Pair add(Pair a, double b) {
  const Pair s = two_sum(a.hi, b);
  return fast_two_sum(s.hi, s.lo + a.lo);
}

Pair mul(Pair a, Pair b) {
  const Pair p = two_product(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Pair mul(Pair a, double b) {
  const Pair p = two_product(a.hi, b);
  return fast_two_sum(p.hi, p.lo + a.lo * b);
}

// a - q b from the exact product q b.hi: a.hi - (q b.hi).hi is exact
// (Sterbenz), the rest in plain double.
Pair div(Pair a, Pair b) {
  const double q = a.hi / b.hi;
  const Pair p = two_product(q, b.hi);
  const double rest = (((a.hi - p.hi) - p.lo) + a.lo) - q * b.lo;
  return fast_two_sum(q, rest / b.hi);
}


// ln(1 + r) for |r| <= 2^-8 (a little more), with a relative error below
// 2^-66: r - r^2/2 in double-double, the rest of the series (to r^9 / 9,
// which it weighs below 2^-67) in plain double.
Pair log1p_small(Pair r) {
  const Pair r2 = mul(r, r);
  const double h = r.hi;
  const double tail =
      1.0 / 3 + h * (-1.0 / 4 + h * (1.0 / 5 + h * (-1.0 / 6 + h * (1.0 / 7 + h * (-1.0 / 8 + h * (1.0 / 9))))));
  return add(add(r, Pair{-0.5 * r2.hi, -0.5 * r2.lo}), (r2.hi * h) * tail);
}

// ln x for a positive finite x, with a relative error below 2^-66. Near 1,
// ln(1 + (x - 1)) with x - 1 exact; elsewhere x = 2^e m, m in [1, 2), and
// ln x = e ln 2 - ln t + ln(1 + (m t - 1)), t from the table, m t as an
// exact product.
Pair log_pair(double x) {
  if (x > 1 - 1.0 / 256 && x < 1 + 1.0 / 256) return log1p_small(Pair{x - 1, 0});  // x - 1 exact (Sterbenz)
  int e = 0;
  if (bits_of(x) < (std::uint64_t(1) << 52)) {  // subnormal
    x *= 0x1p54;
    e = -54;
  }
  const std::uint64_t b = bits_of(x);
  e += static_cast<int>(b >> 52) - 1023;
  const double m = from_bits((b & ((std::uint64_t(1) << 52) - 1)) | 0x3ff0000000000000);
  const std::uint64_t* entry = log_reciprocals[(b >> 45) & 127];
  const Pair p = two_product(m, from_bits(entry[0]));
  const Pair r = two_sum(p.hi - 1, p.lo);  // p.hi - 1 exact (Sterbenz)
  const double ed = e;
  const Pair e_ln2 = two_product(ed, ln2_hi);
  const Pair sum = add(fast_two_sum(e_ln2.hi, e_ln2.lo + ed * ln2_lo), Pair{from_bits(entry[1]), from_bits(entry[2])});
  return add(sum, log1p_small(r));
}

// e^r - 1 for |r| <= ln 2 / 64 (a little more), with a relative error below
// 2^-60: r as it is, plus r^2/2 + r^3/6 + ... to r^8 / 8! (the rest weighs
// below 2^-70) in plain double, which weighs below 2^-7 of r.
Pair expm1_small(Pair r) {
  const double h = r.hi;
  // The seven terms in pairs (Estrin's scheme), for a shorter chain of
  // dependent operations than Horner's.
  const double h2 = h * h;
  const double h4 = h2 * h2;
  const double low = (1.0 / 2 + h * (1.0 / 6)) + h2 * (1.0 / 24 + h * (1.0 / 120));
  const double high = (1.0 / 720 + h * (1.0 / 5040)) + h2 * (1.0 / 40320);
  return fast_two_sum(h, r.lo + h2 * (low + h4 * high));
}

// z = (32 m + j) ln 2 / 32 + r with |r| <= ln 2 / 64 (a little more after
// rounding), j in 0..31; returns 32 m + j. |z.hi| < 2^24.
int reduce(Pair z, Pair& r) {
  const int k = nearest_int(z.hi * (32 * inv_ln2));
  const double kd = k;
  // ln2_short_hi / 32 keeps ln2_short_hi's 32 significant bits: k times it
  // is exact.
  const Pair d = two_sum(z.hi, -(kd * (ln2_short_hi / 32)));
  r = fast_two_sum(d.hi, d.lo + (z.lo - kd * (ln2_short_lo / 32)));
  return k;
}

// e^z for the k and r of reduce, as 2^m times a double-double near 1.
Pair exp_parts(int k, Pair r, int& m) {
  const int j = k & 31;
  m = (k - j) / 32;
  const Pair t{from_bits(exp2_fractions[j][0]), from_bits(exp2_fractions[j][1])};
  return mul(t, add(expm1_small(r), 1.0));
}

// e^z for a double-double z, rounded once (twice for a subnormal result).
double exp_pair(Pair z) {
  if (z.hi > overflow_threshold + 1) return infinity;
  if (z.hi < underflow_threshold - 1) return 0;
  Pair r;
  int m = 0;
  const Pair e = exp_parts(reduce(z, r), r, m);
  return scale(e.hi + e.lo, m);
}

// x^n for an integer n with |n| <= 64, when the result and every partial
// power lie well inside the normal range: binary powering in double-double
// (an error near 2^-100).
Pair integer_power(double x, int n) {
  int k = n < 0 ? -n : n;
  Pair base{x, 0};
  Pair result{1, 0};
  bool started = false;
  while (k != 0) {
    if (k & 1) {
      result = started ? mul(result, base) : base;
      started = true;
    }
    k >>= 1;
    if (k != 0) base = mul(base, base);
  }
  return n < 0 ? div(Pair{1, 0}, result) : result;
}

// The square root of a positive normal x as a double-double: the correctly
// rounded root, and the rest from its exact square.
Pair sqrt_pair(double x) {
  const double s = std::sqrt(x);
  const Pair square = two_product(s, s);
  return fast_two_sum(s, ((x - square.hi) - square.lo) / (2 * s));
}

// Whether 2^(n e) and 2^(n (e + 1)) bound every partial power of x safely
// (x = 2^e m, normal).
bool powers_in_range(double x, int n) {
  const int e = static_cast<int>(bits_of(x) >> 52) - 1023;
  const int most = n < 0 ? -n : n;
  return e > -1023 && most * (e + 1) < 1000 && most * e > -960;
}

}  // namespace

// x = (32 m + j) ln 2 / 32 + r with |r| <= ln 2 / 64, and
// e^x = 2^m 2^(j/32) e^r, e^r - 1 by its Taylor series to r^6 / 6! (the
// rest weighs below 2^-58); 2^(j/32) from the table as a double-double,
// so the one rounding of the last addition is nearly all the error. Plain
// double arithmetic for speed: this is the rbf kernel's hot path.
double portable_exp(double x) {
  if (x != x) return x + x;
  if (x > overflow_threshold) return infinity;
  if (x < underflow_threshold) return 0;
  if (magnitude(x) < 0x1p-54) return 1 + x;  // |x| < 2^-54: e^x rounds to 1 + x
  const int k = nearest_int(x * (32 * inv_ln2));
  const double kd = k;
  // ln2_short_hi / 32 has the 32 significant bits of ln2_short_hi: k times
  // it is exact, and so is x minus that (Sterbenz).
  const double r = (x - kd * (ln2_short_hi / 32)) - kd * (ln2_short_lo / 32);
  const double p = r + r * r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720)))));
  const int j = k & 31;
  const int m = (k - j) / 32;
  const double t_hi = from_bits(exp2_fractions[j][0]);
  const double t_lo = from_bits(exp2_fractions[j][1]);
  return scale(t_hi + (t_lo + t_hi * p), m);
}

double portable_log(double x) {
  if (x != x) return x + x;
  if (x < 0) return (x - x) / (x - x);  // NaN
  if (x == 0) return -infinity;
  if (x == infinity) return x;
  const Pair l = log_pair(x);
  return l.hi + l.lo;
}

double portable_pow(double x, double y) {
  if (y == 0 || x == 1) return 1;
  if (x != x || y != y) return x + y;
  const double ay = magnitude(y);
  const double ax = magnitude(x);
  if (ay == infinity) {
    if (ax == 1) return 1;
    return (ax > 1) == (y > 0) ? infinity : 0;
  }
  if (y == 1) return x;
  if (y == 2) return x * x;
  // 0: y is not an integer; 1: an odd one; 2: an even one.
  int integer = 2;
  if (ay < 0x1p53) {  // 2^53: every double above is even
    const std::int64_t n = static_cast<std::int64_t>(y);
    integer = static_cast<double>(n) != y ? 0 : (n & 1) ? 1 : 2;
  }
  const bool odd_negative = integer == 1 && sign_bit(x);
  if (ax == 0 || ax == infinity) {
    const bool large = (ax == infinity) == (y > 0);
    const double result = large ? infinity : 0.0;
    return odd_negative ? -result : result;
  }
  if (x < 0 && integer == 0) return (x - x) / (x - x);  // NaN
  // Small integer and half-integer degrees (the polynomial kernel's usual
  // ones) by products and a square root.
  if (ay <= 64) {
    const int truncated = static_cast<int>(y);
    if (integer != 0) {
      if (powers_in_range(ax, truncated)) {
        const Pair p = integer_power(x, truncated);
        return p.hi + p.lo;
      }
    } else {
      const int below = y < 0 ? truncated - 1 : truncated;  // floor(y)
      if (y - below == 0.5 && powers_in_range(ax, below < 0 ? below - 1 : below + 1)) {
        const Pair p = mul(integer_power(x, below), sqrt_pair(x));
        return p.hi + p.lo;
      }
    }
  }
  const Pair l = log_pair(ax);
  // Far beyond the thresholds: no need for the product in double-double
  // (whose factors could then be too large to split).
  const double rough = y * l.hi;
  if (rough > overflow_threshold + 2) return odd_negative ? -infinity : infinity;
  if (rough < underflow_threshold - 2) return odd_negative ? -0.0 : 0.0;
  const double result = exp_pair(mul(l, y));
  return odd_negative ? -result : result;
}

// tanh a = (e^2a - 1) / (e^2a + 1), from e^2a - 1 in double-double.
double portable_tanh(double x) {
  if (x != x) return x + x;
  const double a = magnitude(x);
  if (a < 0x1p-28) return x;  // |x| < 2^-28: within a quarter ulp of x
  if (a >= 22) return sign_bit(x) ? -1.0 : 1.0;      // 1 - tanh a < 2^-63
  Pair r;
  const int k = reduce(Pair{2 * a, 0}, r);
  Pair t;
  if (k == 0) {
    const Pair em1 = expm1_small(r);
    t = div(em1, add(em1, 2.0));
  } else {
    int m = 0;
    Pair e = exp_parts(k, r, m);
    const double p = scale(1.0, m);  // 2^m, m <= 2
    e = Pair{e.hi * p, e.lo * p};
    t = div(add(e, -1.0), add(e, 1.0));
  }
  const double result = t.hi + t.lo;
  return sign_bit(x) ? -result : result;
}

}  // namespace pelvandor
