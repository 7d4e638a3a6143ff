// The module's static data: the data image, the data-relocation table, and
// the reference chains through which code and data name symbols whose final
// addresses the linker decides.
//
// Data image: initialized globals and statics in declaration order, switch
// tables as their switches end, and last the pooled string literals.  It is
// held as one growable byte buffer plus runs of zeros that are only counted
// (array and structure tails, explicit zero padding): a run of at least
// kHeldZeroRun bytes is recorded at the buffer position where it stands and
// written out as zeros at the end, so an initializer costs memory in
// proportion to what it writes, not to the object's declared size.  The
// image with the module's other data may not exceed kMaxModuleData (the most
// a module of the VM can hold): past it the error is reported once and
// further data is dropped.
//
// Data-relocation entry (8 bytes, in the order made):
//
//   0  slot      data offset of a 4-byte slot in the image (holds the addend)
//   4  previous  table offset of the previous entry for the same symbol, or -1
//
// The symbol's dataChain names its newest entry.  A code slot (a cref
// operand) holds the module code offset of the previous slot for the same
// symbol, or -1; the symbol's codeChain names the newest slot.  Chains may
// cross function records, since they use module code offsets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Compiler;
struct Name;
struct Symbol;

// The scratch strings below keep at most this much storage between uses.
constexpr size_t kKeptLiteralCapacity = 4096;

// Zero runs shorter than this are stored as bytes.
constexpr uint32_t kHeldZeroRun = 256;

// A run of zeros that stands before byte `at` of the held buffer.
struct ZeroRun {
  uint32_t at;
  uint32_t count;
};

struct StaticData {
  uint8_t* image = nullptr;  // checked allocation; grows to used + n + max(2000, used / 4)
  uint32_t used = 0;         // bytes held in image
  uint32_t capacity = 0;
  std::vector<ZeroRun> zeroRuns;  // in image order
  uint32_t zeroBytes = 0;         // the zeros of zeroRuns: dataOffset is used + zeroBytes
  bool tooLarge = false;          // the size error has been reported
  std::vector<uint8_t> dropped;   // where data past the limit is written, then forgotten
  uint8_t* relocs = nullptr;  // 8-byte entries; grows by 1000 bytes
  uint32_t relocUsed = 0;     // bytes
  uint32_t relocCapacity = 0;
  bool stringsLaidOut = false;
  std::string literalText;   // decodeStringLiteralInto's NUL-terminated copy
  std::string literalBytes;  // the code generator's decoded literal

  StaticData() = default;
  StaticData(const StaticData&) = delete;
  StaticData& operator=(const StaticData&) = delete;
  ~StaticData();
};

// ---- The data image ----------------------------------------------------
// The data offset of the next byte appended.
uint32_t dataOffset(Compiler& c);
// Reports, once per run, that the module's data would exceed
// kMaxModuleData bytes.
void reportDataTooLarge(Compiler& c);
// Calls write(bytes, n) for the image in order, zero runs included (given
// from a buffer of zeros, in pieces).
template <class Write>
void forEachImagePiece(Compiler& c, Write write);
void appendData(Compiler& c, const void* bytes, size_t n);
void appendDataByte(Compiler& c, uint8_t b);
void appendZeros(Compiler& c, size_t n);
// Appends the low `size` bytes (1, 2, 4 or 8) of value, least significant
// first: scalar initial values are stored in the compiler's own byte order.
void appendDataValue(Compiler& c, uint64_t value, int size);
void appendDataDouble(Compiler& c, double value);
// Appends zeros until dataOffset is a multiple of align (nothing for 0 or 1).
void alignData(Compiler& c, uint32_t align);

// The bytes a string literal stands for.  literal is the token's spelling
// (quotes and escapes included): escapes are decoded and the characters
// translated; a double-byte lead character followed by a backslash is kept
// as its two raw bytes.  No NUL is added.
std::string decodeStringLiteral(Compiler& c, std::string_view literal);
// The same bytes appended to out (whose storage can be reused).
void decodeStringLiteralInto(Compiler& c, std::string_view literal, std::string& out);

// The contents of a char array initialized from a string literal.  literal
// is the token's spelling as the lexer keeps it (quotes and escapes
// included); arraySize is -1 when the array's size comes from the
// initializer.  Decodes and translates the characters, appends them and a NUL
// when arraySize is -1 or larger than the count, reports "String is too
// long." when the characters exceed arraySize, and returns the bytes the
// array takes (at least 1).  The caller pads to arraySize.
int32_t appendStringData(Compiler& c, std::string_view literal, int32_t arraySize);

// ---- Reference chains --------------------------------------------------
// Records that the 4-byte slot about to be appended at dataOffset receives
// the address of the symbol bound to name, plus addend; appends the addend.
// A symbol without an address at link time is the error "invalid data for
// initialization" (nothing appended).
void addDataChain(Compiler& c, Name* name, int32_t addend);
// Emits a 4-byte code slot at the code buffer's pos, linked into the code
// chain of the symbol bound to name.
void send_addCodeChain(Compiler& c, Name* name);
// The instruction op with its cref operand: the same as emitOp followed by
// send_addCodeChain.
void emitCodeRef(Compiler& c, uint8_t op, Name* name);
// Links the 4-byte slot already reserved at code-buffer position
// slotPosition into the symbol's code chain (a switch instruction's operand).
void linkCodeSlot(Compiler& c, Symbol* symbol, uint32_t slotPosition);

// After the last function: gives every string-literal symbol its data
// offset and bytes (after all other data) and moves it to the module list.
void layOutStringLiterals(Compiler& c);

// The relocation table as written to the module.
const uint8_t* dataRelocBytes(Compiler& c);
uint32_t dataRelocSize(Compiler& c);

// The image's held buffer and its zero runs (forEachImagePiece reads them).
const StaticData& staticData(Compiler& c);

template <class Write>
void forEachImagePiece(Compiler& c, Write write) {
  static const uint8_t kZeros[4096] = {};
  const StaticData& d = staticData(c);
  uint32_t from = 0;
  auto held = [&](uint32_t to) {
    if (to > from) write(d.image + from, to - from);
    from = to;
  };
  for (const ZeroRun& z : d.zeroRuns) {
    held(z.at);
    for (uint32_t left = z.count; left > 0;) {
      uint32_t n = left < sizeof kZeros ? left : static_cast<uint32_t>(sizeof kZeros);
      write(kZeros, n);
      left -= n;
    }
  }
  held(d.used);
}
