#include "mat_v73.h"

#include <matio.h>

#include "mat_stream.h"
#include "mat_values.h"
#include "matio_log.h"

#if PELVANDOR_HAVE_HDF5
#include <hdf5.h>

#include <type_traits>
#include <vector>
#endif

namespace frontend {

#if PELVANDOR_HAVE_HDF5
namespace {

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

static_assert(std::is_same<hid_t, std::int64_t>::value, "HDF5 identifiers are kept as 64-bit integers");

// The most specific message of HDF5's error stack ("truncated file: eof =
// ..."), or `fallback`.
std::string hdf5_reason(const std::string& fallback) {
  std::string found;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned n, const H5E_error2_t* e, void* to) -> herr_t {
        if (n == 0 && e->desc) *static_cast<std::string*>(to) = e->desc;
        return 0;
      },
      &found);
  return found.empty() ? fallback : "HDF5: " + found;
}

// Closes an HDF5 object with the function that fits it.
struct Handle {
  hid_t id;
  herr_t (*close)(hid_t);
  ~Handle() {
    if (id >= 0) close(id);
  }
};

// Checks that the dataset holds every value of its `count` values of its
// dimensions, then reads them converted to T.
template <typename T>
void read_dataset(hid_t file, const std::string& name, const matvar_t& info, std::uint64_t count, std::vector<T>& out) {
  const Handle set{H5Dopen2(file, name.c_str(), H5P_DEFAULT), H5Dclose};
  if (set.id < 0) throw MatDamage("it is not an HDF5 dataset (" + hdf5_reason("no reason given") + ")");
  const Handle space{H5Dget_space(set.id), H5Sclose};
  const int rank = space.id < 0 ? -1 : H5Sget_simple_extent_ndims(space.id);
  if (rank != info.rank) throw MatDamage("HDF5 gives it " + std::to_string(rank) + " dimensions, libmatio " +
                                         std::to_string(info.rank));
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  H5Sget_simple_extent_dims(space.id, dims.data(), nullptr);
  std::string text;  // "8 x 8" for messages
  for (int k = 0; k < rank; ++k) {  // HDF5 lists them last first
    if (dims[static_cast<std::size_t>(rank - 1 - k)] != info.dims[k])
      throw MatDamage("HDF5 and libmatio disagree on its dimensions");
    text += (k ? " x " : "") + std::to_string(info.dims[k]);
  }

  const Handle type{H5Dget_type(set.id), H5Tclose};
  const H5T_class_t type_class = type.id < 0 ? H5T_NO_CLASS : H5Tget_class(type.id);
  if (type_class != H5T_FLOAT && type_class != H5T_INTEGER)
    throw MatDamage("its dataset does not hold numbers");
  std::uint64_t need = 0;
  if (!checked_product(count, H5Tget_size(type.id), need))
    throw MatDamage("its dimensions " + text + " hold more bytes than 64 bits can count");

  // Where HDF5 finds less stored data than the dimensions need, it reads
  // past the dataset's storage or gives fill values: neither is the file's.
  const Handle plist{H5Dget_create_plist(set.id), H5Pclose};
  const H5D_layout_t layout = H5Pget_layout(plist.id);
  if (layout == H5D_CHUNKED) {
    std::vector<hsize_t> chunk(static_cast<std::size_t>(rank));
    if (H5Pget_chunk(plist.id, rank, chunk.data()) != rank) throw MatDamage("its chunks have no dimensions");
    std::uint64_t chunks = 1;
    for (int k = 0; k < rank; ++k) {
      if (chunk[k] == 0) throw MatDamage("its chunks have a zero dimension");
      if (!checked_product(chunks, (dims[k] + chunk[k] - 1) / chunk[k], chunks))
        throw MatDamage("its dimensions " + text + " need more chunks than 64 bits can count");
    }
    hsize_t stored = 0;
    if (H5Dget_num_chunks(set.id, space.id, &stored) < 0 || stored != chunks)
      throw MatDamage("its dimensions " + text + " need " + std::to_string(chunks) + " chunks of data, but its dataset holds " +
                      std::to_string(stored));
  } else if (layout == H5D_CONTIGUOUS || layout == H5D_COMPACT) {
    const hsize_t stored = H5Dget_storage_size(set.id);
    if (stored != need)
      throw MatDamage("its dimensions " + text + " need " + std::to_string(need) + " bytes of data, but its dataset stores " +
                      std::to_string(stored));
  } else {
    throw MatDamage("its dataset has a storage layout that cannot be checked");
  }

  out.resize(static_cast<std::size_t>(count));
  const hid_t memory = std::is_same<T, float>::value ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE;
  if (H5Dread(set.id, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) < 0)
    throw MatDamage("reading its values failed (" + hdf5_reason("no reason given") + ")");
}

}  // namespace
#endif

MatV73File::MatV73File(const std::string& path) {
#if PELVANDOR_HAVE_HDF5
  // HDF5 prints its error stacks on standard error unless told not to;
  // the messages are taken from the stack instead.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  file_ = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file_ < 0) throw MatDamage("a version 7.3 MAT-file that HDF5 cannot open: " + hdf5_reason("no reason given"));
  quiet_matio();
  mat_ = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (!mat_) throw MatDamage("a version 7.3 MAT-file that libmatio cannot open: " + matio_reason("no reason given"));
#else
  (void)path;
  throw MatDamage("a version 7.3 MAT-file (HDF5), which this build cannot check and so does not read "
                  "(HDF5's development files were missing when it was built); save it with -v7 instead");
#endif
}

MatV73File::~MatV73File() {
  if (mat_) Mat_Close(mat_);
#if PELVANDOR_HAVE_HDF5
  if (file_ >= 0) H5Fclose(file_);
#endif
}

bool MatV73File::read(const std::string& name, MatVariable& out) {
#if PELVANDOR_HAVE_HDF5
  // Only names at the file's root are variables.
  if (name.empty() || name.find('/') != std::string::npos || name == ".") return false;
  quiet_matio();
  matvar_t* info = Mat_VarReadInfo(mat_, name.c_str());
  const VarFree release{info};
  if (!info) {
    if (H5Lexists(file_, name.c_str(), H5P_DEFAULT) > 0)
      throw MatDamage("libmatio cannot read it: " + matio_reason("no reason given"));
    return false;
  }
  if (info->rank < 2) throw MatDamage("it has " + std::to_string(info->rank) + " dimensions; arrays have 2 or more");
  MatVariable v;
  v.class_name = class_name(info->class_type);
  std::uint64_t cols = 1, count = 0;
  for (int d = 1; d < info->rank; ++d)
    if (!checked_product(cols, info->dims[d], cols)) throw MatDamage("its dimensions hold more values than 64 bits can count");
  if (!checked_product(info->dims[0], cols, count) || static_cast<std::uint64_t>(static_cast<std::size_t>(count)) != count)
    throw MatDamage("its dimensions hold more values than this machine can address");
  v.rows = info->dims[0];
  v.cols = static_cast<std::size_t>(cols);
  using Kind = MatVariable::Kind;
  if (info->isLogical) {
    v.kind = Kind::other;
    v.class_name = "logical";
  } else if (info->class_type == MAT_C_SPARSE) {
    v.kind = Kind::sparse;
  } else if (info->class_type == MAT_C_DOUBLE && info->isComplex) {
    v.kind = Kind::complex_double;
  } else if (info->class_type == MAT_C_DOUBLE || (info->class_type == MAT_C_EMPTY && count == 0)) {
    v.kind = Kind::real_double;
    v.class_name = "double";
  } else if (info->class_type == MAT_C_SINGLE && !info->isComplex) {
    v.kind = Kind::real_single;
  } else {
    v.kind = Kind::other;
  }
  if (count != 0 && v.kind == Kind::real_double) read_dataset(file_, name, *info, count, v.values);
  if (count != 0 && v.kind == Kind::real_single) read_dataset(file_, name, *info, count, v.single_values);
  out = std::move(v);
  return true;
#else
  (void)name;
  (void)out;
  return false;
#endif
}

}  // namespace frontend
