// Symbols: making them, the local and static-local stacks, scopes,
// parameter offsets and the compiler-made objects.
#include "types/symbols.h"

#include <string>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/lexer.h"
#include "support/strfmt.h"
#include "types/redecl.h"
#include "types/types.h"

namespace {

// The file's entry, made on a change of the current file name: one arena
// copy per change.
[[gnu::noinline]] uint32_t newFileEntry(Compiler& c) {
  SymbolTable& st = c.syms;
  st.lastFileSerial = c.lex.fileNameSerial;
  // The serial can move while the text stays the same, and the old entry is then reused. Only the
  // latest name is compared: going from a.c to b.h and back to a.c gives entries 1, 2 and 3.
  if (!st.lastFile || st.lastFileText != c.currentFileName) {
    st.lastFileText = c.currentFileName;
    st.fileNames.push_back(arenaCopy(c.arena, c.currentFileName));
    st.lastFile = static_cast<uint32_t>(st.fileNames.size() - 1);
  }
  return st.lastFile;
}

// The name is compared only when the lexer's file-name serial has moved
// (an include, its end, #line, a new source).
[[gnu::always_inline]] inline uint32_t fileEntry(Compiler& c) {
  SymbolTable& st = c.syms;
  // Entry 0 means none, so a zero lastFile forces the first entry to be made even if the serials
  // happen to be equal.
  if (!st.lastFile || st.lastFileSerial != c.lex.fileNameSerial) [[unlikely]] return newFileEntry(c);
  return st.lastFile;
}

void pushOnList(Symbol*& head, Symbol* s) {
  // A symbol has a single next link, so it can be on one list only. Without the flag, pushing the
  // head a second time would make it point to itself and a walk would never end.
  if (s->flags2 & SF2_ON_LIST) return;
  s->flags2 |= SF2_ON_LIST;
  s->next = head;
  head = s;
}

// A symbol the compiler makes for itself (a temporary, a pooled literal, an
// anonymous static), with no redeclaration checks.
Symbol* declareInside(Compiler& c, Name* name, Type* t, int storageClass, int kind) {
  return makeSymbol(c, Declarator{name, t, storageClass}, kind);
}

// The next "__.%x" name of the compilation.
Name* nextAnonName(Compiler& c) {
  // "__." and the counter in lower-case hexadecimal, without leading zeros.
  char text[3 + 2 * sizeof(uint32_t)];
  text[0] = '_';
  text[1] = '_';
  text[2] = '.';
  uint32_t n = c.syms.anonCounter++;
  // Starting at one digit makes counter 0 come out as "__.0", and 26 becomes "__.1a". The bound of
  // 8 digits also keeps the shift below 32, the width of n, where it would be undefined.
  int digits = 1;
  while (digits < static_cast<int>(2 * sizeof n) && (n >> (4 * digits)) != 0) ++digits;
  for (int i = digits - 1; i >= 0; --i, n >>= 4) text[3 + i] = "0123456789abcdef"[n & 15];
  return findOrAddName(c, std::string_view(text, 3 + static_cast<size_t>(digits)), TK_IDENT);
}

}  // namespace

uint32_t currentFileEntry(Compiler& c) { return fileEntry(c); }

uint32_t fileEntryFor(Compiler& c, const char* text) {
  std::vector<const char*>& names = c.syms.fileNames;
  // Pointers are compared here, not texts, and only with the newest entry. The cached lastFile is
  // left alone and stays valid, because entries are only appended.
  if (names.back() != text) names.push_back(text);
  return static_cast<uint32_t>(names.size() - 1);
}

void symbolsInit(Compiler& c) {
  SymbolTable& st = c.syms;
  // A record size of 0 means the pools are not yet made, so repeated calls do no harm. Both pools
  // are made together, which lets makeSymbol and makeTemp each test just their own.
  if (st.symbolPool.recordSize == 0) {
    poolCreateKept(st.symbolPool, c.mem, sizeof(Symbol), 128);
    poolCreateKept(st.tempNamePool, c.mem, sizeof(Name), 20);
  }
}

Symbol* lookup(Name* n) { return n ? n->binding : nullptr; }

void addToModuleList(Compiler& c, Symbol* s) { pushOnList(c.syms.moduleList, s); }

Symbol* makeSymbol(Compiler& c, const Declarator& d, int kind) {
  SymbolTable& st = c.syms;
  Name* name = d.name;
  Type* type = d.type;
  int sc = d.storageClass;
  if (!name) fatalError(c, "declare: internal error");
  if (kind == SYM_UNDECLARED) kind = SYM_GLOBAL;
  if (kind == SYM_BUILTIN_VAR) return nullptr;
  if (kind == SYM_PARAM_DECL) {
    Symbol* param = name->binding;
    // checkDeclaration already turns away names that are not parameters, so a failure here means a
    // caller skipped it. Only the type changes; the parameter keeps its slot and its place in the
    // order.
    if (!param || param->kind != SYM_PARAM) fatalError(c, "declare: internal error");
    param->type = type;
    return param;
  }

  if (kind == SYM_LOCAL || kind == SYM_PARAM) {
    // The slot that would fill the stack is never handed out.
    if (st.localTop + 1 >= kLocalSlots) fatalError(c, "too many local variables");
    // Slots are reused after popLocals, so a pointer to a local's symbol must not be kept beyond
    // its block.
    Symbol* s = &st.localSlots[st.localTop++];
    *s = Symbol{};
    s->name = name;
    s->kind = static_cast<int16_t>(kind);
    s->shadowed = name->binding;
    s->dbgIndex = -1;
    s->flags = STORE_FRAME | SF_BLOCK_LOCAL | SF_DEFINED;
    s->dataChain = -1;
    s->codeChain = -1;
    s->type = type;
    s->argCount = -1;
    s->line = c.currentLine;
    s->file = fileEntry(c);
    if (kind == SYM_LOCAL) {
      // Sizes are rounded up to 4-byte words: with 3 words in use, a 6-byte local takes 2 more and
      // gets address -20. The sum is made in 64 bits and capped at INT32_MAX / 4, so a huge array
      // cannot overflow it or the multiplication by -4.
      int64_t words = st.frameWords + (static_cast<int64_t>(sizeOf(c, type)) + 3) / 4;
      st.frameWords = words > INT32_MAX / 4 ? INT32_MAX / 4 : static_cast<int>(words);
      s->address = -4 * st.frameWords;
      // This error does not stop the declaration: the symbol is still bound, so later uses of the
      // name resolve.
      if (st.frameWords > kMaxFrameWords) reportError(c, "too much local variable space");
    }
    name->binding = s;
    return s;
  }

  if (st.symbolPool.recordSize == 0) symbolsInit(c);  // declared before the run's start-up
  Symbol* s = poolNew<Symbol>(st.symbolPool);
  if (kind == SYM_FUNCTION) {
    s->flags = newFunctionFlags(sc);
  } else {
    // Static objects differ by place: inside a block they get both linkage bits, at file level
    // only SF_FILE_STATIC. Any other storage class makes the symbol public.
    if (sc != SC_STATIC) {
      s->flags |= SF_PUBLIC;
    } else if (kind == SYM_STATIC_LOCAL) {
      s->flags |= SF_BLOCK_LOCAL;
    } else {
      s->flags |= SF_FILE_STATIC;
    }
    s->flags |= sc == SC_NATIVECODE ? STORE_NATIVE_VAR : STORE_NO_INIT;
    // An extern variable stays undefined until checkDeclaration merges a declaration without
    // extern into it.
    if (sc != SC_EXTERN && sc != SC_NATIVECODE) s->flags |= SF_DEFINED;
  }
  // Every block-level static object is popped with its block, so its name
  // does not stay bound after the block ends.
  if (kind == SYM_STATIC_LOCAL) {
    // As on the local stack, the last slot stays unused, so at most 499 block statics can be open
    // at once.
    if (st.staticTop >= kStaticLocalSlots - 1)
      fatalError(c, "Too many static variables with local scope");
    st.staticLocals[st.staticTop++] = s;
  }
  if (kind == SYM_STRING) {
    pushOnList(st.stringList, s);
  } else if (kind == SYM_TYPEDEF) {
    // The typedef's name is written into the type itself. Without the copy, a typedef of a basic
    // type would put its name on the record that other declarations share. Aggregates keep their
    // own record.
    if (!isAggregate(type)) type = copyTypeForTypedef(c, type);
    type->typedefName = name;
  } else {
    pushOnList(st.moduleList, s);
  }
  s->dbgIndex = -1;
  s->dataChain = -1;
  s->codeChain = -1;
  s->file = fileEntry(c);
  s->line = c.currentLine;
  s->name = name;
  // The old binding must be saved before name->binding is replaced below, or popping the symbol
  // could not restore it.
  s->shadowed = name->binding;
  s->kind = static_cast<int16_t>(kind);
  s->argCount = -1;
  s->type = type;
  // Data symbols start at -1; makeNamedStatic is one caller that then stores a real address.
  if (kind == SYM_GLOBAL || kind == SYM_STATIC_LOCAL || kind == SYM_STRING) s->address = -1;
  name->binding = s;
  return s;
}

namespace {

Name* declared(Compiler& c, Name* name) {
  // The observer gets whatever symbol is bound after the checks, so after a rejected or merged
  // declaration it sees the earlier symbol again. Symbols made through declareInside are not
  // announced.
  if (c.observer && name->binding) c.observer->symbolDeclared(c, name->binding);
  return name;
}

}  // namespace

Name* declareSymbol(Compiler& c, const Declarator& d, int kind) {
  if (isFunctionKind(kind)) return declareFunction(c, d, false);
  Name* name = d.name;
  if (!name) fatalError(c, "declare: internal error");
  // A name bound to nothing is a new symbol (the first rule of
  // checkDeclaration; only a parameter declaration needs a binding).
  if (!name->binding && kind != SYM_PARAM_DECL) {
    makeSymbol(c, d, kind);
    return declared(c, name);
  }
  switch (checkDeclaration(c, d, kind)) {
    case DeclVerdict::NewSymbol: makeSymbol(c, d, kind); break;
    case DeclVerdict::CompleteOpaque: completeOpaque(c, name->binding, d.type); break;
    case DeclVerdict::Handled: break;
  }
  return declared(c, name);
}

Name* declareFunction(Compiler& c, const Declarator& d, bool hasBody) {
  Name* name = d.name;
  if (!name) fatalError(c, "declareFunction: internal error");
  // A rejected definition makes no symbol, and the name returned then still leads to the earlier
  // one.
  if (checkFunctionDeclaration(c, d, hasBody) == DeclVerdict::NewSymbol) makeSymbol(c, d, SYM_FUNCTION);
  return declared(c, name);
}

BlockMark openBlock(Compiler& c) {
  return BlockMark{c.syms.frameWords, c.syms.localTop, c.syms.staticTop};
}

void popLocals(Compiler& c, int mark) {
  SymbolTable& st = c.syms;
  // Newest first matters when a name was pushed more than once. With G shadowed by A and A by B,
  // popping B and then A ends at G; the other order would leave the popped A bound.
  while (st.localTop > mark) {
    Symbol& s = st.localSlots[--st.localTop];
    s.name->binding = s.shadowed;
  }
}

void popStaticLocals(Compiler& c, int mark) {
  SymbolTable& st = c.syms;
  while (st.staticTop > mark) {
    Symbol* s = st.staticLocals[--st.staticTop];
    s->name->binding = s->shadowed;
  }
}

void closeBlock(Compiler& c, const BlockMark& m) {
  SymbolTable& st = c.syms;
  popLocals(c, m.localTop);
  popStaticLocals(c, m.staticTop);
  // The peak is taken before the block's words are given back, since sibling blocks share the same
  // space. With 3 words outside and siblings of 5 and 2, frameMax becomes 8, not 10.
  if (st.frameWords > st.frameMax) st.frameMax = st.frameWords;
  st.frameWords = m.frameWords;
}

void assignParamOffsets(Compiler& c) {
  SymbolTable& st = c.syms;
  int words = 2;
  // The loop covers the whole local stack, so it must run before any body local is pushed, or that
  // local's negative offset would be overwritten. Parameters of 4, 8 and 4 bytes get offsets 8, 12
  // and 20.
  for (int i = 0; i < st.localTop; ++i) {
    Symbol& s = st.localSlots[i];
    s.address = 4 * words;
    words += static_cast<int>((static_cast<int64_t>(sizeOf(c, s.type)) + 3) / 4);
  }
}

Symbol* makeTemp(Compiler& c, Type* t) {
  if (c.syms.tempNamePool.recordSize == 0) symbolsInit(c);
  // Each temporary has a name record of its own, so temporaries do not shadow one another and
  // looking up the text "__temp" does not find them. They take local slots and frame words and are
  // popped with the block.
  Name* n = poolNew<Name>(c.syms.tempNamePool);
  n->text = "__temp";
  n->length = 6;
  n->dbgIndex = 0xFFFF;
  n->token = TK_IDENT;
  return declareInside(c, n, t, SC_AUTO, SYM_LOCAL);
}

Symbol* makeStringSymbol(Compiler& c, std::string_view decoded) {
  std::string& text = c.syms.nameScratch;
  text.assign("_.");
  text.append(decoded);
  Name* n = findOrAddName(c, text, TK_IDENT);
  // An existing binding means the same text was seen before, and its symbol is shared. String
  // symbols are on neither of the popped stacks, so the binding outlasts the block that used the
  // literal.
  if (n->binding) return n->binding;
  // The extra element is for the terminating zero: "abc" gets a count of 4.
  Type* t = makeType(c, TY_PTR, c.types.typeChar, static_cast<int32_t>(decoded.size() + 1));
  t->align = static_cast<uint8_t>(alignOf(c, t));
  return declareInside(c, n, t, SC_STATIC, SYM_STRING);
}

Symbol* makeAnonStatic(Compiler& c, Type* t, int kind) {
  return declareInside(c, nextAnonName(c), t, SC_STATIC, kind);
}

Symbol* makeNamedStatic(Compiler& c, Type* t, int kind, Name* name, uint32_t address) {
  Symbol* s = declareInside(c, name ? name : nextAnonName(c), t, SC_STATIC, kind);
  s->address = static_cast<int32_t>(address);
  // makeSymbol has stored STORE_NO_INIT, which is 3. The field must be cleared first, because
  // OR-ing STORE_INIT_DATA, 2, onto it would leave 3.
  s->flags = (s->flags & ~SF_STORAGE_MASK) | STORE_INIT_DATA;
  return s;
}

Symbol* makeNamedExtern(Compiler& c, Type* t, int kind, Name* name) {
  return declareInside(c, name ? name : nextAnonName(c), t, SC_EXTERN, kind);
}

void predeclareOpaque(Compiler& c, const char* const* names) {
  for (; *names; ++names) {
    Name* n = findOrAddName(c, *names, TK_IDENT);
    Type* t = makeType(c, TY_OPAQUE, nullptr, 0);
    // The tag is set before the declaration because makeSymbol can copy the type for a typedef,
    // and a later change would miss the copy.
    t->tag = n;
    declareInside(c, n, t, SC_TYPEDEF, SYM_TYPEDEF);
  }
}

void completeOpaque(Compiler& c, Symbol* opaque, Type* t) {
  if (!opaque || !t) return;
  if ((t->code == TY_STRUCT || t->code == TY_UNION) && !t->members)
    reportError(c, strFormat("%s cannot be used until it is completely defined", opaque->name->text));
  // The name is set before the copy below so that it reaches the opaque record too.
  t->typedefName = opaque->name;
  // The contents are copied and the record stays where it is, so pointers and other types already
  // built on it become complete at once. Its code is then no longer TY_OPAQUE, and a further
  // typedef of the name goes through the ordinary checks.
  if (opaque->type != t) *opaque->type = *t;
}
