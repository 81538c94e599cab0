#include "common/portable_math.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "common/numeric_guard.h"

namespace pelvandor {

namespace {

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

// ln 2 in two ways: hi + lo with hi's low 21 bits zero, so that k * hi is
// exact for the |k| < 2^21 of a reduction; and as a double-double.
const double ln2_short_hi = from_bits(0x3fe62e42fee00000);  // 6.93147180369123816490e-01
const double ln2_short_lo = from_bits(0x3dea39ef35793c76);  // 1.90821492927058770002e-10
const double ln2_hi = from_bits(0x3fe62e42fefa39ef);
const double ln2_lo = from_bits(0x3c7abc9e3b39803f);
const double inv_ln2 = 1.44269504088896338700e+00;
const double sqrt2 = from_bits(0x3ff6a09e667f3bcd);
// ln of the largest double, and of half the smallest subnormal.
const double overflow_threshold = 7.09782712893383973096e+02;
const double underflow_threshold = -7.45133219101941108420e+02;

// x times 2^k, rounded once: exact unless the result is subnormal or
// overflows. x is positive and normal, near 1.
double scale(double x, int k) {
  if (k > 1000) return from_bits(bits_of(x) + static_cast<std::uint64_t>(k - 1000) * (std::uint64_t(1) << 52)) *
                       from_bits(0x7e70000000000000);  // 2^1000
  if (k < -1000)
    return from_bits(bits_of(x) + static_cast<std::uint64_t>(static_cast<std::int64_t>(k + 1000)) *
                                      (std::uint64_t(1) << 52)) *
           from_bits(0x0170000000000000);  // 2^-1000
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

Pair add(Pair a, Pair b) {
  Pair s = two_sum(a.hi, b.hi);
  const Pair t = two_sum(a.lo, b.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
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

Pair div(Pair a, Pair b) {
  const double q = a.hi / b.hi;
  const Pair r = add(a, mul(b, -q));
  return fast_two_sum(q, r.hi / b.hi);
}

const Pair two_thirds{2.0 / 3, from_bits(0x3c85555555555555)};
const Pair one_sixth{1.0 / 6, from_bits(0x3c65555555555555)};

// ln x for a positive finite x, with a relative error below 2^-66:
// x = 2^e m with m in (sqrt(1/2), sqrt(2)], and ln m = 2 atanh(s) with
// s = (m - 1) / (m + 1), |s| < 0.172: 2 s + s^3 (2/3 + s^2 R(s^2)), the
// series' tail R in plain double (it weighs below 2^-12 of the whole).
Pair log_pair(double x) {
  int e = 0;
  if (bits_of(x) < (std::uint64_t(1) << 52)) {  // subnormal
    x *= from_bits(0x4350000000000000);          // 2^54
    e = -54;
  }
  const std::uint64_t b = bits_of(x);
  e += static_cast<int>(b >> 52) - 1023;
  double m = from_bits((b & ((std::uint64_t(1) << 52) - 1)) | 0x3ff0000000000000);
  if (m > sqrt2) {
    m *= 0.5;
    ++e;
  }
  const double f = m - 1;  // exact
  const Pair d = two_sum(m, 1.0);
  const double sh = f / d.hi;
  const Pair p = two_product(sh, d.hi);
  const Pair s = fast_two_sum(sh, (((f - p.hi) - p.lo) - sh * d.lo) / d.hi);
  const Pair s2 = mul(s, s);
  const double w = s2.hi;
  // 2/5, 2/7, ..., 2/25: the terms of R, by Horner's rule from the last.
  double tail = 2.0 / 25;
  for (int n = 23; n >= 5; n -= 2) tail = 2.0 / n + w * tail;
  tail *= w;
  const Pair log_m = add(Pair{2 * s.hi, 2 * s.lo}, mul(mul(s2, s), add(two_thirds, tail)));
  const double ed = e;
  const Pair e_ln2 = two_product(ed, ln2_hi);
  return add(fast_two_sum(e_ln2.hi, e_ln2.lo + ed * ln2_lo), log_m);
}

// e^r - 1 for |r| <= 0.35 (a reduced argument), with a relative error
// below 2^-60: r + r^2/2 + r^3/6 in double-double, the rest of the Taylor
// series (to r^15 / 15!, which it weighs below 2^-66) in plain double.
Pair expm1_reduced(Pair r) {
  const Pair r2 = mul(r, r);
  const Pair r3 = mul(r2, r);
  const double h = r.hi;
  // 1/4!, 1/5!, ..., 1/15!: the rest of the series divided by r^4.
  static const double inverse_factorials[12] = {
      1.0 / 24,      1.0 / 120,      1.0 / 720,        1.0 / 5040,        1.0 / 40320,         1.0 / 362880,
      1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800, 1.0 / 87178291200, 1.0 / 1307674368000};
  double q = inverse_factorials[11];
  for (int n = 10; n >= 0; --n) q = inverse_factorials[n] + h * q;
  Pair sum = add(r, Pair{0.5 * r2.hi, 0.5 * r2.lo});
  sum = add(sum, mul(r3, one_sixth));
  return add(sum, (r2.hi * r2.hi) * q);
}

// z = k ln 2 + r with |r| <= ln 2 / 2 (a little more after rounding);
// returns k. |z.hi| < 2^29.
int reduce(Pair z, Pair& r) {
  const int k = nearest_int(z.hi * inv_ln2);
  const double kd = k;
  const Pair d = two_sum(z.hi, -(kd * ln2_short_hi));
  r = fast_two_sum(d.hi, d.lo + (z.lo - kd * ln2_short_lo));
  return k;
}

// e^z for a double-double z, rounded once (twice for a subnormal result).
double exp_pair(Pair z) {
  if (z.hi > overflow_threshold + 1) return infinity;
  if (z.hi < underflow_threshold - 1) return 0;
  Pair r;
  const int k = reduce(z, r);
  const Pair e = add(expm1_reduced(r), 1.0);
  return scale(e.hi + e.lo, k);
}

// 2^(j/32) for j = 0..31, each as the double nearest and the rest, as bit
// patterns.
const std::uint64_t exp2_fractions[32][2] = {
    {0x3ff0000000000000, 0x0000000000000000},
    {0x3ff059b0d3158574, 0x3c8d73e2a475b465},
    {0x3ff0b5586cf9890f, 0x3c98a62e4adc610b},
    {0x3ff11301d0125b51, 0xbc96c51039449b3a},
    {0x3ff172b83c7d517b, 0xbc819041b9d78a76},
    {0x3ff1d4873168b9aa, 0x3c9e016e00a2643c},
    {0x3ff2387a6e756238, 0x3c99b07eb6c70573},
    {0x3ff29e9df51fdee1, 0x3c8612e8afad1255},
    {0x3ff306fe0a31b715, 0x3c86f46ad23182e4},
    {0x3ff371a7373aa9cb, 0xbc963aeabf42eae2},
    {0x3ff3dea64c123422, 0x3c8ada0911f09ebc},
    {0x3ff44e086061892d, 0x3c489b7a04ef80d0},
    {0x3ff4bfdad5362a27, 0x3c7d4397afec42e2},
    {0x3ff5342b569d4f82, 0xbc807abe1db13cad},
    {0x3ff5ab07dd485429, 0x3c96324c054647ad},
    {0x3ff6247eb03a5585, 0xbc9383c17e40b497},
    {0x3ff6a09e667f3bcd, 0xbc9bdd3413b26456},
    {0x3ff71f75e8ec5f74, 0xbc816e4786887a99},
    {0x3ff7a11473eb0187, 0xbc841577ee04992f},
    {0x3ff82589994cce13, 0xbc9d4c1dd41532d8},
    {0x3ff8ace5422aa0db, 0x3c96e9f156864b27},
    {0x3ff93737b0cdc5e5, 0xbc675fc781b57ebc},
    {0x3ff9c49182a3f090, 0x3c7c7c46b071f2be},
    {0x3ffa5503b23e255d, 0xbc9d2f6edb8d41e1},
    {0x3ffae89f995ad3ad, 0x3c97a1cd345dcc81},
    {0x3ffb7f76f2fb5e47, 0xbc75584f7e54ac3b},
    {0x3ffc199bdd85529c, 0x3c811065895048dd},
    {0x3ffcb720dcef9069, 0x3c7503cbd1e949db},
    {0x3ffd5818dcfba487, 0x3c82ed02d75b3707},
    {0x3ffdfc97337b9b5f, 0xbc91a5cd4f184b5c},
    {0x3ffea4afa2a490da, 0xbc9e9c23179c2893},
    {0x3fff50765b6e4540, 0x3c99d3e12dd8a18b}
};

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
  if (magnitude(x) < from_bits(0x3c90000000000000)) return 1 + x;  // |x| < 2^-54: e^x rounds to 1 + x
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
  if (ay < from_bits(0x4340000000000000)) {  // 2^53: every double above is even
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
  if (a < from_bits(0x3e30000000000000)) return x;  // |x| < 2^-28: within a quarter ulp of x
  if (a >= 22) return sign_bit(x) ? -1.0 : 1.0;      // 1 - tanh a < 2^-63
  const double v = 2 * a;
  Pair em1;
  if (v <= 0.5 * ln2_short_hi) {
    em1 = expm1_reduced(Pair{v, 0});
  } else {
    Pair r;
    const int k = reduce(Pair{v, 0}, r);
    const double p = scale(1.0, k);  // 2^k, k <= 64
    const Pair e = expm1_reduced(r);
    em1 = add(add(Pair{e.hi * p, e.lo * p}, p), -1.0);
  }
  const Pair t = div(em1, add(em1, 2.0));
  const double result = t.hi + t.lo;
  return sign_bit(x) ? -result : result;
}

}  // namespace pelvandor
