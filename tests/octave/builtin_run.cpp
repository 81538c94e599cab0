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

bool read_matrix(std::FILE* f, builtin_host::Matrix& m) {
  std::uint32_t kind = 0;
  std::uint64_t rows = 0, cols = 0;
  if (!read_exact(f, &kind, sizeof kind) || !read_exact(f, &rows, sizeof rows) || !read_exact(f, &cols, sizeof cols))
    return false;
  m.rows = rows;
  m.cols = cols;
  m.values.assign(rows * cols, 0.0);
  m.kind = kind == 0 ? builtin_host::Kind::double_full
                     : kind == 1 ? builtin_host::Kind::single_full : builtin_host::Kind::char_array;
  return read_exact(f, m.values.data(), m.values.size() * sizeof(double));
}

void write_matrix(std::FILE* f, const builtin_host::Matrix& m) {
  const std::uint64_t rows = m.rows, cols = m.cols;
  write_exact(f, &rows, sizeof rows);
  write_exact(f, &cols, sizeof cols);
  write_exact(f, m.values.data(), m.values.size() * sizeof(double));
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
    std::vector<builtin_host::Matrix> inputs(3);
    bool ok = read_exact(in, &nlhs, sizeof nlhs) && nlhs >= 0 && nlhs <= 5;
    for (int k = 0; ok && k < 3; ++k) ok = read_matrix(in, inputs[k]);
    if (!ok) {
      std::fprintf(stderr, "builtin_run: case %u is truncated or malformed\n", c + 1);
      return 2;
    }
    builtin_host::CallOptions options;
    options.nlhs = nlhs;
    const builtin_host::CallResult result = builtin_host::host_call(inputs, options);
    if (!result.fault.empty()) {
      std::fprintf(stderr, "builtin_run: case %u: %s\n", c + 1, result.fault.c_str());
      return 2;
    }
    const std::int32_t failed = result.failed ? 1 : 0;
    write_exact(out, &failed, sizeof failed);
    if (result.failed) {
      const std::uint32_t length = static_cast<std::uint32_t>(result.identifier.size());
      write_exact(out, &length, sizeof length);
      write_exact(out, result.identifier.data(), length);
    } else {
      for (const builtin_host::Matrix& m : result.outputs) write_matrix(out, m);
    }
  }
  std::fflush(stdout);
  if (std::fclose(out) != 0) return 2;
  std::fclose(in);
  return 0;
}
