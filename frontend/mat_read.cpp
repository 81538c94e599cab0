/*
 * Tells from a file's first bytes which MAT-file version it has and sends the read to the code for
 * that version. identify_mat_file has to run first: the layout it returns picks the reader in
 * read_mat_variable and tells the version 5 reader whether to swap bytes. The version 4 reader
 * gets no swap flag, as it works out the byte order of each record itself.
 */
#include "mat_read.h"

#include <cstdio>
#include <cstring>

#include "mat_v4.h"
#include "mat_v5.h"

namespace frontend {

namespace {

bool host_big_endian() {
  const std::uint16_t probe = 1;
  std::uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

}  // namespace

MatLayout identify_mat_file(const Source& file) {
  MatLayout layout;
  if (file.size() >= mat_v5_header_bytes) {
    // The 128-byte header ends with the version and "MI" written as a
    // 16-bit number: "IM" in a little-endian file.
    std::uint8_t tail[4];
    file.read_at(124, tail, 4);
    const bool little = tail[2] == 'I' && tail[3] == 'M', big = tail[2] == 'M' && tail[3] == 'I';
    if (little || big) {
      // The low byte of the version comes first in a little-endian file: 00 01 gives 0x00 | 0x01
      // << 8 = 0x0100, and 01 00 in a big-endian file gives the same.
      const unsigned version = little ? tail[0] | tail[1] << 8 : tail[1] | tail[0] << 8;
      layout.swap = big != host_big_endian();
      if (version == 0x0100) {
        layout.format = MatFormat::v5;
        return layout;
      }
      if (version == 0x0200) {
        layout.format = MatFormat::v73;
        return layout;
      }
      char text[8];
      std::snprintf(text, sizeof text, "0x%04x", version);
      throw MatDamage(std::string("a MAT-file header of unknown version ") + text);
    }
  }
  // Tried last, because version 4 has no signature, only a type word that looks plausible.
  if (starts_like_v4(file)) {
    layout.format = MatFormat::v4;
    return layout;
  }
  throw MatDamage("not a MAT-file (neither a version 5 or 7.3 header nor a version 4 matrix header)");
}

bool read_mat_variable(const Source& file, const MatLayout& layout, const std::string& name, MatVariable& out) {
  switch (layout.format) {
    case MatFormat::v4: return read_v4(file, name, out);
    case MatFormat::v5: return read_v5(file, layout.swap, name, out);
    case MatFormat::v73: break;
  }
  throw MatDamage("a version 7.3 (HDF5) MAT-file is read from its path only");
}

}  // namespace frontend
