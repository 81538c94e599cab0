// Version 7.3 MAT-files, which are HDF5 files. libmatio tells what a
// variable is (its class, complex or sparse, logical); HDF5 itself is asked
// what the variable's dataset holds, which must be all that its dimensions
// need, and reads the values from that checked dataset. Built without
// HDF5's development files, the reader refuses every version 7.3 file.
#pragma once

#include <cstdint>
#include <string>

#include "mat_variable.h"

struct _mat_t;  // libmatio's file handle

namespace frontend {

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
  _mat_t* mat_ = nullptr;
  std::int64_t file_ = -1;  // HDF5's identifier of the file
};

}  // namespace frontend
