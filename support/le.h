// Little-endian values in byte buffers: the one set of helpers for every
// binary format the tool chain writes or reads (instructions, object
// modules, debug blocks, switch tables, resource files) and for the virtual
// machine's memory.
//
// The word helpers copy through memcpy, so on a little-endian host they are
// single loads and stores: byte stores that the optimizer reassembles into a
// word cost a stall when the word is read back at once.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace le_detail {
// A value in the host's byte order from little-endian order, and back.
template <typename T>
constexpr T swapToHost(T v) {
  if constexpr (std::endian::native == std::endian::big) {
    T r = 0;
    for (std::size_t i = 0; i < sizeof(T); i++) r = static_cast<T>((r << 8) | ((v >> (8 * i)) & 0xFF));
    return r;
  }
  return v;
}
template <typename T>
inline T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return swapToHost(v);
}
template <typename T>
inline void store(uint8_t* p, T v) {
  v = swapToHost(v);
  std::memcpy(p, &v, sizeof v);
}
}  // namespace le_detail

inline uint16_t getLe16(const uint8_t* p) { return le_detail::load<uint16_t>(p); }
inline uint32_t getLe32(const uint8_t* p) { return le_detail::load<uint32_t>(p); }
inline uint64_t getLe64(const uint8_t* p) { return le_detail::load<uint64_t>(p); }
inline double getLeDouble(const uint8_t* p) { return std::bit_cast<double>(getLe64(p)); }

inline void putLe16(uint8_t* p, uint32_t v) { le_detail::store(p, static_cast<uint16_t>(v)); }
inline void putLe32(uint8_t* p, uint32_t v) { le_detail::store(p, v); }
inline void putLe64(uint8_t* p, uint64_t v) { le_detail::store(p, v); }
inline void putLeDouble(uint8_t* p, double d) { putLe64(p, std::bit_cast<uint64_t>(d)); }

// Appends little-endian values to a byte vector.
struct LeWriter {
  std::vector<uint8_t> bytes;

  void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void s32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f64(double d) {
    uint64_t bits = std::bit_cast<uint64_t>(d);
    u32(static_cast<uint32_t>(bits));
    u32(static_cast<uint32_t>(bits >> 32));
  }
  void raw(const void* p, std::size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
  std::size_t size() const { return bytes.size(); }
};

// Reads little-endian values from untrusted bytes.  Every read is checked;
// an out-of-range read yields 0 and makes ok() false for good, so a caller
// may read a whole record and test once.
class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t size() const { return size_; }
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

  // True when [off, off + n) lies inside the bytes (no overflow).
  bool has(std::size_t off, std::size_t n) const { return off <= size_ && n <= size_ - off; }

  uint8_t u8(std::size_t off) { return check(off, 1) ? data_[off] : 0; }
  uint16_t u16(std::size_t off) { return check(off, 2) ? getLe16(data_ + off) : 0; }
  uint32_t u32(std::size_t off) { return check(off, 4) ? getLe32(data_ + off) : 0; }
  int32_t s32(std::size_t off) { return static_cast<int32_t>(u32(off)); }
  double f64(std::size_t off) {
    return check(off, 8) ? getLeDouble(data_ + off) : 0;
  }
  // The bytes [off, off + n), or nullptr (and not ok) when out of range.
  const uint8_t* ptr(std::size_t off, std::size_t n) { return check(off, n) ? data_ + off : nullptr; }
  // A reader over [off, off + n); an empty, failed reader when out of range.
  ByteReader sub(std::size_t off, std::size_t n) {
    if (!check(off, n)) {
      ByteReader r;
      r.ok_ = false;
      return r;
    }
    return ByteReader(data_ + off, n);
  }
  // The NUL-terminated text at off; false when no NUL ends it in range.
  bool cstr(std::size_t off, std::string& out) {
    if (off >= size_) return ok_ = false;
    const void* nul = std::memchr(data_ + off, 0, size_ - off);
    if (!nul) return ok_ = false;
    out.assign(reinterpret_cast<const char*>(data_ + off),
               static_cast<const uint8_t*>(nul) - (data_ + off));
    return true;
  }

 private:
  bool check(std::size_t off, std::size_t n) {
    if (has(off, n)) return true;
    ok_ = false;
    return false;
  }
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = true;
};
