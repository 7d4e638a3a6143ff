// The resource file's layout, declared once for the reader, the writer and
// zelrsc, with the result codes of the resource operations.
//
//   +------------------------------+ 0
//   | header (340 bytes reserved;  |   text, format word, creator, signature,
//   | the reader reads 128)        |   type table, data-properties kind and
//   |                              |   record, alias mode
//   +------------------------------+ typeTableOffset
//   | type table (24 per entry)    |   flags | type | count | index | 8 spare
//   +------------------------------+ each type's index offset
//   | index (32 per entry)         |   in use | id | offset | size | alias 16
//   +------------------------------+
//   | resource data                |   anywhere after the header
//   +------------------------------+
//
// Every number is little-endian.  Format 4 keeps an entry's alias in its 16
// alias bytes; format 5 names it there by hash and serial number and keeps
// the names in one 'Alia' resource per type (id = the type's code).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "types/dataprops.h"

// ---------------------------------------------------------------------------
// Result codes.

enum RsrcResult : int32_t {
  RSRC_OK = 0,
  RSRC_READ_ONLY = -108,
  RSRC_NO_MEMORY = -116,
  RSRC_ALIAS_AMBIGUOUS = -124,
  RSRC_NO_OUT_ARGUMENT = -509,
  RSRC_BAD_FILE = -901,
  RSRC_NOT_FOUND = -903,
  RSRC_NO_HANDLE_MEMORY = -904,
  RSRC_NOT_LOADED = -907,
  RSRC_NO_SUCH_TYPE = -908,
  RSRC_NO_SUCH_RESOURCE = -912,
  RSRC_BAD_QUERY = -914,
  RSRC_BAD_HANDLE = -919,
  RSRC_NO_FREE_HANDLE = -923,
  RSRC_VAR_COUNT = -1100,
  RSRC_NOT_PROGRAM = -1101,
  RSRC_EMPTY_DEFINITION = -1102,
  RSRC_NO_DEFINITION = -1103,
  RSRC_IN_PLACE_CHANGE = -1104,
  RSRC_NO_CONVERSION = -1107,
  RSRC_STRUCT_UNDERFLOW = 0x8000,
};

// What a result code means, for messages ("no such resource").
const char* rsrcResultText(int32_t code);

// ---------------------------------------------------------------------------
// Type codes: four characters held in 32 bits, the first the most
// significant (the value of the multi-character constant 'CXlt').

constexpr uint32_t fourCC(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
constexpr uint32_t kTypeAlias = fourCC("Alia");
constexpr uint32_t kTypeDataDef = fourCC("dDef");

// 'CXlt' when the four characters are printable (leading zero bytes of a
// shorter constant left out: 'pt'), else 0x%08X.
std::string typeCodeText(uint32_t type);

// The alias hash (also the name hash of the type descriptions): h = 2h + c
// and x ^= c over the signed characters, then h ^ ((x & 0xff) << 24).
uint32_t aliasHash(const char* text, std::size_t n);
uint32_t aliasHash(const std::string& text);

// ---------------------------------------------------------------------------
// Header.

constexpr uint32_t kRsrcHeaderReserved = 340;
constexpr uint32_t kRsrcHeaderRead = 128;
constexpr uint32_t kRsrcTextSize = 64;
constexpr uint32_t kRsrcFormatWordAt = 64;
constexpr uint32_t kRsrcCreatorAt = 68;
constexpr uint32_t kRsrcSignatureAt = 72;
constexpr uint32_t kRsrcTypeTableAt = 76;
constexpr uint32_t kRsrcTypeCountAt = 80;
constexpr uint32_t kRsrcKindAt = 84;
constexpr uint32_t kRsrcAliasModeAt = 88;
constexpr uint32_t kRsrcPropsAt = 92;
constexpr char kRsrcSignature4[4] = {'l', 'i', 'F', 'r'};
constexpr char kRsrcSignature5[4] = {'5', 'l', 'F', 'r'};
constexpr uint32_t kRsrcFormatWord4 = 0x400;
constexpr uint32_t kRsrcFormatWord5 = 0x500;
constexpr char kRsrcText[] = "Tessellarium Resource File - Version 5.0";
constexpr uint32_t kAliasModeBit = 1;

// Data-properties kinds with a meaning of their own.
constexpr int32_t kKindNotStated = 0;
constexpr int32_t kKindPacked = 1;
constexpr int32_t kKindNative = 10;

struct RsrcHeader {
  int format = 0;  // 4 or 5, from the signature
  uint32_t formatWord = 0;
  uint32_t creator = 0;
  uint32_t typeTableOffset = 0;
  uint32_t typeCount = 0;
  int32_t kind = 0;
  uint32_t aliasMode = 0;  // the whole word; bit 0 is the alias mode
  DataProps props{};
  std::string text;  // the descriptive text up to its first 0x1A or zero byte
};

// Decodes the first 128 bytes; false when the signature is neither.
bool decodeRsrcHeader(const uint8_t* bytes, RsrcHeader& h);

// ---------------------------------------------------------------------------
// Type table and index.

constexpr uint32_t kTypeEntrySize = 24;
constexpr uint32_t kIndexEntrySize = 32;
constexpr uint32_t kAliasFieldSize = 16;
constexpr uint32_t kDeletedBit = 1;

struct TypeEntry {
  uint32_t flags = 0;
  uint32_t type = 0;
  uint32_t count = 0;
  uint32_t indexOffset = 0;
};
TypeEntry decodeTypeEntry(const uint8_t* p);

struct IndexEntry {
  uint32_t inUse = 0;  // 0 = in use
  int32_t id = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint8_t alias[kAliasFieldSize] = {};
  // Format 5 reading of the alias bytes.
  uint32_t aliasHashField() const;
  uint32_t aliasSerial() const;
  uint32_t aliasLength() const;
  // Format 4 reading: the name, at most 16 characters.
  std::string aliasName() const;
};
IndexEntry decodeIndexEntry(const uint8_t* p);

// The native layout (kind 10) and the packed little-endian one (kind 1).
const DataProps& nativeDataProps();
const DataProps& packedDataProps();
