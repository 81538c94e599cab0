/*
 * Reads version 7.3 variables in two stages: a child process returns a V73Plan saying what a
 * variable is and where its bytes lie, and the code here holds that plan against the array's
 * dimensions and the file's size before it reads a value. Each read call gets a plan of its own;
 * for real double, single and integer arrays the plan goes to read_plan_values, which picks the
 * contiguous or the chunked reader. Both take their bytes from the file opened in the constructor
 * and convert them with read_values. A failed check throws MatDamage, and the caller's variable is
 * assigned only at the very end.
 */
#include "mat_v73.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "mat_child.h"
#include "mat_hdf5.h"
#include "mat_stream.h"
#include "mat_v73_plan.h"
#include "mat_values.h"

namespace frontend {

namespace {

// Walks the dimensions backwards because the plan lists them in HDF5 order: dims {4, 3} gives "3 x
// 4", the size as MATLAB shows it.
std::string dims_text(const V73Plan& p) {
  std::string text;
  for (std::size_t k = p.dims.size(); k-- > 0;) text += (text.empty() ? "" : " x ") + std::to_string(p.dims[k]);
  return text;
}

template <typename T>
void read_contiguous(const V73Plan& p, const Source& file, std::uint64_t need, std::vector<T>& out) {
  if (p.bytes != need)
    throw MatDamage("its dimensions " + dims_text(p) + " need " + std::to_string(need) +
                    " bytes of data, but its dataset stores " + std::to_string(p.bytes));
  // The offset is tested first so that the subtraction cannot wrap; the sum offset + need could
  // overflow and slip through.
  if (p.offset > file.size() || need > file.size() - p.offset)
    throw MatDamage("its data lies past the end of the file (" + std::to_string(need) + " bytes at byte " +
                    std::to_string(p.offset) + " of " + std::to_string(file.size()) + ")");
  SourceStream in(file, p.offset, p.offset + need);
  read_values(in, p.type, p.count, p.swap, out);
}

// Every chunk of the grid, each inflated (unless deflate was skipped for
// it) and checked to hold exactly a chunk's values before it is placed.
template <typename T>
void read_chunks(const V73Plan& p, const Source& file, std::vector<T>& out) {
  const std::size_t rank = p.dims.size();
  const std::string text = dims_text(p);
  if (rank < 2 || p.chunk.size() != rank) throw MatDamage("its chunks have " + std::to_string(p.chunk.size()) + " dimensions");
  std::uint64_t chunks = 1, per_chunk = 1, count = 1;
  // Counts the grid's chunks, rounding up so that a partly used edge chunk counts too: 10 elements
  // in chunks of 4 make (10 + 3) / 4 = 3. A zero chunk dimension has to be refused first, as it is
  // the divisor.
  for (std::size_t k = 0; k < rank; ++k) {
    if (p.chunk[k] == 0) throw MatDamage("its chunks have a zero dimension");
    if (!checked_product(chunks, (p.dims[k] + p.chunk[k] - 1) / p.chunk[k], chunks) ||
        !checked_product(per_chunk, p.chunk[k], per_chunk) || !checked_product(count, p.dims[k], count))
      throw MatDamage("its dimensions " + text + " need more chunks than 64 bits can count");
  }
  // `out` is sized by p.count but filled at places computed from dims, so a mismatch would let a
  // run land outside it.
  if (count != p.count) throw MatDamage("its dataset's dimensions " + text + " are not its array's");
  std::uint64_t chunk_bytes = 0;
  if (!checked_product(per_chunk, numeric_size(p.type), chunk_bytes) || chunk_bytes > file.size() * 1032 + 1024)
    throw MatDamage("its chunks claim more values than the file can hold");
  // With exactly as many chunks as grid cells, and no cell taken twice (tested below), each cell
  // is filled once and no gap is left.
  if (p.chunks.size() != chunks)
    throw MatDamage("its dimensions " + text + " need " + std::to_string(chunks) + " chunks of data, but its dataset holds " +
                    std::to_string(p.chunks.size()));
  // The values must fit in what the chunks store (deflate expands data at
  // most 1032 times), before the array is allocated.
  std::uint64_t in_file = 0, need = 0;
  // Each chunk is compared with what the earlier ones left of the file, so the running sum never
  // exceeds the file's size and cannot wrap.
  for (const V73Plan::Chunk& chunk : p.chunks) {
    if (chunk.bytes > file.size() - std::min(in_file, file.size()))
      throw MatDamage("its chunks store more bytes than the file holds");
    in_file += chunk.bytes;
  }
  if (!checked_product(p.count, numeric_size(p.type), need) || need > in_file * 1032 + chunks * 1024)
    throw MatDamage("its dimensions " + text + " need more values than its chunks can hold");

  out.assign(static_cast<std::size_t>(p.count), T(0));
  std::vector<bool> seen(static_cast<std::size_t>(chunks), false);
  std::vector<std::uint8_t> inflated(static_cast<std::size_t>(chunk_bytes));
  std::vector<T> values;
  for (std::size_t c = 0; c < p.chunks.size(); ++c) {
    const V73Plan::Chunk& chunk = p.chunks[c];
    const std::string which = "its chunk " + std::to_string(c + 1);
    if (chunk.at.size() != rank) throw MatDamage(which + " has " + std::to_string(chunk.at.size()) + " coordinates");
    // The chunk's place in the grid of chunks, which it must fill alone.
    std::uint64_t cell = 0;
    // Numbers the cells with the last dimension running fastest. For dims {10, 6} in chunks of {4,
    // 3} the grid is 3 by 2, and a chunk at {8, 3} gets cell 2 * 2 + 1 = 5, the last of six. The
    // bound on `at` also keeps `cell` inside `seen`.
    for (std::size_t k = 0; k < rank; ++k) {
      if (chunk.at[k] % p.chunk[k] != 0 || chunk.at[k] >= p.dims[k]) throw MatDamage(which + " lies off the grid");
      cell = cell * ((p.dims[k] + p.chunk[k] - 1) / p.chunk[k]) + chunk.at[k] / p.chunk[k];
    }
    if (seen[cell]) throw MatDamage("two of its chunks lie in the same place");
    seen[cell] = true;
    const bool filtered = p.deflate && (chunk.mask & 1) == 0;
    if (chunk.offset > file.size() || chunk.bytes > file.size() - chunk.offset)
      throw MatDamage(which + " lies past the end of the file");
    // Without deflate the stored bytes are the values themselves, so their number must match
    // exactly; a deflated chunk may have another stored size.
    if (!filtered && chunk.bytes != chunk_bytes)
      throw MatDamage(which + " stores " + std::to_string(chunk.bytes) + " bytes for " + std::to_string(chunk_bytes) +
                      " bytes of values");
    SourceStream stored(file, chunk.offset, chunk.offset + chunk.bytes);
    if (filtered) {
      InflateStream z(stored, chunk.bytes);
      z.read(inflated.data(), inflated.size());
      z.finish();
    } else {
      stored.read(inflated.data(), inflated.size());
    }
    // Wrapping the buffer as a stream lets read_values convert and swap chunked values just as it
    // does contiguous ones.
    MemorySource chunk_source(inflated.data(), inflated.size());
    SourceStream chunk_stream(chunk_source, 0, chunk_bytes);
    // read_values appends, so the previous chunk's values must go first.
    values.clear();
    read_values(chunk_stream, p.type, per_chunk, p.swap, values);
    // HDF5 lists the dimensions slowest first, MATLAB's storage order
    // reversed: runs along the last HDF5 dimension are contiguous in both.
    // Each run of the chunk goes to its place, clipped at the array's edges.
    const std::uint64_t run = p.chunk[rank - 1];
    // Edge chunks are stored at full size, padding included. With 10 elements, chunks of 4 and a
    // chunk starting at 8, keep is min(4, 2) = 2. The grid test above rules out a negative
    // difference.
    const std::size_t keep = static_cast<std::size_t>(std::min(run, p.dims[rank - 1] - chunk.at[rank - 1]));
    std::vector<std::uint64_t> local(rank, 0);
    for (std::uint64_t start = 0; start < per_chunk; start += run) {
      bool inside = true;
      std::uint64_t target = 0;
      // Continuing the example of {10, 6}: the chunk at {8, 3} with local {1, 0} gives target 9 *
      // 6 + 3 = 57, and its run of 3 fills the last places, 57 to 59. Local {2, 0} would be row
      // 10, so that run is padding and is dropped.
      for (std::size_t k = 0; k < rank; ++k) {
        const std::uint64_t g = chunk.at[k] + local[k];
        inside = inside && g < p.dims[k];
        target = target * p.dims[k] + g;
      }
      if (inside)
        std::copy(values.begin() + static_cast<std::ptrdiff_t>(start),
                  values.begin() + static_cast<std::ptrdiff_t>(start + keep), out.begin() + static_cast<std::ptrdiff_t>(target));
      for (std::size_t k = rank - 1; k-- > 0;) {  // the next run: an odometer over all but the last dimension
        if (++local[k] < p.chunk[k]) break;
        local[k] = 0;
      }
    }
  }
}

template <typename T>
void read_plan_values(const V73Plan& p, const Source& file, std::vector<T>& out) {
  std::uint64_t need = 0;
  // The zero size needs its own test, since checked_product accepts it and would give a need of 0
  // bytes.
  if (numeric_size(p.type) == 0 || !checked_product(p.count, numeric_size(p.type), need))
    throw MatDamage("its values are of no numeric type");
  if (p.layout == V73Plan::contiguous) read_contiguous(p, file, need, out);
  else if (p.layout == V73Plan::chunked) read_chunks(p, file, out);
  else throw MatDamage("the HDF5 reader found no values for it");
}

}  // namespace

MatV73File::MatV73File(const std::string& path) : path_(path) {
  if (!hdf5_available())
    throw MatDamage("a version 7.3 MAT-file (HDF5), which this build cannot check and so does not read "
                    "(HDF5's development files were missing when it was built); save it with -v7 instead");
  try {
    bytes_.reset(new FileSource(path));
  } catch (const std::system_error& e) {
    throw MatDamage(std::string("it cannot be opened: ") + std::strerror(e.code().value()));
  }
  const V73Plan opened = plan_in_child([&] { return hdf5_open_plan(path); });
  if (opened.status != V73Plan::found) throw MatDamage(opened.message);
}

// Defined here rather than in the header, where Source is only declared: unique_ptr needs the
// complete type to delete it.
MatV73File::~MatV73File() = default;

bool MatV73File::read(const std::string& name, MatVariable& out) {
  const V73Plan p = plan_in_child([&] { return hdf5_variable_plan(path_, name); });
  if (p.status == V73Plan::missing) return false;
  if (p.status != V73Plan::found) throw MatDamage(p.message);
  using Kind = MatVariable::Kind;
  // The kind arrives as a plain byte, so it is checked before the cast. Logical, text and
  // structure lie between `other` and `integer` in the enum and are refused.
  if (p.kind > static_cast<std::uint8_t>(Kind::other) && p.kind != static_cast<std::uint8_t>(Kind::integer))
    throw MatDamage("the HDF5 reader gives it no known kind");
  // Dividing instead of multiplying keeps the test itself from overflowing; zero columns divide by
  // 1.
  if (p.count != 0 && p.rows > SIZE_MAX / (p.cols == 0 ? 1 : p.cols))
    throw MatDamage("its dimensions hold more values than this machine can address");
  MatVariable v;
  v.kind = static_cast<Kind>(p.kind);
  v.class_name = p.class_name;
  v.rows = static_cast<std::size_t>(p.rows);
  v.cols = static_cast<std::size_t>(p.cols);
  // Complex, sparse and other variables leave here with class and size but no values, as do empty
  // arrays, whose layout is not looked at.
  if (p.count != 0 && v.kind == Kind::real_double) read_plan_values(p, *bytes_, v.values);
  if (p.count != 0 && v.kind == Kind::real_single) read_plan_values(p, *bytes_, v.single_values);
  if (p.count != 0 && v.kind == Kind::integer) {
    // An int16 array stored as uint8 passes; one stored as uint16 is refused, since 40000 is no
    // int16 value.
    if (!integer_type_holds(integer_class_type(v.class_name), p.type))
      throw MatDamage("its " + v.class_name + " values are stored as " + type_name(p.type) + ", which " + v.class_name +
                      " cannot hold");
    read_plan_values(p, *bytes_, v.values);
  }
  out = std::move(v);
  return true;
}

}  // namespace frontend
