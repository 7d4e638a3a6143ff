// Handlers of the compiler-control pragmas.
#include <string>

#include "builtins/builtins.h"
#include "classext/classext.h"
#include "core/compiler.h"
#include "core/diag.h"
#include "expr/expr.h"
#include "lexer/lexer.h"
#include "parse/parser.h"
#include "pragma/pragmatable.h"
#include "support/strfmt.h"
#include "types/symbols.h"
#include "types/types.h"

namespace {

bool inStructgen(const Compiler& c) { return c.program == Program::Structgen; }

// The leading run of characters that are not white space.
std::string_view firstWord(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && !isWhiteChar(s[n])) ++n;
  return s.substr(0, n);
}

WarningStack& stackOf(PragmaState& p, int PragmaState::*setting) {
  int PragmaState::*const order[] = {&PragmaState::incompatiblePointerParameters,
                                     &PragmaState::incompatibleReturn,
                                     &PragmaState::incompatiblePointers,
                                     &PragmaState::undeclaredFunction,
                                     &PragmaState::noAnsiDeclaration,
                                     &PragmaState::noReturnStatement};
  int i = 0;
  while (order[i] != setting) ++i;
  return p.stacks[i];
}

}  // namespace

void pragmaNamedWarning(Compiler& c, std::string_view rest, const PragmaEntry& e) {
  if (firstWord(skipWhite(rest)) == "pointerCompatibility") c.prag.incompatiblePointers = e.value;
  else reportWarning(c, "Unknown warning name", c.currentLine);
}

void pragmaSetFlag(Compiler& c, std::string_view, const PragmaEntry& e) {
  if (inStructgen(c)) return;
  // The entry says which setting to change, so one handler serves the On and Off forms of two
  // settings. The values 1 and 0 mean warn and ignore.
  c.prag.*e.setting = e.value;
}

void pragmaResourceID(Compiler& c, std::string_view rest, const PragmaEntry&) {
  rest = skipWhite(rest);
  if (rest.empty()) {
    reportError(c, "Integer resource ID expected.");
    return;
  }
  int32_t id = evalCondition(c, rest);
  if (c.prag.resourceID != -1) reportError(c, "Resource ID previously assigned.");
  else c.prag.resourceID = id;
}

void pragmaVersion(Compiler& c, std::string_view rest, const PragmaEntry&) {
  if (inStructgen(c)) return;
  PragmaState& p = c.prag;
  // A version has three parts; the message's fourth field shows 0.
  if (moduleVersionWord(p) != 0)
    reportError(c, strFormat("Version previously defined as %x:%x:%x:%x", p.versionMajor, p.versionMinor,
                             p.versionSub, 0));
  int32_t part[3] = {0, 0, 0};
  SavedLexer save;
  beginTextScan(c, rest, save);
  nextToken(c);
  // Parts that are not given stay 0. For "3:1" the first round reads 3 and its colon, the second
  // reads 1 and meets the end of the text, which leaves 3, 1, 0.
  for (int i = 0; i < 3; ++i) {
    part[i] = parseConstantExpression(c);
    if (c.lex.tokenCode == TK_EOF || i == 2) break;
    if (expectToken(c, TK_COLON) != 0) break;
  }
  endTextScan(c, save);
  // Each part is cut to the width of its header field: a major number of 258 is kept as 2.
  p.versionMajor = static_cast<uint8_t>(part[0]);
  p.versionMinor = static_cast<uint8_t>(part[1]);
  p.versionSub = static_cast<uint16_t>(part[2]);
}

void pragmaIgnored(Compiler&, std::string_view, const PragmaEntry&) {}

void pragmaQvoOnly(Compiler& c, std::string_view, const PragmaEntry& e) { c.prag.qvoOnly = e.value != 0; }

// Marks the function type behind each named typedef as native. The flag sits on the type pointed
// to, not on the typedef's symbol, so it holds wherever that same type object is used.
void pragmaPointerToNative(Compiler& c, std::string_view rest, const PragmaEntry&) {
  rest = skipWhite(rest);
  // The parentheses are optional: a closing one is no letter and simply ends the list.
  if (!rest.empty() && rest[0] == '(') rest = skipWhite(rest.substr(1));
  // The list ends at the first character that does not start a name with a
  // letter (so a name beginning with "_" ends it too).
  while (!rest.empty() && isLetterChar(static_cast<unsigned char>(rest[0]))) {
    size_t n = 1;
    while (n < rest.size() && isIdentChar(static_cast<unsigned char>(rest[n]))) ++n;
    std::string_view id = rest.substr(0, n);
    // The name is taken off before it is judged, so a bad one is reported and the list goes on
    // with the next.
    rest = rest.substr(n);
    Name* name = lookupName(c, id);
    Symbol* s = name ? name->binding : nullptr;
    std::string text(id);
    if (!s || s->kind != SYM_TYPEDEF) {
      reportSecondaryError(c, strFormat("'%s': expected a typedef", text.c_str()));
    } else if (s->type && isPointer(s->type) && s->type->ref && s->type->ref->code == TY_FUNCTION) {
      s->type->ref->flags |= TF_NATIVE_FN;
    } else {
      reportSecondaryError(c, strFormat("'%s': expected a function-pointer typedef", text.c_str()));
    }
    rest = skipWhite(rest);
    if (!rest.empty() && rest[0] == ',') rest = skipWhite(rest.substr(1));
  }
}

void pragmaRemoveBlt(Compiler& c, std::string_view rest, const PragmaEntry&) {
  std::string name(trimWhite(rest));
  Name* n = name.empty() ? nullptr : lookupName(c, name);
  // A word the lexer knows as something other than a plain identifier is not passed on, and is
  // reported as not found.
  bool removed = n && n->token == TK_IDENT && removeBuiltinBinding(c, n);
  reportWarning(c, strFormat(removed ? "builtin (%s) was removed" : "builtin (%s) not found", name.c_str()),
                c.currentLine - 1);
}

void pragmaUnsignedDivide(Compiler& c, std::string_view rest, const PragmaEntry&) {
  if (inStructgen(c)) return;
  rest = skipWhite(rest);
  size_t n = 0;
  while (n < rest.size() && isLetterChar(static_cast<unsigned char>(rest[n]))) ++n;
  // Only the leading letters are compared, and case counts. No argument turns the setting off
  // again.
  std::string word(rest.substr(0, n));
  if (word == "enabled") c.prag.unsignedDivide = true;
  else
    reportWarning(c, strFormat("pragma unsignedDivide: expected \"enabled\", got \"%s\"", word.c_str()),
                  c.currentLine);
}

void pragmaDumpInterface(Compiler& c, std::string_view rest, const PragmaEntry&) {
  if (inStructgen(c)) return;
  dumpOzelInterface(c, rest);
}

// Accepts an optional "=", then a state, "push" with a state, or "pop". For "= push error" the old
// setting is saved and the new one becomes 2.
void pragmaWarningState(Compiler& c, std::string_view rest, const PragmaEntry& e) {
  int& setting = c.prag.*e.setting;
  WarningStack& stack = stackOf(c.prag, e.setting);
  int line = c.currentLine - 1;
  // The views s and value point into this copy, so it must live as long as they are used.
  std::string text(rest);
  for (char& ch : text)
    if (isWhiteChar(static_cast<unsigned char>(ch))) ch = ' ';
  std::string_view s = trimWhite(text);
  if (!s.empty() && s[0] == '=') s = skipWhite(s.substr(1));

  std::string_view value = firstWord(s);
  bool push = false;
  // The text is trimmed at both ends, so a first word shorter than the text means that more
  // follows: in "push warn" it is 4 characters of 9.
  if (value.size() < s.size()) {  // another word follows
    if (equalsNoCase(value, "push")) {
      push = true;
      value = firstWord(skipWhite(s.substr(value.size())));
    } else {
      reportWarning(c, "Expected \"push\".", line);
    }
  }
  // The old value is taken before anything changes it, and -1 in next means that no new state was
  // named.
  int before = setting, next = -1;
  if (equalsNoCase(value, "ignore")) next = kSettingIgnore;
  else if (equalsNoCase(value, "warn")) next = kSettingWarn;
  else if (equalsNoCase(value, "error")) next = kSettingError;
  else if (equalsNoCase(value, "pop")) {
    // A pop writes the setting directly and leaves next at -1, so the assignment at the end does
    // not overwrite it.
    if (stack.count > 0) setting = stack.saved[--stack.count];
    else reportWarning(c, "cannot pop, nothing is pushed", line);
  } else {
    reportWarning(c, "Expected \"pop\", \"ignore\", \"warn\", or \"error\"", line);
  }
  // A full stack refuses the save, but the state named after "push" still takes effect below.
  if (push) {
    if (stack.count < WarningStack::kDepth) stack.saved[stack.count++] = before;
    else reportWarning(c, "Cannot push, too many pushed already", line);
  }
  if (next >= 0) setting = next;
}

void pragmaPreserveTypedefs(Compiler& c, std::string_view rest, const PragmaEntry&) {
  std::string_view arg = trimWhite(rest);
  // An argument other than on or off, an empty one included, is an error and leaves the setting as
  // it was.
  if (equalsNoCase(arg, "on")) c.types.preserve50Typedefs = true;
  else if (equalsNoCase(arg, "off")) c.types.preserve50Typedefs = false;
  else reportError(c, "invalid argument for preserve50Typedefs: expected ON or OFF");
}
