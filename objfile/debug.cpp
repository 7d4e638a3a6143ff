// Debug information: the six collection streams and the debug block.
#include "objfile/debug.h"

#include <bit>
#include <cstring>

#include "codegen/codegen.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/lexer.h"
#include "isa/format.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

// Gathers debug data in c.dbg while the compiler runs and writes it as one block at the end.
// debugStart has to come first, since it opens the streams the other calls append to. Strings,
// scopes and line pairs are stored as finished bytes, whereas types, members and symbols are
// stored as list positions and encoded only in writeDebugInfo, from the records as they stand
// then. Registration spreads from a symbol to its name and type, and from a struct to its members.
constexpr uint32_t kNoString = 0xFFFF;
constexpr size_t kStreamCapacity[kDebugTableCount] = {4000, 2000, 2000, 1000, 4000, 2000};

DumpStream& streamOf(DebugInfo& d, int table) {
  switch (table) {
    case DBG_STRINGS: return d.strings;
    case DBG_TYPES: return d.types;
    case DBG_MEMBERS: return d.members;
    case DBG_SYMBOLS: return d.symbols;
    case DBG_SCOPES: return d.scopes;
    default: return d.lines;
  }
}

// debugStart and writeDebugInfo both ask this, so the streams that are copied out are the ones
// that were created.
bool collected(const DebugInfo& d, int table) {
  return d.full || table == DBG_STRINGS || table == DBG_SCOPES || table == DBG_LINES;
}

void appendIndex(Compiler& c, DumpStream& s, size_t index) {
  uint8_t b[4];
  putLe32(b, static_cast<uint32_t>(index));
  streamAppend(c, s, b, 4);
}

void appendLine(Compiler& c, int32_t offset, int32_t line) {
  static_assert(kDebugRecordSize[DBG_LINES] == 8);
  uint64_t record = static_cast<uint64_t>(static_cast<uint32_t>(offset)) |
                    static_cast<uint64_t>(static_cast<uint32_t>(line)) << 32;
  uint8_t b[8];
  if constexpr (std::endian::native == std::endian::little) {
    // One store instead of eight byte stores read back as a word.
    std::memcpy(b, &record, 8);
  } else {
    putLe32(b, static_cast<uint32_t>(offset));
    putLe32(b + 4, static_cast<uint32_t>(line));
  }
  streamAppend(c, c.dbg.lines, b, sizeof b);
}

uint16_t typeIndex(const Type* t) {
  while (t && t->code == TY_CLASS) t = t->ref;
  return t ? static_cast<uint16_t>(t->dbgIndex) : 0xFFFF;
}

uint32_t nameOffset(const Name* n) { return n ? n->dbgIndex : kNoString; }

bool isSlotSymbol(const Compiler& c, const Symbol* s) {
  return s >= c.syms.localSlots && s < c.syms.localSlots + kLocalSlots;
}

// ---- the block writer ----

void writeOut(Compiler& c, const void* p, size_t n) {
  if (n && std::fwrite(p, 1, n, c.outputFile) != n) fatalError(c, "fwrite error");
}

uint32_t position(Compiler& c) {
  long p = std::ftell(c.outputFile);
  if (p < 0) fatalError(c, "ftell error");
  return static_cast<uint32_t>(p);
}

// Each case of the switch emits exactly four bytes, which keeps the record at 20 whatever the type
// code.
void encodeType(Compiler& c, const Type* t, LeWriter& w) {
  w.u32(nameOffset(t->tag));
  w.u16(t->code);
  w.u16(0);
  switch (t->code) {
    case TY_FARPTR: case TY_PTR:
      w.u16(typeIndex(t->ref));
      w.u16(0);
      break;
    case TY_STRUCT: case TY_UNION:
      w.u16(t->members ? static_cast<uint16_t>(t->members->dbgIndex) : 0xFFFF);
      w.u16(0);
      break;
    case TY_FUNCTION:  // the return type's index: the compiler's records mean nothing in the file
      w.u16(typeIndex(t->ref));
      w.u16(0);
      break;
    case TY_USHORT_BITFIELD: case TY_UINT_BITFIELD:
      w.s32(t->bitPos);
      break;
    default:
      w.u32(0);
      break;
  }
  w.s32(t->count);
  int32_t size;
  // Without members there is no layout to measure, so sizeOf is not consulted and a fixed 4 is
  // written.
  if ((t->code == TY_STRUCT || t->code == TY_UNION) && !t->members) size = 4;
  else if (t->code == TY_OPAQUE) size = 4;
  else size = sizeOf(c, const_cast<Type*>(t));
  w.s32(size);
}

void encodeMember(const Member* m, LeWriter& w) {
  // The link is read from the next member's own index because members of one struct need not be
  // adjacent in the table; see registerMembers.
  w.u16(m->next ? static_cast<uint16_t>(m->next->dbgIndex) : 0xFFFF);
  w.u16(0);
  w.u32(m->name ? m->name->dbgIndex : 0xFFFFFFFFu);
  w.s32(m->offset);
  w.u16(typeIndex(m->type));
  w.u16(0);
}

void encodeSymbol(const Symbol* s, LeWriter& w) {
  w.u32(nameOffset(s->name));
  w.u32(s->flags);
  w.s32(s->address);
  w.u16(typeIndex(s->type));
  w.u16(0);
}

// Copies one table's stream to the file; reference tables are turned into
// their records on the way.
void copyTable(Compiler& c, int table) {
  DebugInfo& d = c.dbg;
  DumpStream& s = streamOf(d, table);
  streamRewind(c, s);
  if (table != DBG_TYPES && table != DBG_MEMBERS && table != DBG_SYMBOLS) {
    // The bytes as they are, read straight into the buffer that is written.
    uint8_t chunk[8192];
    while (size_t n = streamRead(c, s, chunk, sizeof chunk)) writeOut(c, chunk, n);
    return;
  }
  LeWriter w;
  for (;;) {
    uint8_t ref[4];
    if (streamRead(c, s, ref, 4) != 4) break;
    size_t i = getLe32(ref);
    if (table == DBG_TYPES && i < d.typeList.size()) encodeType(c, d.typeList[i], w);
    if (table == DBG_MEMBERS && i < d.memberList.size()) encodeMember(d.memberList[i], w);
    if (table == DBG_SYMBOLS && i < d.symbolList.size()) encodeSymbol(d.symbolList[i], w);
    // Records are gathered into pieces of about 4 KB to save fwrite calls; the remainder goes out
    // after the loop.
    if (w.size() >= 4096) {
      writeOut(c, w.bytes.data(), w.size());
      w.bytes.clear();
    }
  }
  writeOut(c, w.bytes.data(), w.size());
}

}  // namespace

void debugStart(Compiler& c, std::string_view sourceName) {
  DebugInfo& d = c.dbg;
  d.started = true;
  d.full = c.opt.debugInfo;
  for (int t = 0; t < kDebugTableCount; ++t)
    if (collected(d, t)) streamCreate(streamOf(d, t), kStreamCapacity[t]);
  // The pool is set up once; a second start finds a nonzero recordSize and keeps it.
  if (d.slotCopies.recordSize == 0) poolCreateKept(d.slotCopies, c.mem, sizeof(Symbol), 20);
  d.lastLine = d.lastOffset = 0;
  std::string text(sourceName);
  // As the first append to a new stream, the source name lands at strings offset 0; the
  // terminating NUL is stored with it.
  streamAppend(c, d.strings, text.c_str(), text.size() + 1);
}

uint32_t enterString(Compiler& c, Name* n) {
  if (!n) return kNoString;
  DebugInfo& d = c.dbg;
  if (n->dbgIndex != kNoString || !d.started) return n->dbgIndex;
  int32_t at = streamAppend(c, d.strings, n->text, std::strlen(n->text) + 1);
  // If the append fails, dbgIndex stays at kNoString and a later call tries again.
  if (at >= 0) n->dbgIndex = static_cast<uint32_t>(at);
  return n->dbgIndex;
}

int32_t debugCodeOffset(Compiler& c) { return static_cast<int32_t>(codeOffset(c)); }

void noteLine(Compiler& c, int line) {
  DebugInfo& d = c.dbg;
  if (!d.started || !d.lines.created || !c.lex.includeStack.empty()) return;
  if (line == d.lastLine) return;
  int32_t o = debugCodeOffset(c);
  if (o != d.lastOffset) appendLine(c, d.lastOffset, d.lastLine);
  d.lastLine = line;
  d.lastOffset = o;
}

void openScope(Compiler& c, DebugScope& scope, Symbol* fn) {
  DebugInfo& d = c.dbg;
  // Field by field: a whole-record assignment is built in a temporary and
  // copied, which costs a stall on every block.
  scope.isFunction = fn != nullptr;
  scope.nameOffset = fn ? enterString(c, fn->name) : 0xFFFF;
  scope.flags = fn ? fn->flags : 0;
  scope.beginLine = c.currentLine;
  scope.endLine = 0;
  scope.beginCode = debugCodeOffset(c);
  scope.endCode = 0;
  scope.firstSymbol = static_cast<uint16_t>(d.symbolList.size());
  scope.symbolEnd = scope.firstSymbol;
}

// The end is exclusive: the scope owns the symbols registered between openScope and this call, so
// the moment of the call decides what belongs to it.
void markScopeSymbols(Compiler& c, DebugScope& scope) {
  scope.symbolEnd = static_cast<uint16_t>(c.dbg.symbolList.size());
}

void closeScope(Compiler& c, DebugScope& scope) {
  DebugInfo& d = c.dbg;
  if (!d.started || !d.scopes.created) return;
  // Without -g no symbols are registered, so both indexes are equal and only function scopes are
  // recorded.
  if (!scope.isFunction && scope.firstSymbol == scope.symbolEnd) return;
  scope.endLine = c.currentLine;
  // A function's scope closes after its record has been added to the code
  // section, so its last byte is the one before the new code base.
  scope.endCode = (scope.isFunction ? static_cast<int32_t>(c.cg.codeBase) : debugCodeOffset(c)) - 1;
  uint8_t b[kDebugRecordSize[DBG_SCOPES]];
  putLe32(b, scope.nameOffset);
  putLe32(b + 4, scope.flags);
  putLe32(b + 8, static_cast<uint32_t>(scope.beginLine));
  putLe32(b + 12, static_cast<uint32_t>(scope.endLine));
  putLe32(b + 16, static_cast<uint32_t>(scope.beginCode));
  putLe32(b + 20, static_cast<uint32_t>(scope.endCode));
  putLe16(b + 24, scope.firstSymbol);
  putLe16(b + 26, scope.symbolEnd);
  streamAppend(c, d.scopes, b, sizeof b);
}

// Debug indexes are signed 16-bit numbers (the basic types have small
// negative ones): a table that would need more records ends the run rather
// than write indexes that name the wrong records.
static int16_t nextDebugIndex(Compiler& c, size_t count) {
  // The count is taken before the record is added, so it equals the new record's position; 32767
  // is the last one accepted.
  if (count > static_cast<size_t>(INT16_MAX))
    fatalError(c, "Too many types, members or symbols for debug information.");
  return static_cast<int16_t>(count);
}

void registerSymbol(Compiler& c, Symbol* s) {
  DebugInfo& d = c.dbg;
  if (!d.full || !s || s->dbgIndex != -1 || storageCode(s->flags) == STORE_NATIVE_VAR) return;
  Symbol* rec = s;
  if (isSlotSymbol(c, s)) {
    // Slots are reused by later blocks: the table keeps a copy.
    rec = poolNew<Symbol>(d.slotCopies);
    *rec = *s;
  }
  // Setting the index on the slot as well stops a second registration of the same symbol. The copy
  // keeps the slot's values as of now, while other symbols are encoded with their values at write
  // time.
  rec->dbgIndex = s->dbgIndex = nextDebugIndex(c, d.symbolList.size());
  d.symbolList.push_back(rec);
  enterString(c, rec->name);
  registerType(c, rec->type);
  appendIndex(c, d.symbols, d.symbolList.size() - 1);
}

void registerBlockSymbols(Compiler& c, int localMark, int staticMark) {
  SymbolTable& st = c.syms;
  for (int i = localMark; i < st.localTop; ++i) registerSymbol(c, &st.localSlots[i]);
  for (int i = staticMark; i < st.staticTop; ++i) registerSymbol(c, st.staticLocals[i]);
}

void registerType(Compiler& c, Type* t) {
  DebugInfo& d = c.dbg;
  if (!d.full) return;
  while (t && t->dbgIndex == -1) {
    if (t->code == TY_CLASS) {
      t = t->ref;
      continue;
    }
    enterString(c, t->tag);
    // The index is set before following ref or members, so a struct holding a pointer to itself
    // ends the recursion when it is met again.
    t->dbgIndex = nextDebugIndex(c, d.typeList.size());
    d.typeList.push_back(t);
    appendIndex(c, d.types, d.typeList.size() - 1);
    if (t->code == TY_PTR || t->code == TY_FARPTR || t->code == TY_FUNCTION) {
      t = t->ref;
      continue;
    }
    if (t->code == TY_STRUCT || t->code == TY_UNION) registerMembers(c, t->members);
    break;
  }
}

void registerMembers(Compiler& c, Member* first) {
  DebugInfo& d = c.dbg;
  if (!d.full || !first || first->dbgIndex != -1) return;
  // Registering a member's type may add that type's members before the next one here. For a struct
  // with a (itself a struct of x and y) and b, the indexes are a 0, x 1, y 2, b 3, and a's next
  // link is 3.
  for (Member* m = first; m; m = m->next) {
    m->dbgIndex = nextDebugIndex(c, d.memberList.size());
    d.memberList.push_back(m);
    appendIndex(c, d.members, d.memberList.size() - 1);
    enterString(c, m->name);
    registerType(c, m->type);
  }
}

DebugBlockExtent writeDebugInfo(Compiler& c) {
  DebugInfo& d = c.dbg;
  DebugBlockExtent ext;
  if (c.errorFlag || !d.started || !c.outputFile) return ext;
  uint32_t start = position(c);
  uint8_t header[kDebugHeaderSize] = {};
  putLe32(header + kDebugLineCountAt, static_cast<uint32_t>(c.currentLine));
  // A placeholder with zero offsets and sizes reserves the space, as these are known only after
  // the tables are written. Tables that were not collected keep their zeros.
  writeOut(c, header, sizeof header);
  for (int t = 0; t < kDebugTableCount; ++t) {
    if (!collected(d, t)) continue;
    // Flushes the pair noteLine still holds; this must precede copyTable, which rewinds the stream
    // for reading.
    if (t == DBG_LINES) appendLine(c, d.lastOffset, d.lastLine);
    uint32_t at = position(c);
    copyTable(c, t);
    // Offsets count from the block start: strings of 30 bytes get offset 56 and size 30, and the
    // next table starts at 86.
    putLe32(header + debugTableOffsetAt(t), at - start);
    putLe32(header + debugTableSizeAt(t), position(c) - at);
  }
  uint32_t end = position(c);
  if (std::fseek(c.outputFile, static_cast<long>(start), SEEK_SET) != 0) fatalError(c, "fseek error");
  writeOut(c, header, sizeof header);
  // Returns to the end of the block so that later output does not overwrite the tables.
  if (std::fseek(c.outputFile, static_cast<long>(end), SEEK_SET) != 0) fatalError(c, "fseek error");
  for (int t = 0; t < kDebugTableCount; ++t) streamClose(streamOf(d, t));
  ext.offset = start;
  ext.size = end - start;
  return ext;
}
