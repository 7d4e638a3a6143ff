// Debug information collection and the debug block.
#pragma once
#include <string_view>

struct Compiler;

struct DebugInfo {};

// Starts the collection and records the source file name.
void debugStart(Compiler& c, std::string_view sourceName);
