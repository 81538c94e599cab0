// Reading and writing MAT-files as plain column-major doubles. Versions 4
// and 5 (compressed or not) are read by their own structure, version 7.3
// (HDF5) through libmatio and HDF5; every variable is checked against what
// the file holds before a value of it is read. Files are written as
// version 5.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "mat_variable.h"

struct _mat_t;  // libmatio's file handle

namespace frontend {

class MatReader {
 public:
  // Throws FileError when the file is absent or not a MAT-file.
  explicit MatReader(const std::string& path);
  ~MatReader();
  MatReader(const MatReader&) = delete;
  MatReader& operator=(const MatReader&) = delete;

  // Throws FileError naming the file and the variable when the variable is
  // absent or the file does not hold all it claims for it (shorter or
  // longer data than its dimensions need, a wrong element type, a
  // truncated or inconsistent file, dimensions whose product overflows).
  MatVariable read(const std::string& name);
  // As read, and also throws FileError unless the variable is a real full
  // double matrix (a single one is refused too).
  MatVariable read_real(const std::string& name);
  // Whether the file holds a variable called `name`; throws FileError as
  // read does for a damaged file.
  bool contains(const std::string& name);
  // A version 7.3 (HDF5) file, whose structs the reader does not follow.
  bool is_hdf5() const;
  const std::string& path() const { return path_; }

 private:
  struct Open;
  std::unique_ptr<Open> open_;
  std::string path_;
};

class MatWriter {
 public:
  // Creates (or truncates) a version 5 MAT-file; throws FileError.
  explicit MatWriter(const std::string& path, bool compress = false);
  // Removes the file unless close() succeeded.
  ~MatWriter();
  MatWriter(const MatWriter&) = delete;
  MatWriter& operator=(const MatWriter&) = delete;

  void write(const std::string& name, std::size_t rows, std::size_t cols, const double* values);
  // Writes a variable of any kind the reader gives with contents: real
  // double or single, logical, text, real sparse (column_start filled) and
  // structs of these, nested; throws FileError for any other.
  void write(const std::string& name, const MatVariable& v);
  void close();

 private:
  _mat_t* mat_ = nullptr;
  std::string path_;
  bool compress_ = false;
  bool closed_ = false;
};

}  // namespace frontend
