// The data image, data relocations, code slots and pooled string literals.
#include "codegen/staticdata.h"

#include <cstdlib>
#include <cstring>

#include "codegen/emitbuf.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "isa/format.h"
#include "support/strfmt.h"

namespace {

constexpr uint32_t kImageSlack = 2000;
constexpr uint32_t kRelocGrowth = 1000;

StaticData& sd(Compiler& c) { return c.obj.data; }

// Whether n more bytes keep the module's data within kMaxModuleData; if not,
// the error is reported (once).
bool roomFor(Compiler& c, size_t n) {
  StaticData& d = sd(c);
  if (n <= kMaxModuleData - (d.used + d.zeroBytes)) return true;
  reportDataTooLarge(c);
  return false;
}

// Grows the image so that n more bytes fit, then takes them.  Past the size
// limit the bytes go to a scratch buffer and are forgotten.
uint8_t* reserveImageSlow(Compiler& c, size_t n) {
  StaticData& d = sd(c);
  if (!roomFor(c, n)) {
    d.dropped.resize(n);
    return d.dropped.data();
  }
  if (d.used + n > d.capacity) {
    // The slack grows with the image (a quarter of it), so a large image is
    // moved a few times rather than once per 2000 bytes.  The capacity stays
    // within the size limit (less the zero runs), so whatever fits in it is
    // within the limit too.
    uint32_t slack = d.used / 4 > kImageSlack ? d.used / 4 : kImageSlack;
    uint64_t want = uint64_t{d.used} + n + slack;
    uint64_t most = kMaxModuleData - d.zeroBytes;
    uint32_t cap = static_cast<uint32_t>(want > most ? most : want);
    d.image = static_cast<uint8_t*>(checkedRealloc(c.mem, d.image, cap));
    d.capacity = cap;
  }
  uint8_t* p = d.image + d.used;
  d.used += static_cast<uint32_t>(n);
  return p;
}

// Makes room for n more bytes of the image.  What fits in the capacity is
// within the size limit: only the slow path tests it.
[[gnu::always_inline]] inline uint8_t* reserveImage(Compiler& c, size_t n) {
  StaticData& d = sd(c);
  if (n <= d.capacity - d.used) {
    uint8_t* p = d.image + d.used;
    d.used += static_cast<uint32_t>(n);
    return p;
  }
  return reserveImageSlow(c, n);
}

void appendReloc(Compiler& c, uint32_t slot, int32_t previous) {
  StaticData& d = sd(c);
  if (d.relocUsed + kDataRelocSize > d.relocCapacity) {
    // Grows by half its size (at least kRelocGrowth): a data image full of
    // pointers is not moved once per 125 relocations.
    uint32_t step = d.relocCapacity / 2 > kRelocGrowth ? d.relocCapacity / 2 : kRelocGrowth;
    if (step > UINT32_MAX - d.relocCapacity) fatalError(c, "out of memory");
    uint32_t cap = d.relocCapacity + step;
    d.relocs = static_cast<uint8_t*>(checkedRealloc(c.mem, d.relocs, cap));
    d.relocCapacity = cap;
  }
  putLe32(d.relocs + d.relocUsed, slot);
  putLe32(d.relocs + d.relocUsed + 4, static_cast<uint32_t>(previous));
  d.relocUsed += kDataRelocSize;
}

// Kinds whose symbols have an address the linker can put into data.
bool hasLinkAddress(int kind) {
  switch (kind) {
    case SYM_BUILTIN_FN:
    case SYM_BUILTIN_VAR:
    case SYM_FUNCTION:
    case SYM_GLOBAL:
    case SYM_STATIC_LOCAL:
    case SYM_STRING:
    case SYM_BUILTIN_DEFAULT:
      return true;
    default:
      return false;
  }
}

// Appends n plain bytes of a string's contents, through the translation
// table when one is active.
void appendPlain(const PragmaState& p, std::string& out, const char* bytes, size_t n) {
  size_t at = out.size();
  out.append(bytes, n);
  if (!p.translateActive) return;
  for (size_t i = at; i < out.size(); ++i)
    out[i] = static_cast<char>(translateChar(p, static_cast<unsigned char>(out[i])));
}

}  // namespace

StaticData::~StaticData() {
  std::free(image);
  std::free(relocs);
}

uint32_t dataOffset(Compiler& c) { return sd(c).used + sd(c).zeroBytes; }

void appendData(Compiler& c, const void* bytes, size_t n) {
  if (n == 0) return;
  std::memcpy(reserveImage(c, n), bytes, n);
}

void appendDataByte(Compiler& c, uint8_t b) { *reserveImage(c, 1) = b; }

void appendZeros(Compiler& c, size_t n) {
  if (n == 0) return;
  if (n < kHeldZeroRun) {
    std::memset(reserveImage(c, n), 0, n);
    return;
  }
  if (!roomFor(c, n)) return;
  StaticData& d = sd(c);
  if (!d.zeroRuns.empty() && d.zeroRuns.back().at == d.used) d.zeroRuns.back().count += static_cast<uint32_t>(n);
  else d.zeroRuns.push_back({d.used, static_cast<uint32_t>(n)});
  d.zeroBytes += static_cast<uint32_t>(n);
  // The held bytes may not take what the zeros now take of the limit.
  if (d.capacity > kMaxModuleData - d.zeroBytes) d.capacity = kMaxModuleData - d.zeroBytes;
}

void reportDataTooLarge(Compiler& c) {
  StaticData& d = sd(c);
  if (d.tooLarge) return;
  d.tooLarge = true;
  reportError(c, strFormat("Too much data: a module holds at most %u bytes.", kMaxModuleData));
}

void appendDataValue(Compiler& c, uint64_t value, int size) {
  uint8_t* p = reserveImage(c, static_cast<size_t>(size));
  switch (size) {
    case 1: p[0] = static_cast<uint8_t>(value); return;
    case 2: putLe16(p, static_cast<uint32_t>(value)); return;
    case 4: putLe32(p, static_cast<uint32_t>(value)); return;
    case 8:
      putLe32(p, static_cast<uint32_t>(value));
      putLe32(p + 4, static_cast<uint32_t>(value >> 32));
      return;
    default:
      for (int i = 0; i < size; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void appendDataDouble(Compiler& c, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  appendDataValue(c, bits, 8);
}

void alignData(Compiler& c, uint32_t align) {
  if (align <= 1) return;
  uint32_t rest = dataOffset(c) % align;
  if (rest) appendZeros(c, align - rest);
}

void decodeStringLiteralInto(Compiler& c, std::string_view literal, std::string& out) {
  // The spelling keeps its quotes; an unterminated literal lacks the last.
  if (!literal.empty() && literal.front() == '"') literal.remove_prefix(1);
  if (!literal.empty() && literal.back() == '"') literal.remove_suffix(1);
  // Without a backslash every byte stands for itself (a lead byte only
  // changes how a backslash after it is read).
  if (std::memchr(literal.data(), '\\', literal.size()) == nullptr) {
    appendPlain(c.prag, out, literal.data(), literal.size());
    return;
  }
  std::string& text = sd(c).literalText;  // decodeChar reads up to a NUL
  text.assign(literal);
  const char* cursor = text.c_str();
  const char* end = cursor + text.size();
  while (cursor < end) {
    // The bytes up to the one before the next backslash are plain: they are
    // appended as a run.  The byte before the backslash (it may be a lead
    // byte) and the backslash itself take the step below.
    const char* slash = static_cast<const char*>(std::memchr(cursor, '\\', static_cast<size_t>(end - cursor)));
    if (!slash) {
      appendPlain(c.prag, out, cursor, static_cast<size_t>(end - cursor));
      break;
    }
    if (slash - 1 > cursor) {
      appendPlain(c.prag, out, cursor, static_cast<size_t>(slash - 1 - cursor));
      cursor = slash - 1;
    }
    while (cursor <= slash) {
      if (isLeadBackslash(c.lex, cursor, end)) {
        out.append(cursor, 2);  // untranslated
        cursor += 2;
        continue;
      }
      out.push_back(static_cast<char>(translateChar(c.prag, decodeChar(c.lex, cursor))));
    }
  }
  // Only short texts keep their storage for the next literal.
  if (text.capacity() > kKeptLiteralCapacity) std::string().swap(text);
}

std::string decodeStringLiteral(Compiler& c, std::string_view literal) {
  std::string out;
  decodeStringLiteralInto(c, literal, out);
  return out;
}

int32_t appendStringData(Compiler& c, std::string_view literal, int32_t arraySize) {
  std::string& bytes = sd(c).literalBytes;
  bytes.clear();
  decodeStringLiteralInto(c, literal, bytes);
  appendData(c, bytes.data(), bytes.size());
  int32_t n = static_cast<int32_t>(bytes.size());
  if (bytes.capacity() > kKeptLiteralCapacity) std::string().swap(bytes);
  if (arraySize < 0 || n < arraySize) {
    appendDataByte(c, 0);
    n++;
  } else if (n > arraySize) {
    reportError(c, "String is too long.");
  }
  return n;
}

void addDataChain(Compiler& c, Name* name, int32_t addend) {
  Symbol* s = name ? name->binding : nullptr;
  if (!s) fatalError(c, "addDataChain received a bad symbol table entry");
  if (!hasLinkAddress(s->kind)) {
    reportError(c, "invalid data for initialization");
    return;
  }
  addToModuleList(c, s);
  s->flags |= SF_REFERENCED;
  int32_t entry = static_cast<int32_t>(sd(c).relocUsed);
  appendReloc(c, dataOffset(c), s->dataChain);
  s->dataChain = entry;
  appendDataValue(c, static_cast<uint32_t>(addend), 4);
}

void linkCodeSlot(Compiler& c, Symbol* symbol, uint32_t slotPosition) {
  if (!symbol) fatalError(c, "send_addCodeChain received a bad symbol table entry");
  patchW32(c, slotPosition, static_cast<uint32_t>(symbol->codeChain));
  symbol->codeChain = static_cast<int32_t>(c.cg.codeBase + (slotPosition - c.cg.start));
}

void send_addCodeChain(Compiler& c, Name* name) {
  Symbol* s = name ? name->binding : nullptr;
  if (!s) fatalError(c, "send_addCodeChain received a bad symbol table entry");
  uint32_t slot = c.cg.pos;
  putW32(c, static_cast<uint32_t>(s->codeChain));
  s->codeChain = static_cast<int32_t>(c.cg.codeBase + (slot - c.cg.start));
}

void emitCodeRef(Compiler& c, uint8_t op, Name* name) {
  Symbol* s = name ? name->binding : nullptr;
  if (!s) {
    putOp(c, op);
    fatalError(c, "send_addCodeChain received a bad symbol table entry");
  }
  uint32_t slot = c.cg.pos + 1;
  putOpW32(c, op, static_cast<uint32_t>(s->codeChain));
  s->codeChain = static_cast<int32_t>(c.cg.codeBase + (slot - c.cg.start));
}

void layOutStringLiterals(Compiler& c) {
  StaticData& d = sd(c);
  if (d.stringsLaidOut) return;
  d.stringsLaidOut = true;
  // In list order, newest literal first; each moves to the head of the
  // module list as its bytes are placed.
  Symbol* s = c.syms.stringList;
  c.syms.stringList = nullptr;
  while (s) {
    Symbol* next = s->next;
    // Cold records, fetched in stages ahead of the one placed, each stage
    // reading only what the one before brought in: the literal three ahead,
    // the name of the one two ahead, and the text of the next.
    if (next) {
      if (const Symbol* after = next->next) {
        __builtin_prefetch(after->next);
        __builtin_prefetch(after->name);
      }
      __builtin_prefetch(next->name->text);
    }
    // The name was made from the decoded text cut at its first NUL, so its
    // length is the text's.
    const char* text = s->name->text;
    size_t len = s->name->length;
    const char* body = len >= 2 ? text + 2 : text + len;  // after the "_." prefix
    size_t bodyLen = len >= 2 ? len - 2 : 0;
    s->flags = (s->flags & ~SF_STORAGE_MASK) | STORE_INIT_DATA;
    s->address = static_cast<int32_t>(dataOffset(c));
    appendData(c, body, bodyLen + 1);
    s->next = c.syms.moduleList;
    c.syms.moduleList = s;
    s = next;
  }
}

const uint8_t* dataRelocBytes(Compiler& c) { return sd(c).relocs; }
uint32_t dataRelocSize(Compiler& c) { return sd(c).relocUsed; }
const StaticData& staticData(Compiler& c) { return sd(c); }
