// Reading and writing MAT-files (version 5 written; whatever libmatio reads
// is read) as plain column-major doubles.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct _mat_t;  // libmatio's file handle

namespace frontend {

// A variable as the entry would see it: its size, whether it is a real full
// double or single matrix, and, if so, its values.
struct MatVariable {
  enum class Kind { real_double, real_single, complex_double, sparse, other };
  Kind kind = Kind::real_double;
  std::string class_name;  // "double", "single", "int32", "sparse", ... for messages
  std::size_t rows = 0;
  std::size_t cols = 0;              // all trailing dimensions, as MATLAB's mxGetN counts them
  std::vector<double> values;        // rows * cols, column-major; real_double only
  std::vector<float> single_values;  // rows * cols, column-major; real_single only
};

class MatReader {
 public:
  // Throws FileError when the file is absent or not a MAT-file.
  explicit MatReader(const std::string& path);
  ~MatReader();
  MatReader(const MatReader&) = delete;
  MatReader& operator=(const MatReader&) = delete;

  // Throws FileError when the variable is absent or cannot be read.
  MatVariable read(const std::string& name);
  // As read, and also throws FileError unless the variable is a real full
  // double matrix (a single one is refused too).
  MatVariable read_real(const std::string& name);
  const std::string& path() const { return path_; }

 private:
  _mat_t* mat_ = nullptr;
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
  void close();

 private:
  _mat_t* mat_ = nullptr;
  std::string path_;
  bool compress_ = false;
  bool closed_ = false;
};

}  // namespace frontend
