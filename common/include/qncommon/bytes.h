// Bounded little-endian readers and writers for stored formats.
//
// Every stored record of the system is a byte image at fixed offsets. Reads go
// through ByteReader, which never touches a byte outside its span: a read past
// the end sets the reader's failed flag and yields zeros, so a codec can read a
// whole record and check ok() once at the end. ByteWriter appends to a growing
// buffer or patches at a fixed offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace qn {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  const uint8_t* data() const { return data_; }

  // True when n more bytes can be read from the current position.
  bool has(size_t n) const { return ok_ && n <= size_ - pos_; }

  bool seek(size_t offset) {
    if (!ok_ || offset > size_) return fail();
    pos_ = offset;
    return true;
  }
  bool skip(size_t n) {
    if (!has(n)) return fail();
    pos_ += n;
    return true;
  }

  uint8_t u8() { return static_cast<uint8_t>(readLE(1)); }
  uint16_t u16() { return static_cast<uint16_t>(readLE(2)); }
  uint32_t u32() { return static_cast<uint32_t>(readLE(4)); }
  uint64_t u64() { return readLE(8); }
  int8_t i8() { return static_cast<int8_t>(u8()); }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  uint16_t u16be() { return static_cast<uint16_t>(readBE(2)); }
  uint32_t u32be() { return static_cast<uint32_t>(readBE(4)); }
  float f32() {
    uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  double f64() {
    uint64_t bits = u64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  // Copies n bytes out; on a short read the destination is zero-filled.
  bool bytes(void* out, size_t n) {
    if (!has(n)) {
      if (out && n) std::memset(out, 0, n);
      return fail();
    }
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }

  // A view of the next n bytes, or an empty span (and failure) when short.
  std::span<const uint8_t> view(size_t n) {
    if (!has(n)) {
      fail();
      return {};
    }
    std::span<const uint8_t> s(data_ + pos_, n);
    pos_ += n;
    return s;
  }

  // A reader over the next n bytes, advancing this one past them.
  ByteReader sub(size_t n) {
    auto s = view(n);
    ByteReader r(s.data(), s.size());
    if (!ok_) r.ok_ = false;
    return r;
  }

  bool fail() {
    ok_ = false;
    return false;
  }

 private:
  uint64_t readLE(size_t n) {
    if (!has(n)) {
      fail();
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(data_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  uint64_t readBE(size_t n) {
    if (!has(n)) {
      fail();
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | data_[pos_ + i];
    pos_ += n;
    return v;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(size_t reserve) { buf_.reserve(reserve); }

  const std::vector<uint8_t>& buffer() const { return buf_; }
  std::vector<uint8_t> take() { return std::move(buf_); }
  size_t size() const { return buf_.size(); }
  const uint8_t* data() const { return buf_.data(); }

  void u8(uint8_t v) { buf_.push_back(v); }
  void u16(uint16_t v) { writeLE(v, 2); }
  void u32(uint32_t v) { writeLE(v, 4); }
  void u64(uint64_t v) { writeLE(v, 8); }
  void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  void u16be(uint16_t v) { writeBE(v, 2); }
  void u32be(uint32_t v) { writeBE(v, 4); }
  void f32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    u32(bits);
  }
  void f64(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    u64(bits);
  }
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
  // Pads with zeros up to an absolute size; never truncates.
  void padTo(size_t size) {
    if (buf_.size() < size) zeros(size - buf_.size());
  }

  // Patches an already written little-endian word; false when out of range.
  bool putU32At(size_t offset, uint32_t v) { return putLEAt(offset, v, 4); }
  bool putU16At(size_t offset, uint16_t v) { return putLEAt(offset, v, 2); }
  bool putU8At(size_t offset, uint8_t v) { return putLEAt(offset, v, 1); }

 private:
  void writeLE(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void writeBE(uint64_t v, size_t n) {
    for (size_t i = n; i-- > 0;) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  bool putLEAt(size_t offset, uint64_t v, size_t n) {
    if (offset > buf_.size() || n > buf_.size() - offset) return false;
    for (size_t i = 0; i < n; ++i) buf_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    return true;
  }

  std::vector<uint8_t> buf_;
};

// Fixed-size little-endian access into a caller's buffer (for records patched in
// place). Out-of-range offsets are refused rather than written.
inline bool storeU32(std::span<uint8_t> buf, size_t offset, uint32_t v) {
  if (offset > buf.size() || buf.size() - offset < 4) return false;
  for (int i = 0; i < 4; ++i) buf[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  return true;
}
inline uint32_t loadU32(std::span<const uint8_t> buf, size_t offset) {
  if (offset > buf.size() || buf.size() - offset < 4) return 0;
  return uint32_t(buf[offset]) | uint32_t(buf[offset + 1]) << 8 | uint32_t(buf[offset + 2]) << 16 |
         uint32_t(buf[offset + 3]) << 24;
}

// Little-endian words at a pointer the caller has already bounded (fixed
// record headers inside a buffer whose size was checked).
inline uint16_t le16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32At(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void putLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace qn
