// The pragma tables and the handlers they name (shared by the dispatcher and
// its tests).
#pragma once
#include <string_view>

#include "pragma/pragma.h"

struct Compiler;
struct PragmaEntry;

// A handler gets the text after the pragma word and its table entry.
using PragmaHandler = void (*)(Compiler& c, std::string_view rest, const PragmaEntry& entry);

struct PragmaEntry {
  const char* name;  // null ends a table
  PragmaHandler handler;
  int value;                         // on/off of the paired pragmas, else 0
  int PragmaState::*setting;         // the warning setting it changes, or null
};

extern const PragmaEntry kControlPragmas[];
extern const PragmaEntry kDataPropertyPragmas[];

// The entry a word selects in one table (prefix match, first wins), or null.
const PragmaEntry* matchPragma(const PragmaEntry* table, std::string_view word);

// Text helpers of the handlers.
std::string_view skipWhite(std::string_view s);
std::string_view trimWhite(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);

// Handlers of the compiler-control table.
void pragmaNamedWarning(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaSetFlag(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaResourceID(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaVersion(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaIgnored(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaTranslate(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaPointerToNative(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaQvoOnly(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaRemoveBlt(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaUnsignedDivide(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaDumpInterface(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaWarningState(Compiler& c, std::string_view rest, const PragmaEntry& e);
void pragmaPreserveTypedefs(Compiler& c, std::string_view rest, const PragmaEntry& e);
