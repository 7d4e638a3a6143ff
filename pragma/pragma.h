// Pragma tables and handlers, translation tables.
#pragma once
#include <string_view>

struct Compiler;

struct PragmaState {};

// Processes text as the text of a #pragma line (-r and the directive).
void processPragmaText(Compiler& c, std::string_view text);
