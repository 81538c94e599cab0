#include "common/portable_math.h"

#include <cmath>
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
constexpr double ln2_short_hi = 0x1.62e42fee00000p-1;  // 6.93147180369123816490e-01
constexpr double ln2_short_lo = 0x1.a39ef35793c76p-33;  // 1.90821492927058770002e-10
constexpr double ln2_hi = 0x1.62e42fefa39efp-1;
constexpr double ln2_lo = 0x1.abc9e3b39803fp-56;
constexpr double inv_ln2 = 1.44269504088896338700e+00;
// ln of the largest double, and of half the smallest subnormal.
constexpr double overflow_threshold = 7.09782712893383973096e+02;
constexpr double underflow_threshold = -7.45133219101941108420e+02;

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

// For m in [1 + i/128, 1 + (i+1)/128): a double near 1 / c with c the
// middle of the interval, and -ln of that double as a double-double, as
// bit patterns. m times the first is within 2^-8 of 1.
const std::uint64_t log_reciprocals[128][3] = {
    {0x3fefe01fe01fe020, 0x3f6ff00aa2b10ba0, 0x3c02821ad5a6d357},
    {0x3fefa11caa01fa12, 0x3f87dc475f810a69, 0x3c274944bc161072},
    {0x3fef6310aca0dbb5, 0x3f93cea44346a584, 0xbc2865ad48159d00},
    {0x3fef25f644230ab5, 0x3f9b9fc027af919a, 0xbc390ae69229dc86},
    {0x3feee9c7f8458e02, 0x3fa1b0d98923d97f, 0xbc474d7444dd6241},
    {0x3feeae807aba01eb, 0x3fa58a5bafc8e4d3, 0xbbfcab8569c56e40},
    {0x3fee741aa59750e4, 0x3fa95c830ec8e3f2, 0x3c3eb41d00a417e9},
    {0x3fee3a9179dc1a73, 0x3fad276b8adb0b56, 0x3c4078f14c95ff53},
    {0x3fee01e01e01e01e, 0x3fb075983598e471, 0x3c5006d2999e22dc},
    {0x3fedca01dca01dca, 0x3fb253f62f0a1417, 0x3c21f6d34e01d981},
    {0x3fed92f2231e7f8a, 0x3fb42edcbea646ee, 0xbc5511583653349b},
    {0x3fed5cac807572b2, 0x3fb60658a93750c4, 0xbc4f108b1d8436d3},
    {0x3fed272ca3fc5b1a, 0x3fb7da766d7b12d0, 0x3c4a2240644d7da2},
    {0x3fecf26e5c44bfc6, 0x3fb9ab42462033ae, 0xbc4a099e1c184e8e},
    {0x3fecbe6d9601cbe7, 0x3fbb78c82bb0eda0, 0xbc53ef0e61f9b03c},
    {0x3fec8b265afb8a42, 0x3fbd4313d66cb35d, 0x3c5b90dd951d90fa},
    {0x3fec5894d10d4986, 0x3fbf0a30c01162a4, 0x3c48be64b8b7759b},
    {0x3fec26b5392ea01c, 0x3fc0671512ca596f, 0xbc52f39b81479b67},
    {0x3febf583ee868d8b, 0x3fc14785846742ac, 0x3c394409f1d3f83a},
    {0x3febc4fd65883e7b, 0x3fc2266f190a5acd, 0xbc6dab840e7f6177},
    {0x3feb951e2b18ff23, 0x3fc303d718e47fd5, 0xbc6b5ae71f658247},
    {0x3feb65e2e3beee05, 0x3fc3dfc2b0ecc62a, 0x3c6ba62b8c13f7f4},
    {0x3feb37484ad806ce, 0x3fc4ba36f39a55e5, 0xbc6f767e433c98aa},
    {0x3feb094b31d922a4, 0x3fc59338d9982085, 0x3c68d16eaaba9419},
    {0x3feadbe87f94905e, 0x3fc66acd4272ad51, 0xbc49201c9c3d5165},
    {0x3feaaf1d2f87ebfd, 0x3fc740f8f54037a3, 0x3c56d9bf9d57b326},
    {0x3fea82e65130e159, 0x3fc815c0a14357e9, 0x3c5141b7f8c5fa9e},
    {0x3fea574107688a4a, 0x3fc8e928de886d41, 0x3c42589eb96a6240},
    {0x3fea2c2a87c51ca0, 0x3fc9bb362e7dfb85, 0xbc551439c1ff83e7},
    {0x3fea01a01a01a01a, 0x3fca8becfc882f19, 0xbc5a8c37918c39eb},
    {0x3fe9d79f176b682d, 0x3fcb5b519e8fb5a6, 0xbc6d5d8023e61e5f},
    {0x3fe9ae24ea5510da, 0x3fcc2968558c18c2, 0x3c36108e3ae024ac},
    {0x3fe9852f0d8ec0ff, 0x3fccf6354e09c5dd, 0x3c6339a07d55b696},
    {0x3fe95cbb0be377ae, 0x3fcdc1bca0abec7b, 0x3c5c698a33316dfb},
    {0x3fe934c67f9b2ce6, 0x3fce8c0252aa5a60, 0xbc3dc074737f9135},
    {0x3fe90d4f120190d5, 0x3fcf550a564b7b37, 0xbc613a09202fe73d},
    {0x3fe8e6527af1373f, 0x3fd00e6c45ad501d, 0xbc63b9568ff6fead},
    {0x3fe8bfce8062ff3a, 0x3fd071b85fcd590d, 0x3c608b83fcbdef40},
    {0x3fe899c0f601899c, 0x3fd0d46b579ab74b, 0x3c721f640e1e5ec9},
    {0x3fe87427bcc092b9, 0x3fd136870293a8b0, 0x3c686cc531dba494},
    {0x3fe84f00c2780614, 0x3fd1980d2dd4236f, 0xbc702c2e4f1b2eb9},
    {0x3fe82a4a0182a4a0, 0x3fd1f8ff9e48a2f3, 0xbc693fbf3418960d},
    {0x3fe8060180601806, 0x3fd2596010df763a, 0xbc49eed8ae0ebd3c},
    {0x3fe7e225515a4f1d, 0x3fd2b9303ab89d25, 0xbc585ad7f614ab51},
    {0x3fe7beb3922e017c, 0x3fd31871c9544185, 0xbc6ea3598981366f},
    {0x3fe79baa6bb6398b, 0x3fd3772662bfd85c, 0x3c602a7589fba088},
    {0x3fe77908119ac60d, 0x3fd3d54fa5c1f710, 0x3c553668e578d9cd},
    {0x3fe756cac201756d, 0x3fd432ef2a04e813, 0xbc683262e2b59206},
    {0x3fe734f0c541fe8d, 0x3fd49006804009d0, 0xbc4bff0d07c5df6d},
    {0x3fe713786d9c7c09, 0x3fd4ec9732600269, 0xbc71aa87d977dc5e},
    {0x3fe6f26016f26017, 0x3fd548a2c3add263, 0xbc758ce7bf1846ee},
    {0x3fe6d1a62681c861, 0x3fd5a42ab0f4cfe2, 0xbc7c6bcb7dee9a3d},
    {0x3fe6b1490aa31a3d, 0x3fd5ff3070a793d4, 0xbc7063077d7e37b7},
    {0x3fe691473a88d0c0, 0x3fd659b57303e1f2, 0x3c1db0af8efb83c7},
    {0x3fe6719f3601671a, 0x3fd6b3bb2235943d, 0x3c7957a93326784d},
    {0x3fe6524f853b4aa3, 0x3fd70d42e2789236, 0x3c7ee99bf7143954},
    {0x3fe63356b88ac0de, 0x3fd7664e1239dbcf, 0xbc6d6d5d64f5daf8},
    {0x3fe614b36831ae94, 0x3fd7bede0a37afbf, 0xbc76783cb9801a5b},
    {0x3fe5f66434292dfc, 0x3fd816f41da0d495, 0x3c776dc35fb48fe4},
    {0x3fe5d867c3ece2a5, 0x3fd86e919a330ba1, 0xbc7700c9d2029045},
    {0x3fe5babcc647fa91, 0x3fd8c5b7c858b48b, 0x3c7d754b0205fa6c},
    {0x3fe59d61f123ccaa, 0x3fd91c67eb45a83e, 0x3c65e3ea3b96a3df},
    {0x3fe5805601580560, 0x3fd972a341135159, 0xbc75a3f62db48f27},
    {0x3fe56397ba7c52e2, 0x3fd9c86b02dc0862, 0x3c77e81149622bdf},
    {0x3fe54725e6bb82fe, 0x3fda1dc064d5b995, 0x3c7a0128698ba0b8},
    {0x3fe52aff56a8054b, 0x3fda72a4966bd9e9, 0x3c7529dac69f61f1},
    {0x3fe50f22e111c4c5, 0x3fdac718c258b0e5, 0x3c7682c7ade8dee3},
    {0x3fe4f38f62dd4c9b, 0x3fdb1b1e0ebdfc5a, 0xbc50ee1a7dd74ea6},
    {0x3fe4d843bedc2c4c, 0x3fdb6eb59d3cf35c, 0x3c71524332cd95c4},
    {0x3fe4bd3edda68fe1, 0x3fdbc1e08b0dad0a, 0xbc5385e3e3ea99a8},
    {0x3fe4a27fad76014a, 0x3fdc149ff115f027, 0x3c646868de7f39f6},
    {0x3fe4880522014880, 0x3fdc66f4e3ff6ff9, 0xbc582947258b6889},
    {0x3fe46dce34596066, 0x3fdcb8e0744d7aca, 0x3c7c5bbc32ef5aeb},
    {0x3fe453d9e2c776ca, 0x3fdd0a63ae721e64, 0x3c64acce112c40f2},
    {0x3fe43a2730abee4d, 0x3fdd5b7f9ae2c684, 0x3c64841807b53f96},
    {0x3fe420b5265e5951, 0x3fddac353e2c5955, 0xbc7abc65a3f2f204},
    {0x3fe40782d10e6566, 0x3fddfc859906d5b5, 0x3c751e1399f96398},
    {0x3fe3ee8f42a5af07, 0x3fde4c71a8687704, 0xbc734c36e0f052b9},
    {0x3fe3d5d991aa75c6, 0x3fde9bfa659861f5, 0xbc7de45038241ecf},
    {0x3fe3bd60d9232955, 0x3fdeeb20c640ddf3, 0xbc781e47141b8404},
    {0x3fe3a524387ac822, 0x3fdf39e5bc811e5d, 0x3c4200e221139873},
    {0x3fe38d22d366088e, 0x3fdf884a36fe9ec1, 0x3c7618ae4f008400},
    {0x3fe3755bd1c945ee, 0x3fdfd64f20f61571, 0xbc1b615859d5a349},
    {0x3fe35dce5f9f2af8, 0x3fe011fab125ff8a, 0x3c84043750211778},
    {0x3fe34679ace01346, 0x3fe0389eefce633c, 0x3c48aae29a41ba4a},
    {0x3fe32f5ced6a1dfa, 0x3fe05f14bd26459c, 0x3c5935b8ee4f9efe},
    {0x3fe3187758e9ebb6, 0x3fe0855c884b450e, 0x3c8785826e49f318},
    {0x3fe301c82ac40260, 0x3fe0ab76bece14d2, 0x3c702936cabac09a},
    {0x3fe2eb4ea1fed14b, 0x3fe0d163ccb9d6b8, 0x3c46119595d0f3c3},
    {0x3fe2d50a012d50a0, 0x3fe0f7241c9b497d, 0x3c8ba8443b9db19d},
    {0x3fe2bef98e5a3711, 0x3fe11cb81787ccf8, 0x3c7dc70f563f9920},
    {0x3fe2a91c92f3c105, 0x3fe1422025243d45, 0x3c87e5e3b6a496ec},
    {0x3fe293725bb804a5, 0x3fe1675cababa60e, 0xbc7cb19c15477c8e},
    {0x3fe27dfa38a1ce4d, 0x3fe18c6e0ff5cf07, 0xbc79a6baf4f4e637},
    {0x3fe268b37cd60127, 0x3fe1b154b57da29e, 0x3c72770a5c124ab5},
    {0x3fe2539d7e9177b2, 0x3fe1d610fe677003, 0x3c7d27563647963d},
    {0x3fe23eb79717605b, 0x3fe1faa34b87094c, 0x3c8c42f71ef43276},
    {0x3fe22a0122a0122a, 0x3fe21f0bfc65beec, 0xbc6c24f0c9187c92},
    {0x3fe21579804855e6, 0x3fe2434b6f483934, 0xbc6bebb8cf0f6d11},
    {0x3fe2012012012012, 0x3fe26762013430e0, 0xbc786a95781c6727},
    {0x3fe1ecf43c7fb84c, 0x3fe28b500df60783, 0x3c3813f3f4aaa9a3},
    {0x3fe1d8f5672e4abd, 0x3fe2af15f02640ac, 0x3c7ed8322925675a},
    {0x3fe1c522fc1ce059, 0x3fe2d2b4012edc9d, 0x3c89ae9d3664e355},
    {0x3fe1b17c67f2bae3, 0x3fe2f62a99509546, 0xbc87dcbcc6300133},
    {0x3fe19e0119e0119e, 0x3fe3197a0fa7fe6a, 0x3c6f6348fb97128f},
    {0x3fe18ab083902bdb, 0x3fe33ca2ba328994, 0x3c81c6ba66fd0910},
    {0x3fe1778a191bd684, 0x3fe35fa4edd36ea0, 0x3c7727d468096436},
    {0x3fe1648d50fc3201, 0x3fe38280fe58797f, 0xbc6756f4d8a9b974},
    {0x3fe151b9a3fdd5c9, 0x3fe3a5373e7ebdf9, 0x3c75ce11148e1124},
    {0x3fe13f0e8d344724, 0x3fe3c7c7fff73206, 0xbc3e80db7025bed1},
    {0x3fe12c8b89edc0ac, 0x3fe3ea33936b2f5b, 0x3c4f66e975ec9f52},
    {0x3fe11a3019a74826, 0x3fe40c7a4880dcea, 0x3c513c8b79ff2789},
    {0x3fe107fbbe011080, 0x3fe42e9c6ddf80bf, 0xbc84d411c2cd7cf1},
    {0x3fe0f5edfab325a2, 0x3fe4509a5133bb0a, 0xbc85701d7ad284a5},
    {0x3fe0e40655826011, 0x3fe472743f33aaad, 0xbc3a930fed5d6b7e},
    {0x3fe0d24456359e3a, 0x3fe4942a83a2fc07, 0x3c72a18a88ca56b5},
    {0x3fe0c0a7868b4171, 0x3fe4b5bd6956e273, 0xbc82c7a06beea772},
    {0x3fe0af2f722eecb5, 0x3fe4d72d3a39fd01, 0x3c701a9a829c011b},
    {0x3fe09ddba6af8360, 0x3fe4f87a3f5026e9, 0xbc868ca8b1bcea9d},
    {0x3fe08cabb37565e2, 0x3fe519a4c0ba3446, 0x3c8a332128e4a77f},
    {0x3fe07b9f29b8eae2, 0x3fe53aad05b99b7c, 0xbc67722c14b894e2},
    {0x3fe06ab59c7912fb, 0x3fe55b9354b40bce, 0xbc41f342e541a63d},
    {0x3fe059eea0727586, 0x3fe57c57f336f191, 0x3c81eac5c4377e6e},
    {0x3fe04949cc1664c5, 0x3fe59cfb25fae87f, 0xbc6bb94822ace357},
    {0x3fe038c6b78247fc, 0x3fe5bd7d30e71c73, 0xbbcc9649352e8e44},
    {0x3fe02864fc7729e9, 0x3fe5ddde57149923, 0x3c40fa37d75ef285},
    {0x3fe0182436517a37, 0x3fe5fe1edad18919, 0x3c792e93de3ce483},
    {0x3fe0080402010080, 0x3fe61e3efda46467, 0x3c67923604841473}
};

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
