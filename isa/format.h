// The object module's layout, declared once for the writer, zeldump and
// zelrun's loader (all of them read and write it through support/le.h).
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
#include <cstdint>
#include <string>
#include <vector>

#include "support/le.h"

// ---------------------------------------------------------------------------
// Header, 112 bytes at offset 0.

constexpr uint32_t kObjHeaderSize = 112;
constexpr char kObjSignature[4] = {'t', 'n', 'o', 'm'};
constexpr uint32_t kObjFormatA = 4;
constexpr uint32_t kObjFormatB = 12;
constexpr uint32_t kObjFormatC = 7;
constexpr uint32_t kModuleComplete = 0x01;  // bit of moduleFlags, final header only
constexpr uint32_t kStackSizeBase = 200;
// The most data (initialized and uninitialized) one module may ask for: what
// the VM loads for a module.  zelcc refuses more with an error.
constexpr uint32_t kMaxModuleData = 256u << 20;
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
constexpr uint32_t kDenseHeaderSize = 10;
constexpr uint32_t kSwitchOffsetSize = 2;  // each case offset
constexpr uint32_t kSparseValueSize = 4;   // each case value
// A dense table of `values` entries, a sparse one of `cases`.
constexpr uint64_t denseTableSize(uint64_t values) { return kDenseHeaderSize + kSwitchOffsetSize * values; }
constexpr uint64_t sparseTableSize(uint64_t cases) {
  return kSparseHeaderSize + (kSparseValueSize + kSwitchOffsetSize) * cases;
}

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
