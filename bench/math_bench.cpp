// Nanoseconds per value of portable_exp, portable_tanh and portable_pow one
// value at a time against their batched versions (vector/batched_math.h)
// on the best vector path, over steps of 256 arguments (the kernels'
// step) from the ranges the kernels see; the C library's functions beside
// them for scale.
//
//   math_bench [--path scalar|sse2|avx2] [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/portable_math.h"
#include "vector/batched_math.h"
#include "vector/vector_path.h"

using namespace pelvandor;

namespace {

// This one length sizes the buffers, bounds the loops and scales the item count, so the per-value
// rates hold only while all three use it.
constexpr int step = 256;

// The seed is fixed, so the three variants of a function, which pass the same range, are timed on
// identical arguments.
std::vector<double> arguments(double lo, double hi) {
  std::vector<double> x(step);
  std::uint64_t state = 12345;
  for (double& v : x) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps the top 53 bits, which a double holds exactly, and 2^-53 scales them into
    // [0, 1); with lo -50 and hi 0, a fraction of 0.5 gives -25.
    v = lo + (hi - lo) * (static_cast<double>(state >> 11) * 0x1p-53);
  }
  return x;
}

template <class F>
void one_at_a_time(benchmark::State& state, double lo, double hi, F f) {
  const std::vector<double> x = arguments(lo, hi);
  std::vector<double> out(step);
  for (auto _ : state) {
    for (int i = 0; i < step; ++i) out[i] = f(x[i]);
    // Nothing reads the results, so this and the clobber make the stores count as observed;
    // without them the compiler could drop the loop's work.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * step);
}

// Here f takes the whole array in one call, so the call's own cost is spread over 256 values.
template <class F>
void batched(benchmark::State& state, double lo, double hi, F f) {
  const std::vector<double> x = arguments(lo, hi);
  std::vector<double> out(step);
  for (auto _ : state) {
    f(x.data(), out.data(), step);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts values, not calls, which puts the rate on the same scale as the one-value loop's.
  state.SetItemsProcessed(state.iterations() * step);
}

void exp_libm(benchmark::State& s) { one_at_a_time(s, -50, 0, [](double x) { return std::exp(x); }); }
void exp_one(benchmark::State& s) { one_at_a_time(s, -50, 0, [](double x) { return portable_exp(x); }); }
void exp_batched(benchmark::State& s) { batched(s, -50, 0, portable_exp_n); }
void tanh_libm(benchmark::State& s) { one_at_a_time(s, -5, 5, [](double x) { return std::tanh(x); }); }
void tanh_one(benchmark::State& s) { one_at_a_time(s, -5, 5, [](double x) { return portable_tanh(x); }); }
void tanh_batched(benchmark::State& s) { batched(s, -5, 5, portable_tanh_n); }

// The degree is the benchmark's argument, in tenths.
void pow_libm(benchmark::State& s) {
  // Benchmark arguments are integers, hence the tenths: 25 becomes 2.5 and -15 becomes -1.5.
  const double degree = static_cast<double>(s.range(0)) / 10;
  one_at_a_time(s, 0, 3, [degree](double x) { return std::pow(x, degree); });
}
void pow_one(benchmark::State& s) {
  const double degree = static_cast<double>(s.range(0)) / 10;
  one_at_a_time(s, 0, 3, [degree](double x) { return portable_pow(x, degree); });
}
void pow_batched(benchmark::State& s) {
  const double degree = static_cast<double>(s.range(0)) / 10;
  batched(s, 0, 3, [degree](const double* x, double* out, std::int32_t n) { portable_pow_n(x, degree, out, n); });
}

BENCHMARK(exp_libm);
BENCHMARK(exp_one);
BENCHMARK(exp_batched);
BENCHMARK(tanh_libm);
BENCHMARK(tanh_one);
BENCHMARK(tanh_batched);
// The three pow variants carry the same degrees so that their rows can be compared; 30 is the one
// whole degree, 3.0.
BENCHMARK(pow_libm)->Arg(5)->Arg(25)->Arg(30)->Arg(73)->Arg(-15);
BENCHMARK(pow_one)->Arg(5)->Arg(25)->Arg(30)->Arg(73)->Arg(-15);
BENCHMARK(pow_batched)->Arg(5)->Arg(25)->Arg(30)->Arg(73)->Arg(-15);

}  // namespace

int main(int argc, char** argv) {
  // --path NAME forces a vector path (when the processor has it).
  for (int a = 1; a + 1 < argc; ++a)
    if (std::strcmp(argv[a], "--path") == 0) {
      const char* name = argv[a + 1];
      // Runs before the path is printed or a benchmark starts; a name other than avx2 or sse2
      // selects scalar.
      vector_hooks::force(std::strcmp(name, "avx2") == 0   ? VectorPath::avx2
                          : std::strcmp(name, "sse2") == 0 ? VectorPath::sse2
                                                           : VectorPath::scalar);
      // Closes the gap over the option and its name, moving the terminating null too: with argc 4
      // and the option at 1, argv[3] goes to 1 and the null to 2. Left in place, the pair would be
      // rejected as unrecognized below.
      for (int b = a; b + 2 < argc + 1; ++b) argv[b] = argv[b + 2];
      argc -= 2;
      break;
    }
  std::printf("vector path: %s\n", vector_path_name(vector_path()));
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the library's own flags, so whatever remains, such as a final --path
  // without a name, ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
