// Where the running program's executable is, for the files installed beside
// it (the dialect's headers in <prefix>/share/zel/include).
#pragma once
#include <string>

// The executable's full path, or empty when the system does not tell.
std::string executablePath();
