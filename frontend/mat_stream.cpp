/*
 * Delivers bytes from a file, a buffer or a zlib stream, and throws instead of returning fewer
 * than were asked for. Sources are read at absolute offsets and keep no position; the streams on
 * top of them keep one and only move forward. An InflateStream pulls its compressed input from
 * another stream in chunks while its own caller reads, so that inner stream must outlive it and is
 * left further on than the inflated position suggests. finish() belongs after the last read.
 */
#include "mat_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace frontend {

namespace {

constexpr std::size_t input_chunk = 64 * 1024;

std::string bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

FileSource::FileSource(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category());
  struct stat st {};
  int error = 0;
  if (::fstat(fd_, &st) != 0) error = errno;
  else if (S_ISDIR(st.st_mode)) error = EISDIR;
  // The destructor does not run when a constructor throws, so the descriptor is closed here. The
  // error was saved beforehand because close may change errno.
  if (error != 0) {
    ::close(fd_);
    throw std::system_error(error, std::generic_category());
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() { ::close(fd_); }

// Loops because pread may deliver less than asked for; each pass moves on by what arrived, and an
// interrupted call is simply repeated. Zero bytes mean the end of the file, which can come before
// size_ if the file shrank after it was opened.
void FileSource::read_at(std::uint64_t offset, void* to, std::size_t n) const {
  auto* out = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t got = ::pread(fd_, out, std::min<std::size_t>(n, 1 << 30), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw MatDamage(std::string("reading the file failed: ") + std::strerror(errno));
    if (got == 0) throw MatDamage("the file ends at byte " + std::to_string(offset) + ", before its elements do");
    out += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
}

void MemorySource::read_at(std::uint64_t offset, void* to, std::size_t n) const {
  // Compared by subtraction so that offset + n cannot wrap. With 10 bytes, offset 8 and n 3, only
  // 2 are left and the read is refused.
  if (offset > size_ || n > size_ - offset)
    throw MatDamage("the file ends at byte " + std::to_string(size_) + ", before its elements do");
  if (n > 0) std::memcpy(to, data_ + offset, n);
}

void SourceStream::read(void* to, std::size_t n) {
  if (n > end_ - at_)
    throw MatDamage("an element needs " + bytes(n) + " where only " + bytes(end_ - at_) + " are left");
  source_.read_at(at_, to, n);
  at_ += n;
}

void SourceStream::skip(std::uint64_t n) {
  if (n > end_ - at_)
    throw MatDamage("an element needs " + bytes(n) + " where only " + bytes(end_ - at_) + " are left");
  at_ += n;
}

struct InflateStream::State {
  z_stream z{};
};

InflateStream::InflateStream(Stream& in, std::uint64_t compressed)
    : state_(new State), in_(in), compressed_left_(compressed) {
  if (inflateInit(&state_->z) != Z_OK) throw std::bad_alloc();
}

InflateStream::~InflateStream() { inflateEnd(&state_->z); }

std::size_t InflateStream::inflate_into(std::uint8_t* to, std::size_t n) {
  z_stream& z = state_->z;
  std::size_t produced = 0;
  while (produced < n && !ended_) {
    // Refilled only once zlib has used up the previous chunk, since input_ is overwritten.
    // compressed_left_ counts the bytes not yet taken from in_, without those waiting in avail_in.
    if (z.avail_in == 0 && compressed_left_ > 0) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(compressed_left_, input_chunk));
      input_.resize(take);
      in_.read(input_.data(), take);
      compressed_left_ -= take;
      z.next_in = input_.data();
      z.avail_in = static_cast<uInt>(take);
    }
    const std::size_t want = std::min<std::size_t>(n - produced, 1u << 30);
    z.next_out = to + produced;
    z.avail_out = static_cast<uInt>(want);
    const int status = inflate(&z, Z_NO_FLUSH);
    produced += want - z.avail_out;
    if (status == Z_STREAM_END) {
      ended_ = true;
    } else if (status == Z_BUF_ERROR && z.avail_in == 0 && compressed_left_ == 0) {
      // Z_BUF_ERROR alone only means that zlib could not go on; it is the end of the data only
      // when no input is left in the chunk or in in_.
      throw MatDamage("the compressed data is cut short: it ends after " + bytes(produced_ + produced) +
                      " of inflated data, inside its element");
    } else if (status == Z_MEM_ERROR) {
      throw std::bad_alloc();
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      throw MatDamage(std::string("the compressed data is corrupt (zlib: ") + (z.msg ? z.msg : "error") + ")");
    }
  }
  produced_ += produced;
  return produced;
}

void InflateStream::read(void* to, std::size_t n) {
  const std::uint64_t before = produced_;
  if (inflate_into(static_cast<std::uint8_t*>(to), n) < n)
    throw MatDamage("the compressed data ends after " + bytes(produced_) + ", where its element needs " +
                    bytes(before + n));
}

// Inflated data cannot be jumped over, so it is produced and thrown away in pieces of up to 4096
// bytes.
void InflateStream::skip(std::uint64_t n) {
  std::uint8_t scratch[4096];
  while (n > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
    read(scratch, step);
    n -= step;
  }
}

// Asks for one byte more than the element holds. Zlib may have delivered the last byte without
// having reached the end of its stream and checked the checksum there; this attempt takes it that
// far. If a byte does come out, the element was longer than claimed, and the message takes that
// byte off the count again.
void InflateStream::finish() {
  std::uint8_t extra = 0;
  if (!ended_ && inflate_into(&extra, 1) != 0)
    throw MatDamage("the compressed data holds more than its element (" + bytes(produced_ - 1) + ")");
  const std::uint64_t left = state_->z.avail_in + compressed_left_;
  if (left != 0) throw MatDamage(bytes(left) + " of compressed data follow the end of the zlib stream");
}

}  // namespace frontend
