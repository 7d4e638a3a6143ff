// Character reader, tokens and the name table; directives, macros, include
// files.
//
// The reader merges three sources, in this order of priority: one pushed-back
// character, the text of the innermost macro expansion (or of a text handed
// to beginTextScan), and the current source file with its include stack.
// Lines that begin with "#" in a file go to the directive processor before
// the tokenizer sees them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lexer/tokens.h"
#include "support/pool.h"

struct Compiler;
class ResourceManager;  // resource/manager.h
class ResourceHost;     // resource/host.h
// Records owned by other subsystems that a Name refers to.
struct Symbol;       // types/symbols.h
struct Type;         // types/types.h
struct MessageDecl;  // classext/classext.h
struct MacroEntry;

// One record per distinct identifier, keyword or constant spelling.
struct Name {
  Name* next;          // hash chain
  Name** prevLink;     // the link that points to this record
  const char* text;    // spelling; a constant's whole text (strings with quotes)
  uint32_t length;     // strlen(text)
  uint32_t fullHash;   // a stronger hash of text, compared before the bytes
  uint32_t dbgIndex;   // 0xFFFF until the debug writer or structgen assigns one
  int token;           // keyword code, TK_IDENT, or the constant's kind
  MacroEntry* macros;  // definitions and argument bindings, newest first
  Symbol* binding;     // declaration currently bound to the name
  Type* tagType;       // structure or union named by this tag
  MessageDecl* messages;  // message declarations for this selector
};

// A macro definition, or the binding of a parameter name to an argument text
// while the body it belongs to is being read.
struct MacroEntry {
  const char* params;  // parameter list as written; null: object-like or binding
  const char* body;    // replacement text, or the argument text of a binding
  int level;           // 0 for a definition; a binding's expansion level
  bool isBinding;
  bool active;         // being expanded: not expanded again
  bool orphaned;       // undefined while in use: released when its expansion ends
  uint8_t dynamicKind; // kDynLine.. for the built-in names, else 0
  Name* owner;         // the name on whose stack this entry is
  MacroEntry* next;    // entry below on the stack
  MacroEntry* nextInFrame;  // bindings made by one expansion
};

enum : uint8_t { kDynNone = 0, kDynLine, kDynFile, kDynDate, kDynTime };

// One open macro expansion or paste (a stack, newest first).
struct ExpansionFrame {
  int savedPendingChar;
  bool savedPendingCountsLine;
  bool savedReadingMacroText;
  int savedLevel;
  const char* savedCursor;
  char* pasteText;        // heap text of a paste, released with the frame
  MacroEntry* entry;      // the definition or binding being expanded
  MacroEntry* bindings;   // bindings pushed for this expansion
  ExpansionFrame* next;
};

// The most bytes a source reader reads into its buffer at a time (a
// shorter file gets a buffer of its size, at least kReadBufferMin).  The
// buffer has eight bytes more: a 0 after the last byte read (the fast scanner's
// loops stop there without testing for the end), and room to read a token's
// last eight bytes as one number.
constexpr size_t kReadBuffer = 1 << 16;
constexpr size_t kReadBufferSlack = 8;
constexpr size_t kReadBufferMin = 64;
// The token buffer made by lexerInit: larger than the read buffer, so the
// fast scanner can copy any token of the read buffer eight bytes at a time
// without a check.  A multiple of the buffer's growth step (2000).
constexpr size_t kTokenBufferStart = 33 * 2000;
static_assert(kTokenBufferStart >= kReadBuffer + 16);

// A source file being read through its own buffer: from a file, or from a
// text held in memory (an editor's unsaved buffer), which it reads the same
// way, a buffer at a time.
struct SourceReader {
  std::FILE* file = nullptr;
  const std::string* text = nullptr;  // read from memory when set (not owned)
  size_t textPos = 0;                 // the next byte of text to read
  bool owned = false;     // opened by #include: closed at its end
  bool atEnd = false;     // end of file or control-Z seen
  std::vector<unsigned char> buf;
  size_t pos = 0, end = 0;
  // The file offset of buf[0], and of the start of the line that holds it
  // (token columns when a line began in bytes no longer buffered).
  uint64_t base = 0, baseLineStart = 0;
};

// Texts that stand for files: the editor's buffers, read ahead of the file
// system by the source and by #include.
class SourceProvider {
 public:
  virtual ~SourceProvider() = default;
  // The text that stands for path (as the include search built it), or
  // null when the file system is to be read.
  virtual const std::string* text(const std::string& path) = 0;
};

// Where a token stands in its file, kept while LexerState::trackPositions
// is set.  Columns count from 0, in bytes and in UTF-16 code units (the
// file read as UTF-8).
struct TokenPosition {
  bool known = false;  // the token came from a file's text, not macro text
  uint64_t offset = 0;
  uint32_t column = 0, utf16Column = 0;
  uint32_t length = 0, utf16Length = 0;
};
// The last place whose column was measured, where the next measurement in
// the same file starts.
struct PositionMark {
  bool valid = false;
  uint32_t fileSerial = 0;
  uint64_t offset = 0, lineStart = 0;
  uint32_t utf16Column = 0;
};

// A file below the current one: restored at the end of the included file.
struct IncludeRecord {
  SourceReader reader;
  std::string fileName;
  int line = 0;
};

// The multi-byte configuration read from the host's 'rtCf' resource: which
// byte values begin a character of several bytes.  Laid out, from the
// resource's start (32-bit little-endian words):
//
//    0  setting        kept        16, 20, 24  settings  kept
//    4  enable flag    0: off      28  N: byte positions of a character
//    8, 12             not read    32  N range lists, position 0 (the lead
//                                      byte) first
//   then, when bytes remain: 10 named range sets, each a length L, L bytes
//   (a NUL-terminated name when L > 1), padding to a multiple of 4 from the
//   resource's start, and two range lists.
//
// A range list is a count k and k pairs (low, high) of inclusive bounds.
struct ByteRange {
  int32_t low, high;
};
struct NamedRangeSet {
  std::string name;
  std::vector<ByteRange> lists[2];
};
struct MultiByteConfig {
  static constexpr int kNamedSets = 10;
  int32_t setting = 0;        // offset 0
  int32_t kept[3] = {};       // offsets 16, 20, 24
  int32_t positions = 0;      // N; 0 when the enable flag is 0
  std::vector<std::vector<ByteRange>> ranges;  // one list per position
  std::vector<NamedRangeSet> namedSets;        // none, or kNamedSets
};

constexpr int kNameChains = 1013;
constexpr int kNoChar = -2;  // pendingChar: nothing pushed back

struct LexerState {
  // ---- the current token ----
  int tokenCode = TK_EOF;
  Name* tokenName = nullptr;  // identifier, keyword or constant; null otherwise
  int assignOp = 0;           // TK_ASSIGN: 0 for "=", else the operator's code
  int tokenLine = 1;          // line on which the current token started
  // The file in which the current token started (a string constant may look
  // past the end of an included file for a continuation).
  uint32_t tokenFileSerial = 0;
  std::string tokenFileName;
  // One token of push-back (pendingToken -1: none).
  int pendingToken = -1;
  Name* pendingName = nullptr;
  int pendingAssignOp = 0;
  int pendingLine = 0;

  // The fast scanner may take the next token: a file is being read with
  // nothing pushed back, no macro text, no #if evaluation and no -p echo,
  // and the token file is the current one.  Recomputed by the lexer
  // whenever any of these may have changed (updateFastScan).
  bool fastScan = false;
  // ungetToken found fastScan set, and it has not been recomputed since:
  // taking the pending token back sets it again.
  bool fastScanAtUnget = false;

  // ---- token positions (only for an observer, see core/observer.h) ----
  // Set: the fast scanner is off, and every token's position is kept in
  // tokenPos (pendingPos for the pushed-back token, previousPos for the one
  // before the current one).
  bool trackPositions = false;
  TokenPosition tokenPos, pendingPos, previousPos;
  bool tokenStartKnown = false;  // the token's first byte came from a file
  uint64_t tokenStart = 0;       // its offset there
  PositionMark positionMark;
  SourceProvider* provider = nullptr;  // texts read ahead of the file system

  // ---- token buffer: the text of the token being scanned ----
  char* tokBuf = nullptr;
  size_t tokLen = 0, tokCap = 0;
  // Buffers of the scans interrupted by text scans (freed with the lexer
  // should a fatal error end the run inside one).
  std::vector<char*> suspendedTokBufs;

  // ---- switches read and set by other subsystems ----
  // Set while a #if/#elif or pragma expression is evaluated: "defined" is
  // TK_PP_DEFINED and the end of the text is the end of input.
  bool ifEvalMode = false;
  // Set by the expression parser while it reads the operand of "defined":
  // identifiers are not expanded as macros.
  bool noExpand = false;
  Name* definedName = nullptr;  // the separate "defined" name (TK_PP_DEFINED)

  // ---- name table ----
  Name* chains[kNameChains] = {};
  // Lookup index over the same records: open addressing on fullHash, so the
  // cost of finding a name does not grow with the length of its chain
  // (spellings such as f1000..f9999 share a few dozen byte sums).
  // A slot holds the record's address with bits of its fullHash above it
  // (see indexEntry), so a probe reads the record only when they match.
  std::vector<uint64_t> nameIndex;
  uint64_t* indexSlots = nullptr;  // nameIndex.data(), null while it is empty
  size_t indexMask = 0;            // nameIndex.size() - 1
  int indexShift = 32;             // 32 - log2(nameIndex.size())
  mutable size_t indexFreeSlot = 0;  // the empty slot where the last search without a result ended
  uint64_t indexTagMask = ~((uint64_t{1} << 48) - 1);  // the tag bits of a slot; 0: no tags
  // The records of short spellings (up to 8 bytes) met lately, by their
  // bytes read as one number (records live as long as the table).
  struct NameCacheEntry {
    uint64_t key;  // the spelling's bytes, zeros after it; 0: empty
    Name* name;
  };
  static constexpr int kNameCacheBits = 10;
  NameCacheEntry nameCache[1 << kNameCacheBits] = {};
  bool nameCacheHasAbsent = false;  // some entry tells that a text has no record
  // The records of the one-byte names and decimal constants met so far.
  Name* oneByteNames[128] = {};
  size_t nameCount = 0;
  Pool namePool, macroPool, framePool;

  // ---- reader ----
  int pendingChar = kNoChar;
  bool pendingCountsLine = false;  // the pushed-back newline was counted
  bool lastCountedLine = false;    // the last file character counted a line
  bool readingMacroText = false;
  const char* macroCursor = nullptr;
  int previousChar = '\n';
  bool inComment = false;
  ExpansionFrame* frames = nullptr;
  ExpansionFrame* frameBase = nullptr;  // frames below belong to an outer text scan
  int expansionLevel = 0;
  // The macro text entered since the last expansion that began in plain
  // text: kMaxExpansionText bounds what one use of a macro may unfold to
  // (bodies that name each other twice over double at every level).
  size_t expansionText = 0;
  SourceReader source;                  // the current file
  std::vector<IncludeRecord> includeStack;
  std::vector<unsigned char> spareReadBuffer;  // the buffer of the last included file that ended
  bool inputEnded = false;
  bool includeEndedLine = false;  // an included file ended the last line
  void* heapTexts = nullptr;      // live argument and paste texts
  std::string argBuf;             // the macro argument being collected
  std::string stringTrail;        // white space read after a string (-p echo)
  std::string commentFile;        // file in which the open block comment began

  // ---- include files ----
  std::unordered_set<std::string> includedFiles;

  // ---- directives ----
  int directiveLine = 0;  // line of the directive being run, 0 outside one
  std::string directiveBuf;

  // ---- dynamic macro bodies ----
  char lineBody[24] = {};
  char fileBody[128] = {};

  // ---- -P output ----
  uint32_t fileNameSerial = 0;  // bumped whenever currentFileName changes
  // #pragma copies met while a string looks for a continuation after it:
  // written after that string so the output keeps the source order.
  bool inStringLookahead = false;
  std::string deferredOutput;
  std::string ppOut;  // -P text not yet written
  bool textOnly = false;  // in the -P loop: constants need no Name record

  // ---- multi-byte characters (lexer/multibyte.cpp) ----
  MultiByteConfig mbcs;           // as loaded; positions 0 when there is none
  bool multiByteEnabled = false;  // two or more byte positions
  // Some byte value is a lead byte (the configuration has a byte position
  // with a non-empty list): the fast paths hand strings to the general ones.
  bool hasLeadBytes = false;
  bool leadByte[256] = {};        // the values inside the position-0 list

  LexerState() = default;
  LexerState(const LexerState&) = delete;
  LexerState& operator=(const LexerState&) = delete;
  ~LexerState();
};

// ---- character classes (C locale ASCII; bytes 128..255 are in none) ----
inline bool isWhiteChar(int ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }
inline bool isLetterChar(int ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
inline bool isDigitChar(int ch) { return ch >= '0' && ch <= '9'; }
inline bool isHexDigitChar(int ch) {
  return isDigitChar(ch) || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}
inline bool isIdentStartChar(int ch) { return isLetterChar(ch) || ch == '_'; }
inline bool isIdentChar(int ch) { return isIdentStartChar(ch) || isDigitChar(ch); }

// ---- start-up and driver hooks ----
// Name table, token buffer and keywords.
void lexerInit(Compiler& c);
// Macros: __LINE__, __FILE__, __DATE__, __TIME__.
void preprocessorInit(Compiler& c);
// Hands the opened source file to the reader (the driver opened it and
// closes it).
void lexerSetSource(Compiler& c, std::FILE* source);
// Hands a text to the reader as the source file (kept alive by the caller).
void lexerSetSourceText(Compiler& c, const std::string* text);
// The position of the text the scanner holds, `length` bytes from where the
// current token began (a macro name about to be expanded).
TokenPosition scannedTextPosition(Compiler& c, size_t length);
// Sizes the name table for about `count` more names at once (instead of
// letting it grow step by step while they are made).
void lexerExpectNames(Compiler& c, size_t count);
// -P: writes the token text with its #line lines to c.outputFile.
void preprocessOnlyLoop(Compiler& c);
// -P: writes the text composed by the loop and not yet written.  Called
// before anything else is written to standard output during the loop
// (diagnostics, directives, the end of an included file), so the text and
// the messages keep their order.
void flushPreprocessedText(Compiler& c);
// winNT, win32, _MSC_VER, _VISCXX, _X86_ (each only when not yet defined).
void definePredefinedNames(Compiler& c);

// ---- tokens ----
// Makes the next token current and returns its code (-1 at the end).
int nextToken(Compiler& c);
// The current token becomes the pending one; code and name become current.
void ungetToken(Compiler& c, int code, Name* name);
// The text of the token most recently scanned (as it appeared: "+=", "0x1f").
std::string_view tokenText(const Compiler& c);
// If the current token is `code`, reads the next one and returns 0.  At the
// end of input: fatal "unexpected end of file".  Otherwise reports
// "expected %s, got %s", skips the token unless it is } or ;, returns 1.
int expectToken(Compiler& c, int code);

// ---- name table ----
// The chain index of a text: the sum of its bytes as signed 8-bit values,
// as an unsigned 32-bit number, modulo 1013.
uint32_t nameHash(std::string_view text);
// The record with this text, or null.
Name* lookupName(Compiler& c, std::string_view text);
// The record with this text, made with `token` = code when new.  Does not
// touch the current token.
Name* findOrAddName(Compiler& c, std::string_view text, int code);
// Finds or makes the record, makes it tokenName and returns code.  An empty
// text is the error "internal error: null in symbol table".
int intern(Compiler& c, std::string_view text, int code);

// ---- constants ----
// decodeChar for the escape that begins at cursor (a backslash).
int decodeEscape(const char*& cursor);
// Decodes one character of a constant's text at cursor (escapes included)
// and advances the cursor.  Plain bytes give 0..255; octal escapes may give
// more (up to 3 digits).
inline int decodeChar(const LexerState&, const char*& cursor) {
  const int b = static_cast<unsigned char>(*cursor);
  if (b != '\\') [[likely]] {
    ++cursor;
    return b;
  }
  return decodeEscape(cursor);
}
// Decodes the text between a constant's quotes, untranslated (the names of
// pooled string literals).  A lead byte of the multi-byte configuration
// followed by a backslash gives the two bytes as they are, which decodeChar
// alone cannot know.
std::string decodeString(const LexerState& lex, std::string_view inner);
// True when the multi-byte configuration makes `byte` a lead byte: it has
// a byte position and the value lies in a pair of the position-0 list.
inline bool isLeadByte(const LexerState& lex, int byte) {
  return lex.hasLeadBytes && byte >= 0 && byte < 256 && lex.leadByte[byte];
}
// A lead byte followed by a backslash: the string decoders take the two as
// plain bytes (the backslash starts no escape).  p < end.
inline bool isLeadBackslash(const LexerState& lex, const char* p, const char* end) {
  return lex.hasLeadBytes && end - p >= 2 && p[1] == '\\' && lex.leadByte[static_cast<unsigned char>(*p)];
}

// ---- multi-byte configuration ----
// Reads the bytes of a configuration resource into out.  False when the
// resource holds less than it claims (a range list, a named set or the
// fixed words cut short): then there is no configuration.
bool readMultiByteConfig(const uint8_t* data, size_t size, MultiByteConfig& out);
// Makes cfg the lexer's configuration: the lead bytes and the switches.
void applyMultiByteConfig(LexerState& lex, MultiByteConfig cfg);
// The configuration of the host's files: tessel.rsc in TL's directory (or
// the working directory), its 'rtCf' resource named by TL_RTCONFIG or with
// id -1.  False, with out empty, when there is none.
bool findMultiByteConfig(ResourceManager& rm, ResourceHost& env, MultiByteConfig& out);
// At start-up (zelcc only): the 'rtCf' resource of the host's tessel.rsc,
// found through TL (or in the working directory) and TL_RTCONFIG.  Any
// failure leaves no configuration, quietly.  Prints "Multi-byte character
// processing enabled" when the configuration has two or more positions.
void loadMultiByteConfig(Compiler& c);

// ---- running the lexer over a text (#if, pragma arguments) ----
// Everything the reader and the current token need to resume afterwards.
struct SavedLexer {
  std::string text;  // the text being read (kept alive here)
  int tokenCode, assignOp, tokenLine, pendingToken, pendingAssignOp, pendingLine;
  Name* tokenName;
  Name* pendingName;
  int pendingChar;
  bool pendingCountsLine, readingMacroText, ifEvalMode, noExpand, echoSource, inComment;
  const char* macroCursor;
  int previousChar, expansionLevel;
  int unitErrorLevel;  // the text's expression is a unit of its own
  ExpansionFrame* frameBase;
  size_t expansionText;  // the interrupted use of a macro goes on counting
  char* tokBuf;
  size_t tokLen, tokCap;
};
// Switches the reader to `text` (ifEvalMode set, the -p echo off): the next
// nextToken reads from it, and its end is the end of input.  Must be paired
// with endTextScan.
void beginTextScan(Compiler& c, std::string_view text, SavedLexer& save);
void endTextScan(Compiler& c, SavedLexer& save);
// Evaluates text as an integer constant expression (#if, #elif, numeric
// pragma arguments, macro bodies met inside #if).
int32_t evalCondition(Compiler& c, std::string_view text);

// ---- macros ----
// The ordinary definition operation (-d, #define, the predefined names).
// params null: object-like.  Warns when the body differs from the old one.
void defineMacro(Compiler& c, std::string_view name, std::string_view body);
void defineMacro(Compiler& c, std::string_view name, const char* params, std::string_view body);
// As defineMacro, but does nothing when the name has any entry.
void defineIfAbsent(Compiler& c, std::string_view name, std::string_view body);
void undefineMacro(Compiler& c, std::string_view name);
// Whether the name has any entry on its macro stack.
bool isDefined(Compiler& c, std::string_view name);

// ---- include files ----
// The path up to and including its last "/", ":" or "\"; empty when none.
std::string directoryPart(std::string_view path);
