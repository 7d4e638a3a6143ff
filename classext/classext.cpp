// Placeholder bodies until the class extension lands.
#include "classext/classext.h"

#include "driver/compiler.h"
#include "driver/diag.h"

void parseMessageSend(Compiler& c) { fatalError(c, "Message not previously declared."); }
void dumpOzelInterface(Compiler&, std::string_view) {}
void finishClassExtension(Compiler&) {}
void writeClassTable(Compiler&, int32_t&, int32_t&) {}
