// Debug information: collection during the compilation and the debug block
// written as the last section of the object module (its sizes and header
// fields are declared with the module layout in isa/format.h).
//
// Block layout (offsets from the block start, little-endian):
//
//   +0  header, 56 bytes: reserved 0, lineCount, then offset and size of
//       the strings, types, members, symbols, scopes, lines tables
//   +56 the tables, in that order, back to back
//
//   DebugType    20 bytes: tag string offset (0xFFFF none) 4, code 2, 0 2,
//                ref 4 (pointer/array: element index; struct/union: first
//                member index; 16 bits used), count 4, size 4
//   DebugMember  16 bytes: next member index 2, 0 2, name string offset 4
//                (-1 unnamed), byte offset 4, type index 2, 0 2
//   DebugSymbol  16 bytes: name string offset 4, flags 4, address 4,
//                type index 2, 0 2
//   DebugScope   28 bytes: function name string offset (0xFFFF for a
//                block) 4, flags 4, begin line 4, end line 4, first code
//                offset 4, last code offset 4, first symbol 2, symbol end 2
//   DebugLine     8 bytes: code offset 4, line 4
//
// Strings, lines and scopes are collected in every compilation; types,
// members and symbols only with -g.  The type, member and symbol streams
// hold 4-byte references (table positions) that are turned into records
// when the block is written.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "objfile/dumpstream.h"
#include "support/pool.h"

struct Compiler;
struct Name;
struct Symbol;
struct Type;
struct Member;

// One open scope: a function or a nested block.
struct DebugScope {
  uint32_t nameOffset = 0xFFFF;  // function: strings offset of its name
  uint32_t flags = 0;            // function: the symbol's flags
  int32_t beginLine = 0, endLine = 0;
  int32_t beginCode = 0, endCode = 0;
  uint16_t firstSymbol = 0, symbolEnd = 0;
  bool isFunction = false;
};

struct DebugInfo {
  bool started = false;
  bool full = false;  // -g: types, members and symbols too
  DumpStream strings, lines, scopes, types, members, symbols;
  int32_t stringsFill = 0;  // next strings offset
  int32_t lastLine = 0, lastOffset = 0;
  // Registered records by debug index; the streams hold these indexes.
  std::vector<Type*> typeList;
  std::vector<Member*> memberList;
  std::vector<Symbol*> symbolList;
  Pool slotCopies;  // pool copies of registered slot symbols

  DebugInfo() = default;
  DebugInfo(const DebugInfo&) = delete;
  DebugInfo& operator=(const DebugInfo&) = delete;
};

// Starts the collection and records the source file name (startDebugInfo).
void debugStart(Compiler& c, std::string_view sourceName);
// Line-table bookkeeping before a statement, at block and function ends.
void noteLine(Compiler& c, int line);
// fn is the function symbol, or null for a nested block.
void openScope(Compiler& c, DebugScope& scope, Symbol* fn);
void markScopeSymbols(Compiler& c, DebugScope& scope);
// Appends the scope record; a nested block whose symbol indexes are equal
// is dropped.
void closeScope(Compiler& c, DebugScope& scope);
// Gives a symbol (and its name and type) a debug index (-g only).  A slot
// symbol (local or parameter) is registered through a pool copy; the slot's
// dbgIndex is set too.
void registerSymbol(Compiler& c, Symbol* s);
// Registers the locals and parameters above localMark and the static locals
// above staticMark (block entry).
void registerBlockSymbols(Compiler& c, int localMark, int staticMark);
void registerType(Compiler& c, Type* t);
void registerMembers(Compiler& c, Member* first);
// Strings offset of the name, entering it once.
uint32_t enterString(Compiler& c, Name* n);
// The module code offset of the next code byte.
int32_t debugCodeOffset(Compiler& c);

struct DebugBlockExtent {
  uint32_t offset = 0;
  uint32_t size = 0;
};
// Writes the block at the current position of c.outputFile (nothing when an
// error has been reported: returns {0, 0}).  Write failures are fatal.
DebugBlockExtent writeDebugInfo(Compiler& c);
