// What zelrsc list and show print, read through the manager; the fuzz
// harness drives the same functions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "resource/convert.h"
#include "resource/manager.h"

// The header, the type table and every index entry of a file.  0, or the
// result code of the open.
int32_t listResourceFile(ResourceManager& m, const std::string& file, std::string& text);

struct ShowRequest {
  uint32_t type = 0;
  int32_t id = 0;
  bool byAlias = false;  // find the id by the alias first
  std::string alias;
  bool native = false;  // loaded as the compiler loads it, converted
};

struct ShowResult {
  std::vector<uint8_t> data;
  int32_t id = 0;
  bool converted = false;
  bool unchanged = false;   // converted, yet every byte is as stored
  std::string definition;   // converted: layoutMismatch of the type's definition
  std::string fileName;
  int32_t kind = 0;
};

// One resource's data, as stored or converted.  0, or a result code with
// the operation that gave it in `step` ("open", "find", "load").
int32_t showResource(ResourceManager& m, const std::string& file, const ShowRequest& req, ShowResult& out,
                     std::string& step);

// Sixteen bytes a line: offset, hexadecimal, printable characters.
std::string hexDump(const std::vector<uint8_t>& data);
// A text with non-printable bytes as \xHH, in double quotes.
std::string quotedText(const std::string& s);

// The first scalar or structure entry of a definition to which the layout
// gives another alignment or byte order (as the manager rebinds a
// definition taken from a file of another layout), described as
// "entry 3 (DTYPE_SHORT) has alignment 2, ATTR_S_LE where the layout has 2,
// ATTR_S_BE"; empty when the definition is in that layout.
std::string layoutMismatch(const DataDefinition& def, const DataProps& layout);

// Where loading the file's resources in the native layout would not convert
// their bytes as the file states them: a stated kind that is never converted
// with a record that is not the native one; a type whose definition in the
// file is not in the file's layout (its resources convert as the definition
// says); a type without a definition in the file (-1103 unless another open
// file has one); a resource whose conversion fails.  One line each.
std::vector<std::string> conversionNotes(ResourceManager& m, int handle);
