// Placeholder body until the initializers land.
#include "types/init.h"

#include "driver/compiler.h"

int32_t initialize(Compiler&, Type*, bool) { return 0; }
