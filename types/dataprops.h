// Data properties: the alignments and storage orders of the basic types on
// the machine that will read the data, and the table of named platforms.
//
// The current set is written into the shared basic type records, from where
// the size, alignment and layout rules read it.  The same nine-field record
// (36 bytes) is stored in resource file headers.
#pragma once
#include <cstdint>
#include <string_view>

struct Compiler;

struct DataProps {
  int32_t charAlign;
  int32_t shortAlign;
  int32_t longAlign;  // also pointers, void and the shared function record
  int32_t intAlign;   // only typedef copies of code 3 read it
  int32_t floatAlign; // only the spare code-6 record and typedef copies
  int32_t doubleAlign;
  int32_t shortOrder;    // 0 little-endian, 1 big-endian
  int32_t longOrder;     // 0 little-endian, 1 middle-endian, 2 big-endian
  int32_t doubleFormat;  // 0 little-endian IEEE, 1 big-endian IEEE, 2 VAX D
};
static_assert(sizeof(DataProps) == 36);

constexpr DataProps kDefaultDataProps{1, 2, 4, 4, 4, 8, 0, 0, 0};

struct Platform {
  const char* name;  // null ends the table
  int32_t id;
  DataProps props;
};

// The named platforms, ending with an empty row (name null).  It is the
// third table the pragma dispatcher searches.
extern const Platform kPlatformTable[];

// The row of that name, or null.
const Platform* findPlatform(std::string_view name);
// The set of the first row with that id, or null.
const DataProps* platformSet(int32_t id);

// Alignment and storage order the current set gives a type code (typedef
// copies under preserve50Typedefs).
int32_t alignForCode(const Compiler& c, uint16_t code);
int32_t orderForCode(const Compiler& c, uint16_t code);

// Writes the current alignments / orders into the shared basic records.
void applyAlignments(Compiler& c);
void applyOrders(Compiler& c);
// Makes a set current and applies it (structgen's platform pragmas).
void loadDataProps(Compiler& c, const DataProps& p);

// The operations behind the data-property pragmas; each takes the rest of
// the pragma line.
// littleEndian / bigEndian: empty argument = all three, else exactly
// "short", "long" or "double"; any other word changes nothing, silently.
void pragmaLittleEndian(Compiler& c, std::string_view arg);
void pragmaBigEndian(Compiler& c, std::string_view arg);
void pragmaMiddleEndian(Compiler& c);
void pragmaVaxdDoubles(Compiler& c);
// charAlign ... doubleAlign: which is the field's name; a missing or
// non-positive number gives 1.  Returns false for an unknown field name.
bool pragmaSetAlign(Compiler& c, std::string_view which, std::string_view arg);
void pushDataProps(Compiler& c);
void popDataProps(Compiler& c);
