// The -a listing of a typedef's leaf members.
#include "driver/compiler.h"
#include "types/types.h"

void listTypedef(Compiler&, std::string_view) {}
void listType(Compiler&, const Type*, std::string_view) {}
