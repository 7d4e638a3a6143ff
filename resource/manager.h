// The resource manager: opens resource files, finds resources by type and
// id or by alias, loads their data (converted to the native layout when the
// file's layout differs), shares loaded data between callers and releases
// it.
//
//   owner ── priority list, ordinary list (handles, newest first)
//   handle table ── slot: owner, use count, flags, open-file record
//   open-file record (one per physical file, shared) ── stream (at most 12
//       open; others dormant, reopened on access), type records
//   type record ── page descriptors (index read in pages on demand, at most
//       80 in memory), aliases, cached conversion program
//   loaded resources ── by type, id, file: data, holders
//
// All of it lives in the manager object; nothing is global.  Files are only
// read: the manager never writes to one, so every file is opened read-only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resource/format.h"
#include "resource/host.h"

enum FileState { FH_NOT_IN_USE = 0, FH_ACTIVE = 1, FH_DORMANT = 2, FH_LOCKED = 3 };

// Query codes of queryResource.
enum RsrcQuery {
  RQ_SIZE = 1,
  RQ_TYPE = 2,
  RQ_ID = 3,
  RQ_HANDLE = 4,
  RQ_FILE_NAME = 5,
  RQ_ALIAS = 7,
  RQ_FILE_SIZE = 16,
  RQ_KIND = 17,
  RQ_PROPS = 18,
};
// Query codes of findResourceByAlias.
constexpr int kAliasQueryId = 3;
constexpr int kAliasQueryCount = 6;

// The answer of queryResource: a number, or for 5 and 7 a text (null when
// the resource has no alias), or for 18 the record.
struct RsrcQueryValue {
  int64_t number = 0;
  const char* text = nullptr;
  const DataProps* props = nullptr;
};

struct RsrcLimits {
  int maxStreams = 12;
  int maxPages = 80;
  int handleGrowth = 10;  // the table starts with this many slots, too
  int maxHandles = 32767;
  int firstChunk = 128;   // index entries read for a page at first
};

// One index entry as zelrsc lists it.
struct RsrcEntryInfo {
  int32_t id = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  bool deleted = false;
  bool hasAlias = false;
  std::string alias;
  uint32_t aliasHash = 0;
  uint32_t aliasSerial = 0;
};

struct RsrcFileInfo {
  std::string name;  // as found by the path search
  RsrcHeader header;
  std::vector<TypeEntry> typeTable;  // deleted entries included
  uint64_t size = 0;
};

// The path search: the name, then the directories of TL_RSRCPATH; or, for
// PREFIX:name with a variable PREFIX set, its directories, TL_RSRCPATH's
// and the current directory.  0 and the path found, or a result code.
int32_t searchResourcePath(ResourceHost& host, const std::string& name, std::string& found);

struct ResourceManagerState;

class ResourceManager {
 public:
  ResourceManager();  // the process's environment and files
  explicit ResourceManager(ResourceHost& host, RsrcLimits limits = {});
  ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // The result code of the last failed load.
  int32_t lastError = 0;

  // mode 0 is the only mode: searched with handle 0, data converted.
  int32_t openResourceFile(int& handle, const std::string& name, int mode = 0);
  void closeResourceFile(int handle);
  // Null on failure (lastError says why).  The data stays valid until its
  // last hold is freed or its last holding handle closed.
  const uint8_t* loadResource(int handle, uint32_t type, int32_t id);
  int32_t freeResource(const void* data);
  int32_t queryResource(RsrcQueryValue* out, const void* data, int code);
  // query 3: the id of the match at `position`; 6: the number of matches.
  // An empty or null alias matches every resource of the type.
  int32_t findResourceByAlias(int32_t* out, int handle, uint32_t type, int query, int32_t position,
                              const char* alias);
  // Whether data of that type read through the handle is converted.
  bool needsConversion(int handle, uint32_t type);

  // Owners: one exists from the start and is current.
  int addOwner();
  void setOwner(int owner);
  int owner() const;

  // Inspection, for zelrsc and tests.
  int32_t fileInfo(int handle, RsrcFileInfo& info);
  // The type's index entries in file order, deleted ones included.
  int32_t listEntries(int handle, uint32_t type, std::vector<RsrcEntryInfo>& out);
  // The stored bytes of a resource, unconverted.
  int32_t readStored(int handle, uint32_t type, int32_t id, std::vector<uint8_t>& out);
  // The number of index entries of each page of a type.
  int32_t pageCounts(int handle, uint32_t type, std::vector<uint32_t>& out);
  FileState fileState(int handle) const;
  int openStreams() const;
  int loadedPages() const;
  int loadedResources() const;

 private:
  std::unique_ptr<ResourceManagerState> s_;
};
