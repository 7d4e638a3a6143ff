// Making resource files: the layout the reader reads, from a list of
// resources.  Used by zelrsc build.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "resource/format.h"

// A resource's data holds at most 16 MiB, and the resources of one file at
// most 64 MiB together: what the host keeps in memory for a file, with room
// for zelrsc to lay the file out and load its resources back once.
constexpr uint32_t kMaxResourceSize = 16u << 20;
constexpr uint32_t kMaxResourceFileData = 64u << 20;

struct NewResource {
  uint32_t type = 0;
  int32_t id = 0;
  std::string alias;  // empty: none
  bool deleted = false;
  std::vector<uint8_t> data;
};

struct NewResourceFile {
  int format = 5;
  int32_t kind = kKindNative;
  DataProps props = nativeDataProps();
  uint32_t creator = 0;
  std::vector<NewResource> resources;
};

// Lays the file out: the header, the type table (types in order of first
// appearance), each type's index sorted by id, then the data.  Format 5
// aliases go into one 'Alia' resource per type, stored in the file's
// layout, with a 'dDef' for 'Alia' when that layout is not the native one
// and the resources bring none; format 4 aliases into the index entries.
// False with a message when the resources cannot be written so.
bool layOutResourceFile(const NewResourceFile& file, std::vector<uint8_t>& out, std::string& error);

// The bytes of a 32-bit value / a short stored in a layout's order.
void storeLong(uint8_t* p, uint32_t v, int32_t order);
void storeShort(uint8_t* p, uint32_t v, int32_t order);

// Writes bytes to path through a temporary file beside it, renamed over it,
// so that a failed write leaves nothing behind.
bool saveFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
