// Version 7.3 MAT-files, which are HDF5 files. HDF5 is not robust against
// damaged files (it copies past short chunks, and crashes on corrupt
// metadata), so it only ever runs in a child process: there libmatio tells
// what a variable is (its class, complex or sparse, logical) and HDF5 where
// its dataset keeps the values (one contiguous block, or chunks compressed
// by deflate). This process then checks that plan against its dimensions
// and the file, and reads, inflates and places the values itself, as for
// the other versions. A child that crashes or runs too long means a
// damaged file. Built without HDF5's development files, the reader refuses
// every version 7.3 file.
#pragma once

#include <memory>
#include <string>

#include "mat_variable.h"

namespace frontend {

class Source;

class MatV73File {
 public:
  // Throws MatDamage when HDF5 or libmatio cannot open the file.
  explicit MatV73File(const std::string& path);
  ~MatV73File();
  MatV73File(const MatV73File&) = delete;
  MatV73File& operator=(const MatV73File&) = delete;

  // Reads the variable called `name` into `out`; false when there is none.
  // Throws MatDamage.
  bool read(const std::string& name, MatVariable& out);

 private:
  std::string path_;
  std::unique_ptr<Source> bytes_;  // the file, where the values are read
};

}  // namespace frontend
