// Registration, lookup, default declarations and the -zb listing of the
// builtin tables (the tables themselves are generated from builtins.table).
#include "builtins/builtins.h"

#include <cstdio>
#include <cstdlib>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/lexer.h"
#include "support/strfmt.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

// A type code splits into a base (typeCode % 8) and a pointer depth. Base 0, which any multiple of
// 8 has, gets no constant here and falls into the default branches below, where it resolves to
// void.
constexpr int kBaseChar = 1, kBaseShort = 2, kBaseLong = 3, kBaseNamed = 4, kBaseFnPtr = 5,
              kBaseVoid = 6, kBaseDouble = 7;

int typeBase(uint16_t typeCode) { return typeCode % 8; }
// Code 19 is base 3 at depth (19 - 1) / 8 = 2, so a long**. Subtracting 1 matters only for
// multiples of 8: 16 gives depth 1, not 2.
int pointerDepth(uint16_t typeCode) { return typeCode > 8 ? (typeCode - 1) / 8 : 0; }

// The 2-bit code of argument i of a descriptor.
unsigned argCode(uint32_t descriptor, int i) { return (descriptor >> (2 * i)) & 3u; }
// Fifteen 2-bit codes fill bits 0 to 29, so bits 30 and 31 are never read as an argument. An index
// of 16 or more would shift a 32-bit value by its whole width or further, which is undefined.
constexpr int kMaxDescriptorArgs = 15;

// The type-code spelling the listing prints for a base; nothing for the
// named, function-pointer and unknown bases.
const char* baseSpelling(int base) {
  switch (base) {
    case kBaseChar: return "char";
    case kBaseShort: return "short";
    case kBaseLong: return "long";
    case kBaseVoid: return "void";
    case kBaseDouble: return "double";
    default: return "";
  }
}

const char* const kBuiltinFile = "built-in definition";
constexpr uint32_t kBuiltinFlags = 0x2D;  // storage code 5, public, defined

Symbol* newBuiltinSymbol(Compiler& c, const BuiltinRow& row, int kind, int32_t number) {
  Name* name = findOrAddName(c, row.name, TK_IDENT);
  // A duplicate only draws a warning. The later row then takes over the binding, and because
  // shadowed is null the earlier symbol can't be reached through it.
  if (name->binding)
    std::printf("warning:duplicate builtin definition for '%s'\n", row.name);
  Builtins& b = c.blt;
  // Records come from the block until it is used up, then from the symbol pool, so a second
  // registration still works although makeSymbolBlock keeps the old block.
  Symbol* s = b.symbolBlockUsed < b.symbolBlockSize ? &b.symbolBlock[b.symbolBlockUsed++]
                                                    : poolNew<Symbol>(c.syms.symbolPool);
  s->name = name;
  s->kind = kind;
  s->shadowed = nullptr;
  s->dbgIndex = -1;
  s->flags = kBuiltinFlags;
  // For builtins, address holds the builtin number, which findBuiltinRow later turns back into the
  // table row.
  s->address = number;
  s->dataChain = -1;
  s->codeChain = -1;
  s->argCount = row.argCount;
  s->file = fileEntryFor(c, kBuiltinFile);
  s->line = 0;
  name->binding = s;
  return s;
}

// One zeroed record for every named row (when no block exists yet).
void makeSymbolBlock(Compiler& c) {
  Builtins& b = c.blt;
  if (b.symbolBlock) return;
  int rows = 0;
  for (int g = 0; builtinGroups[g].rows; ++g) rows += builtinGroups[g].namedCount;
  for (int i = 0; i < builtinVariableCount; ++i) rows += builtinVariables[i].name != nullptr;
  // calloc may return null for a zero-sized request, which would be mistaken for running out of
  // memory.
  if (rows == 0) return;
  void* block = std::calloc(static_cast<size_t>(rows), sizeof(Symbol));
  if (!block) reportFailure(c.mem, "Insufficient memory");
  b.symbolBlock = static_cast<Symbol*>(block);
  b.symbolBlockSize = rows;
  b.symbolBlockUsed = 0;
}

void registerFunctions(Compiler& c) {
  for (int g = 0; builtinGroups[g].rows; ++g) {
    const BuiltinGroup& group = builtinGroups[g];
    // Numbers start afresh at each multiple of 256: the third named row of group 2 gets 514, which
    // findBuiltinRow splits into group 2, position 2.
    int32_t n = g * 256;
    for (int i = 0; i < group.rowCount; ++i) {
      const BuiltinRow& row = group.rows[i];
      if (!row.name) continue;
      Symbol* s = newBuiltinSymbol(c, row, SYM_BUILTIN_DEFAULT, n++);
      // A general function type stands in until expandDefaultDeclaration builds the real one from
      // the row.
      s->type = c.types.typeFunction;
    }
  }
}

void registerVariables(Compiler& c) {
  int32_t n = 0;
  for (int i = 0; i < builtinVariableCount; ++i) {
    const BuiltinRow& row = builtinVariables[i];
    if (!row.name) continue;
    Type* t = builtinRowType(c, row.typeCode, row.typeName);
    // For a variable, argCount is the array dimension. A TY_PTR record with a nonzero count
    // carries it, while plain pointers are made with count 0.
    if (row.argCount != 0) t = makeType(c, TY_PTR, t, row.argCount);
    Symbol* s = newBuiltinSymbol(c, row, SYM_BUILTIN_VAR, n++);
    s->type = t;
  }
}

void listFunctions() {
  for (int g = 0; builtinGroups[g].rows; ++g) {
    const BuiltinGroup& group = builtinGroups[g];
    int position = 0;
    for (int i = 0; i < group.rowCount; ++i) {
      const BuiltinRow& row = group.rows[i];
      if (!row.name) continue;
      std::string line = strFormat("%4d%4d  %s ", g, position++, baseSpelling(typeBase(row.typeCode)));
      line.append(pointerDepth(row.typeCode), '*');
      line += row.name;
      line += " (";
      if (g == 0) {
        line += "variable arguments";
      } else {
        // The first zero code ends the list. Codes 1 and 2 both print as lng, so descriptor 0x3A
        // (codes 2, 2, 3 from the low bits up) prints "lng, lng, dbl".
        for (int a = 0; a < kMaxDescriptorArgs && argCode(row.argDescriptor, a); ++a) {
          if (a) line += ", ";
          line += argCode(row.argDescriptor, a) == 3 ? "dbl" : "lng";
        }
      }
      line += ")\n";
      std::fputs(line.c_str(), stdout);
    }
  }
}

void listVariables() {
  int index = 0;
  for (int i = 0; i < builtinVariableCount; ++i) {
    const BuiltinRow& row = builtinVariables[i];
    if (!row.name) continue;
    const char* typeText =
        typeBase(row.typeCode) == kBaseNamed ? row.typeName : baseSpelling(typeBase(row.typeCode));
    std::string line = strFormat("%4d%4d  %s ", 0, index++, typeText);
    if (row.typeCode > 7) line += '*';
    line += row.name;
    if (row.argCount != 0) line += strFormat(" [%d]", row.argCount);
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
}

// The type code a return type is compared under: unsigned codes count as
// their signed partners.
uint16_t signedCode(uint16_t code) {
  switch (code) {
    case TY_UCHAR: return TY_CHAR;
    case TY_USHORT: return TY_SHORT;
    case TY_ULONG: return TY_LONG;
    default: return code;
  }
}

// The type code a row base stands for in return-type comparisons; 0 for the
// named and function-pointer bases, which match nothing.
uint16_t baseTypeCode(int base) {
  switch (base) {
    case kBaseChar: return TY_CHAR;
    case kBaseShort: return TY_SHORT;
    case kBaseLong: return TY_LONG;
    case kBaseDouble: return TY_DOUBLE;
    case kBaseNamed:
    case kBaseFnPtr: return 0;
    default: return TY_VOID;
  }
}

bool isPointerRecord(const Type* t) { return t && (t->code == TY_PTR || t->code == TY_FARPTR); }

// Peels one pointer level off the source type for each level in the row's code, then compares what
// remains.
bool returnTypeMatches(uint16_t typeCode, const Type* r) {
  uint16_t base = baseTypeCode(typeBase(typeCode));
  int depth = pointerDepth(typeCode);
  for (int level = 0; level < depth; ++level) {
    // A source type with too few levels passes only if it ends in void: a long** row accepts
    // void*, but not long*.
    if (!isPointerRecord(r)) return r && r->code == TY_VOID;  // fewer levels: must end in void
    r = r->ref;
  }
  if (!r) return false;
  // Behind at least one pointer level, void on either side matches whatever the other side points
  // to. At depth 0 void has to match void exactly.
  if (depth > 0 && (base == TY_VOID || r->code == TY_VOID)) return true;
  return base != 0 && base == signedCode(r->code);
}

}  // namespace

// The block came from calloc, so it goes back through free, which accepts null when nothing was
// registered.
Builtins::~Builtins() { std::free(symbolBlock); }

void builtinsInit(Compiler& c) { registerBuiltins(c, false); }

void registerBuiltins(Compiler& c, bool listing) {
  if (listing) {
    // The listing reads only the static tables, so it returns before any symbol is created or
    // registered is set.
    listFunctions();
    listVariables();
    std::fflush(stdout);
    return;
  }
  // The symbol records come from the symbol table's pool, which exists only
  // once the table is initialized (initializing it again later is harmless).
  symbolsInit(c);
  makeSymbolBlock(c);
  // This has to precede registerVariables, because builtinRowType ends the run with a fatal error
  // when a named base isn't yet bound to a typedef.
  predeclareOpaque(c, predeclaredTypeNames);
  registerFunctions(c);
  registerVariables(c);
  c.blt.registered = true;
}

bool listBuiltins(Compiler& c) {
  registerBuiltins(c, true);
  return true;
}

Type* builtinRowType(Compiler& c, uint16_t typeCode, const char* typeName) {
  TypeState& ts = c.types;
  Type* t = ts.typeVoid;
  switch (typeBase(typeCode)) {
    case kBaseChar: t = ts.typeChar; break;
    case kBaseShort: t = ts.typeShort; break;
    case kBaseLong: t = ts.typeLong; break;
    case kBaseFnPtr: t = ts.typeFnPtr; break;
    case kBaseDouble: t = ts.typeDouble; break;
    case kBaseNamed: {
      Name* n = typeName ? findOrAddName(c, typeName, TK_IDENT) : nullptr;
      Symbol* s = n ? n->binding : nullptr;
      // The table generator admits only declared host type names.
      if (!s || s->kind != SYM_TYPEDEF)
        fatalError(c, strFormat("internal error: builtin type name %s is not a typedef",
                                typeName ? typeName : "(none)"));
      t = s->type;
      break;
    }
    default: break;
  }
  // Each pass wraps the type so far in one more pointer, so code 19 starts from long and is
  // wrapped twice.
  for (int level = pointerDepth(typeCode); level > 0; --level) t = makeType(c, TY_PTR, t, 0);
  return t;
}

// Row types are resolved here, on demand, rather than at registration. If the number has no row,
// the symbol is left unchanged.
void expandDefaultDeclaration(Compiler& c, Symbol* sym) {
  const BuiltinRow* row = findBuiltinRow(sym->address);
  if (!row) return;
  if (c.opt.warnDefaultBuiltins)
    reportWarning(c, strFormat("using default builtin-in declaration for %s", row->name), c.currentLine);
  Type* fn = makeType(c, TY_FUNCTION, builtinRowType(c, row->typeCode, row->typeName), 0);
  fn->proto = makeProto(c, PROTO_BUILTIN);
  // Parameters typed from the descriptor's codes, one per argument word; a
  // double takes two words, so untyped parameters follow the last coded one
  // and stand for a variable tail.  A variable list is one untyped parameter.
  int count = row->argCount < 0 ? 1 : row->argCount;
  // link points at the slot the next parameter goes into, first the prototype's head and then each
  // parameter's next field, so the list keeps argument order without a special first case.
  Param** link = &fn->proto->firstParam;
  for (int i = 0; i < count; ++i) {
    Type* pt = nullptr;
    if (row->argCount >= 0 && i < kMaxDescriptorArgs) {
      // With argCount 3 and descriptor 0x0E the codes are 2, 3, 0, giving a long, a double and one
      // untyped parameter.
      switch (argCode(row->argDescriptor, i)) {
        case 1: pt = c.types.typeShort; break;
        case 2: pt = c.types.typeLong; break;
        case 3: pt = c.types.typeDouble; break;
        default: break;
      }
    }
    *link = makeParam(c, nullptr, pt);
    link = &(*link)->next;
  }
  sym->type = fn;
  // The address still holds the builtin number, so checkBuiltinReturnType can find the row after
  // the kind has changed.
  sym->kind = SYM_BUILTIN_FN;
}

bool checkBuiltinReturnType(Compiler& c, const Symbol* builtin, const Type* returnType) {
  const BuiltinRow* row = findBuiltinRow(builtin->address);
  // With no row or no usable return type there is nothing to compare, so the check passes without
  // a report.
  if (!row || !returnType || returnType->code == TY_ERROR) return true;
  if (returnTypeMatches(row->typeCode, returnType)) return true;
  reportSecondaryError(c, "Incompatible redeclaration of return type.");
  return false;
}

bool removeBuiltinBinding(Compiler&, Name* name) {
  Symbol* s = name ? name->binding : nullptr;
  if (!s || (s->kind != SYM_BUILTIN_FN && s->kind != SYM_BUILTIN_VAR && s->kind != SYM_BUILTIN_DEFAULT))
    return false;
  // Only the name lets go of the symbol; the record itself stays in its block or pool.
  name->binding = nullptr;
  return true;
}
