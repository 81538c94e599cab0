// The bytes of a MAT-file, read only where the reader has checked that they
// exist: a file or a buffer (Source), read front to back from an offset
// (SourceStream), or inflated from a compressed element (InflateStream).
// Every read that finds fewer bytes than it needs throws MatDamage, so no
// byte is ever taken from anywhere but the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace frontend {

// The file's bytes do not hold what they claim (truncated, inconsistent,
// of a wrong type); the message says what, without the file's name.
struct MatDamage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Copies n bytes at offset; throws MatDamage when they are not all there.
  virtual void read_at(std::uint64_t offset, void* to, std::size_t n) const = 0;
};

// A file opened for reading; throws std::system_error when it cannot be
// opened or its size cannot be told.
class FileSource : public Source {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::uint64_t size() const override { return size_; }
  void read_at(std::uint64_t offset, void* to, std::size_t n) const override;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Bytes someone else owns (the fuzzer's input, a test's buffer).
class MemorySource : public Source {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  void read_at(std::uint64_t offset, void* to, std::size_t n) const override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Bytes read in order.
class Stream {
 public:
  virtual ~Stream() = default;
  // Throws MatDamage when the stream ends first.
  virtual void read(void* to, std::size_t n) = 0;
  virtual void skip(std::uint64_t n) = 0;
  // Bytes read or skipped so far.
  virtual std::uint64_t position() const = 0;
};

// The bytes [begin, end) of a source.
class SourceStream : public Stream {
 public:
  SourceStream(const Source& source, std::uint64_t begin, std::uint64_t end)
      : source_(source), at_(begin), begin_(begin), end_(end) {}
  void read(void* to, std::size_t n) override;
  void skip(std::uint64_t n) override;
  std::uint64_t position() const override { return at_ - begin_; }

 private:
  const Source& source_;
  std::uint64_t at_, begin_, end_;
};

// The zlib stream held by the `compressed` bytes that `in` delivers, inflated
// as it is read. finish() checks that the stream ends exactly where the
// reader is and that no compressed byte is left over.
class InflateStream : public Stream {
 public:
  InflateStream(Stream& in, std::uint64_t compressed);
  ~InflateStream() override;
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  void read(void* to, std::size_t n) override;
  void skip(std::uint64_t n) override;
  std::uint64_t position() const override { return produced_; }
  void finish();

 private:
  // Inflates into [to, to + n); returns the bytes produced (fewer only at
  // the stream's end).
  std::size_t inflate_into(std::uint8_t* to, std::size_t n);

  struct State;
  std::unique_ptr<State> state_;
  Stream& in_;
  std::uint64_t compressed_left_;
  std::uint64_t produced_ = 0;
  bool ended_ = false;
  std::vector<std::uint8_t> input_;
};

}  // namespace frontend
