// Initializers of file-level and static variables: turned into bytes of the
// module's data image as they are parsed.
#pragma once
#include <cstdint>

struct Compiler;
struct Type;

// Reads the initializer of an object of the given type at the current token
// (after `=`) and appends its bytes; returns the number of bytes appended.
// An array of unknown size gets its count from the initializer.
int32_t initialize(Compiler& c, Type* type, bool bracesRequired);
