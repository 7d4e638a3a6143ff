// The text description zelrsc build reads: the header's layout and the
// resources, with their data as bytes, numbers of stated width and order,
// texts or included files; and the DataDef text of structgen, whose blocks
// become 'dDef' resources.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "resource/writer.h"

// How the files a description names (file, datadef) are read: the name as
// written, joined to the description's directory, in path; the arguments
// and result as readWholeFile's.
using NamedFileReader = bool (*)(const std::string& path, std::string& out, std::string& error, std::size_t most,
                                 bool* tooLarge);

// The reader of zelrsc: readWholeFile for a regular file; anything else (a
// FIFO, a device, a directory) is refused without being opened, with
// "cannot open PATH: not a regular file".
bool readNamedFile(const std::string& path, std::string& out, std::string& error, std::size_t most,
                   bool* tooLarge);

// Reads a description.  Files it names are read relative to baseDir, with
// readFile.  False with "name(line): message" in error.
bool parseDescription(const std::string& text, const std::string& name, const std::string& baseDir,
                      NewResourceFile& out, std::string& error, NamedFileReader readFile = readNamedFile);

// An integer: decimal, or hexadecimal after 0x, with an optional sign and
// the suffixes L, U and UL of a C constant; false when it is none or needs
// more than 40 bits.
bool parseInteger(const std::string& text, int64_t& v);

// Reads a whole file; false with the system's reason, or when it holds more
// than most bytes (then *tooLarge is set).
bool readWholeFile(const std::string& path, std::string& out, std::string& error,
                   std::size_t most = SIZE_MAX, bool* tooLarge = nullptr);

// The DataDef text of a datadef statement, a structgen output, is read up
// to this size.
constexpr std::size_t kMaxDataDefText = std::size_t{1} << 24;
