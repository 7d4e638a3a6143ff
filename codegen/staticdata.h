// The module's static data: the data image, the data-relocation table, and
// the reference chains through which code and data name symbols whose final
// addresses the linker decides.
//
// Data image: one growable byte buffer; a byte's data offset is its index.
// It holds initialized globals and statics in declaration order, switch
// tables as their switches end, and last the pooled string literals.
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

struct Compiler;
struct Name;
struct Symbol;

// The scratch strings below keep at most this much storage between uses.
constexpr size_t kKeptLiteralCapacity = 4096;

struct StaticData {
  uint8_t* image = nullptr;  // checked allocation; grows to used + n + max(2000, used / 4)
  uint32_t used = 0;         // dataOffset: the data offset of the next byte
  uint32_t capacity = 0;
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
const uint8_t* dataImageBytes(Compiler& c);
