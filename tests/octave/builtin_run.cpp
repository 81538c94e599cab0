// Runs the calls of a case file through the built-in host and writes their
// results in the same format the Octave side writes, so the two can be
// compared bit for bit. The module's own lines go to standard output, and
// nothing else does: the test compares that stream with Octave's.
//
//   builtin_run CASES RESULTS
//
// Case file (native byte order): uint32 count, then per case int32 nlhs
// and three matrices, each uint32 class (0 double, 1 single, 2 another
// class, handed over as a char matrix), uint64 rows,
// uint64 cols, rows*cols doubles (column-major; a single matrix's values
// are exact floats). Result file: per case int32 failed; a failure is
// followed by uint32 length and the identifier, a success by the
// max(nlhs, 1) outputs as matrices.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builtin_host.h"

namespace {

bool read_exact(std::FILE* f, void* data, std::size_t bytes) { return std::fread(data, 1, bytes, f) == bytes; }

void write_exact(std::FILE* f, const void* data, std::size_t bytes) {
  if (bytes && std::fwrite(data, 1, bytes, f) != bytes) {
    std::fprintf(stderr, "builtin_run: write failed\n");
    std::exit(2);
  }
}

mxArray* read_matrix(std::FILE* f) {
  std::uint32_t kind = 0;
  std::uint64_t rows = 0, cols = 0;
  if (!read_exact(f, &kind, sizeof kind) || !read_exact(f, &rows, sizeof rows) || !read_exact(f, &cols, sizeof cols))
    return nullptr;
  std::vector<double> values(rows * cols);
  if (!read_exact(f, values.data(), values.size() * sizeof(double))) return nullptr;
  if (kind == 2) return builtin_host::create(rows, cols, values.data(), builtin_host::Kind::char_array);
  if (kind == 0) return builtin_host::create(rows, cols, values.data());
  const std::vector<float> narrow(values.begin(), values.end());
  return builtin_host::create_single(rows, cols, narrow.data());
}

void write_matrix(std::FILE* f, const mxArray* a) {
  const std::uint64_t rows = builtin_host::rows(a), cols = builtin_host::cols(a);
  write_exact(f, &rows, sizeof rows);
  write_exact(f, &cols, sizeof cols);
  write_exact(f, builtin_host::values(a), rows * cols * sizeof(double));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: builtin_run CASES RESULTS\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!in || !out) {
    std::fprintf(stderr, "builtin_run: cannot open %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  std::uint32_t count = 0;
  if (!read_exact(in, &count, sizeof count)) {
    std::fprintf(stderr, "builtin_run: empty case file\n");
    return 2;
  }
  for (std::uint32_t c = 0; c < count; ++c) {
    std::int32_t nlhs = 0;
    mxArray* inputs[3] = {nullptr, nullptr, nullptr};
    bool ok = read_exact(in, &nlhs, sizeof nlhs) && nlhs >= 0 && nlhs <= 5;
    for (int k = 0; ok && k < 3; ++k) ok = (inputs[k] = read_matrix(in)) != nullptr;
    if (!ok) {
      std::fprintf(stderr, "builtin_run: case %u is truncated or malformed\n", c + 1);
      return 2;
    }
    mxArray* outputs[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    const mxArray* args[3] = {inputs[0], inputs[1], inputs[2]};
    const builtin_host::CallResult result = builtin_host::call_entry(nlhs, outputs, 3, args);
    const std::int32_t failed = result.failed ? 1 : 0;
    write_exact(out, &failed, sizeof failed);
    if (result.failed) {
      const std::uint32_t length = static_cast<std::uint32_t>(result.identifier.size());
      write_exact(out, &length, sizeof length);
      write_exact(out, result.identifier.data(), length);
    } else {
      const int produced = nlhs < 1 ? 1 : nlhs;
      for (int k = 0; k < produced; ++k) {
        write_matrix(out, outputs[k]);
        builtin_host::destroy(outputs[k]);
      }
    }
    for (mxArray* a : inputs) builtin_host::destroy(a);
  }
  std::fflush(stdout);
  if (std::fclose(out) != 0) return 2;
  std::fclose(in);
  return 0;
}
