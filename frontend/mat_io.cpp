#include "mat_io.h"

#include <matio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"

namespace frontend {

namespace {

// libmatio reports problems through a log function; its messages would
// break the one-line errors of the front end, so the last one is kept to
// complete them instead.
std::string last_matio_message;

void keep_message(int, char* message) { last_matio_message = message ? message : ""; }

void quiet_matio() {
  static bool done = false;
  if (!done) Mat_LogInitFunc("pelvandor", keep_message);
  done = true;
}

std::string reason(const std::string& fallback) {
  return last_matio_message.empty() ? fallback : last_matio_message;
}

const char* class_name(matio_classes c) {
  switch (c) {
    case MAT_C_EMPTY: return "empty";
    case MAT_C_CELL: return "cell";
    case MAT_C_STRUCT: return "struct";
    case MAT_C_OBJECT: return "object";
    case MAT_C_CHAR: return "char";
    case MAT_C_SPARSE: return "sparse";
    case MAT_C_DOUBLE: return "double";
    case MAT_C_SINGLE: return "single";
    case MAT_C_INT8: return "int8";
    case MAT_C_UINT8: return "uint8";
    case MAT_C_INT16: return "int16";
    case MAT_C_UINT16: return "uint16";
    case MAT_C_INT32: return "int32";
    case MAT_C_UINT32: return "uint32";
    case MAT_C_INT64: return "int64";
    case MAT_C_UINT64: return "uint64";
    case MAT_C_FUNCTION: return "function";
    case MAT_C_OPAQUE: return "opaque";
  }
  return "unknown";
}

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

MatReader::MatReader(const std::string& path) : path_(path) {
  quiet_matio();
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) throw FileError("cannot open '" + path + "': " + std::strerror(errno));
  std::fclose(probe);
  last_matio_message.clear();
  mat_ = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (!mat_) throw FileError("cannot read '" + path + "': " + reason("not a MAT-file"));
}

MatReader::~MatReader() {
  if (mat_) Mat_Close(mat_);
}

MatVariable MatReader::read(const std::string& name) {
  last_matio_message.clear();
  matvar_t* info = Mat_VarReadInfo(mat_, name.c_str());
  VarFree release_info{info};
  if (!info) throw FileError(path_ + " has no variable '" + name + "'");

  MatVariable v;
  v.class_name = class_name(info->class_type);
  if (info->rank >= 1) {
    v.rows = info->dims[0];
    v.cols = 1;
    for (int d = 1; d < info->rank; ++d) v.cols *= info->dims[d];
  }
  if (info->isLogical) {
    v.kind = MatVariable::Kind::other;
    v.class_name = "logical";
  } else if (info->class_type == MAT_C_SPARSE) {
    v.kind = MatVariable::Kind::sparse;
  } else if (info->class_type == MAT_C_DOUBLE && info->isComplex) {
    v.kind = MatVariable::Kind::complex_double;
  } else if (info->class_type == MAT_C_DOUBLE || info->class_type == MAT_C_EMPTY) {
    v.kind = MatVariable::Kind::real_double;
    v.class_name = "double";
  } else if (info->class_type == MAT_C_SINGLE && !info->isComplex) {
    v.kind = MatVariable::Kind::real_single;
  } else {
    v.kind = MatVariable::Kind::other;
  }
  const bool single = v.kind == MatVariable::Kind::real_single;
  if ((v.kind != MatVariable::Kind::real_double && !single) || v.rows * v.cols == 0) return v;

  matvar_t* full = Mat_VarRead(mat_, name.c_str());
  VarFree release_full{full};
  if (!full || !full->data || full->data_type != (single ? MAT_T_SINGLE : MAT_T_DOUBLE))
    throw FileError("cannot read variable '" + name + "' of " + path_ + ": " +
                    reason("unreadable data"));
  if (single) {
    const auto* data = static_cast<const float*>(full->data);
    v.single_values.assign(data, data + v.rows * v.cols);
  } else {
    const auto* data = static_cast<const double*>(full->data);
    v.values.assign(data, data + v.rows * v.cols);
  }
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
  last_matio_message.clear();
  errno = 0;
  mat_ = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  if (!mat_)
    throw FileError("cannot create '" + path + "': " +
                    (errno ? std::string(std::strerror(errno)) : reason("unknown error")));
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
  last_matio_message.clear();
  if (Mat_VarWrite(mat_, var, compress_ ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE) != 0)
    throw FileError("cannot write variable '" + name + "' to " + path_ + ": " +
                    reason("write failed"));
}

void MatWriter::close() {
  const int status = Mat_Close(mat_);
  mat_ = nullptr;
  if (status != 0) throw FileError("cannot finish writing " + path_);
  closed_ = true;
}

}  // namespace frontend
