// Resource file layout: decoders of the header, type table and index, the
// alias hash and the texts of the result codes.
#include "resource/format.h"

#include <cstring>

#include "support/le.h"
#include "support/strfmt.h"

// Decodes the raw bytes of a resource file's header, type table and index into structs, hashes
// aliases, and words result codes and type codes for messages. The decoders check no lengths, so
// the caller must have read enough bytes: 128 for the header, 16 of a type entry, 32 of an index
// entry. The header comes first, because bit 0 of its aliasMode decides whether an index entry's
// alias bytes are a name for aliasName or the numbers the three accessors read.
const char* rsrcResultText(int32_t code) {
  switch (code) {
    case RSRC_OK: return "success";
    case RSRC_READ_ONLY: return "the file can only be read";
    case RSRC_NO_MEMORY: return "out of memory";
    case RSRC_ALIAS_AMBIGUOUS: return "the alias names more than one resource";
    case RSRC_NO_OUT_ARGUMENT: return "missing out argument";
    case RSRC_BAD_FILE: return "the file cannot be opened, read, or is not a resource file";
    case RSRC_NOT_FOUND: return "no file name, or no open file holds the resource";
    case RSRC_NO_HANDLE_MEMORY: return "out of memory for the handle table";
    case RSRC_NOT_LOADED: return "not loaded resource data";
    case RSRC_NO_SUCH_TYPE: return "the file has no resources of this type";
    case RSRC_NO_SUCH_RESOURCE: return "no such resource";
    case RSRC_BAD_QUERY: return "unrecognised query code";
    case RSRC_BAD_HANDLE: return "invalid handle";
    case RSRC_NO_FREE_HANDLE: return "no free handle";
    case RSRC_VAR_COUNT: return "a variable count not preceded by an integer";
    case RSRC_NOT_PROGRAM: return "not a compiled conversion program";
    case RSRC_EMPTY_DEFINITION: return "empty data definition";
    case RSRC_NO_DEFINITION: return "no data definition for the type in any open file";
    case RSRC_IN_PLACE_CHANGE: return "in-place conversion of a layout change";
    case RSRC_NO_CONVERSION: return "the data definition says the data is not converted";
    case RSRC_STRUCT_UNDERFLOW: return "a structure end without a structure begin";
    default: return "unknown result";
  }
}

std::string typeCodeText(uint32_t type) {
  char c[4];
  for (int i = 0; i < 4; i++) c[i] = static_cast<char>(type >> (24 - 8 * i));
  // At most three leading zero bytes are dropped, so one byte is left to test: 0x00007074 gives
  // 'pt', while type 0 keeps its last zero byte, fails the printable test and comes out as
  // 0x00000000.
  int first = 0;
  while (first < 3 && c[first] == 0) first++;
  bool printable = true;
  for (int i = first; i < 4; i++)
    if (c[i] < 0x20 || c[i] > 0x7e || c[i] == '\'' || c[i] == '\\') printable = false;
  if (!printable) return strFormat("0x%08X", type);
  return "'" + std::string(c + first, c + 4) + "'";
}

uint32_t aliasHash(const char* text, std::size_t n) {
  uint32_t h = 0, x = 0;
  for (std::size_t i = 0; i < n; i++) {
    // The sign extension is part of the hash: byte 0xE9 is added as 0xFFFFFFE9, also where plain
    // char is unsigned. For "ab" h goes 97, then 2 * 97 + 98 = 292, and x is 97 ^ 98 = 3, so the
    // result is 0x03000124. An empty text hashes to 0.
    int32_t c = static_cast<signed char>(text[i]);
    h = 2 * h + static_cast<uint32_t>(c);
    x ^= static_cast<uint32_t>(c);
  }
  return h ^ ((x & 0xff) << 24);
}

uint32_t aliasHash(const std::string& text) { return aliasHash(text.data(), text.size()); }

bool decodeRsrcHeader(const uint8_t* p, RsrcHeader& h) {
  if (std::memcmp(p + kRsrcSignatureAt, kRsrcSignature4, 4) == 0) h.format = 4;
  else if (std::memcmp(p + kRsrcSignatureAt, kRsrcSignature5, 4) == 0) h.format = 5;
  else return false;
  std::size_t n = 0;
  while (n < kRsrcTextSize && p[n] != 0 && p[n] != 0x1A) n++;
  h.text.assign(reinterpret_cast<const char*>(p), n);
  h.formatWord = getLe32(p + kRsrcFormatWordAt);
  h.creator = getLe32(p + kRsrcCreatorAt);
  h.typeTableOffset = getLe32(p + kRsrcTypeTableAt);
  h.typeCount = getLe32(p + kRsrcTypeCountAt);
  h.kind = static_cast<int32_t>(getLe32(p + kRsrcKindAt));
  h.aliasMode = getLe32(p + kRsrcAliasModeAt);
  // The nine numbers are stored by position through a pointer to the first, so DataProps must keep
  // its fields as adjacent int32_t in file order, beginning with charAlign. They end at byte 92 +
  // 36 = 128, the end of what is read.
  int32_t* f = &h.props.charAlign;
  for (int i = 0; i < 9; i++) f[i] = static_cast<int32_t>(getLe32(p + kRsrcPropsAt + 4 * i));
  return true;
}

TypeEntry decodeTypeEntry(const uint8_t* p) {
  TypeEntry t;
  t.flags = getLe32(p);
  t.type = getLe32(p + 4);
  t.count = getLe32(p + 8);
  t.indexOffset = getLe32(p + 12);
  return t;
}

IndexEntry decodeIndexEntry(const uint8_t* p) {
  IndexEntry e;
  e.inUse = getLe32(p);
  e.id = static_cast<int32_t>(getLe32(p + 4));
  e.offset = getLe32(p + 8);
  e.size = getLe32(p + 12);
  std::memcpy(e.alias, p + 16, kAliasFieldSize);
  return e;
}

uint32_t IndexEntry::aliasHashField() const { return getLe32(alias); }
uint32_t IndexEntry::aliasSerial() const { return getLe32(alias + 4); }
uint32_t IndexEntry::aliasLength() const { return getLe32(alias + 8); }

// A name of 16 characters fills the field and has no zero byte after it, so the scan is bounded by
// the field size.
std::string IndexEntry::aliasName() const {
  std::size_t n = 0;
  while (n < kAliasFieldSize && alias[n] != 0) n++;
  return std::string(reinterpret_cast<const char*>(alias), n);
}

// Both sets come from the platform table.
const DataProps& nativeDataProps() { return *platformSet(kKindNative); }
const DataProps& packedDataProps() { return *platformSet(kKindPacked); }
