// Placeholder bodies until the declaration parser lands.
#include "types/decl.h"

#include "driver/compiler.h"

// Copies the storage class, name and type of the current declaration out of c.decl and puts them
// back, so that a caller can bracket nested work with the pair. The parser entry points return
// empty results.
DeclContext saveDeclContext(Compiler& c) {
  return DeclContext{c.decl.storageClass, c.decl.declName, c.decl.declType, nullptr};
}
void restoreDeclContext(Compiler& c, const DeclContext& s) {
  c.decl.storageClass = s.storageClass;
  c.decl.declName = s.declName;
  c.decl.declType = s.declType;
}
void parseTranslationUnit(Compiler&) {}
bool isTypeSpecifierStart(Compiler&) { return false; }
bool isStorageClassStart(Compiler&) { return false; }
Type* parseTypeSpecifier(Compiler&) { return nullptr; }
void parseDeclarator(Compiler&, int, bool, bool) {}
Type* parseTypeName(Compiler&) { return nullptr; }
void parseBlockDeclarations(Compiler&) {}
