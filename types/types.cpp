// Type records: construction, size, alignment and structure layout.
#include "types/types.h"

#include <cstdint>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/lexer.h"
#include "support/strfmt.h"

namespace {

void initBasic(Type& t, uint16_t code, uint8_t align, int16_t dbgIndex) {
  t = Type{};
  t.code = code;
  t.align = align;
  t.dbgIndex = dbgIndex;
}

// Padding that brings off up to a multiple of a (a power of two).
int64_t pad(int64_t off, int64_t a) {
  if (a <= 0) return 0;
  int64_t p = a - (off & (a - 1));
  return (p < 0 || p == a) ? 0 : p;
}

// Sizes and offsets are 32-bit; a declaration whose arithmetic goes beyond
// that is held at the largest value instead of wrapping around.
int32_t clampSize(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The size of t, reported once per record when it does not fit in 32 bits
// (the module's sizes and offsets could not hold it).
int32_t checkedSize(Compiler& c, Type* t, int64_t size) {
  if (size <= INT32_MAX) return static_cast<int32_t>(size);
  if (!(t->flags & TF_TOO_LARGE) && t != c.types.typeError) {
    t->flags |= TF_TOO_LARGE;
    reportError(c, "Type too large.");
  }
  return INT32_MAX;
}

}  // namespace

namespace {

void createPools(Compiler& c) {
  TypeState& ts = c.types;
  if (ts.typePool.recordSize != 0) return;
  poolCreateKept(ts.typePool, c.mem, sizeof(Type), 128);
  poolCreateKept(ts.memberPool, c.mem, sizeof(Member), 128);
  poolCreateKept(ts.protoPool, c.mem, sizeof(Proto), 128);
  poolCreateKept(ts.paramPool, c.mem, sizeof(Param), 128);
}

// Records may be asked for before typesInit has run (tests, other tools'
// start-up orders): the pools are made on first need.
template <class T>
T* newRecord(Compiler& c, Pool& pool) {
  createPools(c);
  return poolNew<T>(pool);
}

}  // namespace

void typesInit(Compiler& c) {
  TypeState& ts = c.types;
  createPools(c);
  initBasic(ts.longRec, TY_LONG, 4, -2);
  initBasic(ts.shortRec, TY_SHORT, 2, -3);
  initBasic(ts.charRec, TY_CHAR, 1, -4);
  initBasic(ts.ulongRec, TY_ULONG, 4, -5);
  initBasic(ts.ushortRec, TY_USHORT, 2, -6);
  initBasic(ts.ucharRec, TY_UCHAR, 1, -7);
  initBasic(ts.errorRec, TY_ERROR, 0, 0);
  initBasic(ts.doubleRec, TY_DOUBLE, 8, -9);
  initBasic(ts.voidRec, TY_VOID, 4, -10);
  initBasic(ts.functionRec, TY_FUNCTION, 4, -1);
  initBasic(ts.floatRec, TY_DOUBLE, 4, -9);
  ts.props = kDefaultDataProps;
  ts.savedOccupied = false;
  ts.preserve50Typedefs = true;
  applyAlignments(c);
  applyOrders(c);
  // Pointer to function returning long (builtin type code 5).
  ts.fnPtrRec = Type{};
  ts.fnPtrRec.code = TY_PTR;
  ts.fnPtrRec.dbgIndex = -1;
  ts.fnPtrRec.ref = makeType(c, TY_FUNCTION, ts.typeLong, 0);
  ts.fnPtrRec.align = ts.longRec.align;
}

Type* makeType(Compiler& c, uint16_t code, Type* ref, int32_t count) {
  if (ref == c.types.typeError) return c.types.typeError;
  Type* t = newRecord<Type>(c, c.types.typePool);
  t->code = code;
  t->dbgIndex = -1;
  if (code != TY_USHORT_BITFIELD && code != TY_UINT_BITFIELD) t->ref = ref;
  t->count = count;
  return t;
}

Type* decayedArrayType(Compiler& c, const Type* array) {
  TypeState& ts = c.types;
  if (array->ref == ts.typeError) return ts.typeError;
  int isFar = array->code == TY_FARPTR;
  if (array->ref == ts.lastDecayedRef[isFar] && ts.lastDecayed[isFar]) return ts.lastDecayed[isFar];
  Type*& slot = ts.decayed[isFar][array->ref];
  if (!slot) slot = makeType(c, array->code, array->ref, 0);
  ts.lastDecayedRef[isFar] = array->ref;
  ts.lastDecayed[isFar] = slot;
  return slot;
}

Type* appendBase(Compiler& c, Type* chain, Type* base) {
  if (!chain) return base;
  if (chain == c.types.typeError) return chain;
  Type* t = chain;
  while (t->ref) t = t->ref;
  t->ref = base;
  return chain;
}

Type* copyType(Compiler& c, const Type* t) {
  Type* n = newRecord<Type>(c, c.types.typePool);
  *n = *t;
  n->knownSize = 0;  // the copy may be given another alignment
  return n;
}

Type* copyTypeForParam(Compiler& c, const Type* t) {
  Type* n = copyType(c, t);
  n->count = 0;
  n->align = c.types.typeULong->align;
  return n;
}

Type* copyTypeForTypedef(Compiler& c, const Type* t) {
  Type* n = copyType(c, t);
  if (c.types.preserve50Typedefs) {
    n->align = static_cast<uint8_t>(alignForCode(c, n->code));
    n->order = orderForCode(c, n->code);
  }
  return n;
}

Member* makeMember(Compiler& c, Name* name, Type* type) {
  Member* m = newRecord<Member>(c, c.types.memberPool);
  m->name = name;
  m->type = type;
  m->dbgIndex = -1;
  return m;
}

Proto* makeProto(Compiler& c, uint32_t kind) {
  Proto* p = newRecord<Proto>(c, c.types.protoPool);
  p->flags = kind;
  return p;
}

Param* makeParam(Compiler& c, Name* name, Type* type) {
  Param* p = newRecord<Param>(c, c.types.paramPool);
  p->name = name;
  p->type = type;
  return p;
}

const char* typeDisplayName(const Type* t) {
  if (t->tag) return t->tag->text;
  if (t->typedefName) return t->typedefName->text;
  return nullptr;
}

namespace {

void reportIncomplete(Compiler& c, const Type* t) {
  if (const char* name = typeDisplayName(t))
    reportError(c, strFormat("struct/union definition for '%s' is incomplete.", name));
  else
    reportError(c, "struct/union definition is incomplete.");
}

}  // namespace

bool requireComplete(Compiler& c, const Type* t) {
  if (t->members) return true;
  reportIncomplete(c, t);
  return false;
}

namespace {

// A member type whose size no later declaration can change: its code alone
// gives it (a pointer is not an array).
bool sizeIsFixed(const Type* t) {
  if (t->code >= kSizeTableCodes) return false;
  int8_t s = kBasicSizeTable.size[t->code];
  return s > 0 || (s == kSizeOfPointerCode && t->count == 0);
}

// Keeps the size of a structure or union whose members all have fixed
// sizes (for a structure, the offsets are fixed and only the last member
// counts).  Its members are only ever replaced as a whole, which forgets it.
void rememberSize(Type* t, int32_t size) {
  if (size >= 0 && size < 0xFFFF) t->knownSize = static_cast<uint16_t>(size + 1);
}

// The sizes that need more than the record's code and count: aggregates and
// opaque types (anything else left here is 4, as a class object without
// its type).
[[gnu::noinline]] int32_t sizeOfRecord(Compiler& c, Type* t) {
  switch (t->code) {
    case TY_OPAQUE: {
      const char* name = typeDisplayName(t);
      reportError(c, strFormat("opaque type '%s' is incomplete", name ? name : ""));
      return 4;
    }
    case TY_STRUCT: {
      if (!requireComplete(c, t)) return 0;
      MemberWalk walk(t);
      if (walk.cycle()) {
        reportIncomplete(c, t);
        return 0;
      }
      const Member* last = t->members;
      while (last->next) last = last->next;
      // In 64 bits: after "Type too large." an offset may stand at the
      // int32 limit.
      int64_t end = last->offset;
      const Type* mt = last->type;
      if (isBitField(mt))
        end += mt->count > 0 ? (mt->bitPos + mt->count - 1) / 8 + 1 : 0;
      else
        end += sizeOf(c, last->type);
      int32_t size = checkedSize(c, t, end + pad(end, t->align));
      // The alignment is fixed once computed; 0 would still change.
      if (t->align != 0 && sizeIsFixed(mt)) rememberSize(t, size);
      return size;
    }
    case TY_UNION: {
      if (!requireComplete(c, t)) return 0;
      MemberWalk walk(t);
      if (walk.cycle()) {
        reportIncomplete(c, t);
        return 0;
      }
      int32_t size = 0;
      bool fixed = true;
      for (const Member* m = t->members; m; m = m->next) {
        int32_t s = sizeOf(c, m->type);
        if (s > size) size = s;
        fixed = fixed && sizeIsFixed(m->type);
      }
      if (fixed) rememberSize(t, size);
      return size;
    }
    default:
      return 4;
  }
}

}  // namespace

int32_t sizeOfSlow(Compiler& c, Type* t) {
  while (t->code == TY_CLASS && t->ref) t = t->ref;
  if (t->code == TY_PTR || t->code == TY_FARPTR) {
    if (t->count == 0) return 4;
    if (t->count < 0) return 0;  // size not fixed before the initializer
    return checkedSize(c, t, static_cast<int64_t>(t->count) * sizeOf(c, t->ref));
  }
  if (t->code < kSizeTableCodes && kBasicSizeTable.size[t->code] > 0) return kBasicSizeTable.size[t->code];
  // A structure or union whose size is known, unless it is being walked:
  // sizeOfRecord reports the cycle.
  if (t->knownSize && !(t->flags & TF_WALKING)) return t->knownSize - 1;
  return sizeOfRecord(c, t);
}

namespace {

uint8_t naturalAlignOf(const Type* t, bool useKept);

// A member's natural alignment.  A structure defined before keeps its own
// (aggregateAlign stored it) unless it may hold a structure defined after
// it, or some tag was defined twice: then its members are walked again.
uint8_t memberNaturalAlign(const Type* t, bool useKept) {
  const Type* u = arrayBase(t);
  if (useKept && u->code == TY_STRUCT && u->naturalAlign && u->members && !(u->flags & TF_HOLDS_OPEN))
    return u->naturalAlign;
  return naturalAlignOf(t, useKept);
}

// structgen's alignment of a member type ignoring the data properties.
uint8_t naturalAlignOf(const Type* t, bool useKept) {
  for (;;) {
    switch (t->code) {
      case TY_CHAR: case TY_UCHAR: return 1;
      case TY_SHORT: case TY_USHORT: case TY_USHORT_BITFIELD: return 2;
      case TY_DOUBLE: return 8;
      case TY_PTR: case TY_FARPTR:
        if (t->count == 0 || !t->ref) return 4;
        t = t->ref;
        continue;
      case TY_STRUCT: {
        MemberWalk walk(t);
        if (!t->members || walk.cycle()) return 4;
        uint8_t a = 0;
        for (const Member* m = t->members; m; m = m->next) {
          uint8_t n = memberNaturalAlign(m->type, useKept);
          if (n > a) a = n;
        }
        return a ? a : 4;
      }
      default: return 4;
    }
  }
}

}  // namespace

namespace {

// A structure's or union's alignment: the largest of its members'.
[[gnu::noinline]] int aggregateAlign(Compiler& c, Type* t) {
  int a = 0;
  {
    MemberWalk walk(t);
    if (walk.cycle()) return 0;
    for (Member* m = t->members; m; m = m->next) {
      int ma = alignOf(c, m->type);
      if (ma > a) a = ma;
    }
  }
  if (c.program == Program::Structgen && t->code == TY_STRUCT && t->members)
    t->naturalAlign = naturalAlignOf(t, !c.types.tagRedefined);
  t->align = static_cast<uint8_t>(a);
  return a;
}

int computeAlign(Compiler& c, Type* t) {
  // Arrays and class objects are aligned like what they hold.
  while (t && t->align == 0 && (isArray(t) || t->code == TY_CLASS)) t = t->ref;
  if (!t) return 0;
  if (t->align != 0) return t->align;
  switch (t->code) {
    case TY_PTR: case TY_FARPTR:
      return c.types.typeLong->align;
    case TY_STRUCT: case TY_UNION:
      return aggregateAlign(c, t);
    case TY_USHORT_BITFIELD:
      return c.types.typeShort->align;
    default:
      return c.types.typeLong->align;
  }
}

}  // namespace

int alignOfSlow(Compiler& c, Type* t) {
  int a = computeAlign(c, t);
  // The record keeps the alignment it was first given; the shared error
  // record stays as it is.
  if (t && t->align == 0 && t != c.types.typeError) t->align = static_cast<uint8_t>(a);
  return a;
}

void layoutStruct(Compiler& c, Member* first) {
  int64_t off = 0;
  int32_t bits = 0;
  uint16_t prev = 0;
  auto unitRec = [&](uint16_t u) { return u == TY_UINT_BITFIELD ? c.types.typeLong : c.types.typeShort; };
  auto closeUnit = [&](uint16_t u) {
    if (bits != 0) {
      bits = 0;
      off += 1;
    }
    off += pad(off, unitRec(u)->align);
  };
  for (Member* m = first; m; m = m->next) {
    Type* mt = m->type;
    if (!isBitField(mt)) {
      if (bits != 0) {
        bits = 0;
        off += 1;
      }
      if (prev != 0) closeUnit(prev);
      prev = 0;
      off += pad(off, alignOf(c, mt));
      m->offset = clampSize(off);
      off += sizeOf(c, mt);
      continue;
    }
    uint16_t u = mt->code;
    int32_t w = mt->count;
    if (w == 0) {
      closeUnit(u);
      m->offset = clampSize(off);
      mt->bitPos = 0;
    } else {
      if (u != prev) closeUnit(prev);
      int64_t a = unitRec(u)->align;
      if (a <= 0) a = 1;
      int32_t s = u == TY_UINT_BITFIELD ? 4 : 2;
      int64_t base = off - off % a;
      int32_t pos = bits + static_cast<int32_t>(off - base) * 8;
      bits += w;
      if (s * 8 < pos + w || (u != prev && pos != 0)) {
        base += a;
        off = base;
        pos = 0;
        bits = w;
      }
      m->offset = clampSize(base);
      mt->bitPos = pos;
    }
    prev = u;
    if (bits > 7) {
      off += bits / 8;
      bits %= 8;
    }
  }
}

Type* makeBitField(Compiler& c, Type* base, int32_t width) {
  // A negative width would give negative bit positions to everything that
  // extracts and inserts the field.
  if (width < 0) {
    reportError(c, "Bit field width must not be negative.");
    width = 0;
  }
  Type* t = makeType(c, TY_UINT_BITFIELD, nullptr, width);
  int32_t limit;
  if (base->code == TY_ULONG) {
    limit = 32;
  } else if (base->code == TY_USHORT) {
    t->code = TY_USHORT_BITFIELD;
    limit = 16;
  } else {
    reportError(c, "bad struct definition: bit field must be unsigned int or unsigned short.");
    limit = 100;
  }
  t->align = static_cast<uint8_t>(alignOf(c, t));
  if (width > limit) {
    reportError(c, "Bit field too large.");
    t->count = limit;  // keeps the layout arithmetic in range
  }
  // A field of another type has been refused, but it is laid out and stored
  // in its 32-bit unit all the same: a wider one would shift past the unit.
  if (t->count > 32) t->count = 32;
  return t;
}
