// Opening input files, and the module output.  A directory is refused
// like an input file that cannot be opened (some systems let a directory be
// opened for reading; its reads then fail or give nothing, which would pass
// for an empty source).
#pragma once
#include <cstddef>
#include <cstdio>

// The host's directory separator, with which a directory is joined to a
// name (include directories, TL, the -t directories).
#ifdef _WIN32
constexpr char kDirSep = '\\';
#else
constexpr char kDirSep = '/';
#endif

// fopen(path, mode); on failure returns null with the reason's errno value
// in err (EISDIR for a directory).
std::FILE* openInputFile(const char* path, const char* mode, int& err);

// Renames from to to, replacing a file of that name: std::rename does not
// replace one on Windows.  On failure returns false with errno set.
bool replaceFile(const char* from, const char* to);

// Opens path for writing in binary, created when missing (like fopen "wb").
// An existing regular file is cut to its first `keep` bytes rather than
// emptied; the caller overwrites them at once (a header placeholder), so the
// result is the same.  The reason: some file systems flush a file that was
// emptied by truncation when it is closed (so that a crash cannot leave it
// empty), and a run that empties the previous run's output then waits for
// that flush; replacing a module of a few megabytes cost more than
// compiling it.  Where the file cannot be cut, it is opened with fopen "wb".
// On failure returns null with errno set.
std::FILE* openOutputKeeping(const char* path, std::size_t keep);
