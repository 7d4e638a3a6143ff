// structgen, the type resource generator: the second program on the front
// end.  It reads a file of type declarations with the compiler's lexer,
// preprocessor, pragmas and declaration parser and writes resource-source
// text that describes chosen structures to the host:
//
//   structgen/main.cpp      the program's entry point
//   structgen/driver.cpp    command line, start-up, the top-level loop that
//                           accepts typedefs and the three generator
//                           statements, the end of a run
//   structgen/cexpr.cpp     the type descriptions ("CexprName",
//                           "CexprNamedStructures", "CexprType",
//                           "CexprMemberList"), numbered while the source is
//                           read and written at the end
//   structgen/datadef.cpp   the data definitions ("DataDefBlock",
//                           "DataSize"), written as their statements are read
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "objfile/dumpstream.h"

struct Compiler;
struct Member;
struct Name;
struct Type;

// The result of a data definition that cannot be generated (the message has
// been given); 0 is success.
constexpr int kDataDefFailed = 0x8000;
// The exit status of a run ended by such a failure.  (A status of 0x8000
// would reach a POSIX shell as 0, its low eight bits.)
constexpr int kDataDefFailureStatus = 2;

// One list of numbered records: a stream of 4-byte references (positions in
// `records`), read back in order when the descriptions are written.
struct DescriptionList {
  DumpStream refs;
  std::vector<const void*> records;
};

struct StructGen {
  int publishCount = 0;               // publishStructures / publishUnions read
  bool dataPropsPrologue = false;     // "#pragma pushDataProps" written
  bool listsCreated = false;
  // The four lists, in the order things are numbered, and their counters
  // (the first id of each kind is 0).
  DescriptionList types, namedStructures, memberLists, names;
  int32_t typeCount = 0, namedCount = 0, memberListCount = 0;
  uint16_t nameCount = 0;
};

// Makes the front end of c follow structgen's rules (before anything is
// read): the program, and the hooks it installs in the declaration parser.
void useStructgenRules(Compiler& c);
// The top-level loop over the source set up in c (typedefs and the three
// generator statements), to the end of input.
void readStructgenSource(Compiler& c);
// Runs one structgen invocation and returns its exit status.
int runStructgen(int argc, const char* const* argv);

// ---- type descriptions (structgen/cexpr.cpp) -------------------------------

// Creates the four empty lists (start-up).
void createDescriptionLists(Compiler& c);
// Numbers a type and everything it needs, depth first: the type, then (for
// a structure or union) its member list and the members' types, or (for a
// pointer, array or function) what it refers to.  Already numbered types
// and the shared basic records (fixed ids) add nothing.
void addType(Compiler& c, Type* t);
void addNamedStructure(Compiler& c, Type* t);
void addMemberList(Compiler& c, Member* first);
void addName(Compiler& c, Name* n);
// Writes the four kinds of records to the output (nothing after an error).
void writeTypeDescriptions(Compiler& c);

namespace cexpr {
// The name hash of the descriptions: h = 2h + c and x ^= c over the
// characters as signed bytes, then h ^ ((x & 0xff) << 24).  "abc" gives
// 0x600002ab.
uint32_t nameHash(std::string_view text);
// Whether a member of this type is described by a code in its member-list
// entry instead of a type record, and that code (without bit 31).
bool isInlineType(const Type* t);
uint32_t inlineTypeCode(const Type* t);
}  // namespace cexpr

// ---- data definitions (structgen/datadef.cpp) ------------------------------

// Writes the DataDefBlock and DataSize records of a structure under `name`;
// 0, or kDataDefFailed after its message on standard error.
int writeDataDef(Compiler& c, Type* t, std::string_view name);
