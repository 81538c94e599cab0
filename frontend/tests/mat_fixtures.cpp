/*
 * Writes small MAT-files with matio for the tests and reads a double matrix back. The MatFile
 * constructor opens the file, each writer builds one matio variable and hands it to put, which
 * writes and frees it, and the destructor closes the file. Writers return the object itself, so
 * calls can be chained. Most variables only borrow their data, so the buffers must live until put
 * returns. Matrix values are stored column by column, and a failed create or write throws
 * std::runtime_error.
 */
#include "mat_fixtures.h"

#include <matio.h>

#include <cstdint>
#include <stdexcept>

namespace fixtures {

namespace {

// Takes ownership of var and frees it whether or not the write succeeds, so callers must not touch
// it afterwards. A null var, from a failed create, ends in the same exception as a failed write.
void put(mat_t* mat, matvar_t* var, const std::string& name, bool compress) {
  if (!var || Mat_VarWrite(mat, var, compress ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE) != 0) {
    Mat_VarFree(var);
    throw std::runtime_error("fixture: cannot write " + name);
  }
  Mat_VarFree(var);
}

// Compression is chosen for each variable in put, not for the file, so a compressed version maps
// to the same format as its plain one; v5_compressed falls to the default.
mat_ft format(Version v) {
  switch (v) {
    case Version::v4: return MAT_FT_MAT4;
    case Version::v73: case Version::v73_compressed: return MAT_FT_MAT73;
    default: return MAT_FT_MAT5;
  }
}

}  // namespace

MatFile::MatFile(const std::string& path, Version version)
    : mat_(Mat_CreateVer(path.c_str(), nullptr, format(version))),
      compress_(version == Version::v5_compressed || version == Version::v73_compressed) {
  // Throwing here means the destructor does not run, so Mat_Close never sees a null handle.
  if (!mat_) throw std::runtime_error("fixture: cannot create " + path);
}

// Output may still be buffered before this, so read the file only once the object is gone.
MatFile::~MatFile() { Mat_Close(mat_); }

MatFile& MatFile::real(const std::string& name, const Matrix& m) {
  size_t dims[2] = {m.rows, m.cols};
  void* data = m.values.empty() ? nullptr : const_cast<double*>(m.values.data());
  // With MAT_F_DONT_COPY_DATA the variable points at the caller's values, and freeing it leaves
  // them alone.
  put(mat_, Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data, MAT_F_DONT_COPY_DATA),
      name, compress_);
  return *this;
}

MatFile& MatFile::single(const std::string& name, const Matrix& m) {
  // Narrowing rounds to the nearest float: 0.1 will not read back equal to the double 0.1.
  std::vector<float> values(m.values.begin(), m.values.end());
  size_t dims[2] = {m.rows, m.cols};
  put(mat_, Mat_VarCreate(name.c_str(), MAT_C_SINGLE, MAT_T_SINGLE, 2, dims, values.empty() ? nullptr : values.data(),
                          MAT_F_DONT_COPY_DATA),
      name, compress_);
  return *this;
}

MatFile& MatFile::complex(const std::string& name, std::size_t rows, std::size_t cols) {
  std::vector<double> re(rows * cols, 1.0), im(rows * cols, 0.5);
  // The variable keeps a pointer to z itself, so z must outlive put just as re and im must.
  mat_complex_split_t z{re.data(), im.data()};
  size_t dims[2] = {rows, cols};
  put(mat_, Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &z,
                          MAT_F_COMPLEX | MAT_F_DONT_COPY_DATA),
      name, compress_);
  return *this;
}

MatFile& MatFile::sparse(const std::string& name, std::size_t rows, std::size_t cols) {
  // The identity pattern on the leading diagonal.
  const std::size_t nz = rows < cols ? rows : cols;
  std::vector<mat_uint32_t> ir(nz), jc(cols + 1);
  std::vector<double> data(nz, 1.0);
  // jc[c] counts the nonzeros before column c. For 2 x 3, nz is 2, jc is 0, 1, 2, 2 and ir is 0,
  // 1; the last column is empty.
  for (std::size_t c = 0; c <= cols; ++c) jc[c] = static_cast<mat_uint32_t>(c < nz ? c : nz);
  for (std::size_t k = 0; k < nz; ++k) ir[k] = static_cast<mat_uint32_t>(k);
  mat_sparse_t s{};
  s.nzmax = static_cast<mat_uint32_t>(nz);
  s.ir = ir.data();
  s.nir = static_cast<mat_uint32_t>(nz);
  s.jc = jc.data();
  s.njc = static_cast<mat_uint32_t>(cols + 1);
  s.ndata = static_cast<mat_uint32_t>(nz);
  s.data = data.data();
  size_t dims[2] = {rows, cols};
  put(mat_, Mat_VarCreate(name.c_str(), MAT_C_SPARSE, MAT_T_DOUBLE, 2, dims, &s, MAT_F_DONT_COPY_DATA),
      name, compress_);
  return *this;
}

// Builds compressed columns from a dense matrix, which must hold rows * cols values. The 2 x 2
// values 0, 5, 7, 0 give ir 1, 0, data 5, 7 and jc 0, 1, 2. Scanning rows inside columns keeps the
// row indices ascending within each column. NaN compares unequal to zero and is kept.
MatFile& MatFile::sparse_of(const std::string& name, const Matrix& m) {
  std::vector<mat_uint32_t> ir(1), jc(m.cols + 1, 0);
  std::vector<double> data(1);
  ir.clear();
  data.clear();
  for (std::size_t c = 0; c < m.cols; ++c) {
    for (std::size_t r = 0; r < m.rows; ++r)
      if (m.values[r + m.rows * c] != 0) {
        ir.push_back(static_cast<mat_uint32_t>(r));
        data.push_back(m.values[r + m.rows * c]);
      }
    jc[c + 1] = static_cast<mat_uint32_t>(ir.size());
  }
  // Counted before the padding below, so the extra element stays out of nzmax, nir and ndata,
  // while an all-zero matrix still has non-null pointers.
  const std::size_t nz = ir.size();
  ir.push_back(0);  // no empty arrays
  data.push_back(0);
  mat_sparse_t s{};
  s.nzmax = static_cast<mat_uint32_t>(nz);
  s.ir = ir.data();
  s.nir = static_cast<mat_uint32_t>(nz);
  s.jc = jc.data();
  s.njc = static_cast<mat_uint32_t>(m.cols + 1);
  s.ndata = static_cast<mat_uint32_t>(nz);
  s.data = data.data();
  size_t dims[2] = {m.rows, m.cols};
  put(mat_, Mat_VarCreate(name.c_str(), MAT_C_SPARSE, MAT_T_DOUBLE, 2, dims, &s, MAT_F_DONT_COPY_DATA), name,
      compress_);
  return *this;
}

MatFile& MatFile::structure(const std::string& name, const std::string& field, const Matrix& m) {
  size_t one[2] = {1, 1}, dims[2] = {m.rows, m.cols};
  const char* names[1] = {field.c_str()};
  matvar_t* st = Mat_VarCreateStruct(name.c_str(), 2, one, names, 1);
  // Flag 0 makes matio copy the values, so the field owns its data and is freed with the struct.
  matvar_t* f = Mat_VarCreate(field.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims,
                              m.values.empty() ? nullptr : const_cast<double*>(m.values.data()), 0);
  // The struct takes ownership of f. The call returns the field it replaced, which is null for a
  // new struct. If st is null, f is freed here and put throws.
  if (st && f) Mat_VarFree(Mat_VarSetStructFieldByName(st, field.c_str(), 0, f));
  else Mat_VarFree(f);
  put(mat_, st, name, compress_);
  return *this;
}

MatFile& MatFile::int32(const std::string& name, std::size_t rows, std::size_t cols) {
  std::vector<std::int32_t> v(rows * cols, 1);
  size_t dims[2] = {rows, cols};
  put(mat_, Mat_VarCreate(name.c_str(), MAT_C_INT32, MAT_T_INT32, 2, dims, v.data(), MAT_F_DONT_COPY_DATA),
      name, compress_);
  return *this;
}

namespace {

template <typename T>
void put_integers(mat_t* mat, const std::string& name, matio_classes c, matio_types t, const Matrix& m, bool compress) {
  // Converting from double drops the fraction, so 2.7 becomes 2. Values must fit T, as an
  // out-of-range conversion is undefined, and 64-bit integers beyond 2^53 may already be rounded
  // in the Matrix.
  std::vector<T> v(m.values.begin(), m.values.end());
  size_t dims[2] = {m.rows, m.cols};
  put(mat, Mat_VarCreate(name.c_str(), c, t, 2, dims, v.empty() ? nullptr : v.data(), MAT_F_DONT_COPY_DATA), name,
      compress);
}

}  // namespace

MatFile& MatFile::integers(const std::string& name, const std::string& class_name, const Matrix& m) {
  if (class_name == "int8") put_integers<std::int8_t>(mat_, name, MAT_C_INT8, MAT_T_INT8, m, compress_);
  else if (class_name == "uint8") put_integers<std::uint8_t>(mat_, name, MAT_C_UINT8, MAT_T_UINT8, m, compress_);
  else if (class_name == "int16") put_integers<std::int16_t>(mat_, name, MAT_C_INT16, MAT_T_INT16, m, compress_);
  else if (class_name == "uint16") put_integers<std::uint16_t>(mat_, name, MAT_C_UINT16, MAT_T_UINT16, m, compress_);
  else if (class_name == "int32") put_integers<std::int32_t>(mat_, name, MAT_C_INT32, MAT_T_INT32, m, compress_);
  else if (class_name == "uint32") put_integers<std::uint32_t>(mat_, name, MAT_C_UINT32, MAT_T_UINT32, m, compress_);
  else if (class_name == "int64") put_integers<std::int64_t>(mat_, name, MAT_C_INT64, MAT_T_INT64, m, compress_);
  else if (class_name == "uint64") put_integers<std::uint64_t>(mat_, name, MAT_C_UINT64, MAT_T_UINT64, m, compress_);
  else throw std::runtime_error("fixture: no integer class " + class_name);
  return *this;
}

MatFile& MatFile::text(const std::string& name, const std::string& chars) {
  std::string copy = chars;
  size_t dims[2] = {1, copy.size()};
  // An empty string gives a 1 x 0 variable; &copy[0] is still valid there, pointing at the
  // terminator.
  put(mat_, Mat_VarCreate(name.c_str(), MAT_C_CHAR, MAT_T_UINT8, 2, dims, &copy[0], MAT_F_DONT_COPY_DATA),
      name, compress_);
  return *this;
}

MatFile& MatFile::logical(const std::string& name, std::size_t rows, std::size_t cols) {
  std::vector<std::uint8_t> v(rows * cols, 1);
  size_t dims[2] = {rows, cols};
  // A logical is stored as uint8 elements plus the MAT_F_LOGICAL flag; without the flag it would
  // be a plain uint8 matrix.
  put(mat_, Mat_VarCreate(name.c_str(), MAT_C_UINT8, MAT_T_UINT8, 2, dims, v.data(),
                          MAT_F_LOGICAL | MAT_F_DONT_COPY_DATA),
      name, compress_);
  return *this;
}

MatFile& MatFile::logical(const std::string& name, const Matrix& m) {
  std::vector<std::uint8_t> v(m.rows * m.cols);
  // Anything nonzero becomes 1, including 0.5 and NaN.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = m.values[i] != 0;
  size_t dims[2] = {m.rows, m.cols};
  put(mat_, Mat_VarCreate(name.c_str(), MAT_C_UINT8, MAT_T_UINT8, 2, dims, v.data(),
                          MAT_F_LOGICAL | MAT_F_DONT_COPY_DATA),
      name, compress_);
  return *this;
}

// Leaves found false and returns an empty matrix when the file does not open, or the variable is
// missing, not double, complex or not two-dimensional. A stored 0 x 3 matrix sets found and keeps
// its dimensions, so found, not the size, tells the cases apart.
Matrix read_double(const std::string& path, const std::string& name, bool& found) {
  found = false;
  Matrix m;
  mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (!mat) return m;
  matvar_t* v = Mat_VarRead(mat, name.c_str());
  if (v && v->class_type == MAT_C_DOUBLE && !v->isComplex && v->rank == 2) {
    found = true;
    m.rows = v->dims[0];
    m.cols = v->dims[1];
    if (m.rows * m.cols != 0) {
      const auto* d = static_cast<const double*>(v->data);
      // Copied out because Mat_VarFree releases the variable's data.
      m.values.assign(d, d + m.rows * m.cols);
    }
  }
  Mat_VarFree(v);
  Mat_Close(mat);
  return m;
}

}  // namespace fixtures
