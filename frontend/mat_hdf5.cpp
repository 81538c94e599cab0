/*
 * Turns the metadata of a version 7.3 MAT-file into a V73Plan without reading array values.
 * libmatio supplies a variable's class and dimensions, HDF5 the stored type and the place of its
 * bytes, and the dimensions of both must agree before values are located. Helpers signal damage by
 * throwing MatDamage, which the two plan functions catch and return as a plan with status damaged.
 * In a build without HDF5 the same functions exist but return default plans, so hdf5_available
 * tells whether their answers mean anything.
 */
#include "mat_hdf5.h"

#if PELVANDOR_HAVE_HDF5
#include <hdf5.h>
#include <matio.h>

#include <cstring>
#include <vector>

#include "mat_stream.h"
#include "mat_values.h"
#include "mat_variable.h"
#include "matio_log.h"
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

// The most specific message of HDF5's error stack ("truncated file: eof =
// ..."), or `fallback`.
std::string hdf5_reason(const std::string& fallback) {
  std::string found;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned n, const H5E_error2_t* e, void* to) -> herr_t {
        // An upward walk starts at the innermost call, so entry 0 holds the most specific text.
        // Returning 0 lets the walk go on; later entries are ignored.
        if (n == 0 && e->desc) *static_cast<std::string*>(to) = e->desc;
        return 0;
      },
      &found);
  return found.empty() ? fallback : "HDF5: " + found;
}

// An HDF5 object closed with the function that fits it.
struct Handle {
  // Negative when the HDF5 call that made it failed; there is then nothing to close.
  hid_t id;
  herr_t (*close)(hid_t);
  ~Handle() {
    if (id >= 0) close(id);
  }
};

// Both members start out unopened, so when open_files throws halfway, just what was opened is
// released. The destructor body closes libmatio's handle before the HDF5 member closes its own.
struct Files {
  Handle hdf5{-1, H5Fclose};
  mat_t* mat = nullptr;
  ~Files() {
    if (mat) Mat_Close(mat);
  }
};

struct VarFree {
  matvar_t* v;
  ~VarFree() { Mat_VarFree(v); }
};

// The number 1 in two bytes is stored 1, 0 on a little-endian host and 0, 1 on a big-endian one.
bool host_big_endian() {
  const std::uint16_t probe = 1;
  std::uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

// The stored type as a numeric version 5 type.
void stored_type(hid_t type, V73Plan& p) {
  const H5T_class_t c = H5Tget_class(type);
  const std::size_t size = H5Tget_size(type);
  const H5T_order_t order = H5Tget_order(type);
  if (order != H5T_ORDER_LE && order != H5T_ORDER_BE) throw MatDamage("its values have no byte order");
  // Swap when file and host differ: big-endian values on a little-endian host give true != false.
  p.swap = (order == H5T_ORDER_BE) != host_big_endian();
  if (c == H5T_FLOAT) {
    // H5Tequal answers negative on an error, so each result is compared with > 0 and not used as a
    // truth value.
    const bool ieee = H5Tequal(type, H5T_IEEE_F64LE) > 0 || H5Tequal(type, H5T_IEEE_F64BE) > 0 ||
                      H5Tequal(type, H5T_IEEE_F32LE) > 0 || H5Tequal(type, H5T_IEEE_F32BE) > 0;
    if (!ieee) throw MatDamage("its values are floating-point numbers of " + std::to_string(size) + " bytes, not IEEE ones");
    // Only the 8 and 4 byte IEEE formats get this far, so anything not 8 is single.
    p.type = size == 8 ? mi_double : mi_single;
  } else if (c == H5T_INTEGER) {
    const bool sign = H5Tget_sign(type) == H5T_SGN_2;
    switch (size) {
      case 1: p.type = sign ? mi_int8 : mi_uint8; break;
      case 2: p.type = sign ? mi_int16 : mi_uint16; break;
      case 4: p.type = sign ? mi_int32 : mi_uint32; break;
      case 8: p.type = sign ? mi_int64 : mi_uint64; break;
      default: throw MatDamage("its values are integers of " + std::to_string(size) + " bytes");
    }
  } else {
    throw MatDamage("its dataset does not hold numbers");
  }
}

// Where the dataset's values lie: one block, or chunks, each with its place
// in the array, its offset in the file and its stored size.
void locate_values(hid_t file, const std::string& name, const matvar_t& info, V73Plan& p) {
  // The handles close in reverse order on return and on each throw below.
  const Handle set{H5Dopen2(file, name.c_str(), H5P_DEFAULT), H5Dclose};
  if (set.id < 0) throw MatDamage("it is not an HDF5 dataset (" + hdf5_reason("no reason given") + ")");
  const Handle space{H5Dget_space(set.id), H5Sclose};
  const int rank = space.id < 0 ? -1 : H5Sget_simple_extent_ndims(space.id);
  // A failed space gives rank -1, which cannot match since the caller refuses ranks below 2. This
  // must come before the vectors sized by rank.
  if (rank != info.rank)
    throw MatDamage("HDF5 gives it " + std::to_string(rank) + " dimensions, libmatio " + std::to_string(info.rank));
  std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
  H5Sget_simple_extent_dims(space.id, dims.data(), nullptr);
  // A 3 x 5 matrix has HDF5 dimensions {5, 3}: k = 0 compares dims[1] = 3 with info.dims[0] = 3.
  for (int k = 0; k < rank; ++k)  // HDF5 lists them last first
    if (dims[static_cast<std::size_t>(rank - 1 - k)] != info.dims[k])
      throw MatDamage("HDF5 and libmatio disagree on its dimensions");
  // The plan keeps HDF5's order, in which the last dimension varies fastest; chunk sizes and chunk
  // places below use the same order.
  p.dims.assign(dims.begin(), dims.end());
  const Handle type{H5Dget_type(set.id), H5Tclose};
  if (type.id < 0) throw MatDamage("its dataset has no type");
  stored_type(type.id, p);

  const Handle plist{H5Dget_create_plist(set.id), H5Pclose};
  const H5D_layout_t layout = H5Pget_layout(plist.id);
  if (layout == H5D_CONTIGUOUS) {
    p.layout = V73Plan::contiguous;
    // A dataset whose storage was never allocated has no address. It is planned as 0 bytes at 0,
    // so that the HADDR_UNDEF marker is not passed on as an offset.
    const haddr_t at = H5Dget_offset(set.id);
    p.bytes = at == HADDR_UNDEF ? 0 : H5Dget_storage_size(set.id);
    p.offset = at == HADDR_UNDEF ? 0 : at;
    return;
  }
  if (layout != H5D_CHUNKED)
    throw MatDamage("its dataset is stored compact or virtual, layouts this reader does not read");
  p.layout = V73Plan::chunked;
  std::vector<hsize_t> chunk(static_cast<std::size_t>(rank));
  if (H5Pget_chunk(plist.id, rank, chunk.data()) != rank) throw MatDamage("its chunks have no dimensions");
  p.chunk.assign(chunk.begin(), chunk.end());
  const int filters = H5Pget_nfilters(plist.id);
  // Only a lone filter can set p.deflate; a chain such as shuffle followed by deflate does not
  // count as deflate.
  if (filters == 1) {
    unsigned flags = 0, config = 0;
    std::size_t values = 0;
    p.deflate = H5Pget_filter2(plist.id, 0, &flags, &values, nullptr, 0, nullptr, &config) == H5Z_FILTER_DEFLATE;
  }
  if (filters != 0 && !p.deflate)
    throw MatDamage("its chunks pass through filters other than deflate, which cannot be checked here");
  // Chunk addresses count from the end of the user block (MATLAB's 512
  // bytes of header); the reader wants them in the file.
  hsize_t user_block = 0;
  const Handle create{H5Fget_create_plist(file), H5Pclose};
  if (H5Pget_userblock(create.id, &user_block) < 0) throw MatDamage("HDF5 gives no user block size");
  std::uint64_t grid = 1;
  std::string text;  // "8 x 8" for messages
  for (int k = 0; k < rank; ++k) {
    if (chunk[static_cast<std::size_t>(k)] == 0) throw MatDamage("its chunks have a zero dimension");
    const hsize_t d = dims[static_cast<std::size_t>(k)], c = chunk[static_cast<std::size_t>(k)];
    // Chunks per dimension, rounded up: 10 values in chunks of 4 need (10 + 3) / 4 = 3. The zero
    // test above keeps this division defined.
    if (!checked_product(grid, (d + c - 1) / c, grid)) throw MatDamage("its chunks are more than 64 bits can count");
    text += (k ? " x " : "") + std::to_string(info.dims[k]);
  }
  hsize_t present = 0;
  if (H5Dget_num_chunks(set.id, space.id, &present) < 0) throw MatDamage("its chunks cannot be counted");
  // Checked before the loop, so dimensions that claim far more than the file holds end here
  // instead of driving a huge number of lookups and plan entries.
  if (present != grid)
    throw MatDamage("its dimensions " + text + " need " + std::to_string(grid) + " chunks of data, but its dataset holds " +
                    std::to_string(present));
  // Every chunk of the grid, looked up by its place (a lookup by index
  // walks all the chunks before it).
  std::vector<hsize_t> at(static_cast<std::size_t>(rank), 0);
  for (std::uint64_t c = 0; c < grid; ++c) {
    unsigned mask = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t bytes = 0;
    // HDF5 can succeed for a chunk that has no storage and give an undefined address, so both the
    // result and the address are tested.
    if (H5Dget_chunk_info_by_coord(set.id, at.data(), &mask, &address, &bytes) < 0 || address == HADDR_UNDEF)
      throw MatDamage("its chunk " + std::to_string(c + 1) + " of " + std::to_string(grid) + " is missing");
    V73Plan::Chunk k;
    k.at.assign(at.begin(), at.end());
    k.offset = address + user_block;
    k.bytes = bytes;
    // HDF5's filter mask has a bit set for each filter that was skipped when this chunk was
    // written.
    k.mask = mask;
    p.chunks.push_back(k);
    // Counts like an odometer. Dimensions {5, 3} in chunks of {2, 2} visit {0, 0}, {0, 2}, {2, 0},
    // {2, 2}, {4, 0}, {4, 2}: at[1] reaches 4, is not below 3, returns to 0 and carries into
    // at[0].
    for (std::size_t d = at.size(); d-- > 0;) {  // the next place: last dimension fastest
      at[d] += chunk[d];
      if (at[d] < dims[d]) break;
      at[d] = 0;
    }
  }
}

void open_files(const std::string& path, Files& f) {
  // HDF5 prints its error stacks on standard error unless told not to;
  // the messages are taken from the stack instead.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  f.hdf5.id = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (f.hdf5.id < 0) throw MatDamage("a version 7.3 MAT-file that HDF5 cannot open: " + hdf5_reason("no reason given"));
  // Called ahead of each libmatio step whose failure is then explained through matio_reason.
  quiet_matio();
  f.mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (!f.mat) throw MatDamage("a version 7.3 MAT-file that libmatio cannot open: " + matio_reason("no reason given"));
}

V73Plan damaged(const std::string& why) {
  V73Plan p;
  p.status = V73Plan::damaged;
  p.message = why;
  return p;
}

}  // namespace

bool hdf5_available() { return true; }

// Opening the file with both libraries is the whole test; the handles are closed again on return.
V73Plan hdf5_open_plan(const std::string& path) {
  try {
    Files f;
    open_files(path, f);
    V73Plan p;
    p.status = V73Plan::found;
    return p;
  } catch (const MatDamage& e) {
    return damaged(e.what());
  }
}

// Has three outcomes: found, damaged with a message, or a plan with its initial status when no
// such variable exists.
V73Plan hdf5_variable_plan(const std::string& path, const std::string& name) {
  V73Plan p;
  try {
    Files f;
    // Comes before the name is judged, so a damaged file is reported even for a name that cannot
    // be a variable.
    open_files(path, f);
    // Only names at the file's root are variables.
    if (name.empty() || name.find('/') != std::string::npos || name == ".") return p;
    quiet_matio();
    matvar_t* info = Mat_VarReadInfo(f.mat, name.c_str());
    const VarFree release{info};
    if (!info) {
      // Separates damage from absence: a link of that name exists but libmatio gave nothing, so
      // the variable is there and unreadable.
      if (H5Lexists(f.hdf5.id, name.c_str(), H5P_DEFAULT) > 0)
        return damaged("libmatio cannot read it: " + matio_reason("no reason given"));
      return p;
    }
    if (info->rank < 2) return damaged("it has " + std::to_string(info->rank) + " dimensions; arrays have 2 or more");
    p.status = V73Plan::found;
    p.class_name = class_name(info->class_type);
    // Dimensions after the first are folded into the columns: 2 x 3 x 4 becomes 2 rows, 12 columns
    // and a count of 24.
    p.rows = info->dims[0];
    p.cols = 1;
    for (int d = 1; d < info->rank; ++d)
      if (!checked_product(p.cols, info->dims[d], p.cols)) return damaged("its dimensions hold more values than 64 bits can count");
    if (!checked_product(p.rows, p.cols, p.count)) return damaged("its dimensions hold more values than 64 bits can count");
    using Kind = MatVariable::Kind;
    // Stays other for logicals, text, cells, structs and complex singles or integers; their plan
    // names the class but locates no values.
    Kind kind = Kind::other;
    // libmatio marks logicals with a flag beside a numeric class, so the flag is tested before the
    // classes; otherwise they would pass as plain numbers.
    if (info->isLogical) {
      p.class_name = "logical";
    } else if (info->class_type == MAT_C_SPARSE) {
      kind = Kind::sparse;
    } else if (info->class_type == MAT_C_DOUBLE && info->isComplex) {
      // Must precede the next branch, which does not look at isComplex and would take complex
      // doubles as real.
      kind = Kind::complex_double;
    } else if (info->class_type == MAT_C_DOUBLE || (info->class_type == MAT_C_EMPTY && p.count == 0)) {
      // An array of the empty class without elements counts as an empty double.
      kind = Kind::real_double;
      p.class_name = "double";
    } else if (info->class_type == MAT_C_SINGLE && !info->isComplex) {
      kind = Kind::real_single;
    } else if (info->class_type >= MAT_C_INT8 && info->class_type <= MAT_C_UINT64 && !info->isComplex) {
      // The range test relies on libmatio numbering its integer classes consecutively from int8 to
      // uint64.
      kind = Kind::integer;
    }
    p.kind = static_cast<std::uint8_t>(kind);
    // Empty arrays have no values to locate; sparse and complex ones are reported by kind alone.
    if (p.count != 0 && (kind == Kind::real_double || kind == Kind::real_single || kind == Kind::integer))
      locate_values(f.hdf5.id, name, *info, p);
    return p;
  } catch (const MatDamage& e) {
    return damaged(e.what());
  }
}

#else

bool hdf5_available() { return false; }
V73Plan hdf5_open_plan(const std::string&) { return V73Plan(); }
V73Plan hdf5_variable_plan(const std::string&, const std::string&) { return V73Plan(); }

#endif

}  // namespace frontend
