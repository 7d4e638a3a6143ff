// The object module writer: the code section as functions end, everything
// else at the end of the compilation, and the final header.
#include "objfile/objmodule.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "builtins/builtins.h"
#include "classext/classext.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "objfile/debug.h"
#include "pragma/pragma.h"

namespace {

constexpr size_t kCodeOutBuffer = 4096;

// The code section's output buffer: a failing write is "write error", a
// short one "disk full".
void flushCode(Compiler& c) {
  ObjModule& m = c.obj;
  if (m.codeOut.empty()) return;
  size_t n = std::fwrite(m.codeOut.data(), 1, m.codeOut.size(), c.outputFile);
  if (n != m.codeOut.size()) {
    if (n == 0 || std::ferror(c.outputFile)) fatalError(c, "write error");
    fatalError(c, "disk full");
  }
  m.codeOut.clear();
}

// Every other section write.
void writeBytes(Compiler& c, const void* p, size_t n) {
  if (n == 0) return;
  if (std::fwrite(p, 1, n, c.outputFile) != n) fatalError(c, "fwrite error");
}

uint32_t filePosition(Compiler& c) {
  long pos = std::ftell(c.outputFile);
  if (pos < 0) fatalError(c, "ftell error");
  return static_cast<uint32_t>(pos);
}

bool isDataKind(int kind) {
  return kind == SYM_GLOBAL || kind == SYM_STATIC_LOCAL || kind == SYM_STRING;
}

// An object whose type is still incomplete in this module (an extern of a
// structure known only by its tag) has no size the module can state; it is
// written as 0 instead of reporting the completeness error sizing would give.
bool hasKnownSize(const Type* t) {
  while (t) {
    switch (t->code) {
      case TY_CLASS:
        t = t->ref;
        break;
      case TY_OPAQUE:
        return false;
      case TY_STRUCT:
      case TY_UNION:
        return t->members != nullptr;
      case TY_PTR:
      case TY_FARPTR:
        if (t->count == 0) return true;
        t = t->ref;
        break;
      default:
        return true;
    }
  }
  return false;
}

uint32_t padTo(uint32_t n, uint32_t align) {
  if (align <= 1) return n;
  uint32_t rest = n % align;
  return rest ? n + (align - rest) : n;
}

// Step 5 of the finish: the symbol records, with the uninitialized area laid
// out in list order.
void writeSymbolTable(Compiler& c) {
  ObjectHeader& h = c.obj.header;
  h.symbolOffset = filePosition(c);
  uint32_t uninitSize = 0;
  // Records go out in batches: the table is never held whole, and a write
  // call per 16-byte record cost more than making the record.
  constexpr size_t kBatch = 4096 * kSymbolRecordSize;
  std::vector<uint8_t> batch(kBatch);
  size_t fill = 0;
  for (Symbol* s = c.syms.moduleList; s; s = s->next) {
    // The records are cold by now.  They are fetched in stages ahead of the
    // one written, each stage reading only what the one before brought in:
    // the symbol three ahead, the name and type (alignment and size) of the
    // one two ahead, and the spelling of the next.
    if (const Symbol* n = s->next) {
      if (const Symbol* m = n->next) {
        __builtin_prefetch(m->next);
        __builtin_prefetch(m->name);
        __builtin_prefetch(m->type);
      }
      if (n->name) __builtin_prefetch(n->name->text);
    }
    if (!(s->flags & (SF_DEFINED | SF_REFERENCED))) continue;
    const char* name = s->name && s->name->text ? s->name->text : "";
    SymbolRecord rec;
    rec.nameOffset = addSymbolName(c, *name ? std::string_view(name, s->name->length) : std::string_view());
    rec.flags = s->flags;
    rec.codeChain = s->codeChain;
    rec.dataChain = s->dataChain;
    rec.align = static_cast<uint16_t>(s->type ? alignOf(c, s->type) : 0);
    if (s->kind == SYM_FUNCTION) {
      if ((s->flags & SF_DEFINED) && std::strcmp(name, "main") == 0)
        h.entryPoint = s->address;
      if (!(s->flags & SF_DEFINED) && (s->flags & SF_LINKAGE_MASK) == SF_FILE_STATIC &&
          (s->flags & SF_REFERENCED)) {
        std::printf("%s: static function used but not defined.\n", name);
        c.errorFlag = true;
      }
    } else if (isDataKind(s->kind)) {
      rec.size = hasKnownSize(s->type) ? static_cast<uint32_t>(sizeOf(c, s->type)) : 0;
      if ((s->flags & SF_DEFINED) && storageCode(s->flags) == STORE_NO_INIT) {
        uint32_t at = padTo(uninitSize, rec.align);
        h.dataSize += (at - uninitSize) + rec.size;
        uninitSize = at + rec.size;
        s->address = static_cast<int32_t>(at);
      }
    }
    rec.address = static_cast<uint32_t>(s->address);
    encodeSymbolRecord(rec, batch.data() + fill);
    fill += kSymbolRecordSize;
    if (fill == kBatch) {
      writeBytes(c, batch.data(), fill);
      fill = 0;
    }
  }
  writeBytes(c, batch.data(), fill);
  h.symbolSize = filePosition(c) - h.symbolOffset;
}

void writeHeaderAt0(Compiler& c) {
  uint8_t bytes[kObjHeaderSize];
  encodeObjectHeader(c.obj.header, bytes);
  if (std::fseek(c.outputFile, 0, SEEK_SET) != 0) fatalError(c, "fseek error");
  writeBytes(c, bytes, sizeof bytes);
}

}  // namespace

void objWriteHeaderPlaceholder(Compiler& c) {
  uint8_t bytes[kObjHeaderSize];
  encodeObjectHeader(c.obj.header, bytes);
  if (std::fwrite(bytes, 1, sizeof bytes, c.outputFile) != sizeof bytes)
    fatalError(c, "Error writing to output file.");
  c.obj.header.codeOffset = kObjHeaderSize;
  c.obj.header.stackSize = 0;
  c.obj.codeOut.clear();
  c.obj.codeOut.reserve(kCodeOutBuffer);
}

void objPrepareTables(Compiler& c) {
  c.obj.commands.clear();
  c.obj.commands.reserve(30);
  c.obj.strings.clear();
  c.obj.strings.reserve(5000);
}

void appendFunctionRecord(Compiler& c, const uint8_t* bytes, size_t n) {
  ObjModule& m = c.obj;
  while (n > 0) {
    size_t room = kCodeOutBuffer - m.codeOut.size();
    size_t take = n < room ? n : room;
    m.codeOut.insert(m.codeOut.end(), bytes, bytes + take);
    bytes += take;
    n -= take;
    m.codeWritten += static_cast<uint32_t>(take);
    if (m.codeOut.size() == kCodeOutBuffer) flushCode(c);
  }
}

void noteStackSize(Compiler& c, uint32_t bytes) {
  if (bytes > c.obj.header.stackSize) c.obj.header.stackSize = bytes;
}

void addCommandNumber(Compiler& c, uint32_t number) {
  c.obj.commands.push_back({number, c.cg.codeBase});
}

uint32_t addSymbolName(Compiler& c, std::string_view text) {
  std::string& t = c.obj.strings;
  uint32_t at = static_cast<uint32_t>(t.size());
  t.append(text);
  t.push_back('\0');
  return at;
}

void objFinish(Compiler& c) {
  ObjModule& m = c.obj;
  ObjectHeader& h = m.header;
  // 1. Header fields kept by the pragmas.
  h.stackSize += kStackSizeBase;
  h.entryPoint = -1;
  h.moduleResourceId = c.prag.resourceID;
  h.moduleVersion = moduleVersionWord(c.prag);
  h.formatB = kBuiltinFormatB;
  // 2. The rest of the code.
  flushCode(c);
  h.codeSize = filePosition(c) - h.codeOffset;
  // 3-4. Pooled strings after all other data, then the image.
  layOutStringLiterals(c);
  h.dataOffset = filePosition(c);
  h.initDataSize = h.dataSize = dataOffset(c);
  writeBytes(c, dataImageBytes(c), dataOffset(c));
  // 5-6. Symbols and their names.
  writeSymbolTable(c);
  h.stringOffset = filePosition(c);
  h.stringSize = static_cast<uint32_t>(m.strings.size());
  writeBytes(c, m.strings.data(), m.strings.size());
  // 7. Commands.
  h.commandOffset = filePosition(c);
  h.commandSize = static_cast<uint32_t>(m.commands.size()) * kCommandEntrySize;
  LeWriter cmds;
  for (const CommandEntry& e : m.commands) {
    cmds.u32(e.commandNumber);
    cmds.u32(e.function);
  }
  writeBytes(c, cmds.bytes.data(), cmds.size());
  // 8. Data relocations.
  h.relocOffset = filePosition(c);
  h.relocSize = dataRelocSize(c);
  writeBytes(c, dataRelocBytes(c), dataRelocSize(c));
  // 9. Class table, at the end of the file.
  int32_t classOffset = static_cast<int32_t>(h.classTableOffset);
  int32_t classSize = static_cast<int32_t>(h.classTableSize);
  writeClassTable(c, classOffset, classSize);
  h.classTableOffset = static_cast<uint32_t>(classOffset);
  h.classTableSize = static_cast<uint32_t>(classSize);
  // 10. Debug block.
  if (std::fseek(c.outputFile, 0, SEEK_END) != 0) fatalError(c, "fseek error");
  DebugBlockExtent dbg = writeDebugInfo(c);
  h.debugOffset = dbg.offset;
  h.debugSize = dbg.size;
  // 11. The final header.
  h.moduleFlags |= kModuleComplete;
  writeHeaderAt0(c);
}
