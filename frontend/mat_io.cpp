#include "mat_io.h"

#include <matio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "errors.h"
#include "mat_read.h"
#include "mat_stream.h"
#include "mat_v73.h"
#include "matio_log.h"

namespace frontend {

namespace {

struct VarFree {
  matvar_t* v;
  ~VarFree() { Mat_VarFree(v); }
};

std::string describe(const MatVariable& v) {
  switch (v.kind) {
    case MatVariable::Kind::real_double: return "a real double matrix";
    case MatVariable::Kind::real_single: return "a real single matrix";
    case MatVariable::Kind::complex_double: return "a complex double matrix";
    case MatVariable::Kind::sparse: return "a sparse matrix";
    case MatVariable::Kind::other: break;
  }
  return "of class " + v.class_name;
}

}  // namespace

struct MatReader::Open {
  std::unique_ptr<FileSource> file;
  MatLayout layout;
  std::unique_ptr<MatV73File> hdf5;  // version 7.3 only
};

MatReader::MatReader(const std::string& path) : open_(new Open), path_(path) {
  try {
    open_->file.reset(new FileSource(path));
  } catch (const std::system_error& e) {
    throw FileError("cannot open '" + path + "': " + std::strerror(e.code().value()));
  }
  try {
    open_->layout = identify_mat_file(*open_->file);
    if (open_->layout.format == MatFormat::v73) open_->hdf5.reset(new MatV73File(path));
  } catch (const MatDamage& e) {
    throw FileError("cannot read '" + path + "': " + e.what());
  }
}

MatReader::~MatReader() = default;

MatVariable MatReader::read(const std::string& name) {
  MatVariable v;
  bool found = false;
  try {
    found = open_->hdf5 ? open_->hdf5->read(name, v) : read_mat_variable(*open_->file, open_->layout, name, v);
  } catch (const MatDamage& e) {
    throw FileError("cannot read variable '" + name + "' of " + path_ + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw FileError("cannot read variable '" + name + "' of " + path_ + ": not enough memory for its values");
  }
  if (!found) throw FileError(path_ + " has no variable '" + name + "'");
  return v;
}

MatVariable MatReader::read_real(const std::string& name) {
  MatVariable v = read(name);
  if (v.kind != MatVariable::Kind::real_double)
    throw FileError("variable '" + name + "' of " + path_ + " is " + describe(v) +
                    ", not a real double matrix");
  return v;
}

MatWriter::MatWriter(const std::string& path, bool compress) : path_(path), compress_(compress) {
  quiet_matio();
  errno = 0;
  mat_ = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  if (!mat_)
    throw FileError("cannot create '" + path + "': " +
                    (errno ? std::string(std::strerror(errno)) : matio_reason("unknown error")));
}

MatWriter::~MatWriter() {
  if (closed_) return;
  if (mat_) Mat_Close(mat_);
  std::remove(path_.c_str());
}

void MatWriter::write(const std::string& name, std::size_t rows, std::size_t cols,
                      const double* values) {
  size_t dims[2] = {rows, cols};
  // libmatio only reads the data of a variable it writes.
  void* data = const_cast<double*>(rows * cols != 0 ? values : nullptr);
  matvar_t* var = Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data,
                                MAT_F_DONT_COPY_DATA);
  VarFree release{var};
  if (!var) throw FileError("cannot store variable '" + name + "' in " + path_);
  quiet_matio();
  if (Mat_VarWrite(mat_, var, compress_ ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE) != 0)
    throw FileError("cannot write variable '" + name + "' to " + path_ + ": " +
                    matio_reason("write failed"));
}

void MatWriter::close() {
  const int status = Mat_Close(mat_);
  mat_ = nullptr;
  if (status != 0) throw FileError("cannot finish writing " + path_);
  closed_ = true;
}

}  // namespace frontend
