// The code buffer, local labels and the source-position instructions.
#include <cstring>

#include "codegen/codegen.h"
#include "codegen/opcodes.h"
#include "driver/compiler.h"
#include "driver/diag.h"
#include "support/strfmt.h"

namespace {

void ensureBuffer(Compiler& c) {
  CodeGen& g = c.cg;
  if (g.buffer.empty()) g.buffer.assign(kCodeBufferSize, 0);
  if (g.labelDef.empty()) {
    g.labelDef.assign(kMaxLabels, -1);
    g.labelRefs.assign(kMaxLabels, nullptr);
  }
  if (g.pendingPool.recordSize == 0) poolCreate(g.pendingPool, c.mem, sizeof(PendingRef), 10);
}

// Every write checks the buffer end, so even a statement that began under the
// limit and emits far more than 150 bytes cannot run past it.
void reserve(Compiler& c, size_t n) {
  ensureBuffer(c);
  if (c.cg.pos + n > c.cg.buffer.size()) fatalError(c, "Code buffer overflow");
}

void storeS16(Compiler& c, uint32_t at, int32_t disp) {
  if (disp < -32768 || disp > 32767) {
    reportError(c, "branch too far: the jump spans more than 32767 bytes of code");
    disp = 0;
  }
  uint16_t u = static_cast<uint16_t>(disp);
  c.cg.buffer[at] = static_cast<uint8_t>(u & 0xFF);
  c.cg.buffer[at + 1] = static_cast<uint8_t>(u >> 8);
}

}  // namespace

void emitOp(Compiler& c, uint8_t op) {
  reserve(c, 1);
  c.cg.buffer[c.cg.pos++] = op;
  c.cg.lastOp = op;
}

void emitByte(Compiler& c, uint8_t b) {
  reserve(c, 1);
  c.cg.buffer[c.cg.pos++] = b;
}

void emitBytes(Compiler& c, const void* p, size_t n) {
  reserve(c, n);
  if (n) std::memcpy(c.cg.buffer.data() + c.cg.pos, p, n);
  c.cg.pos += static_cast<uint32_t>(n);
}

void emitU16(Compiler& c, uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  emitBytes(c, b, 2);
}

void emitW32(Compiler& c, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  emitBytes(c, b, 4);
}

void patchW32(Compiler& c, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) c.cg.buffer[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t codeOffset(Compiler& c) { return c.cg.codeBase + (c.cg.pos - c.cg.start); }

Label newLabel(Compiler& c) {
  ensureBuffer(c);
  CodeGen& g = c.cg;
  if (g.labelCount >= kMaxLabels) fatalError(c, "internal error: out of labels");
  Label l = g.labelCount++;
  g.labelDef[l] = -1;
  g.labelRefs[l] = nullptr;
  return l;
}

void emitBranch(Compiler& c, uint8_t op, Label label) {
  emitOp(c, op);
  emitByte(c, 0);
  emitByte(c, 0);
  CodeGen& g = c.cg;
  if (label <= 0 || label >= g.labelCount) return;  // reported by the caller
  if (g.labelDef[label] >= 0) {
    storeS16(c, g.pos - 2, g.labelDef[label] - static_cast<int32_t>(g.pos));
    return;
  }
  PendingRef* r = poolNew<PendingRef>(g.pendingPool);
  r->pos = g.pos;
  r->next = g.labelRefs[label];
  g.labelRefs[label] = r;
}

void defineLabel(Compiler& c, Label label) {
  CodeGen& g = c.cg;
  if (label <= 0 || label >= g.labelCount) return;
  g.labelDef[label] = static_cast<int32_t>(g.pos);
  for (PendingRef* r = g.labelRefs[label]; r;) {
    PendingRef* next = r->next;
    storeS16(c, r->pos - 2, static_cast<int32_t>(g.pos) - static_cast<int32_t>(r->pos));
    poolFree(r);
    r = next;
  }
  g.labelRefs[label] = nullptr;
}

// Branches to labels that were never defined (after an error) give their
// records back here, so nothing is carried into the next function.
void resetLabels(Compiler& c) {
  ensureBuffer(c);
  CodeGen& g = c.cg;
  for (int l = 1; l < g.labelCount; l++) {
    for (PendingRef* r = g.labelRefs[l]; r;) {
      PendingRef* next = r->next;
      poolFree(r);
      r = next;
    }
    g.labelRefs[l] = nullptr;
    g.labelDef[l] = -1;
  }
  g.labelCount = 1;
}

void emitLineInfo(Compiler& c, bool atFunctionStart) {
  emitLineInfoAt(c, atFunctionStart, c.lex.tokenLine);
}

void emitLineInfoAt(Compiler& c, bool atFunctionStart, int line) {
  if (c.opt.noLineInstructions) return;
  CodeGen& g = c.cg;
  // The announced name is kept whole, however long it is.
  if (atFunctionStart || g.lastFileName != c.currentFileName) {
    emitOp(c, OP_FILE);
    emitBytes(c, c.currentFileName.c_str(), c.currentFileName.size() + 1);
    g.lastFileName = c.currentFileName;
  }
  if (atFunctionStart || g.lastLine != line) {
    emitOp(c, OP_LINE);
    emitW32(c, static_cast<uint32_t>(line));
    g.lastLine = line;
  }
}
