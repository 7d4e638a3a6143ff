// zelcc's command line and compile order.
#pragma once

// Runs one zelcc invocation and returns its exit status.
int runZelcc(int argc, const char* const* argv);

// File-name conventions: the extension starts at the last "." after the last
// "/", ":" or "\".  hasExtension / replaceExtension / stripExtension.
#include <string>
bool hasExtension(const std::string& path);
std::string stripExtension(const std::string& path);
