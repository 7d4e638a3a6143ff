// Symbols, scopes and the local and static stacks.
//
// Shallow binding: every name record holds its current Symbol in `binding`;
// a declaration pushes a symbol whose `shadowed` keeps the previous binding,
// and leaving a block pops its locals and restores what they shadowed.
// Lookup is one field read.  Tags (Name::tagType) are never scoped.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/pool.h"

struct Compiler;
struct Name;
struct Type;

// Symbol kinds.
constexpr int SYM_NONE = 0;
constexpr int SYM_BUILTIN_FN = 1;
constexpr int SYM_BUILTIN_VAR = 2;
constexpr int SYM_FUNCTION = 3;
constexpr int SYM_GLOBAL = 4;
constexpr int SYM_LOCAL = 5;
constexpr int SYM_PARAM = 6;
constexpr int SYM_PARAM_DECL = 7;
constexpr int SYM_STATIC_LOCAL = 8;
constexpr int SYM_STRING = 9;
constexpr int SYM_BUILTIN_DEFAULT = 10;
constexpr int SYM_TYPEDEF = 11;
constexpr int SYM_UNDECLARED = 12;  // a request only: stored as SYM_GLOBAL
constexpr int SYM_CLASS = 13;

inline bool isFunctionKind(int kind) {
  return kind == SYM_BUILTIN_FN || kind == SYM_FUNCTION || kind == SYM_BUILTIN_DEFAULT;
}
inline bool isTypeNamingKind(int kind) { return kind == SYM_TYPEDEF || kind == SYM_CLASS; }

// Symbol::flags: bits 0-2 the storage code.
constexpr uint32_t SF_STORAGE_MASK = 7;
constexpr uint32_t STORE_NATIVE_VAR = 0;   // nativeCode variable
constexpr uint32_t STORE_VM_FUNCTION = 1;  // function compiled to VM code
constexpr uint32_t STORE_INIT_DATA = 2;    // initialized data in the image
constexpr uint32_t STORE_NO_INIT = 3;      // storage in the module, no initializer
constexpr uint32_t STORE_FRAME = 4;        // local or parameter
constexpr uint32_t STORE_NATIVE_FN = 7;    // nativeCode function
constexpr uint32_t SF_PUBLIC = 0x08;
constexpr uint32_t SF_FILE_STATIC = 0x10;
constexpr uint32_t SF_BLOCK_LOCAL = 0x18;  // both linkage bits
constexpr uint32_t SF_LINKAGE_MASK = 0x18;
constexpr uint32_t SF_DEFINED = 0x20;
constexpr uint32_t SF_COMMAND = 0x40;
constexpr uint32_t SF_REFERENCED = 0x80;
// Symbol::flags2
constexpr uint32_t SF2_ON_LIST = 4;
constexpr uint32_t SF2_ANSI_WARNED = 8;

inline uint32_t storageCode(uint32_t flags) { return flags & SF_STORAGE_MASK; }

struct Symbol {
  // Laid out without padding in 64 bytes, one cache line of the pool, the
  // fields an expression reads first: a symbol is touched through its
  // name's binding.
  Name* name;
  Type* type;
  int16_t kind;
  uint16_t flags2;
  uint32_t flags;
  int32_t address;    // see the kinds: code offset, data offset, frame offset, builtin number
  int16_t dbgIndex;   // -1 until the debug writer numbers it
  int16_t argCount;   // builtins: the row's argument count, -1 otherwise
  Symbol* shadowed;   // the name's binding before this symbol was pushed
  int32_t dataChain;  // -1 when made
  int32_t codeChain;  // -1 when made
  Symbol* next;       // module list link
  int32_t line;
  uint32_t file;      // the file name's entry in SymbolTable::fileNames (0: none); see symbolFile
};
static_assert(sizeof(Symbol) <= 64 || sizeof(void*) != 8, "Symbol is laid out without padding");

constexpr int kLocalSlots = 200;
constexpr int kStaticLocalSlots = 500;
constexpr int kMaxFrameWords = 8190;

// What a block remembers at its entry (openBlock) and gives back to
// closeBlock.
struct BlockMark {
  int frameWords;
  int localTop;
  int staticTop;
};

struct SymbolTable {
  Pool symbolPool;

  // Parameters first, then the locals of the open blocks, then temporaries.
  // A local's symbol lives in its slot.
  Symbol localSlots[kLocalSlots]{};
  int localTop = 0;
  Symbol* staticLocals[kStaticLocalSlots]{};
  int staticTop = 0;

  int frameWords = 0;  // words of local storage in use in the function
  int frameMax = 0;    // the deepest reached in the function

  Symbol* moduleList = nullptr;  // functions, file-level/extern/static variables; newest first
  Symbol* stringList = nullptr;  // string-literal symbols; newest first

  uint32_t anonCounter = 0;  // names "__.%x" of compiler-made statics
  Pool tempNamePool;         // the uninterned "__temp" names

  // The file names symbols refer to by number: entry 0 is none, then one
  // arena copy each time the current file changed between two symbols.
  std::vector<const char*> fileNames{nullptr};
  uint32_t lastFile = 0;  // the entry of lastFileText
  std::string lastFileText;
  // LexerState::fileNameSerial when lastFileText was last compared with the
  // current file name: while the serial stays, the name has not changed.
  uint32_t lastFileSerial = 0;
  // Work space for the texts of string-literal symbol names.
  std::string nameScratch;

  SymbolTable() = default;
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;
};

// Storage classes are the token codes of their keywords (`register` reads as
// `auto`); 0 is "none given".
enum StorageClass : int {
  SC_NONE = 0,
  SC_AUTO = 22,
  SC_TYPEDEF = 23,
  SC_STATIC = 24,
  SC_CMDNAME = 25,
  SC_EXTERN = 26,
  SC_NATIVECODE = 99,
};

// A declared name as the declaration parser hands it to the symbol table:
// the name (null for an abstract declarator), its type and the storage class
// of the declaration.  While a declarator is read, `type` is its chain of
// derivations, outermost first, without the base; once the base is appended
// it is the complete type.
struct Declarator {
  Name* name = nullptr;
  Type* type = nullptr;
  int storageClass = SC_NONE;
};

void symbolsInit(Compiler& c);

// The file name a symbol was declared in (null when it has none).
inline const char* symbolFile(const SymbolTable& st, const Symbol& s) { return st.fileNames[s.file]; }
// The entry of the current file name, for Symbol::file.
uint32_t currentFileEntry(Compiler& c);
// An entry for a file name text that outlives the compilation.
uint32_t fileEntryFor(Compiler& c, const char* text);

// Declares a declarator as a symbol of the kind, after the redeclaration
// rules; function kinds go to declareFunction.  Returns the name (its
// binding is the symbol in force).
Name* declareSymbol(Compiler& c, const Declarator& d, int kind);
// The function variant; hasBody for a definition.
Name* declareFunction(Compiler& c, const Declarator& d, bool hasBody);
// Makes a new symbol of the kind from a declarator, as a declaration the
// redeclaration rules let through (no checks here).  Kind 7 retypes the
// bound parameter and returns it; kind 2 makes nothing (returns null).
Symbol* makeSymbol(Compiler& c, const Declarator& d, int kind);
Symbol* lookup(Name* n);  // the name's binding

BlockMark openBlock(Compiler& c);
// Pops the block's locals and static locals, restoring their shadowed
// bindings, updates frameMax and restores frameWords.
void closeBlock(Compiler& c, const BlockMark& m);
void popLocals(Compiler& c, int mark);
void popStaticLocals(Compiler& c, int mark);
// Gives the parameters (everything now on the local stack) frame offsets
// from 8 upwards.
void assignParamOffsets(Compiler& c);

// A fresh uninterned "__temp" local of the type.
Symbol* makeTemp(Compiler& c, Type* t);
// The pooled symbol of a string literal: "_." and the literal's characters
// after escape processing (decoded); identical texts share one symbol.
Symbol* makeStringSymbol(Compiler& c, std::string_view decoded);
Symbol* makeAnonStatic(Compiler& c, Type* t, int kind);
// Declared static with initialized data at `address` in the data image
// (its current end, which the caller's code generator knows).
Symbol* makeNamedStatic(Compiler& c, Type* t, int kind, Name* name, uint32_t address);
Symbol* makeNamedExtern(Compiler& c, Type* t, int kind, Name* name);
// Each name of the list becomes a typedef of a fresh opaque type.
void predeclareOpaque(Compiler& c, const char* const* names);
// Completes an opaque typedef by the type now given to its name (the later
// typedef of a predeclared host type name).
void completeOpaque(Compiler& c, Symbol* opaque, Type* t);
// Puts a symbol on the module list once.
void addToModuleList(Compiler& c, Symbol* s);
