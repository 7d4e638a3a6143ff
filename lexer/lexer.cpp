// Placeholder bodies while the lexer is being written.
#include "lexer/lexer.h"

#include "driver/compiler.h"

const char* const kTokenNames[kTokenCount] = {};
const char* tokenCodeName(int code) {
  if (code < 0 || code >= kTokenCount || !kTokenNames[code]) return "";
  return kTokenNames[code];
}
LexerState::~LexerState() {}
void lexerInit(Compiler&) {}
void preprocessorInit(Compiler&) {}
void lexerSetSource(Compiler&, std::FILE*) {}
void preprocessOnlyLoop(Compiler&) {}
void definePredefinedNames(Compiler&) {}
int nextToken(Compiler& c) { return c.lex.tokenCode = TK_EOF; }
void ungetToken(Compiler&, int, Name*) {}
std::string_view tokenText(const Compiler& c) { return std::string_view(c.lex.tokBuf ? c.lex.tokBuf : "", c.lex.tokLen); }
int expectToken(Compiler&, int) { return 1; }
uint32_t nameHash(std::string_view) { return 0; }
Name* lookupName(Compiler&, std::string_view) { return nullptr; }
Name* findOrAddName(Compiler&, std::string_view, int) { return nullptr; }
int intern(Compiler&, std::string_view, int code) { return code; }
int decodeChar(const LexerState&, const char*& cursor) { return static_cast<unsigned char>(*cursor++); }
void beginTextScan(Compiler&, std::string_view, SavedLexer&) {}
void endTextScan(Compiler&, SavedLexer&) {}
int32_t evalCondition(Compiler&, std::string_view) { return 0; }
void defineMacro(Compiler&, std::string_view, std::string_view) {}
void defineMacro(Compiler&, std::string_view, const char*, std::string_view) {}
void defineIfAbsent(Compiler&, std::string_view, std::string_view) {}
void undefineMacro(Compiler&, std::string_view) {}
bool isDefined(Compiler&, std::string_view) { return false; }
std::string directoryPart(std::string_view) { return {}; }
