// MAT-files for the tests, written and read with libmatio directly rather
// than through the front end's own reader and writer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct _mat_t;

namespace fixtures {

struct Matrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> values;  // column-major
};

// The versions libmatio writes: 4, 5 with plain or compressed elements,
// and 7.3 (HDF5, where libmatio has it; compressed with zlib).
enum class Version { v4, v5, v5_compressed, v73, v73_compressed };

class MatFile {
 public:
  explicit MatFile(const std::string& path, Version version = Version::v5);
  ~MatFile();
  MatFile(const MatFile&) = delete;
  MatFile& operator=(const MatFile&) = delete;

  MatFile& real(const std::string& name, const Matrix& m);
  // The values rounded to single precision, stored as a single matrix.
  MatFile& single(const std::string& name, const Matrix& m);
  MatFile& complex(const std::string& name, std::size_t rows, std::size_t cols);
  MatFile& sparse(const std::string& name, std::size_t rows, std::size_t cols);
  MatFile& int32(const std::string& name, std::size_t rows, std::size_t cols);
  // m's values (whole numbers the class holds) as an array of the integer
  // class `class_name`: "int8", "uint8", ..., "uint64".
  MatFile& integers(const std::string& name, const std::string& class_name, const Matrix& m);
  MatFile& text(const std::string& name, const std::string& chars);
  MatFile& logical(const std::string& name, std::size_t rows, std::size_t cols);
  // A logical matrix, true where m is not zero.
  MatFile& logical(const std::string& name, const Matrix& m);
  // A real sparse matrix holding the non-zero values of m.
  MatFile& sparse_of(const std::string& name, const Matrix& m);
  // A 1 x 1 struct whose field `field` is the double matrix m.
  MatFile& structure(const std::string& name, const std::string& field, const Matrix& m);

 private:
  _mat_t* mat_;
  bool compress_;
};

// The variable `name` of a MAT-file, which must be a real double matrix;
// `found` is false otherwise.
Matrix read_double(const std::string& path, const std::string& name, bool& found);

}  // namespace fixtures
