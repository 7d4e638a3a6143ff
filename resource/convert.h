// Resource data conversion: data definitions ('dDef'), their compiled
// conversion programs, and running a program over a resource in the load
// direction (stored layout in, native layout out).
//
// A definition is an entry count and that many entries of four words
// (kind, alignment, attribute, flags):
//
//   kind 1-4  char, short, long, double   align: stored   attr: byte order
//             flags: bit 0 ARRAYMEM, bit 1 FIRSTMEM, bits 2-8 S_ALIGN kind
//   kind 5    array    attr: element count (0: from the data)
//             flags: number of items describing one element
//   kind 6    first entry only: the data is never converted
//   kind 7/8  structure begin / end   align: stored   flags: alignment kind
//
// A program is a 32-byte head ("povc", size, ...) and 20-byte steps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "types/dataprops.h"

// Definition entry kinds (the DTYPE_ values) and flag bits.
enum DefKind : int32_t {
  DTYPE_CHAR = 1,
  DTYPE_SHORT = 2,
  DTYPE_LONG = 3,
  DTYPE_DOUBLE = 4,
  DTYPE_ARRAY = 5,
  DTYPE_NOCONVERT = 6,
  DTYPE_STRUCT = 7,
  DTYPE_ENDSTRUCT = 8,
};
constexpr int32_t ARRAYMEM = 1;
constexpr int32_t FIRSTMEM = 2;
constexpr int32_t sAlign(int32_t kind) { return kind << 2; }
constexpr int32_t sAlignKind(int32_t flags) { return (flags >> 2) & 0x7f; }

struct DefEntry {
  int32_t kind, align, attr, flags;
  bool operator==(const DefEntry&) const = default;
};
using DataDefinition = std::vector<DefEntry>;

// The definition of 'dDef' resources themselves and the one of 'Alia'
// resources as the packed layout gives it.
const DataDefinition& builtinDataDefDefinition();
const DataDefinition& aliasDefinition();

// Decodes a definition from native-layout bytes (a count, then entries);
// false when the bytes hold fewer entries than the count says.
bool decodeDefinition(const uint8_t* data, std::size_t size, DataDefinition& out);
// The packed little-endian bytes of a definition (a 'dDef' resource).
std::vector<uint8_t> encodeDefinition(const DataDefinition& def);

// The layout's alignment of kind 1-4 (its char, short, long or double
// alignment) and its byte order for that kind; other kinds give 1 and 0.
int32_t layoutAlign(const DataProps& p, int32_t kind);
int32_t layoutOrder(const DataProps& p, int32_t kind);
// Re-lays a definition for another layout: the alignments and orders of its
// scalars and structures become that layout's.
DataDefinition rebindDefinition(const DataDefinition& def, const DataProps& layout);

// Operations of the steps.
enum ConvOp : int32_t {
  OP_CHAR = 1,
  OP_SHORT_LE = 2,
  OP_SHORT_BE = 3,
  OP_LONG_LE = 5,
  OP_LONG_ME = 6,
  OP_LONG_BE = 8,
  OP_DOUBLE_LE = 12,
  OP_DOUBLE_BE = 13,
  OP_DOUBLE_VAX = 16,
  OP_LOOP = 19,
  OP_NOCONVERT = 20,
  OP_STRUCT = 21,
  OP_ENDSTRUCT = 22,
};

struct ConvHead {
  char tag[4];         // "povc"
  int32_t size;        // head and steps, in bytes
  int32_t hasAlign8;   // a step has the native alignment 8
  int32_t maxNative;   // largest native alignment of a step
  int32_t maxStored;   // largest stored alignment of a step
  int32_t allNatural;  // every stored alignment equals the native one
  int32_t varArray;    // a loop takes its count from the data
  int32_t stepCount;
};
struct ConvStep {
  int32_t op;
  int32_t nativeAlign;
  int32_t storedAlign;
  int32_t count;  // 0: from the element before
  int32_t body;   // loops: the number of steps of the body
};
static_assert(sizeof(ConvHead) == 32 && sizeof(ConvStep) == 20);

struct ConvProgram {
  ConvHead head{};
  std::vector<ConvStep> steps;
};

// Compiles a definition; 0 or a result code (-1102 empty, -901 malformed:
// an array claiming more items than follow, a count out of range, an order
// the kind does not have, arrays nested too deep).
int32_t compileDefinition(const DataDefinition& def, ConvProgram& out);

// Limits on a run, so that a few bytes of data cannot make a program loop
// for hours or ask for gigabytes.
constexpr int kMaxStructNesting = 200;
constexpr int kMaxArrayNesting = 200;
// The converted size may not exceed this many times the stored size (plus
// the slack below): every stored byte grows at most to eight native ones.
constexpr std::size_t kMaxGrowth = 16;
constexpr std::size_t kGrowthSlack = 4096;
// A run executes at most this many steps per stored byte (plus a few per
// step of the program); more means a loop that reads nothing: -901.
constexpr uint64_t kStepsPerByte = 256;

// Runs a program from `in` (stored layout) into `out` (native layout); with
// out null it only sizes.  inPlace: out is in (same offsets, all-natural
// programs only).  outSize receives the converted size.
int32_t runProgram(const ConvProgram& prog, const uint8_t* in, std::size_t inSize, uint8_t* out,
                   std::size_t outCapacity, std::size_t& outSize, bool inPlace);

// Converts one resource in `data`: in place when only byte orders differ,
// else into a new buffer that replaces it.
int32_t convertResource(const ConvProgram& prog, std::vector<uint8_t>& data);

// VAX D (8 stored bytes) to an IEEE double's 8 little-endian bytes, and the
// writer's way back (false when the value has no VAX D form).
void vaxToIeee(const uint8_t in[8], uint8_t out[8]);
bool ieeeToVax(double value, uint8_t out[8]);
