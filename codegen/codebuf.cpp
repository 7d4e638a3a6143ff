// The code buffer, local labels and the source-position instructions.
#include <cstring>

#include "codegen/codegen.h"
#include "codegen/emitbuf.h"
#include "isa/opcodes.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "support/strfmt.h"

namespace {

void ensureBuffer(Compiler& c) {
  CodeGen& g = c.cg;
  if (g.buffer.empty()) g.buffer.assign(kCodeBufferSize, 0);
  g.code = g.buffer.data();
  g.capacity = static_cast<uint32_t>(g.buffer.size());
  if (g.labelDef.empty()) {
    g.labelDef.assign(kMaxLabels, -1);
    g.labelRefs.assign(kMaxLabels, nullptr);
  }
  if (g.pendingPool.recordSize == 0) poolCreateKept(g.pendingPool, c.mem, sizeof(PendingRef), 10);
}

void storeS16(Compiler& c, uint32_t at, int32_t disp) {
  if (disp < -32768 || disp > 32767) {
    reportError(c, "branch too far: the jump spans more than 32767 bytes of code");
    disp = 0;
  }
  putLe16(c.cg.code + at, static_cast<uint16_t>(disp));
}

}  // namespace

// Every write checks the buffer end, so even a statement that began under the
// limit and emits far more than 150 bytes cannot run past it.
void codeRoomSlow(Compiler& c, size_t n) {
  if (!c.cg.code) ensureBuffer(c);
  if (c.cg.pos + n > c.cg.capacity) fatalError(c, "Code buffer overflow");
}

void emitOp(Compiler& c, uint8_t op) { putOp(c, op); }
void emitByte(Compiler& c, uint8_t b) { putByte(c, b); }
void emitBytes(Compiler& c, const void* p, size_t n) { putBytes(c, p, n); }
void emitU16(Compiler& c, uint16_t v) { putU16(c, v); }
void emitW32(Compiler& c, uint32_t v) { putW32(c, v); }

void patchW32(Compiler& c, uint32_t at, uint32_t v) { putLe32(c.cg.code + at, v); }

uint32_t codeOffset(Compiler& c) { return c.cg.codeBase + (c.cg.pos - c.cg.start); }

Label newLabel(Compiler& c) {
  CodeGen& g = c.cg;
  if (!g.code) ensureBuffer(c);
  // Every if, loop, condition and named label takes labels; the dialect's
  // limit is 999 a function.
  if (g.labelCount >= kMaxLabels)
    fatalError(c, strFormat("Too many labels: a function holds at most %d.", kMaxLabels - 1));
  Label l = g.labelCount++;
  g.labelDef[l] = -1;
  g.labelRefs[l] = nullptr;
  return l;
}

void emitBranch(Compiler& c, uint8_t op, Label label) {
  putOpU16(c, op, 0);
  CodeGen& g = c.cg;
  if (label <= 0 || label >= g.labelCount) return;  // reported by the caller
  if (g.labelDef[label] >= 0) {
    storeS16(c, g.pos - 2, g.labelDef[label] - static_cast<int32_t>(g.pos));
    return;
  }
  PendingRef* r = g.spareRefs;
  if (r) g.spareRefs = r->next;
  else r = poolNew<PendingRef>(g.pendingPool);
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
    r->next = g.spareRefs;
    g.spareRefs = r;
    r = next;
  }
  g.labelRefs[label] = nullptr;
}

// Branches to labels that were never defined (after an error) give their
// records back here, so nothing is carried into the next function.  Records
// given back wait on spareRefs for the next branches.
void resetLabels(Compiler& c) {
  CodeGen& g = c.cg;
  if (!g.code) ensureBuffer(c);
  for (int l = 1; l < g.labelCount; l++) {
    for (PendingRef* r = g.labelRefs[l]; r;) {
      PendingRef* next = r->next;
      r->next = g.spareRefs;
      g.spareRefs = r;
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
    putOp(c, OP_FILE);
    putBytes(c, c.currentFileName.c_str(), c.currentFileName.size() + 1);
    g.lastFileName = c.currentFileName;
  }
  if (atFunctionStart || g.lastLine != line) {
    putOpW32(c, OP_LINE, static_cast<uint32_t>(line));
    g.lastLine = line;
  }
}
