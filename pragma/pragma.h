// The #pragma vocabulary: dispatcher, compiler controls and their settings.
//
// A pragma word is looked up in three tables in order (compiler control,
// data properties, target platforms); a word matches an entry when it is a
// prefix of the entry's name, and the first match wins, so abbreviations are
// accepted and resolved by table order.
#pragma once
#include <cstdint>
#include <string_view>

struct Compiler;

// A warning setting's push stack (the setting itself is a plain int in
// PragmaState so that the checks read it directly).
struct WarningStack {
  static constexpr int kDepth = 10;
  int saved[kDepth] = {};
  int count = 0;
};

// Values of a warning setting, as handed to reportConfigurable.
enum : int { kSettingIgnore = 0, kSettingWarn = 1, kSettingError = 2 };

struct PragmaState {
  // Warning settings: 0 ignore, 1 warn, 2 error.  Each check hands its
  // setting to reportConfigurable.
  int incompatiblePointerParameters = 1;  // "Argument %d redeclared incompatibly." (pointers)
  int incompatibleReturn = 1;             // "return types are different."
  int incompatiblePointers = 1;           // "Incompatible pointer types"
  int undeclaredFunction = 0;             // "using undeclared function %s"
  int noAnsiDeclaration = 0;              // "%s does not have an ANSI function declaration"
  int noReturnStatement = 1;              // "Return statement does not specify a value." and
                                          // "Function is missing a return statement"
  WarningStack stacks[6];                 // one per setting above

  // Division and remainder of unsigned operands use the unsigned
  // instructions.  (preserve50Typedefs lives in TypeState, which reads it.)
  bool unsignedDivide = false;
  // qvoOnlyOn / qvoOnlyOff: recorded, read by nothing.
  bool qvoOnly = false;

  // #pragma translate: the active table, applied to the characters of
  // string constants as they are placed into the module.
  bool translateActive = false;
  uint8_t translateTable[256] = {};

  // Object header fields.
  int32_t resourceID = -1;       // moduleResourceId
  uint8_t versionMajor = 0;      // moduleVersion byte 16
  uint8_t versionMinor = 0;      // moduleVersion byte 17
  uint16_t versionSub = 0;       // moduleVersion bytes 18-19
};

// The 32-bit moduleVersion word of the object header.
inline uint32_t moduleVersionWord(const PragmaState& p) {
  return uint32_t(p.versionMajor) | uint32_t(p.versionMinor) << 8 | uint32_t(p.versionSub) << 16;
}

// A character of a string constant as it is placed into the module: the
// translation table's entry while one is active (octal escapes above 255
// are placed as their low byte, and that byte is translated).
inline int translateChar(const PragmaState& p, int ch) {
  return p.translateActive ? p.translateTable[ch & 0xFF] : ch;
}

// Processes text as the text of a #pragma line: the text after "pragma" and
// its blanks (the directive), or the text of a -r option.  Under -P the line
// is copied to the output instead.
void processPragmaText(Compiler& c, std::string_view text);
