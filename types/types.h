// Type records, layout and data properties.
//
// Every declared object, expression and member carries a pointer to a Type;
// its code is one of isa/typecodes.h.
//
// Arrays and pointers share codes 14 (far) and 15: count 0 is a pointer,
// count > 0 (or -1, size not yet known) an array of count elements of ref.
#pragma once
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "support/pool.h"
#include "types/dataprops.h"
#include "isa/typecodes.h"

struct Compiler;
struct Name;
struct Member;
struct Proto;

// Type::flags
constexpr uint32_t TF_NATIVE_FN = 4;      // function type called as native code
constexpr uint32_t TF_BRACKET_DIM = 8;    // array made from a bracketed dimension
constexpr uint32_t TF_WALKING = 0x80000000u;  // internal: members being walked
constexpr uint32_t TF_TOO_LARGE = 0x40000000u;  // internal: "Type too large." given
// internal: a structure or union whose members hold by value (at some
// depth) a structure or union that had no members when they were read
constexpr uint32_t TF_HOLDS_OPEN = 0x20000000u;

// The record's single `ref` slot of the classic layout is split by meaning:
// `ref` (pointer, array, class object: referenced/element type; function:
// return type), `members` (structure, union: first member, null while the
// definition is missing) and `bitPos` (bit field: position of the field in
// its storage unit).  Likewise `count` holds array elements or the bit-field
// width, and `proto` the prototype of a function type.
// (Fields ordered so the record packs into 64 bytes.)
struct Type {
  uint16_t code;
  uint8_t align;          // 0 = not yet computed
  uint8_t naturalAlign;   // structgen: alignment ignoring the data properties
  int16_t dbgIndex;       // -1 = none yet; basic records carry fixed indexes
  // Structures and unions: the size + 1 once it can no longer change (see
  // sizeOfRecord); 0 while it is not known.
  uint16_t knownSize;
  int32_t order;          // storage order from the data properties
  uint32_t flags;
  Name* tag;              // struct/union tag, or the name of an opaque type
  Name* typedefName;      // the typedef that introduced this record
  Type* ref;
  Member* members;
  int32_t bitPos;
  int32_t count;
  Proto* proto;
};

static_assert(sizeof(Type) <= 64 || sizeof(void*) != 8, "Type is laid out without padding");

struct Member {
  Member* next;
  Name* name;        // null for an unnamed bit field
  int16_t dbgIndex;  // -1 until the debug writer numbers it
  int32_t offset;    // byte offset, or of the storage unit of a bit field
  Type* type;
};

// Proto::flags bits 0-1
constexpr uint32_t PROTO_ANSI = 0;
constexpr uint32_t PROTO_OLD_STYLE = 1;
constexpr uint32_t PROTO_BUILTIN = 3;
constexpr uint32_t PROTO_KIND_MASK = 3;
// Proto::protoFlags
constexpr uint32_t PROTO_IMPLICIT = 1;

struct Param;

struct Proto {
  uint32_t flags;
  uint32_t protoFlags;
  Param* firstParam;
};

struct Param {
  Param* next;
  Name* name;  // or null
  Type* type;  // null marks the "..." tail
};

struct TypeState {
  Pool typePool, memberPool, protoPool, paramPool;

  // The shared basic records; the pointers below are the names every
  // subsystem uses.
  Type longRec{}, shortRec{}, charRec{}, ulongRec{}, ushortRec{}, ucharRec{},
      errorRec{}, doubleRec{}, voidRec{}, functionRec{}, floatRec{}, fnPtrRec{};
  Type* typeLong = &longRec;
  Type* typeShort = &shortRec;
  Type* typeChar = &charRec;
  Type* typeULong = &ulongRec;
  Type* typeUShort = &ushortRec;
  Type* typeUChar = &ucharRec;
  Type* typeError = &errorRec;
  Type* typeDouble = &doubleRec;
  Type* typeVoid = &voidRec;
  Type* typeFunction = &functionRec;  // builtins before their expansion
  Type* typeFloatSpare = &floatRec;   // code 6, takes floatAlign; never declared
  Type* typeFnPtr = &fnPtrRec;        // pointer to function returning long

  DataProps props = kDefaultDataProps;  // the current set
  DataProps saved = kDefaultDataProps;  // pushDataProps' single slot
  bool savedOccupied = false;
  // The pragma preserve50Typedefs (on at start-up): typedef copies take
  // their alignment and order from the current data properties.
  bool preserve50Typedefs = true;
  // A structure or union tag was given a second definition (an error that
  // changes a record other records were laid out with).
  bool tagRedefined = false;
  // The pointer an array operand of + or - yields, one per pointer code and
  // element type.  Dropped when the alignments change: a pointer record
  // takes long's alignment the first time it is asked for one.
  std::unordered_map<const Type*, Type*> decayed[2];
  // The entry of `decayed` found last for each code (dropped with the maps).
  const Type* lastDecayedRef[2] = {nullptr, nullptr};
  Type* lastDecayed[2] = {nullptr, nullptr};

  TypeState() = default;
  TypeState(const TypeState&) = delete;
  TypeState& operator=(const TypeState&) = delete;
};

// Start-up: pools, the basic records with their initial alignments, orders
// and debug indexes, typeFnPtr.
void typesInit(Compiler& c);
// -a: the member-by-member listing of a typedef, after the whole source.
void listTypedef(Compiler& c, std::string_view name);
// Prints the listing lines of one type under a dotted member path.
void listType(Compiler& c, const Type* t, std::string_view path);

// A fresh record: dbgIndex -1, code, ref (not for bit-field units), count.
// A ref of typeError gives typeError itself.
Type* makeType(Compiler& c, uint16_t code, Type* ref, int32_t count);
// Stores base in the innermost ref of a declarator chain built outermost
// first; a null chain yields base, typeError stays typeError.
Type* appendBase(Compiler& c, Type* chain, Type* base);
// The pointer (count 0) of the array's code to its element type: a record
// shared by every call with the same code and element type.
Type* decayedArrayType(Compiler& c, const Type* array);
// Exact copy.
Type* copyType(Compiler& c, const Type* t);
// An array parameter becomes a pointer: count 0, align of typeULong.
Type* copyTypeForParam(Compiler& c, const Type* t);
// The typedef copy: exact, except under preserve50Typedefs align and order
// follow the current data properties for the copied code.
Type* copyTypeForTypedef(Compiler& c, const Type* t);
// New member, prototype and parameter nodes (offset 0, dbgIndex -1).
Member* makeMember(Compiler& c, Name* name, Type* type);
Proto* makeProto(Compiler& c, uint32_t kind);
Param* makeParam(Compiler& c, Name* name, Type* type);

// Sizes of the codes whose size the record alone decides: 1, 2, 4 or 8;
// kSizeOfPointerCode for the pointer/array codes (4 when count is 0);
// 0 where the whole computation is needed (class objects, opaque types,
// structures, unions).
constexpr int8_t kSizeOfPointerCode = -1;
constexpr uint16_t kSizeTableCodes = 80;
inline constexpr auto kBasicSizeTable = [] {
  struct Table {
    int8_t size[kSizeTableCodes];
  } t{};
  for (auto& s : t.size) s = 4;
  t.size[TY_CHAR] = t.size[TY_UCHAR] = t.size[TY_VOID] = t.size[TY_ERROR] = 1;
  t.size[TY_SHORT] = t.size[TY_USHORT] = t.size[TY_USHORT_BITFIELD] = 2;
  t.size[TY_DOUBLE] = 8;
  t.size[TY_PTR] = t.size[TY_FARPTR] = kSizeOfPointerCode;
  t.size[TY_CLASS] = t.size[TY_OPAQUE] = t.size[TY_STRUCT] = t.size[TY_UNION] = 0;
  return t;
}();

// The general size computation (arrays, aggregates, class objects, the
// incomplete-type messages).
int32_t sizeOfSlow(Compiler& c, Type* t);
[[gnu::always_inline]] inline int32_t sizeOf(Compiler& c, Type* t) {
  uint16_t code = t->code;
  if (code < kSizeTableCodes) {
    int8_t s = kBasicSizeTable.size[code];
    if (s > 0) return s;
    if (s == kSizeOfPointerCode && t->count == 0) return 4;
  }
  return sizeOfSlow(c, t);
}
// Computes (and stores into t->align when it was 0) the alignment.  A
// record's alignment, once stored, is what every later call returns.
int alignOfSlow(Compiler& c, Type* t);
[[gnu::always_inline]] inline int alignOf(Compiler& c, Type* t) {
  if (t && t->align != 0) return t->align;
  return alignOfSlow(c, t);
}
// Lays out the members of a structure (offsets and bit positions).
void layoutStruct(Compiler& c, Member* first);
// Bit-field declarator: a fresh unit record for the base type and width,
// with the unit and width errors.
Type* makeBitField(Compiler& c, Type* base, int32_t width);

inline bool isAggregate(const Type* t) {
  return t->code == TY_STRUCT || t->code == TY_UNION || t->code == TY_CLASS;
}
inline bool isIntegral(const Type* t) {
  switch (t->code) {
    case TY_CHAR: case TY_SHORT: case TY_LONG: case TY_UCHAR: case TY_USHORT:
    case TY_ULONG: case TY_USHORT_BITFIELD: case TY_UINT_BITFIELD:
      return true;
    default:
      return false;
  }
}
inline bool isArray(const Type* t) {
  return (t->code == TY_PTR || t->code == TY_FARPTR) && t->count != 0;
}
// The type of an array's elements under all its dimensions (t itself when
// it is no array).
inline const Type* arrayBase(const Type* t) {
  while (t && isArray(t) && t->ref) t = t->ref;
  return t;
}
// code 14 or 15 with count 0
inline bool isPointer(const Type* t) {
  return (t->code == TY_PTR || t->code == TY_FARPTR) && t->count == 0;
}
inline bool isBitField(const Type* t) {
  return t->code == TY_USHORT_BITFIELD || t->code == TY_UINT_BITFIELD;
}
inline uint16_t arithClass(uint16_t code) {
  switch (code) {
    case TY_CHAR: case TY_SHORT: case TY_UCHAR: case TY_USHORT: case TY_ULONG:
    case TY_USHORT_BITFIELD: case TY_UINT_BITFIELD:
      return TY_LONG;
    default:
      return code;
  }
}
// For a structure or union: true when its members exist; otherwise reports
// "struct/union definition for '%s' is incomplete." and returns false.
bool requireComplete(Compiler& c, const Type* t);
// Marks a structure or union while its members are walked, so that one that
// holds itself by value (possible through a completed opaque type) is seen
// as a cycle instead of being walked forever.
class MemberWalk {
 public:
  explicit MemberWalk(const Type* t) : t_(const_cast<Type*>(t)), cycle_(t_->flags & TF_WALKING) {
    t_->flags |= TF_WALKING;
  }
  ~MemberWalk() {
    if (!cycle_) t_->flags &= ~TF_WALKING;
  }
  MemberWalk(const MemberWalk&) = delete;
  MemberWalk& operator=(const MemberWalk&) = delete;
  bool cycle() const { return cycle_; }

 private:
  Type* t_;
  bool cycle_;
};

// The name a message uses for a type: tag, else typedef name, else null.
const char* typeDisplayName(const Type* t);
