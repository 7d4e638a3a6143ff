// Opening input files: a directory is refused like a file that cannot be
// opened (some systems let a directory be opened for reading; its reads
// then fail or give nothing, which would pass for an empty source).
#pragma once
#include <cstdio>

// fopen(path, mode); on failure returns null with the reason's errno value
// in err (EISDIR for a directory).
std::FILE* openInputFile(const char* path, const char* mode, int& err);
