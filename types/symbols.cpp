// Placeholder bodies until the name record lands.
#include "types/symbols.h"

#include "driver/compiler.h"

void symbolsInit(Compiler& c) {
  if (c.syms.symbolPool.recordSize == 0) poolCreate(c.syms.symbolPool, c.mem, sizeof(Symbol), 20);
}
Name* declareSymbol(Compiler&, int) { return nullptr; }
Name* declareFunction(Compiler&, bool) { return nullptr; }
Symbol* makeSymbol(Compiler&, int) { return nullptr; }
Symbol* lookup(Name*) { return nullptr; }
BlockMark openBlock(Compiler& c) { return BlockMark{c.syms.frameWords, c.syms.localTop, c.syms.staticTop}; }
void closeBlock(Compiler&, const BlockMark&) {}
void popLocals(Compiler&, int) {}
void popStaticLocals(Compiler&, int) {}
void assignParamOffsets(Compiler&) {}
Symbol* makeTemp(Compiler&, Type*) { return nullptr; }
Symbol* makeStringSymbol(Compiler&, std::string_view) { return nullptr; }
Symbol* makeAnonStatic(Compiler&, Type*, int) { return nullptr; }
Symbol* makeNamedStatic(Compiler&, Type*, int, Name*) { return nullptr; }
Symbol* makeNamedExtern(Compiler&, Type*, int, Name*) { return nullptr; }
void predeclareOpaque(Compiler&, const char* const*) {}
void completeOpaque(Compiler&, Symbol*, Type*) {}
void addToModuleList(Compiler&, Symbol*) {}
