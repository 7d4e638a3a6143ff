// The type descriptions: every structure or union a publish statement names,
// and every type reachable from it through members, pointers and arrays,
// written at the end of the output as four kinds of records that refer to
// each other by small integer ids:
//
//   CexprName n = {"text"};                       one per name, id n
//   CexprNamedStructures 1 = {{ {type, name, hash}, ... }};
//   CexprType n = {n, code, size, ref, tag, count};
//   CexprMemberList n = {{ {type, offset, name, hash}, ... }};
//
// The ids live in the front end's debug-index fields (Type::dbgIndex,
// the first Member's dbgIndex for its list, Name::dbgIndex), -1 / 0xFFFF
// while not yet numbered; the shared basic records keep their fixed ids
// (long 0xfffe, short 0xfffd, ..., void 0xfff6).  Ids are handed out depth
// first in the order of discovery, while the source is read.
#include <algorithm>
#include <cstring>

#include "core/compiler.h"
#include "lexer/lexer.h"
#include "structgen/internal.h"
#include "structgen/structgen.h"
#include "support/le.h"
#include "types/types.h"

namespace {

constexpr uint32_t kNameUnnumbered = 0xFFFF;
constexpr uint32_t kInlineMark = 0x80000000u;    // a member-list type that is an inline code
constexpr uint32_t kCollisionMark = 0x80000000u; // a member name whose hash is not unique in its list

// In-memory parts of the lists before they spill to a temporary file.
constexpr size_t kListCapacity = 2000;
constexpr size_t kNameListCapacity = 4000;

void append(Compiler& c, DescriptionList& list, const void* record) {
  uint8_t ref[4];
  putLe32(ref, static_cast<uint32_t>(list.records.size()));
  list.records.push_back(record);
  streamAppend(c, list.refs, ref, 4);
}

// Calls fn with each record of the list, in the order they were appended.
template <class Record, class Fn>
void forEach(Compiler& c, DescriptionList& list, Fn fn) {
  streamRewind(c, list.refs);
  uint8_t ref[4];
  while (streamRead(c, list.refs, ref, 4) == 4) {
    uint32_t i = getLe32(ref);
    if (i < list.records.size()) fn(static_cast<const Record*>(list.records[i]));
  }
}

bool isAggregateCode(uint16_t code) { return code == TY_STRUCT || code == TY_UNION; }

uint32_t typeId(const Type* t) { return static_cast<uint16_t>(t ? t->dbgIndex : -1); }

const char* textOf(const Name* n) { return n && n->text ? n->text : ""; }

// The size a type record gives: a structure or union that was never
// defined counts 4, also as the element of an array (whose size the front
// end would refuse as incomplete).
int32_t describedSize(Compiler& c, Type* t) {
  if (isAggregateCode(t->code) && !t->members) return 4;
  if (isArray(t) && t->count > 0 && t->ref) {
    const Type* e = t->ref;
    while (isArray(e) && e->ref) e = e->ref;
    if (isAggregateCode(e->code) && !e->members) {
      int64_t size = int64_t{t->count} * describedSize(c, t->ref);
      return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
    }
  }
  return sizeOf(c, t);
}

// The fourth value of a type record.
int64_t referenceValue(const Type* t) {
  switch (t->code) {
    case TY_PTR:
    case TY_FARPTR: return typeId(t->ref);
    case TY_STRUCT:
    case TY_UNION: return t->members ? static_cast<uint16_t>(t->members->dbgIndex) : -1;
    // A function's record names its return type, which is numbered with it.
    case TY_FUNCTION: return typeId(t->ref);
    case TY_USHORT_BITFIELD:
    case TY_UINT_BITFIELD: return t->bitPos;
    default: return 0;
  }
}

// The sixth value: array elements, bit-field width; 0 for pointers,
// structures and functions (whose prototype is not described).
int32_t countValue(const Type* t) { return t->code == TY_FUNCTION ? 0 : t->count; }

void writeNames(Compiler& c) {
  forEach<Name>(c, c.sg.names, [&](const Name* n) {
    writeFormat(c, "CexprName %u = {\"%s\"};\n", n->dbgIndex, textOf(n));
  });
  writeText(c, "\n\n");
}

void writeNamedStructures(Compiler& c) {
  writeText(c, "CexprNamedStructures 1 =\n    {{\n");
  forEach<Type>(c, c.sg.namedStructures, [&](const Type* t) {
    const char* tag = textOf(t->tag);
    writeFormat(c, "    {%u,  \t%u,\t%d},\t/*  %s  */\n", typeId(t), t->tag->dbgIndex,
                static_cast<int32_t>(cexpr::nameHash(tag)), tag);
  });
  writeText(c, "    }};");
  writeText(c, "\n\n");
}

void writeTypes(Compiler& c) {
  forEach<Type>(c, c.sg.types, [&](const Type* ct) {
    Type* t = const_cast<Type*>(ct);
    if (isAggregateCode(t->code) && t->tag)
      writeFormat(c, "/*    %s %s    */\n", t->code == TY_STRUCT ? "struct" : "union", textOf(t->tag));
    int64_t tagId = t->tag ? int64_t{t->tag->dbgIndex} : 0xffff;
    writeFormat(c, "CexprType %u = {%d,\t%d,\t%lld,\t%lld,\t%d};\n", typeId(t), t->code, describedSize(c, t),
                static_cast<long long>(referenceValue(t)), static_cast<long long>(tagId), countValue(t));
  });
  writeText(c, "\n\n");
}

void writeMemberList(Compiler& c, const Member* first) {
  writeFormat(c, "CexprMemberList %u =\n    {{\n", static_cast<uint16_t>(first->dbgIndex));
  std::vector<uint32_t> hashes;
  for (const Member* m = first; m; m = m->next) hashes.push_back(m->name ? cexpr::nameHash(textOf(m->name)) : 0);
  std::vector<uint32_t> sorted = hashes;
  std::sort(sorted.begin(), sorted.end());
  size_t i = 0;
  for (const Member* m = first; m; m = m->next, ++i) {
    uint32_t type = cexpr::isInlineType(m->type) ? cexpr::inlineTypeCode(m->type) | kInlineMark : typeId(m->type);
    int32_t nameId = -1;
    if (m->name) {
      auto [lo, hi] = std::equal_range(sorted.begin(), sorted.end(), hashes[i]);
      uint32_t id = m->name->dbgIndex;
      if (hi - lo > 1) id |= kCollisionMark;
      nameId = static_cast<int32_t>(id);
    }
    writeFormat(c, "    {%#x, \t%d,\t%d, \t%#x}, \t/*  %s  */\n", type, m->offset, nameId, hashes[i],
                textOf(m->name));
  }
  writeText(c, "    }};\n");
}

}  // namespace

namespace cexpr {

uint32_t nameHash(std::string_view text) {
  uint32_t h = 0;
  uint32_t x = 0;
  for (char ch : text) {
    int32_t v = static_cast<signed char>(ch);
    h = 2 * h + static_cast<uint32_t>(v);
    x ^= static_cast<uint32_t>(v);
  }
  return h ^ ((x & 0xff) << 24);
}

namespace {
// char, short, long, double and the unsigned ones; not int (3) or float (5).
bool isSimpleCode(uint16_t code) {
  switch (code) {
    case TY_CHAR: case TY_SHORT: case TY_LONG: case TY_DOUBLE:
    case TY_UCHAR: case TY_USHORT: case TY_ULONG:
      return true;
    default:
      return false;
  }
}
}  // namespace

bool isInlineType(const Type* t) {
  switch (t->code) {
    case TY_PTR:
    case TY_FARPTR: return t->ref && isSimpleCode(t->ref->code) && t->count < 0xfffff;
    case TY_USHORT_BITFIELD:
    case TY_UINT_BITFIELD: return true;
    default: return false;
  }
}

uint32_t inlineTypeCode(const Type* t) {
  if (isBitField(t))
    return ((static_cast<uint32_t>(t->bitPos) & 0xff) << 16) + ((static_cast<uint32_t>(t->count) & 0xff) << 8) +
           t->code;
  return 0x40000000u + ((static_cast<uint32_t>(t->count) & 0xfffff) << 8) + t->ref->code;
}

}  // namespace cexpr

void createDescriptionLists(Compiler& c) {
  StructGen& g = c.sg;
  streamCreate(g.types.refs, kListCapacity);
  streamCreate(g.namedStructures.refs, kListCapacity);
  streamCreate(g.memberLists.refs, kListCapacity);
  streamCreate(g.names.refs, kNameListCapacity);
  g.listsCreated = true;
}

void addType(Compiler& c, Type* t) {
  StructGen& g = c.sg;
  if (!g.listsCreated) return;
  while (t && t->dbgIndex == -1) {
    if (t->tag) addNamedStructure(c, t);
    t->dbgIndex = static_cast<int16_t>(g.typeCount++);
    append(c, g.types, t);
    switch (t->code) {
      case TY_STRUCT:
      case TY_UNION: addMemberList(c, t->members); return;
      case TY_PTR:
      case TY_FARPTR:
      case TY_FUNCTION: t = t->ref; break;
      default: return;
    }
  }
}

void addNamedStructure(Compiler& c, Type* t) {
  StructGen& g = c.sg;
  if (!g.listsCreated || t->dbgIndex != -1 || !t->tag) return;
  ++g.namedCount;
  addName(c, t->tag);
  append(c, g.namedStructures, t);
}

void addMemberList(Compiler& c, Member* first) {
  StructGen& g = c.sg;
  if (!g.listsCreated || !first || first->dbgIndex != -1) return;
  first->dbgIndex = static_cast<int16_t>(g.memberListCount++);
  append(c, g.memberLists, first);
  for (Member* m = first; m; m = m->next) {
    if (m->name) addName(c, m->name);
    if (m->type && !cexpr::isInlineType(m->type)) addType(c, m->type);
  }
}

void addName(Compiler& c, Name* n) {
  StructGen& g = c.sg;
  if (!g.listsCreated || !n || n->dbgIndex != kNameUnnumbered) return;
  n->dbgIndex = g.nameCount++;
  append(c, g.names, n);
}

void writeTypeDescriptions(Compiler& c) {
  if (!c.sg.listsCreated || c.errorFlag) return;
  writeNames(c);
  writeNamedStructures(c);
  writeTypes(c);
  forEach<Member>(c, c.sg.memberLists, [&](const Member* first) { writeMemberList(c, first); });
}
