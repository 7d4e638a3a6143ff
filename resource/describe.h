// The text description zelrsc build reads: the header's layout and the
// resources, with their data as bytes, numbers of stated width and order,
// texts or included files; and the DataDef text of structgen, whose blocks
// become 'dDef' resources.
#pragma once
#include <string>

#include "resource/writer.h"

// Reads a description.  Files it names are read relative to baseDir.  False
// with "name(line): message" in error.
bool parseDescription(const std::string& text, const std::string& name, const std::string& baseDir,
                      RsrcFileSpec& out, std::string& error);

// Reads a whole file; false with the system's reason.
bool readWholeFile(const std::string& path, std::string& out, std::string& error);
