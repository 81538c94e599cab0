// What the HDF5 child process found out about a version 7.3 variable, and
// how it travels back to the reader: where the values lie, never the values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frontend {

struct V73Plan {
  enum Status : std::uint8_t { found = 0, missing = 1, damaged = 2 };
  enum Layout : std::uint8_t { no_values = 0, contiguous = 1, chunked = 2 };
  struct Chunk {
    std::vector<std::uint64_t> at;  // its first element, HDF5 order
    std::uint64_t offset = 0;       // in the file
    std::uint64_t bytes = 0;        // stored (compressed) bytes
    std::uint32_t mask = 0;         // bit 0 set: deflate was skipped for it
  };

  std::uint8_t status = missing;
  std::string message;  // damaged: why

  // found: what the variable is (MatVariable::Kind), its class and size
  std::uint8_t kind = 0;
  std::string class_name;
  std::uint64_t rows = 0, cols = 0, count = 0;

  // real double, single or integer values
  std::uint32_t type = 0;  // the stored type as a version 5 element type
  bool swap = false;       // stored in the other byte order
  std::uint8_t layout = no_values;
  std::uint64_t offset = 0, bytes = 0;      // contiguous: the block in the file
  std::vector<std::uint64_t> dims, chunk;   // chunked: HDF5 order, slowest first
  bool deflate = false;
  std::vector<Chunk> chunks;
};

std::string encode(const V73Plan& plan);
// Throws MatDamage when the bytes are not a whole plan.
V73Plan decode(const std::string& bytes);

}  // namespace frontend
