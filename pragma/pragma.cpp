// Placeholder until the pragma vocabulary lands.
#include "pragma/pragma.h"

#include "driver/compiler.h"

void processPragmaText(Compiler&, std::string_view) {}
