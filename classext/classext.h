// Message sends, the interface pragma and the class-table record.
//
// No construct of the language declares a class or a message, so every send
// is parsed and then ends the compilation ("Message not previously
// declared."), the interface pragma reports that its argument is not a
// class, and the class-table record is written only when the source itself
// declares __selectorList.
//
// Class-table record (28 bytes, seven little-endian 32-bit words):
//
//   +---+------------------+-----------+-----------------+------------+---+---+
//   | 3 | selector offset  | sel. size | class-list off. | class size | 0 | 0 |
//   +---+------------------+-----------+-----------------+------------+---+---+
//   selector offset: file offset of the selector-list entry (one word holding
//   the data offset of __selectorList), 0 when there is none; sel. size 4 or 0.
#pragma once
#include <cstdint>
#include <string_view>

struct Compiler;

struct ClassExt {};

// Called by the primary-expression parser on '[' in operand position, after
// reading past the '['.  Parses the send and ends the run with the fatal
// error "Message not previously declared.".
[[noreturn]] void parseMessageSend(Compiler& c);

// The pragma dumpOzelInterface: text holds the class name and an optional
// base name for the header file.
void dumpOzelInterface(Compiler& c, std::string_view text);

// Called after the last declaration of the source; nothing is open in this
// compiler, so it has nothing to do.
void finishClassExtension(Compiler& c);

// Called by the object module writer after the data-relocation table.  When
// a record is written (the source declares __selectorList) sets
// classTableOffset and classTableSize; otherwise leaves them unchanged.
void writeClassTable(Compiler& c, int32_t& classTableOffset, int32_t& classTableSize);
