// Argument expansion: default words from an environment variable, and
// response files named with "@" (nested at most three deep).
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Splits text into words the way response files and the environment
// variable are split: quotes group, \" is a literal quote, a newline or
// unquoted white space ends a word.  Empty words are dropped.
std::vector<std::string> splitWords(std::string_view text);

struct ArgExpansion {
  std::vector<std::string> args;  // program name first
  bool failed = false;            // a message was printed to stderr; status 1
};

// argv[0] is kept as the program name.
ArgExpansion expandArguments(const char* variable, int argc, const char* const* argv);
