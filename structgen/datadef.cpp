// The data definitions: for one structure, a "DataDefBlock" that lists in
// storage order every scalar with its kind, alignment and storage order,
// bracketed by structure-begin and structure-end entries, with array
// entries in front of repeated parts, and a "DataSize" record with the
// structure's size.  The host's resource compiler turns them into the 'dDef'
// resources that convert data between layouts.
//
//   DataDefBlock name = /*    struct tag    */
//   {
//       {DTYPE_STRUCT,	align,	0,	class},
//       {kind,	align,	attribute,	flags}, 	/*  member  */
//       {DTYPE_ARRAY,	0,	count,			entries}, 	/*  elemCount-member  */
//       ...
//       {DTYPE_ENDSTRUCT,	align,	leading scalar,	class}
//   };
//
//   DataSize name = { size };
//
// The layout facts are those of the front end as they stand when the
// statement is read, so data-property pragmas before it count.
#include <string>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/lexer.h"
#include "structgen/internal.h"
#include "structgen/structgen.h"
#include "support/strfmt.h"
#include "types/types.h"

namespace {

constexpr const char* kUnionMessage = "a data definition cannot be generated for a UNION";
constexpr const char* kBitFieldMessage = "Bitfields must be grouped evenly.";

int fail(Compiler& c, std::string_view message) {
  reportToStandardError(c, message);
  return kDataDefFailed;
}

// The DTYPE name of an alignment class.
const char* dtypeName(int cls) {
  switch (cls) {
    case 1: return "DTYPE_CHAR";
    case 2: return "DTYPE_SHORT";
    case 4: return "DTYPE_LONG";
    case 8: return "DTYPE_DOUBLE";
    default: return "";
  }
}

// The scalar kind of a type code (pointers are long entries); null for a
// code that has none.
const char* dtypeOfCode(uint16_t code) {
  switch (code) {
    case TY_CHAR: case TY_UCHAR: return "DTYPE_CHAR";
    case TY_SHORT: case TY_USHORT: return "DTYPE_SHORT";
    case TY_INT: case TY_LONG: case TY_ULONG: case TY_FARPTR: case TY_PTR: return "DTYPE_LONG";
    case TY_FLOAT: case TY_DOUBLE: return "DTYPE_DOUBLE";
    default: return nullptr;
  }
}

// The attribute of a scalar from its code and storage order.
const char* attributeName(uint16_t code, int32_t order) {
  switch (code) {
    case TY_SHORT: case TY_USHORT:
      return order == 0 ? "ATTR_S_LE" : order == 1 ? "ATTR_S_BE" : "0";
    case TY_INT: case TY_LONG: case TY_ULONG:
      return order == 0 ? "ATTR_L_LE" : order == 1 ? "ATTR_L_ME" : order == 2 ? "ATTR_L_BE" : "0";
    case TY_FLOAT: case TY_DOUBLE:
      return order == 0 ? "ATTR_D_LE" : order == 1 ? "ATTR_D_BE" : order == 2 ? "ATTR_D_VD" : "0";
    default: return "0";
  }
}

// The printed alignment of an entry: the alignment now in force for the
// scalar of that size.
int entryAlign(Compiler& c, int v) {
  const TypeState& ts = c.types;
  switch (v) {
    case 1: return ts.typeUChar->align;
    case 2: return ts.typeUShort->align;
    case 8: return ts.typeDouble->align;
    default: return ts.typeULong->align;
  }
}

bool isScalarCode(uint16_t code) { return code >= TY_CHAR && code <= TY_ULONG; }
bool isPointerOrArrayCode(uint16_t code) { return code == TY_PTR || code == TY_FARPTR; }
bool hasArrayMark(const Type* t) { return isPointerOrArrayCode(t->code) && (t->flags & TF_BRACKET_DIM); }

// The natural alignment of a structure's leading scalar: its first member,
// through array elements and nested structures.
int leadingScalar(const Type* t) {
  const Type* u = t->members ? t->members->type : nullptr;
  while (u) {
    if (hasArrayMark(u)) u = u->ref;
    else if (u->code == TY_STRUCT) u = u->members ? u->members->type : nullptr;
    else break;
  }
  if (!u) return 0;
  switch (u->code) {
    case TY_CHAR: case TY_UCHAR: return 1;
    case TY_SHORT: case TY_USHORT: case TY_USHORT_BITFIELD: return 2;
    case TY_INT: case TY_LONG: case TY_ULONG: case TY_FARPTR: case TY_PTR: case TY_UINT_BITFIELD: return 4;
    case TY_FLOAT: case TY_DOUBLE: return 8;
    default: return 0;
  }
}

// The entries of one data definition: what a 'dDef' resource of zelrsc's
// largest size holds (a count, then 16 bytes an entry).  Nested structures
// are written out in full, so a few lines of declarations could ask for
// billions.
constexpr int64_t kMaxDataDefEntries = ((int64_t{16} << 20) - 4) / 16;

struct Writer {
  Compiler& c;
  int64_t entries = 0;  // written so far

  // Whether the definition is still within kMaxDataDefEntries (reported
  // when not).
  int tooMany() {
    if (entries <= kMaxDataDefEntries) return 0;
    return fail(c, strFormat("a data definition holds at most %lld entries", static_cast<long long>(kMaxDataDefEntries)));
  }

  void scalarEntry(uint16_t code, int cls, std::string_view name, int align, bool arrayMember, int32_t order);
  int structEntries(Type* t, bool topLevel, bool arrayMember, std::string_view blockName = {});
  int memberEntries(Member* first, int cls, bool arrayMember);
  int arrayEntries(Member* m, int cls);
  int bitFieldRun(Member*& m, int& cls, bool arrayMember, bool write, int64_t* units);
  int countEntries(Type* t);
};

void Writer::scalarEntry(uint16_t code, int cls, std::string_view name, int align, bool arrayMember,
                         int32_t order) {
  const char* kind = dtypeOfCode(code);
  std::string flags;
  if (cls != 0) flags = strFormat("FIRSTMEM | S_ALIGN(%s) ", dtypeName(cls));
  if (arrayMember) {
    if (!flags.empty()) flags += "| ";
    flags += "ARRAYMEM";
  }
  flags += flags.empty() ? "0}," : "},";
  std::string text(name);
  ++entries;
  writeFormat(c, "    {%s,\t%d,\t%s,\t%s \t/*  %s  */\n", kind ? kind : "", entryAlign(c, cls != 0 ? cls : align),
              attributeName(code, order), flags.c_str(), text.c_str());
}

// A structure that is declared but not defined has no layout to describe.
int incomplete(Compiler& c, const Type* t) {
  const char* name = typeDisplayName(t);
  return fail(c, name ? strFormat("struct/union definition for '%s' is incomplete.", name)
                      : std::string("struct/union definition is incomplete."));
}

int Writer::structEntries(Type* t, bool topLevel, bool arrayMember, std::string_view blockName) {
  if (t->code == TY_UNION) return fail(c, kUnionMessage);
  if (t->code == TY_STRUCT && !t->members) return incomplete(c, t);
  if (topLevel) {
    std::string name(blockName);
    writeFormat(c, "DataDefBlock %s = ", name.c_str());
    if (t->tag && t->tag->text) writeFormat(c, "/*    %s %s    */\n", "struct", t->tag->text);
    else writeText(c, "\n");
    writeText(c, "{\n");
  }
  if (t->code == TY_STRUCT) {
    int cls = t->naturalAlign;
    entries += 2;
    if (int r = tooMany()) return r;
    writeFormat(c, "    {DTYPE_STRUCT,\t%d,\t0,\t%s},\n", t->align, dtypeName(cls));
    if (int r = memberEntries(t->members, cls, arrayMember)) return r;
    writeFormat(c, "    {DTYPE_ENDSTRUCT,\t%d,\t%s,\t%s}%s", entryAlign(c, cls), dtypeName(leadingScalar(t)),
                dtypeName(cls), topLevel ? "\n" : ",\n");
  }
  if (topLevel) {
    writeText(c, "};\n\n");
    if (int32_t size = sizeOf(c, t)) {
      std::string name(blockName);
      writeFormat(c, "DataSize %s = { %d }; \n\n\n", name.c_str(), size);
    }
  }
  return 0;
}

// A run of bit fields of one unit code, from m on: one entry per complete
// unit (written, or counted into *units).  m is left after the run; a unit
// that overflows or is left partly filled (at the end of the run, or where
// a zero width moves the next field to a fresh unit) fails.
int Writer::bitFieldRun(Member*& m, int& cls, bool arrayMember, bool write, int64_t* units) {
  uint16_t code = m->type->code;
  bool shortUnit = code == TY_USHORT_BITFIELD;
  int64_t unitBits = shortUnit ? 16 : 32;
  const Type* unitType = shortUnit ? c.types.typeUShort : c.types.typeULong;
  int64_t sum = 0;
  for (; m && m->type && m->type->code == code; m = m->next) {
    int32_t width = m->type->count;
    if (width == 0 && sum != 0) return fail(c, kBitFieldMessage);
    sum += width;
    if (sum > unitBits) return fail(c, kBitFieldMessage);
    if (sum == unitBits) {
      if (write) scalarEntry(shortUnit ? TY_SHORT : TY_INT, cls, {}, unitType->align, arrayMember, unitType->order);
      if (units) ++*units;
      sum = 0;
      cls = 0;
    }
  }
  if (sum != 0) return fail(c, kBitFieldMessage);
  return 0;
}

int Writer::memberEntries(Member* first, int cls, bool arrayMember) {
  for (Member* m = first; m;) {
    if (int r = tooMany()) return r;
    Type* t = m->type;
    const char* name = m->name && m->name->text ? m->name->text : "";
    if (!t) {
      m = m->next;
      continue;
    }
    if (isScalarCode(t->code)) {
      scalarEntry(t->code, cls, name, t->align, arrayMember, t->order);
    } else if (hasArrayMark(t)) {
      if (int r = arrayEntries(m, cls)) return r;
    } else if (isPointerOrArrayCode(t->code)) {
      scalarEntry(t->code, cls, name, 0, arrayMember, t->order);
    } else if (t->code == TY_STRUCT) {
      if (int r = structEntries(t, false, arrayMember)) return r;
    } else if (isBitField(t)) {
      if (int r = bitFieldRun(m, cls, arrayMember, true, nullptr)) return r;
      continue;
    } else {
      // Unions, class objects, opaque types: no entry.
      m = m->next;
      continue;
    }
    cls = 0;
    m = m->next;
  }
  return 0;
}

int Writer::arrayEntries(Member* m, int cls) {
  Type* a = m->type;
  std::string member = m->name && m->name->text ? m->name->text : "";
  std::string comment = "elemCount-" + member;
  int entries = countEntries(a->ref);
  if (entries == 0) return kDataDefFailed;
  ++this->entries;
  writeFormat(c, "    {%s,\t%d,\t%d,\t\t\t%d}, \t/*  %s  */\n", "DTYPE_ARRAY", 0, a->count, entries, comment.c_str());
  Type* e = a->ref;
  while (hasArrayMark(e)) {
    entries = countEntries(e->ref);
    if (entries == 0) return kDataDefFailed;
    ++this->entries;
    writeFormat(c, "    {%s,\t%d,\t%d,\t\t\t%d},\n", "DTYPE_ARRAY", 0, e->count == -1 ? 0 : e->count, entries);
    e = e->ref;
  }
  if (e->code == TY_STRUCT) return structEntries(e, false, true);
  // An element that has no scalar kind cannot be described: a union (whose
  // members as such are skipped) or anything else.
  if (e->code == TY_UNION) return fail(c, kUnionMessage);
  if (!dtypeOfCode(e->code))
    return fail(c, strFormat("a data definition cannot be generated for the elements of %s", member.c_str()));
  scalarEntry(e->code, cls, {}, e->align, true, e->order);
  return 0;
}

int Writer::countEntries(Type* t) {
  if (t->code != TY_STRUCT) return 1;
  int64_t n = 2;
  for (Member* m = t->members; m;) {
    Type* mt = m->type;
    if (!mt) {
      m = m->next;
      continue;
    }
    if (isBitField(mt)) {
      int cls = 0;
      int64_t units = 0;
      if (bitFieldRun(m, cls, false, false, &units)) return 0;
      n += units;
      continue;
    }
    if (isScalarCode(mt->code)) {
      n += 1;
    } else if (isPointerOrArrayCode(mt->code)) {
      n += mt->count == -1 ? 2 : 1;
    } else if (mt->code == TY_STRUCT) {
      int inner = countEntries(mt);
      if (inner == 0) return 0;
      n += inner;
    }
    m = m->next;
  }
  return static_cast<int>(std::min<int64_t>(n, INT32_MAX));
}

}  // namespace

int writeDataDef(Compiler& c, Type* t, std::string_view name) {
  Writer w{c};
  return w.structEntries(t, true, false, name);
}
