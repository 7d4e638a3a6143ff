// Type records, layout and data properties.
#pragma once
#include <string_view>

struct Compiler;

struct TypeState {};

void typesInit(Compiler& c);
// -a: the member-by-member listing of a typedef, after the whole source.
void listTypedef(Compiler& c, std::string_view name);
