/*
 * Packs a V73Plan into a flat string and unpacks it again, so that it can pass between processes.
 * Numbers are copied as raw memory in the machine's own byte order, and strings and lists carry a
 * 64-bit length in front. Nothing in the bytes names a field, so encode and decode must handle the
 * same fields in the same order and widths.
 */
#include "mat_v73_plan.h"

#include <cstring>

#include "mat_stream.h"

namespace frontend {

namespace {

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) { raw(&v, sizeof v); }
  void u64(std::uint64_t v) { raw(&v, sizeof v); }
  void text(const std::string& s) {
    u64(s.size());
    out_ += s;
  }
  void list(const std::vector<std::uint64_t>& v) {
    u64(v.size());
    for (std::uint64_t x : v) u64(x);
  }
  // Moves the buffer out, so the writer is finished after this call.
  std::string take() { return std::move(out_); }

 private:
  void raw(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
  std::string out_;
};

// Reads from the front and keeps at_ at or below the input's size, so the subtractions in the
// length checks cannot wrap. It holds a reference, so the input string must outlive it.
class Reader {
 public:
  explicit Reader(const std::string& in) : in_(in) {}
  std::uint8_t u8() {
    std::uint8_t v;
    raw(&v, 1);
    return v;
  }
  std::uint32_t u32() {
    std::uint32_t v;
    raw(&v, sizeof v);
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t v;
    raw(&v, sizeof v);
    return v;
  }
  std::string text() {
    const std::uint64_t n = u64();
    if (n > in_.size() - at_) throw cut();
    std::string s = in_.substr(at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return s;
  }
  std::vector<std::uint64_t> list() {
    const std::uint64_t n = u64();
    // Checks the length before allocating, and divides so that n * 8 cannot overflow: with 20
    // bytes left, at most 2 entries pass.
    if (n > (in_.size() - at_) / 8) throw cut();
    std::vector<std::uint64_t> v(static_cast<std::size_t>(n));
    for (std::uint64_t& x : v) x = u64();
    return v;
  }
  bool done() const { return at_ == in_.size(); }

 private:
  static MatDamage cut() { return MatDamage("the HDF5 reader's answer is cut short"); }
  void raw(void* p, std::size_t n) {
    if (n > in_.size() - at_) throw cut();
    std::memcpy(p, in_.data() + at_, n);
    at_ += n;
  }
  const std::string& in_;
  std::size_t at_ = 0;
};

}  // namespace

std::string encode(const V73Plan& p) {
  Writer w;
  w.u8(p.status);
  w.text(p.message);
  w.u8(p.kind);
  w.text(p.class_name);
  w.u64(p.rows);
  w.u64(p.cols);
  w.u64(p.count);
  w.u32(p.type);
  w.u8(p.swap);
  w.u8(p.layout);
  w.u64(p.offset);
  w.u64(p.bytes);
  w.list(p.dims);
  w.list(p.chunk);
  w.u8(p.deflate);
  w.u64(p.chunks.size());
  for (const V73Plan::Chunk& c : p.chunks) {
    w.list(c.at);
    w.u64(c.offset);
    w.u64(c.bytes);
    w.u32(c.mask);
  }
  return w.take();
}

// Checks only that the bytes have the right shape. Status, kind, layout and all sizes come out as
// sent, and MatV73File judges them.
V73Plan decode(const std::string& bytes) {
  Reader r(bytes);
  V73Plan p;
  p.status = r.u8();
  p.message = r.text();
  p.kind = r.u8();
  p.class_name = r.text();
  p.rows = r.u64();
  p.cols = r.u64();
  p.count = r.u64();
  p.type = r.u32();
  p.swap = r.u8() != 0;
  p.layout = r.u8();
  p.offset = r.u64();
  p.bytes = r.u64();
  p.dims = r.list();
  p.chunk = r.list();
  p.deflate = r.u8() != 0;
  const std::uint64_t chunks = r.u64();
  // A chunk takes at least 28 bytes (an empty list's length, two 64-bit numbers and the mask), so
  // a count above the input's size cannot be real. Refusing it here bounds the resize.
  if (chunks > bytes.size()) throw MatDamage("the HDF5 reader's answer is cut short");
  p.chunks.resize(static_cast<std::size_t>(chunks));
  for (V73Plan::Chunk& c : p.chunks) {
    c.at = r.list();
    c.offset = r.u64();
    c.bytes = r.u64();
    c.mask = r.u32();
  }
  // Leftover bytes mean the two sides disagree about the fields, so the values already read cannot
  // be relied on.
  if (!r.done()) throw MatDamage("the HDF5 reader's answer has bytes left over");
  return p;
}

}  // namespace frontend
