// Encoding and decoding of the fixed-size records of the object module.
#include "isa/format.h"

namespace {

// U and S fill the last two members of a row, u and s, so exactly one of them is non-null. Code
// that walks the table tests u and otherwise goes through s.
#define U(f) &ObjectHeader::f, nullptr
#define S(f) nullptr, &ObjectHeader::f

// The rows cover bytes 0 to 95 without a gap: formatC at 12 is one byte wide, so moduleFlags sits
// at 13. Encoder and decoder both walk this table, so a changed row alters reading and writing
// together.
const HeaderField kHeaderFields[] = {
    {"signature", 0, 4, FieldShow::Hex, U(signature)},
    {"moduleResourceId", 4, 4, FieldShow::Signed, S(moduleResourceId)},
    {"formatA", 8, 2, FieldShow::Unsigned, U(formatA)},
    {"formatB", 10, 2, FieldShow::Unsigned, U(formatB)},
    {"formatC", 12, 1, FieldShow::Unsigned, U(formatC)},
    {"moduleFlags", 13, 1, FieldShow::Hex, U(moduleFlags)},
    {"reserved14", 14, 2, FieldShow::Hex, U(reserved14)},
    {"moduleVersion", 16, 4, FieldShow::Hex, U(moduleVersion)},
    {"dataSize", 20, 4, FieldShow::Unsigned, U(dataSize)},
    {"codeOffset", 24, 4, FieldShow::Unsigned, U(codeOffset)},
    {"codeSize", 28, 4, FieldShow::Unsigned, U(codeSize)},
    {"dataOffset", 32, 4, FieldShow::Unsigned, U(dataOffset)},
    {"initDataSize", 36, 4, FieldShow::Unsigned, U(initDataSize)},
    {"commandOffset", 40, 4, FieldShow::Unsigned, U(commandOffset)},
    {"commandSize", 44, 4, FieldShow::Unsigned, U(commandSize)},
    {"symbolOffset", 48, 4, FieldShow::Unsigned, U(symbolOffset)},
    {"symbolSize", 52, 4, FieldShow::Unsigned, U(symbolSize)},
    {"stringOffset", 56, 4, FieldShow::Unsigned, U(stringOffset)},
    {"stringSize", 60, 4, FieldShow::Unsigned, U(stringSize)},
    {"stackSize", 64, 4, FieldShow::Unsigned, U(stackSize)},
    {"entryPoint", 68, 4, FieldShow::Signed, S(entryPoint)},
    {"debugOffset", 72, 4, FieldShow::Unsigned, U(debugOffset)},
    {"debugSize", 76, 4, FieldShow::Unsigned, U(debugSize)},
    {"relocOffset", 80, 4, FieldShow::Unsigned, U(relocOffset)},
    {"relocSize", 84, 4, FieldShow::Unsigned, U(relocSize)},
    {"classTableOffset", 88, 4, FieldShow::Unsigned, U(classTableOffset)},
    {"classTableSize", 92, 4, FieldShow::Unsigned, U(classTableSize)},
};

#undef U
#undef S

constexpr uint32_t kReservedAt = 96;

// The cast keeps the bits of a signed field: an entryPoint of -1 becomes 0xFFFFFFFF, which
// decodeObjectHeader casts back to -1.
uint32_t fieldValue(const ObjectHeader& h, const HeaderField& f) {
  return f.u ? h.*(f.u) : static_cast<uint32_t>(h.*(f.s));
}

}  // namespace

// Indexed by DebugTable, so the order must match that enumeration: DBG_LINES (5) gives "lines".
const char* const kDebugTableNames[kDebugTableCount] = {"strings", "types",  "members",
                                                        "symbols", "scopes", "lines"};

const HeaderField* objHeaderFields() { return kHeaderFields; }
std::size_t objHeaderFieldCount() { return sizeof kHeaderFields / sizeof kHeaderFields[0]; }

ObjectHeader makeObjectHeader() {
  ObjectHeader h;
  // Reading the four letters as a little-endian word gives 0x6D6F6E74, which putLe32 later writes
  // back as the same letters in the same order.
  h.signature = getLe32(reinterpret_cast<const uint8_t*>(kObjSignature));
  return h;
}

// Each field is held in 32 bits but stored at its row's width, so a larger value loses its high
// bits: a formatC of 0x107 would be stored as 7.
void encodeObjectHeader(const ObjectHeader& h, uint8_t out[kObjHeaderSize]) {
  std::memset(out, 0, kObjHeaderSize);
  for (const HeaderField& f : kHeaderFields) {
    uint32_t v = fieldValue(h, f);
    uint8_t* p = out + f.offset;
    if (f.width == 1)
      p[0] = static_cast<uint8_t>(v);
    else if (f.width == 2)
      putLe16(p, v);
    else
      putLe32(p, v);
  }
  std::memcpy(out + kReservedAt, h.reserved96, sizeof h.reserved96);
}

// The length is tested once, before any field is stored, so a short input leaves h unchanged.
// Field values are not judged here: a foreign signature or format number still decodes and returns
// true, and the caller has to compare them.
bool decodeObjectHeader(ByteReader& r, ObjectHeader& h) {
  if (!r.has(0, kObjHeaderSize)) {
    r.fail();
    return false;
  }
  for (const HeaderField& f : kHeaderFields) {
    uint32_t v = f.width == 1 ? r.u8(f.offset) : f.width == 2 ? r.u16(f.offset) : r.u32(f.offset);
    if (f.u)
      h.*(f.u) = v;
    else
      h.*(f.s) = static_cast<int32_t>(v);
  }
  // The reserved bytes have no row in the table; copying them separately lets a decoded header be
  // encoded again without losing them.
  std::memcpy(h.reserved96, r.ptr(kReservedAt, sizeof h.reserved96), sizeof h.reserved96);
  return true;
}

// Three words and one byte make 13 bytes, so records laid end to end are not aligned; fields are
// therefore placed byte by byte and not by copying the struct.
void encodeFunctionHeader(const FunctionHeader& h, uint8_t out[kFuncHeaderSize]) {
  putLe32(out + kFuncArgDescriptorAt, h.argDescriptor);
  putLe32(out + kFuncLocalWordsAt, h.localWords);
  putLe32(out + kFuncRecordLengthAt, h.recordLength);
  out[kFuncArgWordsAt] = h.argWords;
}

// off is where the record starts, not its code, which follows kFuncHeaderSize bytes later. The
// result carries no sign of failure.
FunctionHeader decodeFunctionHeader(ByteReader& r, std::size_t off) {
  FunctionHeader h;
  h.argDescriptor = r.u32(off + kFuncArgDescriptorAt);
  h.localWords = r.u32(off + kFuncLocalWordsAt);
  h.recordLength = r.u32(off + kFuncRecordLengthAt);
  h.argWords = r.u8(off + kFuncArgWordsAt);
  return h;
}

// Six words and two 16-bit values fill the 28 bytes exactly. The offsets must stay equal to those
// in decodeSymbolRecord, since no shared table ties the two together.
void encodeSymbolRecord(const SymbolRecord& s, uint8_t out[kSymbolRecordSize]) {
  putLe32(out + 0, s.nameOffset);
  putLe32(out + 4, s.flags);
  putLe32(out + 8, static_cast<uint32_t>(s.codeChain));
  putLe32(out + 12, static_cast<uint32_t>(s.dataChain));
  putLe32(out + 16, s.address);
  putLe32(out + 20, s.size);
  putLe16(out + 24, s.align);
  putLe16(out + 26, s.reserved);
}

SymbolRecord decodeSymbolRecord(ByteReader& r, std::size_t off) {
  SymbolRecord s;
  s.nameOffset = r.u32(off + 0);
  s.flags = r.u32(off + 4);
  // The chains are read as signed so that a stored 0xFFFFFFFF comes back as -1, the mark of an
  // absent chain.
  s.codeChain = r.s32(off + 8);
  s.dataChain = r.s32(off + 12);
  s.address = r.u32(off + 16);
  s.size = r.u32(off + 20);
  s.align = r.u16(off + 24);
  s.reserved = r.u16(off + 26);
  return s;
}
