// The batched exp, tanh and pow over one lane type: included by
// vector/batched_math_x86.cpp once per vector path, inside that path's
// namespace, with the lane type's operations in scope and PELVANDOR_LANES
// set to the path's function attributes. Each lane gets the very
// operations of common/portable_math.cpp, in the same order, so the same
// bits; a lane outside the range handled here (NaN, overflow, underflow,
// the branches the vector code leaves out) is flagged, and the caller
// computes it with the one-value function.
//
// (No include guard: it is included once per path, into each path's own
// namespace.)

namespace {

using namespace math_tables;

// Double-double arithmetic lane by lane: common/portable_math.cpp's Pair.
struct Pair {
  D hi;
  D lo;
};

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair two_sum(D a, D b) {
  const D s = a + b;
  const D v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair fast_two_sum(D a, D b) {
  const D s = a + b;
  return {s, b - (s - a)};
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE void split(D a, D& hi, D& lo) {
  const D c = set(134217729.0) * a;
  hi = c - (c - a);
  lo = a - hi;
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair two_product(D a, D b) {
  const D p = a * b;
  D ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair add(Pair a, D b) {
  const Pair s = two_sum(a.hi, b);
  return fast_two_sum(s.hi, s.lo + a.lo);
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair mul(Pair a, Pair b) {
  const Pair p = two_product(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair div(Pair a, Pair b) {
  const D q = a.hi / b.hi;
  const Pair p = two_product(q, b.hi);
  const D rest = (((a.hi - p.hi) - p.lo) + a.lo) - q * b.lo;
  return fast_two_sum(q, rest / b.hi);
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair add(Pair a, Pair b) {
  const Pair s = two_sum(a.hi, b.hi);
  return fast_two_sum(s.hi, s.lo + (a.lo + b.lo));
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair mul(Pair a, D b) {
  const Pair p = two_product(a.hi, b);
  return fast_two_sum(p.hi, p.lo + a.lo * b);
}

// static_cast<int>(v < 0 ? v - 0.5 : v + 0.5): the nearest integer, ties
// away from zero.
PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE I nearest_int(D v) {
  return truncate(select(lt(v, set(0.0)), v - set(0.5), v + set(0.5)));
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair expm1_small(Pair r) {
  const D h = r.hi;
  const D h2 = h * h;
  const D h4 = h2 * h2;
  const D low = (set(1.0 / 2) + h * set(1.0 / 6)) + h2 * (set(1.0 / 24) + h * set(1.0 / 120));
  const D high = (set(1.0 / 720) + h * set(1.0 / 5040)) + h2 * set(1.0 / 40320);
  return fast_two_sum(h, r.lo + h2 * (low + h4 * high));
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE I reduce(Pair z, Pair& r) {
  const I k = nearest_int(z.hi * set(32 * inv_ln2));
  const D kd = to_double(k);
  const Pair d = two_sum(z.hi, -(kd * set(ln2_short_hi / 32)));
  r = fast_two_sum(d.hi, d.lo + (z.lo - kd * set(ln2_short_lo / 32)));
  return k;
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair exp_parts(I k, Pair r, I& m) {
  const I j = k & 31;
  m = shift_right(k, 5);  // (k - j) / 32
  const Pair t{gather(exp2_fractions[0], 2, 0, j), gather(exp2_fractions[0], 2, 1, j)};
  return mul(t, add(expm1_small(r), set(1.0)));
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair log1p_small(Pair r) {
  const Pair r2 = mul(r, r);
  const D h = r.hi;
  const D tail =
      set(1.0 / 3) +
      h * (set(-1.0 / 4) +
           h * (set(1.0 / 5) + h * (set(-1.0 / 6) + h * (set(1.0 / 7) + h * (set(-1.0 / 8) + h * set(1.0 / 9))))));
  return add(add(r, Pair{set(-0.5) * r2.hi, set(-0.5) * r2.lo}), (r2.hi * h) * tail);
}

// ln x for a positive normal finite x, as log_pair: the table's way, and
// near 1 the series on x - 1, computed only when a lane needs it.
PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair log_pair(D x) {
  const I e = bits_above(x, 52) - 1023;
  const D m = (x & with_bits((std::uint64_t(1) << 52) - 1)) | with_bits(0x3ff0000000000000);
  const I index = bits_above(x, 45) & 127;
  const Pair p = two_product(m, gather(log_reciprocals[0], 3, 0, index));
  const Pair r = two_sum(p.hi - set(1.0), p.lo);
  const D ed = to_double(e);
  const Pair e_ln2 = two_product(ed, set(ln2_hi));
  const Pair sum = add(fast_two_sum(e_ln2.hi, e_ln2.lo + ed * set(ln2_lo)),
                       Pair{gather(log_reciprocals[0], 3, 1, index), gather(log_reciprocals[0], 3, 2, index)});
  Pair l = add(sum, log1p_small(r));
  const D near = gt(x, set(1 - 1.0 / 256)) & lt(x, set(1 + 1.0 / 256));
  if (lanes_of(near) != 0) {
    const Pair l1 = log1p_small(Pair{x - set(1.0), set(0.0)});
    l = Pair{select(near, l1.hi, l.hi), select(near, l1.lo, l.lo)};
  }
  return l;
}

// x^power by binary powering in double-double, as integer_power.
PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair integer_power(D x, int power) {
  int k = power < 0 ? -power : power;
  Pair base{x, set(0.0)};
  Pair result{set(1.0), set(0.0)};
  bool started = false;
  while (k != 0) {
    if (k & 1) {
      result = started ? mul(result, base) : base;
      started = true;
    }
    k >>= 1;
    if (k != 0) base = mul(base, base);
  }
  return power < 0 ? div(Pair{set(1.0), set(0.0)}, result) : result;
}

PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE Pair sqrt_pair(D x) {
  const D s = sqrt(x);
  const Pair square = two_product(s, s);
  return fast_two_sum(s, ((x - square.hi) - square.lo) / (set(2.0) * s));
}

// Up to here e^x needs no scaling beyond 2^+-1000 (the one-value
// function's exact case) and no reduction wider than an int.
constexpr double exp_lane_limit = 690;

// portable_exp of each lane; `scalar` flags the lanes (NaN, |x| > 690)
// the one-value function must compute.
PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE D exp_lanes(D x, int& scalar) {
  const D a = magnitude(x);
  const D here = le(a, set(exp_lane_limit));
  scalar = lanes_of(here) ^ all_lanes;
  const D y = select(here, x, set(0.0));
  const I k = nearest_int(y * set(32 * inv_ln2));
  const D kd = to_double(k);
  const D r = (y - kd * set(ln2_short_hi / 32)) - kd * set(ln2_short_lo / 32);
  const D p = r + r * r *
                      (set(1.0 / 2) +
                       r * (set(1.0 / 6) + r * (set(1.0 / 24) + r * (set(1.0 / 120) + r * set(1.0 / 720)))));
  const I j = k & 31;
  const I m = shift_right(k, 5);  // (k - j) / 32
  const D t_hi = gather(exp2_fractions[0], 2, 0, j);
  const D t_lo = gather(exp2_fractions[0], 2, 1, j);
  const D e = scale_exponent(t_hi + (t_lo + t_hi * p), m);
  return select(lt(a, set(0x1p-54)), set(1.0) + y, e);
}

// portable_tanh of each lane; `scalar` flags NaN and the lanes near 0
// whose reduction gives k = 0 (e^2a - 1 from the series alone there).
PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE D tanh_lanes(D x, int& scalar) {
  const D a = magnitude(x);
  const D tiny = lt(a, set(0x1p-28));
  const D saturated = ge(a, set(22.0));
  const D here = ge(a, set(0x1p-28)) & lt(a, set(22.0));
  const D b = select(here, a, set(1.0));
  Pair r;
  const I k = reduce(Pair{set(2.0) * b, set(0.0)}, r);
  scalar = (zero_lanes(k) & lanes_of(here)) | lanes_of(unordered(x, x));
  I m;
  Pair e = exp_parts(k, r, m);
  const D p = scale_exponent(set(1.0), m);
  e = Pair{e.hi * p, e.lo * p};
  const Pair t = div(add(e, set(-1.0)), add(e, set(1.0)));
  const D result = select(tiny, a, select(saturated, set(1.0), t.hi + t.lo));
  return result ^ sign_of(x);
}

// Up to here e^(y ln |x|) needs no scaling beyond 2^+-1000.
constexpr double pow_lane_limit = 680;

// portable_pow(x, plan.y) of each lane on the plan's route; `scalar`
// flags NaN, infinities, subnormals, negative x with a non-integer y, and
// the lanes whose partial powers or result leave the range handled here.
PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE D pow_lanes(const PowPlan& plan, D x, int& scalar) {
  const D nan = unordered(x, x);
  if (plan.route == PowPlan::identity || plan.route == PowPlan::square) {
    scalar = lanes_of(nan);
    return plan.route == PowPlan::identity ? x : x * x;
  }
  const D a = magnitude(x);
  const D zero = eq(a, set(0.0));
  const D one = eq(x, set(1.0));
  const D odd_sign = plan.odd ? sign_of(x) : set(0.0);
  const D zero_value = set(plan.y > 0 ? 0.0 : std::numeric_limits<double>::infinity()) ^ odd_sign;
  D here, value;
  if (plan.route == PowPlan::products) {
    here = ge(a, set(plan.lowest)) & lt(a, set(plan.above));
    const Pair p = integer_power(select(here, x, set(1.0)), plan.power);
    value = p.hi + p.lo;
  } else if (plan.route == PowPlan::half) {
    here = ge(x, set(plan.lowest)) & lt(x, set(plan.above));
    const D xs = select(here, x, set(1.0));
    const Pair p = mul(integer_power(xs, plan.power), sqrt_pair(xs));
    value = p.hi + p.lo;
  } else {
    here = ge(a, set(DBL_MIN)) & lt(a, set(std::numeric_limits<double>::infinity()));
    if (!plan.integral) here = here & ge(x, set(0.0));
    const Pair l = log_pair(select(here, a, set(1.0)));
    here = here & le(magnitude(set(plan.y) * l.hi), set(pow_lane_limit));
    Pair r;
    const I k = reduce(mul(l, set(plan.y)), r);
    I m;
    const Pair e = exp_parts(k, r, m);
    value = scale_exponent(e.hi + e.lo, m) ^ odd_sign;
  }
  scalar = (lanes_of(here) | lanes_of(zero) | lanes_of(one)) ^ all_lanes;
  return select(zero, zero_value, select(one, set(1.0), value));
}

// out[i] = f(x[i]) for i < n, `width` values at a time through
// Op::lanes and the lanes it flags through Op::one; the last n % width
// through a block padded with x's first value. out may be x.
template <class Op>
PELVANDOR_LANES void run(const Op& op, const double* x, double* out, std::int32_t n) {
  double block[width];
  std::int32_t i = 0;
  for (; i + width <= n; i += width) {
    int scalar = 0;
    const D v = op.lanes(load(x + i), scalar);
    if (scalar == 0) {
      store(out + i, v);
      continue;
    }
    store(block, v);
    for (int lane = 0; lane < width; ++lane)
      if ((scalar >> lane) & 1) block[lane] = op.one(x[i + lane]);
    for (int lane = 0; lane < width; ++lane) out[i + lane] = block[lane];
  }
  if (i == n) return;
  const std::int32_t rest = n - i;
  double in[width];
  for (int lane = 0; lane < width; ++lane) in[lane] = x[i + (lane < rest ? lane : 0)];
  int scalar = 0;
  store(block, op.lanes(load(in), scalar));
  for (int lane = 0; lane < rest; ++lane) out[i + lane] = (scalar >> lane) & 1 ? op.one(in[lane]) : block[lane];
}

struct ExpOp {
  PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE D lanes(D x, int& scalar) const { return exp_lanes(x, scalar); }
  double one(double x) const { return portable_exp(x); }
};

struct TanhOp {
  PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE D lanes(D x, int& scalar) const { return tanh_lanes(x, scalar); }
  double one(double x) const { return portable_tanh(x); }
};

struct PowOp {
  const PowPlan& plan;
  PELVANDOR_LANES PELVANDOR_ALWAYS_INLINE D lanes(D x, int& scalar) const { return pow_lanes(plan, x, scalar); }
  double one(double x) const { return portable_pow(x, plan.y); }
};

}  // namespace
