// The pragma dispatcher and its tables.
#include "pragma/pragma.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/lexer.h"
#include "pragma/pragmatable.h"
#include "support/strfmt.h"
#include "types/dataprops.h"

namespace {

using PS = PragmaState;

// Data-property handlers: thin adapters over the operations of the types
// subsystem, which owns the property set.
void dpLittleEndian(Compiler& c, std::string_view rest, const PragmaEntry&) { pragmaLittleEndian(c, rest); }
void dpBigEndian(Compiler& c, std::string_view rest, const PragmaEntry&) { pragmaBigEndian(c, rest); }
void dpMiddleEndian(Compiler& c, std::string_view, const PragmaEntry&) { pragmaMiddleEndian(c); }
void dpVaxdDoubles(Compiler& c, std::string_view, const PragmaEntry&) { pragmaVaxdDoubles(c); }
void dpAlign(Compiler& c, std::string_view rest, const PragmaEntry& e) { pragmaSetAlign(c, e.name, rest); }
void dpPush(Compiler& c, std::string_view, const PragmaEntry&) { pushDataProps(c); }
void dpPop(Compiler& c, std::string_view, const PragmaEntry&) { popDataProps(c); }

}  // namespace

// Order matters here because a word takes the first name it begins. "zelWarnings" selects the On
// entry, and "incompatiblePointer" selects the Parameters entry, while "incompatiblePointers"
// differs from that name at its last letter and finds its own. A new entry placed above others can
// change what existing abbreviations mean.
const PragmaEntry kControlPragmas[] = {
    {"zelWarningsOn", pragmaNamedWarning, 1, nullptr},
    {"zelWarningsOff", pragmaNamedWarning, 0, nullptr},
    {"noAnsiDeclOn", pragmaSetFlag, 1, &PS::noAnsiDeclaration},
    {"noAnsiDeclOff", pragmaSetFlag, 0, &PS::noAnsiDeclaration},
    {"noDeclOn", pragmaSetFlag, 1, &PS::undeclaredFunction},
    {"noDeclOff", pragmaSetFlag, 0, &PS::undeclaredFunction},
    {"resourceID", pragmaResourceID, 0, nullptr},
    {"Version", pragmaVersion, 0, nullptr},
    {"Ident", pragmaIgnored, 0, nullptr},
    {"translate", pragmaTranslate, 0, nullptr},
    {"alias", pragmaIgnored, 0, nullptr},
    {"pointerToNative", pragmaPointerToNative, 0, nullptr},
    {"qvoOnlyOn", pragmaQvoOnly, 1, nullptr},
    {"qvoOnlyOff", pragmaQvoOnly, 0, nullptr},
    {"removeBlt", pragmaRemoveBlt, 0, nullptr},
    {"unsignedDivide", pragmaUnsignedDivide, 0, nullptr},
    {"options", pragmaIgnored, 0, nullptr},
    {"suppressREQCmds", pragmaIgnored, 0, nullptr},
    {"dumpOzelInterface", pragmaDumpInterface, 0, nullptr},
    {"incompatiblePointerParameters", pragmaWarningState, 0, &PS::incompatiblePointerParameters},
    {"incompatiblePointers", pragmaWarningState, 0, &PS::incompatiblePointers},
    {"incompatibleReturn", pragmaWarningState, 0, &PS::incompatibleReturn},
    {"undeclaredFunction", pragmaWarningState, 0, &PS::undeclaredFunction},
    {"noAnsiDeclaration", pragmaWarningState, 0, &PS::noAnsiDeclaration},
    {"noReturnStatement", pragmaWarningState, 0, &PS::noReturnStatement},
    {"preserve50Typedefs", pragmaPreserveTypedefs, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const PragmaEntry kDataPropertyPragmas[] = {
    {"littleEndian", dpLittleEndian, 0, nullptr},
    {"middleEndian", dpMiddleEndian, 0, nullptr},
    {"bigEndian", dpBigEndian, 0, nullptr},
    {"vaxdDoubles", dpVaxdDoubles, 0, nullptr},
    {"charAlign", dpAlign, 0, nullptr},
    {"shortAlign", dpAlign, 0, nullptr},
    {"longAlign", dpAlign, 0, nullptr},
    {"intAlign", dpAlign, 0, nullptr},
    {"floatAlign", dpAlign, 0, nullptr},
    {"doubleAlign", dpAlign, 0, nullptr},
    {"pushDataProps", dpPush, 0, nullptr},
    {"popDataProps", dpPop, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

namespace {

// Case counts. The length test comes first, so the view built over the name cannot run past its
// end. An empty word would match every name, which is why processPragmaText returns early on blank
// text.
bool isPrefixOf(std::string_view word, const char* name) {
  size_t n = std::strlen(name);
  return word.size() <= n && std::string_view(name, word.size()) == word;
}

}  // namespace

// Returns the entry itself, so the handler can read its value, setting and full name. The loop
// depends on the closing entry with a null name.
const PragmaEntry* matchPragma(const PragmaEntry* table, std::string_view word) {
  for (const PragmaEntry* e = table; e->name; ++e)
    if (isPrefixOf(word, e->name)) return e;
  return nullptr;
}

// The result is a view into the caller's characters, not a copy, and must not outlive them. Text
// that is all white space gives an empty view.
std::string_view skipWhite(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isWhiteChar(s[i])) ++i;
  return s.substr(i);
}

std::string_view trimWhite(std::string_view s) {
  s = skipWhite(s);
  while (!s.empty() && isWhiteChar(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only the letters A to Z, independent of the locale. Equal lengths are required first,
// which also keeps the index valid for both texts.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

void processPragmaText(Compiler& c, std::string_view text) {
  // Under -P the line is copied, not run.  A -r given after -P arrives
  // before the output exists; it is then run like any other -r setting.
  if (c.opt.preprocessOnly && c.outputFile) {
    // The text is a view without a closing null, so its length is passed along with it.
    std::string line = strFormat("\n#pragma %.*s /* Line %d file %s */", static_cast<int>(text.size()),
                                 text.data(), c.currentLine, c.currentFileName.c_str());
    std::fputs(line.c_str(), c.outputFile);
    return;
  }
  text = skipWhite(text);
  if (text.empty()) return;
  size_t end = 0;
  while (end < text.size() && !isWhiteChar(text[end])) ++end;
  // The rest still starts with the white space after the word, and the handlers skip it
  // themselves.
  std::string_view word = text.substr(0, end), rest = text.substr(end);

  // The first match ends the dispatch, even if the handler then rejects its argument.
  if (const PragmaEntry* e = matchPragma(kControlPragmas, word)) return e->handler(c, rest, *e);
  if (const PragmaEntry* e = matchPragma(kDataPropertyPragmas, word)) return e->handler(c, rest, *e);
  // Platforms come last, so a word that abbreviates a name in either earlier table never selects a
  // platform.
  for (const Platform* p = kPlatformTable; p->name; ++p) {
    if (!isPrefixOf(word, p->name)) continue;
    // Only the type resource generator lays data out for another machine.
    if (c.program == Program::Structgen) loadDataProps(c, p->props);
    // The word counts as recognized in the other programs too, where it has no effect and raises
    // no warning.
    return;
  }
  reportWarning(c, "pragma not recognized.", c.currentLine);
}
