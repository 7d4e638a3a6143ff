// Inline writers of the code buffer, for the code generator's own files.
//
// Each writer reserves the bytes of a whole piece (an opcode with its
// operands) with one bound test, then stores them through a pointer.  The
// piece is either written whole or the run ends with "Code buffer overflow"
// before any of it, which is what writing it byte by byte would report too
// (nothing is reported between the bytes of one piece).  The exported
// emitOp/emitByte/... of codegen.h are the same writers out of line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codegen/codegen.h"
#include "core/compiler.h"
#include "support/le.h"

// Allocates the buffer when it is missing; ends the run with "Code buffer
// overflow" when n more bytes do not fit.
void codeRoomSlow(Compiler& c, size_t n);

// The address of n bytes reserved at pos (pos advances by n).
[[gnu::always_inline]] inline uint8_t* codeRoom(Compiler& c, size_t n) {
  CodeGen& g = c.cg;
  if (size_t{g.pos} + n > g.capacity) [[unlikely]]
    codeRoomSlow(c, n);
  uint8_t* p = g.code + g.pos;
  g.pos += static_cast<uint32_t>(n);
  return p;
}

// An opcode alone.
[[gnu::always_inline]] inline void putOp(Compiler& c, uint8_t op) {
  *codeRoom(c, 1) = op;
  c.cg.lastOp = op;
}

// An opcode and one operand byte.
[[gnu::always_inline]] inline void putOpByte(Compiler& c, uint8_t op, uint8_t b) {
  uint8_t* p = codeRoom(c, 2);
  p[0] = op;
  p[1] = b;
  c.cg.lastOp = op;
}

// An opcode and a 16-bit operand.
[[gnu::always_inline]] inline void putOpU16(Compiler& c, uint8_t op, uint32_t v) {
  uint8_t* p = codeRoom(c, 3);
  p[0] = op;
  putLe16(p + 1, v);
  c.cg.lastOp = op;
}

// An opcode and a 32-bit operand.
[[gnu::always_inline]] inline void putOpW32(Compiler& c, uint8_t op, uint32_t v) {
  uint8_t* p = codeRoom(c, 5);
  p[0] = op;
  putLe32(p + 1, v);
  c.cg.lastOp = op;
}

// Operand bytes after an opcode already written.
[[gnu::always_inline]] inline void putByte(Compiler& c, uint8_t b) { *codeRoom(c, 1) = b; }
[[gnu::always_inline]] inline void putU16(Compiler& c, uint32_t v) { putLe16(codeRoom(c, 2), v); }
[[gnu::always_inline]] inline void putW32(Compiler& c, uint32_t v) { putLe32(codeRoom(c, 4), v); }
[[gnu::always_inline]] inline void putBytes(Compiler& c, const void* bytes, size_t n) {
  uint8_t* p = codeRoom(c, n);
  if (n) std::memcpy(p, bytes, n);
}
