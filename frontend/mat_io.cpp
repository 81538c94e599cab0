/*
 * Reads and writes MAT-files one named variable at a time. MatReader identifies the format when it
 * opens a file, then sends lookups to MatV73File for version 7.3 and to read_mat_variable
 * otherwise, turning damage and lack of memory into a FileError that names the file. MatWriter
 * builds a version 5 file through libmatio, from a plain double array or a whole MatVariable.
 * close() must follow the last write: a writer destroyed without a successful close removes its
 * file.
 */
#include "mat_io.h"

#include <matio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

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

// Kinds without wording of their own leave the switch and are described by their class name.
std::string describe(const MatVariable& v) {
  switch (v.kind) {
    case MatVariable::Kind::real_double: return "a real double matrix";
    case MatVariable::Kind::real_single: return "a real single matrix";
    case MatVariable::Kind::complex_double: return "a complex double matrix";
    case MatVariable::Kind::sparse: return "a sparse matrix";
    case MatVariable::Kind::other:
    case MatVariable::Kind::logical:
    case MatVariable::Kind::text:
    case MatVariable::Kind::structure:
    case MatVariable::Kind::integer: break;
  }
  return "of class " + v.class_name;
}

}  // namespace

// A null hdf5 is what marks a file as not version 7.3; is_hdf5, contains and read all branch on
// it.
struct MatReader::Open {
  std::unique_ptr<FileSource> file;
  MatLayout layout;
  std::unique_ptr<MatV73File> hdf5;  // version 7.3 only
};

// Two stages with two messages: a failure of the system to open the path says "cannot open" with
// its reason, while contents that cannot be identified say "cannot read".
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

bool MatReader::is_hdf5() const { return open_->hdf5 != nullptr; }

// Reads the variable in full and drops it, so it costs as much as read, and a damaged variable
// throws instead of answering true.
bool MatReader::contains(const std::string& name) {
  MatVariable v;
  try {
    return open_->hdf5 ? open_->hdf5->read(name, v) : read_mat_variable(*open_->file, open_->layout, name, v);
  } catch (const MatDamage& e) {
    throw FileError("cannot read variable '" + name + "' of " + path_ + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw FileError("cannot read variable '" + name + "' of " + path_ + ": not enough memory for its values");
  }
}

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
  // Absence has its own exception type, so a caller can tell a variable that is not there from one
  // that cannot be read.
  if (!found) throw MissingVariableError(path_ + " has no variable '" + name + "'");
  return v;
}

// Converts nothing: single, logical, integer, sparse and complex variables are refused, with their
// kind in the message.
MatVariable MatReader::read_real(const std::string& name) {
  MatVariable v = read(name);
  if (v.kind != MatVariable::Kind::real_double)
    throw FileError("variable '" + name + "' of " + path_ + " is " + describe(v) +
                    ", not a real double matrix");
  return v;
}

MatWriter::MatWriter(const std::string& path, bool compress) : path_(path), compress_(compress) {
  quiet_matio();
  // Cleared so that a nonzero value after the call stems from this attempt and not from an earlier
  // one; if it stays 0, libmatio's own message is used.
  errno = 0;
  mat_ = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  if (!mat_)
    throw FileError("cannot create '" + path + "': " +
                    (errno ? std::string(std::strerror(errno)) : matio_reason("unknown error")));
}

// Also covers a close that failed: mat_ is then null but closed_ still false, so nothing is closed
// twice and the file is removed.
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
  // The flag makes libmatio keep the caller's pointer instead of a copy, and keeps Mat_VarFree
  // from freeing it. The values need to live only until this method returns.
  matvar_t* var = Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data,
                                MAT_F_DONT_COPY_DATA);
  VarFree release{var};
  if (!var) throw FileError("cannot store variable '" + name + "' in " + path_);
  quiet_matio();
  if (Mat_VarWrite(mat_, var, compress_ ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE) != 0)
    throw FileError("cannot write variable '" + name + "' to " + path_ + ": " +
                    matio_reason("write failed"));
}

namespace {

using Kind = MatVariable::Kind;

// A libmatio variable holding a copy of v's contents (libmatio frees it,
// the fields of a struct with it); throws FileError for a kind without
// contents.
matvar_t* to_matvar(const std::string& name, const MatVariable& v) {
  size_t dims[2] = {v.rows, v.cols};
  // Empty arrays are created with a null data pointer; there is no first element to point at.
  const bool empty = v.rows * v.cols == 0;
  switch (v.kind) {
    case Kind::real_double:
      return Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims,
                           empty ? nullptr : const_cast<double*>(v.values.data()), 0);
    case Kind::real_single:
      return Mat_VarCreate(name.c_str(), MAT_C_SINGLE, MAT_T_SINGLE, 2, dims,
                           empty ? nullptr : const_cast<float*>(v.single_values.data()), 0);
    case Kind::logical: {
      // Logicals are held as doubles and stored as one byte each, any nonzero value becoming 1.
      // The local buffer may go at return because libmatio copies it when not told otherwise.
      std::vector<mat_uint8_t> bits(v.values.size());
      for (std::size_t k = 0; k < bits.size(); ++k) bits[k] = v.values[k] != 0;
      return Mat_VarCreate(name.c_str(), MAT_C_UINT8, MAT_T_UINT8, 2, dims, empty ? nullptr : bits.data(),
                           MAT_F_LOGICAL);
    }
    case Kind::text: {
      std::string chars = v.text;
      return Mat_VarCreate(name.c_str(), MAT_C_CHAR, MAT_T_UINT8, 2, dims, empty ? nullptr : &chars[0], 0);
    }
    case Kind::sparse: {
      // Without one start per column plus the end, the sparse structure is not there, and the
      // variable is refused at the bottom.
      if (v.column_start.size() != v.cols + 1) break;
      // The last start is the number of stored entries: {0, 2, 2, 3} means 3 columns with 2, 0 and
      // 1 entries.
      const std::size_t stored = v.column_start.back();
      // libmatio counts in 32 bits; a slot more so that no array is empty.
      if (stored > 0xffffffffu || v.cols + 1 > 0xffffffffu || v.rows > 0xffffffffu)
        throw FileError("variable '" + name + "' is too large for a sparse MAT-file variable");
      std::vector<mat_uint32_t> ir(stored + 1, 0), jc(v.cols + 1);
      std::vector<double> data(stored + 1, 0.0);
      for (std::size_t k = 0; k < stored; ++k) {
        ir[k] = static_cast<mat_uint32_t>(v.row_index[k]);
        data[k] = v.values[k];
      }
      for (std::size_t c = 0; c <= v.cols; ++c) jc[c] = static_cast<mat_uint32_t>(v.column_start[c]);
      mat_sparse_t s{};
      // The counts give the real number of entries, so the spare slot is not part of the variable.
      s.nzmax = static_cast<mat_uint32_t>(stored);
      s.ir = ir.data();
      s.nir = static_cast<mat_uint32_t>(stored);
      s.jc = jc.data();
      s.njc = static_cast<mat_uint32_t>(v.cols + 1);
      s.ndata = static_cast<mat_uint32_t>(stored);
      s.data = data.data();
      return Mat_VarCreate(name.c_str(), MAT_C_SPARSE, MAT_T_DOUBLE, 2, dims, &s, 0);
    }
    case Kind::structure: {
      // Only a 1 x 1 struct with one value for each field name can be written.
      if (v.rows * v.cols != 1 || v.fields.size() != v.field_names.size()) break;
      std::vector<const char*> names;
      for (const std::string& f : v.field_names) names.push_back(f.c_str());
      matvar_t* st = Mat_VarCreateStruct(name.c_str(), 2, dims, names.data(), static_cast<unsigned>(names.size()));
      if (!st) return nullptr;
      for (std::size_t f = 0; f < names.size(); ++f) {
        matvar_t* field = nullptr;
        try {
          // Recursion handles nested structs. A field that cannot be written throws, so the struct
          // built so far, with the fields already attached, is freed before the exception goes on.
          field = to_matvar(v.field_names[f], v.fields[f]);
        } catch (...) {
          Mat_VarFree(st);
          throw;
        }
        if (!field) {
          Mat_VarFree(st);
          return nullptr;
        }
        // Returns the field it replaces: none in a struct just made.
        Mat_VarFree(Mat_VarSetStructFieldByName(st, names[f], 0, field));
      }
      return st;
    }
    case Kind::complex_double:
    case Kind::integer:
    case Kind::other: break;
  }
  // Reached by each break above: a kind that has no written form, or a sparse matrix or struct
  // whose parts do not fit together.
  throw FileError("variable '" + name + "' of class " + v.class_name + " cannot be written");
}

}  // namespace

// Works on a libmatio copy of v, unlike the plain double overload, so memory for a second set of
// values is needed while writing.
void MatWriter::write(const std::string& name, const MatVariable& v) {
  matvar_t* var = to_matvar(name, v);
  VarFree release{var};
  if (!var) throw FileError("cannot store variable '" + name + "' in " + path_);
  quiet_matio();
  if (Mat_VarWrite(mat_, var, compress_ ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE) != 0)
    throw FileError("cannot write variable '" + name + "' to " + path_ + ": " + matio_reason("write failed"));
}

void MatWriter::close() {
  const int status = Mat_Close(mat_);
  // Cleared before the status is tested, so the destructor cannot close the handle again. closed_
  // is set only on success, which leaves a badly finished file to be removed.
  mat_ = nullptr;
  if (status != 0) throw FileError("cannot finish writing " + path_);
  closed_ = true;
}

}  // namespace frontend
