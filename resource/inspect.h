// What zelrsc list and show print, read through the manager; the fuzz
// harness drives the same functions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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
