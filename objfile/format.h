// The object module's layout, declared once for the writer, zeldump and
// zelrun's loader, with one little-endian writer and one bounds-checked
// reader.
//
// File layout, sections back to back without gaps:
//
//   +----------------------------+ 0
//   | header (112 bytes)         |
//   +----------------------------+ codeOffset (112)
//   | function records           |   13-byte FunctionHeader + code, each
//   +----------------------------+ dataOffset
//   | initialized data image     |   globals, switch tables, pooled strings
//   +----------------------------+ symbolOffset
//   | symbol records (28 each)   |
//   +----------------------------+ stringOffset
//   | string table               |   NUL-terminated names
//   +----------------------------+ commandOffset
//   | command entries (8 each)   |
//   +----------------------------+ relocOffset
//   | data relocations (8 each)  |
//   +----------------------------+
//   | selector word, class table |   only when the source declares one
//   +----------------------------+ debugOffset
//   | debug block                |   56-byte DebugHeader + six tables
//   +----------------------------+
//
// Every multi-byte value is little-endian; -1 marks an absent chain or entry.
#pragma once
#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Little-endian primitives.

// On a little-endian host these are plain stores: byte stores that the
// optimizer reassembles into words cost a stall when the bytes are read back
// as a whole at once.
inline void putLe16(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}
inline void putLe32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
}
inline uint16_t getLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t getLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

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
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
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
    if (!check(off, 8)) return 0;
    uint64_t bits = getLe32(data_ + off) | (static_cast<uint64_t>(getLe32(data_ + off + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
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

// ---------------------------------------------------------------------------
// Header, 112 bytes at offset 0.

constexpr uint32_t kObjHeaderSize = 112;
constexpr char kObjSignature[4] = {'t', 'n', 'o', 'm'};
constexpr uint32_t kObjFormatA = 4;
constexpr uint32_t kObjFormatB = 12;
constexpr uint32_t kObjFormatC = 7;
constexpr uint32_t kModuleComplete = 0x01;  // bit of moduleFlags, final header only
constexpr uint32_t kStackSizeBase = 200;
constexpr uint32_t kClassTableSize = 28;

// Every field is held in 32 bits; the field table gives its width in the file.
struct ObjectHeader {
  uint32_t signature = 0;  // the four bytes as a little-endian word
  int32_t moduleResourceId = -1;
  uint32_t formatA = kObjFormatA;
  uint32_t formatB = kObjFormatB;
  uint32_t formatC = kObjFormatC;
  uint32_t moduleFlags = 0;
  uint32_t reserved14 = 0;
  uint32_t moduleVersion = 0;  // byte 16 major, byte 17 minor, 18-19 sub-release
  uint32_t dataSize = 0;
  uint32_t codeOffset = kObjHeaderSize;
  uint32_t codeSize = 0;
  uint32_t dataOffset = 0;
  uint32_t initDataSize = 0;
  uint32_t commandOffset = 0;
  uint32_t commandSize = 0;
  uint32_t symbolOffset = 0;
  uint32_t symbolSize = 0;
  uint32_t stringOffset = 0;
  uint32_t stringSize = 0;
  uint32_t stackSize = 0;
  int32_t entryPoint = -1;
  uint32_t debugOffset = 0;
  uint32_t debugSize = 0;
  uint32_t relocOffset = 0;
  uint32_t relocSize = 0;
  uint32_t classTableOffset = 0;
  uint32_t classTableSize = 0;
  uint8_t reserved96[16] = {};
};

enum class FieldShow : uint8_t { Hex, Unsigned, Signed };

struct HeaderField {
  const char* name;
  uint8_t offset;
  uint8_t width;  // 1, 2 or 4
  FieldShow show;
  uint32_t ObjectHeader::*u;  // the field (signed ones through s)
  int32_t ObjectHeader::*s;
};

// The header's fields in file order (the reserved 16 bytes at 96 excluded).
const HeaderField* objHeaderFields();
std::size_t objHeaderFieldCount();

// Header with the constant fields filled in (signature, formats, offsets).
ObjectHeader makeObjectHeader();
void encodeObjectHeader(const ObjectHeader& h, uint8_t out[kObjHeaderSize]);
// Decodes the first 112 bytes; false when the reader is shorter.
bool decodeObjectHeader(ByteReader& r, ObjectHeader& h);

// ---------------------------------------------------------------------------
// Function record: a 13-byte header, then the function's code.

constexpr uint32_t kFuncHeaderSize = 13;
constexpr uint32_t kFuncArgDescriptorAt = 0;
constexpr uint32_t kFuncLocalWordsAt = 4;
constexpr uint32_t kFuncRecordLengthAt = 8;
constexpr uint32_t kFuncArgWordsAt = 12;

struct FunctionHeader {
  uint32_t argDescriptor = 0;
  uint32_t localWords = 0;
  uint32_t recordLength = 0;
  uint8_t argWords = 0;
};
void encodeFunctionHeader(const FunctionHeader& h, uint8_t out[kFuncHeaderSize]);
FunctionHeader decodeFunctionHeader(ByteReader& r, std::size_t off);

// Argument descriptor: two bits per argument (2 one word, 3 a double), first
// argument lowest; the result code in bits 30-31 (0 none, 2 word, 3 double).
constexpr int kDescMaxArgs = 15;
constexpr uint32_t kDescWord = 2;
constexpr uint32_t kDescDouble = 3;
inline uint32_t descArgCode(uint32_t desc, int i) { return (desc >> (2 * i)) & 3; }
inline uint32_t descResultCode(uint32_t desc) { return desc >> 30; }

// ---------------------------------------------------------------------------
// Symbol table: 28-byte records; names in the string table.

constexpr uint32_t kSymbolRecordSize = 28;

// Flags as written in a symbol record.
constexpr uint32_t kSymStorageMask = 0x07;
constexpr uint32_t kSymStorageNativeVar = 0;
constexpr uint32_t kSymStorageVmFunction = 1;
constexpr uint32_t kSymStorageInit = 2;    // initialized data: address in the image
constexpr uint32_t kSymStorageUninit = 3;  // address in the uninitialized area
constexpr uint32_t kSymStorageFrame = 4;
constexpr uint32_t kSymStorageNativeFn = 7;
constexpr uint32_t kSymPublic = 0x08;
constexpr uint32_t kSymFileStatic = 0x10;
constexpr uint32_t kSymDefined = 0x20;
constexpr uint32_t kSymCommand = 0x40;
constexpr uint32_t kSymReferenced = 0x80;

struct SymbolRecord {
  uint32_t nameOffset = 0;
  uint32_t flags = 0;
  int32_t codeChain = -1;
  int32_t dataChain = -1;
  uint32_t address = 0;
  uint32_t size = 0;
  uint16_t align = 0;
  uint16_t reserved = 0;
};
void encodeSymbolRecord(const SymbolRecord& s, uint8_t out[kSymbolRecordSize]);
SymbolRecord decodeSymbolRecord(ByteReader& r, std::size_t off);

// ---------------------------------------------------------------------------
// Command table and data-relocation table: 8-byte entries.

constexpr uint32_t kCommandEntrySize = 8;
struct CommandEntry {
  uint32_t commandNumber = 0;
  uint32_t function = 0;  // offset of the function record in the code section
};

constexpr uint32_t kDataRelocSize = 8;
struct DataReloc {
  uint32_t slot = 0;       // data offset of the 4-byte slot (holds the addend)
  int32_t previous = -1;   // byte offset in the table of the previous entry, or -1
};

// ---------------------------------------------------------------------------
// Class-table record: seven words, after an optional selector-list word.

constexpr int kClassTableWords = 7;
constexpr uint32_t kClassTableTag = 3;  // word 0

// ---------------------------------------------------------------------------
// Switch tables, in the data image, addressed by the switch instructions.
// Case offsets are 16-bit, relative to the switch instruction's operand.
//
//   dense  (152): min s32 | max s32 | default u16 | u16 per value min..max
//   sparse (151): min s32 | max s32 | default u16 | n u16 | n x s32 values
//                 | n x u16 offsets

constexpr uint32_t kSwitchMinAt = 0;
constexpr uint32_t kSwitchMaxAt = 4;
constexpr uint32_t kSwitchDefaultAt = 8;
constexpr uint32_t kDenseEntriesAt = 10;
constexpr uint32_t kSparseCountAt = 10;
constexpr uint32_t kSparseValuesAt = 12;
constexpr uint32_t kSparseHeaderSize = 12;

// ---------------------------------------------------------------------------
// Debug block: a 56-byte header of fourteen words, then the tables at the
// offsets it gives (relative to the block start), in header order.

constexpr uint32_t kDebugHeaderSize = 56;
constexpr uint32_t kDebugLineCountAt = 4;
// Offset/size pairs start at 8, one pair per table in this order.
enum DebugTable { DBG_STRINGS, DBG_TYPES, DBG_MEMBERS, DBG_SYMBOLS, DBG_SCOPES, DBG_LINES };
constexpr int kDebugTableCount = 6;
constexpr uint32_t debugTableOffsetAt(int table) { return 8 + 8 * static_cast<uint32_t>(table); }
constexpr uint32_t debugTableSizeAt(int table) { return 12 + 8 * static_cast<uint32_t>(table); }
extern const char* const kDebugTableNames[kDebugTableCount];
// Record size of each table (strings: 0, NUL-terminated texts).
constexpr uint32_t kDebugRecordSize[kDebugTableCount] = {0, 20, 16, 16, 28, 8};
