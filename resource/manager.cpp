// The resource manager: handles, owners, shared open-file records, the
// stream pool, index pages, aliases, loaded resources.
#include "resource/manager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <new>

#include "resource/convert.h"
#include "support/le.h"

namespace {

// Opens resource files, finds resources by id or alias, and hands out their data converted to the
// native layout. A handle is a one-based index into slots, and slots of several owners can share
// one OpenFile, whose stream is opened on demand and may be closed between reads. Opening builds
// the page descriptors and alias trees; lookup fills a page when it is needed, and load passes the
// entry it finds through readData and convert, then keeps the result under its type, id and file.
// The public methods at the end work on this state.
constexpr unsigned kFlagWriteBack = 1;  // changes would be written at close (none are made)
constexpr unsigned kFlagSearch = 2;     // takes part in searches with handle 0
constexpr unsigned kFlagConvert = 4;    // data is converted to the native layout

// Held in a tree keyed by hash. Page entries and lookups keep plain pointers to these records, so
// a record may not be erased while a page of its type is loaded. Without the alias mode bit the
// record is made from an index entry, and serial, m and words stay at their defaults.
struct AliasRecord {
  uint32_t hash = 0;
  uint32_t serial = 0;
  int32_t id = 0;
  uint32_t m = 0;
  std::vector<uint32_t> words;  // the m further words
  std::string name;
};
using AliasTree = std::multimap<uint32_t, AliasRecord>;

struct PageEntry {
  int32_t id = 0;
  const AliasRecord* alias = nullptr;
  uint32_t offset = 0;
  uint32_t size = 0;
  bool deleted = false;
};

// A run of index entries covering the ids low to high, both included. The ranges of a type's pages
// adjoin without gaps, so an id that is not in the index still falls into some page. The
// descriptor stays for as long as the file is open; entries is filled only while loaded is true.
struct Page {
  int32_t low = 0, high = 0;
  uint32_t offset = 0;  // of its first index entry
  uint32_t count = 0;
  bool loaded = false;
  std::multimap<int32_t, PageEntry> entries;
};

struct TypeRecord {
  uint32_t type = 0;
  uint32_t count = 0;
  uint32_t indexOffset = 0;
  std::map<int32_t, Page> pages;  // by highest id
  AliasTree aliases;
  uint32_t nextSerial = 1;
  // Compiled when data of the type is first converted, then kept for as long as the file is open.
  std::unique_ptr<ConvProgram> program;
  bool ownsProgram = false;
};

struct OpenFile {
  std::string name;
  uint32_t nameHash = 0;
  FileState state = FH_NOT_IN_USE;
  std::unique_ptr<ResourceStream> stream;
  uint64_t size = 0;
  const char* openMode = "rb";
  std::vector<TypeRecord> types;
  std::map<uint32_t, std::size_t> typeIndex;  // type code -> record
  std::vector<TypeEntry> typeTable;
  RsrcHeader header;
  // Counts the slots that point here, not the opens: a second open by the same owner raises
  // Slot::useCount instead. The file is dropped when this reaches zero.
  int shares = 0;
};

// A slot is free when file is null. useCount is the number of opens the owner has made through
// this handle and not yet closed.
struct Slot {
  int owner = 0;
  int useCount = 0;
  unsigned flags = 0;
  OpenFile* file = nullptr;
};

// A handle stands in these lists once per open, so duplicates are normal; searchOrder skips the
// repeats and close takes out one at a time.
struct Owner {
  std::list<int> priority;  // no mode puts a handle here; searched first
  std::list<int> ordinary;
};

// The handle is left out of the key, so that several handles on one file share one copy of the
// data. The hash is compared before the name to settle most comparisons without touching the
// strings; the name still decides between files with equal hashes.
struct LoadedKey {
  uint32_t type;
  int32_t id;
  uint32_t fileHash;
  std::string fileName;
  bool operator<(const LoadedKey& o) const {
    if (type != o.type) return type < o.type;
    if (id != o.id) return id < o.id;
    if (fileHash != o.fileHash) return fileHash < o.fileHash;
    return fileName < o.fileName;
  }
};

struct Loaded {
  std::vector<uint8_t> data;  // at least one byte, so that the pointer is unique
  std::size_t size = 0;       // in memory, after conversion
  std::vector<int> holders;   // one element per hold
  uint32_t type = 0;
  int32_t id = 0;
  uint32_t fileOffset = 0, fileSize = 0;
  bool hasAlias = false;
  std::string alias;
  OpenFile* file = nullptr;
};

// The file-name hash: the alias hash of the name with A-Z lowered.
uint32_t fileNameHash(const std::string& name) {
  // Names that differ only in the case of A-Z get the same hash but remain different files,
  // because findOpen and LoadedKey compare the exact name as well.
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return aliasHash(lower);
}

// The comparison is bytewise, so DataProps must have no padding and no members whose equal values
// can differ in their bytes.
bool sameProps(const DataProps& a, const DataProps& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The layout a file's data is stored in: the header's record, or the native
// one when the kind is not stated or is the native kind.
const DataProps& storedLayout(const OpenFile& f) {
  if (f.header.kind == kKindNotStated || f.header.kind == kKindNative) return nativeDataProps();
  return f.header.props;
}

// Inserts before the equal keys already present.
template <class Tree, class Key, class Value>
typename Tree::iterator insertFirst(Tree& t, const Key& k, Value&& v) {
  // emplace_hint puts the new element as close before the hint as it can, here ahead of its
  // equals. Iteration over equal keys therefore runs backwards through the file: of two entries
  // with id 5, the later one is met first.
  return t.emplace_hint(t.lower_bound(k), k, std::forward<Value>(v));
}

}  // namespace

struct ResourceManagerState {
  SystemResourceHost systemHost;
  ResourceHost* host;
  RsrcLimits limits;
  // One owner exists from the start, with number 0.
  std::vector<Owner> owners{1};
  int owner = 0;
  // Handle h is slots[h - 1]. freeSlot may resize the vector, so a Slot pointer or reference taken
  // before the call cannot be used after it.
  std::vector<Slot> slots;
  // The records are allocated one by one so that their addresses stay fixed; slots, loaded
  // resources and page references point to them.
  std::list<std::unique_ptr<OpenFile>> files;
  int streamsOpen = 0;
  std::size_t victimScan = 0;
  struct PageRef {
    OpenFile* file;
    Page* page;
  };
  // Loaded pages, the one loaded longest ago at the front. Using a page does not move it, so
  // eviction follows the order of loading.
  std::list<PageRef> pageList;
  std::map<LoadedKey, Loaded> loaded;
  // Leads from a pointer handed out by load back to its record, which is how freeResource and
  // queryResource recognise their argument.
  std::map<const void*, LoadedKey> byData;
  std::unique_ptr<ConvProgram> dataDefProgram;

  // A host passed in is not owned and must outlive the manager; null selects systemHost.
  explicit ResourceManagerState(ResourceHost* h, RsrcLimits l) : host(h ? h : &systemHost), limits(l) {}

  // --- handles -----------------------------------------------------------

  Slot* slot(int h) {
    // Handle 0, negative and too large handles, and closed ones all give null here, so the callers
    // need just this one test.
    if (h < 1 || static_cast<std::size_t>(h) > slots.size()) return nullptr;
    Slot& s = slots[static_cast<std::size_t>(h) - 1];
    return s.file ? &s : nullptr;
  }

  // The first free slot's handle, growing the table; 0 when it is full.
  int freeSlot() {
    for (std::size_t i = 0; i < slots.size(); i++)
      if (!slots[i].file) return static_cast<int>(i + 1);
    // With handleGrowth 8 and maxHandles 20 the table grows from 0 to 8, 16 and 20 slots; after
    // that grown equals the size and the result is 0.
    std::size_t grown = slots.size() + static_cast<std::size_t>(limits.handleGrowth);
    if (grown > static_cast<std::size_t>(limits.maxHandles)) grown = static_cast<std::size_t>(limits.maxHandles);
    if (grown <= slots.size()) return 0;
    // The slot is not reserved until its file is set: a second call before that would return the
    // same handle.
    int h = static_cast<int>(slots.size() + 1);
    slots.resize(grown);
    return h;
  }

  // The files a search with handle 0 goes through, in order, each once.
  std::vector<int> searchOrder() {
    std::vector<int> order;
    std::vector<const OpenFile*> seen;
    const Owner& o = owners[static_cast<std::size_t>(owner)];
    for (const std::list<int>* l : {&o.priority, &o.ordinary})
      for (int h : *l) {
        Slot* s = slot(h);
        if (!s || !(s->flags & kFlagSearch)) continue;
        // Two handles on one file would give the same resources twice and count alias matches
        // double, so the file keeps its first place and the later handle is left out.
        if (std::find(seen.begin(), seen.end(), s->file) != seen.end()) continue;
        seen.push_back(s->file);
        order.push_back(h);
      }
    return order;
  }

  // --- streams -----------------------------------------------------------

  // Closes one active file's stream to make room (never `keep`'s).
  bool makeRoom(const OpenFile* keep) {
    std::size_t n = slots.size();
    for (std::size_t k = 0; k < n; k++) {
      // The scan starts at the slot whose stream was closed last and wraps round: with victimScan
      // 2 and 4 slots it goes 2, 3, 0, 1. Without slots the loop does not run, so there is no
      // division by zero.
      std::size_t i = (victimScan + k) % n;
      OpenFile* f = slots[i].file;
      if (f && f != keep && f->state == FH_ACTIVE && f->stream) {
        f->stream.reset();
        // The file stays open for its users. FH_DORMANT marks that the stream is gone, and the
        // next readAt brings it back through ensureStream.
        f->state = FH_DORMANT;
        streamsOpen--;
        victimScan = i;
        return true;
      }
    }
    return false;
  }

  // Gives the file an open stream: opens a new file, or reopens a dormant
  // one with its recorded mode.
  int32_t ensureStream(OpenFile& f) {
    if (f.stream) return RSRC_OK;
    // Room is made before the open, so the number of open streams does not pass maxStreams. When
    // no other active file can give up its stream, the call fails.
    if (streamsOpen >= limits.maxStreams && !makeRoom(&f)) return RSRC_BAD_FILE;
    f.stream = host->open(f.name);
    if (!f.stream) return RSRC_BAD_FILE;
    f.size = f.stream->size();
    f.state = FH_ACTIVE;
    streamsOpen++;
    return RSRC_OK;
  }

  int32_t readAt(OpenFile& f, uint64_t off, void* buf, std::size_t n) {
    if (int32_t r = ensureStream(f)) return r;
    // The test is made after ensureStream, which sets f.size. Subtracting keeps off + n from
    // overflowing, and a read of zero bytes at the very end passes the test.
    if (off > f.size || n > f.size - off) return RSRC_BAD_FILE;
    return f.stream->read(off, buf, n) ? RSRC_OK : RSRC_BAD_FILE;
  }

  // --- opening -----------------------------------------------------------

  OpenFile* findOpen(const std::string& name) {
    // The hash is a quick filter before the full comparison of names.
    uint32_t hash = fileNameHash(name);
    for (auto& f : files)
      if (f->state != FH_NOT_IN_USE && f->nameHash == hash && f->name == name) return f.get();
    return nullptr;
  }

  int32_t open(int& handle, const std::string& name, int mode) {
    if (name.empty()) return RSRC_NOT_FOUND;
    if (mode != 0) return RSRC_BAD_FILE;
    std::string found;
    // Sharing goes by the path found here, not by the name the caller gave, so two names that lead
    // to the same path text share one record.
    if (int32_t r = searchResourcePath(*host, name, found)) return r;
    Owner& o = owners[static_cast<std::size_t>(owner)];
    if (OpenFile* shared = findOpen(found)) {
      for (std::size_t i = 0; i < slots.size(); i++)
        if (slots[i].file == shared && slots[i].owner == owner) {
          slots[i].useCount++;
          handle = static_cast<int>(i + 1);
          // The handle is entered again for a repeated open, which also moves its file to the
          // front of the search order. close removes one entry per use, so the number of entries
          // matches useCount.
          o.ordinary.push_front(handle);
          return RSRC_OK;
        }
      int h = freeSlot();
      if (!h) return RSRC_NO_FREE_HANDLE;
      shared->shares++;
      slots[static_cast<std::size_t>(h) - 1] = {owner, 1, kFlagWriteBack | kFlagSearch | kFlagConvert, shared};
      handle = h;
      o.ordinary.push_front(h);
      return RSRC_OK;
    }
    // The free slot is looked for before the file is opened, so a full table costs no stream. The
    // slot is filled only after the structure has been read, and a failure before that leaves it
    // free.
    int h = freeSlot();
    if (!h) return RSRC_NO_FREE_HANDLE;
    auto rec = std::make_unique<OpenFile>();
    rec->name = found;
    rec->nameHash = fileNameHash(found);
    int32_t r = ensureStream(*rec);
    if (r == RSRC_OK) r = readStructure(*rec);
    if (r != RSRC_OK) {
      closeStream(*rec);
      return RSRC_BAD_FILE;
    }
    rec->shares = 1;
    OpenFile* f = rec.get();
    // The record joins files only once its structure is complete, so findOpen cannot return one
    // that is half read.
    files.push_back(std::move(rec));
    slots[static_cast<std::size_t>(h) - 1] = {owner, 1, kFlagWriteBack | kFlagSearch | kFlagConvert, f};
    handle = h;
    o.ordinary.push_front(h);
    return RSRC_OK;
  }

  void closeStream(OpenFile& f) {
    // A dormant file has no stream and was already taken off streamsOpen by makeRoom; the test
    // keeps it from being counted twice.
    if (f.stream) {
      f.stream.reset();
      streamsOpen--;
    }
    f.state = FH_NOT_IN_USE;
  }

  // Reads the header, the type table and every type's index into page
  // descriptors, and the aliases.
  int32_t readStructure(OpenFile& f) {
    uint8_t head[kRsrcHeaderRead];
    if (readAt(f, 0, head, sizeof head)) return RSRC_BAD_FILE;
    if (!decodeRsrcHeader(head, f.header)) return RSRC_BAD_FILE;
    uint64_t tableAt = f.header.typeTableOffset;
    // The product needs 64 bits: 0x10000000 entries of 24 bytes are 0x180000000, which 32 bits
    // would cut to 0x80000000. Checking it against the file size before the vector is made keeps a
    // wrong count from asking for more memory than the file has bytes.
    uint64_t tableBytes = static_cast<uint64_t>(f.header.typeCount) * kTypeEntrySize;
    if (tableAt > f.size || tableBytes > f.size - tableAt) return RSRC_BAD_FILE;
    std::vector<uint8_t> table(static_cast<std::size_t>(tableBytes));
    if (readAt(f, tableAt, table.data(), table.size())) return RSRC_BAD_FILE;
    // The header, the type table and the indexes may not overlap.
    std::vector<std::pair<uint64_t, uint64_t>> regions{{0, kRsrcHeaderRead}, {tableAt, tableBytes}};
    f.typeTable.reserve(f.header.typeCount);
    for (uint32_t k = 0; k < f.header.typeCount; k++) f.typeTable.push_back(decodeTypeEntry(&table[k * kTypeEntrySize]));
    std::size_t live = 0;
    for (const TypeEntry& t : f.typeTable)
      if (!(t.flags & kDeletedBit)) live++;
    f.types.reserve(live);
    for (const TypeEntry& t : f.typeTable) {
      if (t.flags & kDeletedBit) continue;
      uint64_t at = t.indexOffset, bytes = static_cast<uint64_t>(t.count) * kIndexEntrySize;
      if (at > f.size || bytes > f.size - at) return RSRC_BAD_FILE;
      // The region is recorded before the test for a repeated type, so the index of an ignored
      // entry still takes part in the overlap check.
      regions.push_back({at, bytes});
      if (f.typeIndex.count(t.type)) continue;  // a second entry of a type is never found
      f.typeIndex.emplace(t.type, f.types.size());
      f.types.emplace_back();
      TypeRecord& tr = f.types.back();
      tr.type = t.type;
      tr.count = t.count;
      tr.indexOffset = t.indexOffset;
      if (int32_t r = buildPages(f, tr)) return r;
    }
    // Sorted by start, a region overlaps when it begins before the end of the one ahead of it. For
    // starts and lengths (0, 128), (128, 48), (160, 64) the end moves to 128 and 176, and 160 <
    // 176 rejects the file. Empty regions cover nothing and are skipped.
    std::sort(regions.begin(), regions.end());
    uint64_t end = 0;
    for (auto& [ra, rn] : regions) {
      if (rn == 0) continue;
      if (ra < end) return RSRC_BAD_FILE;
      end = ra + rn;
    }
    // This comes after the loop over the table because a type's aliases are looked up under
    // 'Alia', whose own entry may stand later in the table.
    if (f.header.aliasMode & kAliasModeBit)
      for (TypeRecord& tr : f.types)
        if (int32_t r = readAliasResource(f, tr)) return r;
    return RSRC_OK;
  }

  // Divides a type's index into pages: chunks of up to 128 entries, cut so
  // that a run of equal ids stays in one page.
  int32_t buildPages(OpenFile& f, TypeRecord& tr) {
    uint32_t pos = 0;
    uint64_t c = static_cast<uint64_t>(limits.firstChunk);
    bool first = true;
    int32_t prevHigh = 0;
    std::vector<uint8_t> chunk;
    while (pos < tr.count) {
      uint64_t remaining = tr.count - pos;
      uint64_t take = std::min(c, remaining);
      chunk.resize(static_cast<std::size_t>(take * kIndexEntrySize));
      if (readAt(f, tr.indexOffset + static_cast<uint64_t>(pos) * kIndexEntrySize, chunk.data(), chunk.size()))
        return RSRC_BAD_FILE;
      auto idAt = [&](uint64_t k) { return static_cast<int32_t>(getLe32(&chunk[k * kIndexEntrySize + 4])); };
      uint64_t keep = take;
      // The last entry read may belong to a run that goes on past the chunk, so the cut is made
      // before it, and further back while the ids on both sides are equal. With chunks of 4 and
      // ids 1 2 2 2 2 3, keep falls from 3 to 1 and the first page holds id 1 alone. With chunks
      // of 128 and 300 distinct ids the pages hold 127, 127 and 46 entries.
      if (take < remaining) {
        keep = take - 1;
        while (keep > 0 && idAt(keep - 1) == idAt(keep)) keep--;
        // The whole chunk is one run of equal ids, so it is read again from the same position at
        // twice the size. In the example above the four 2s lead to a chunk of 8, which takes in
        // the 5 entries left; then take equals remaining and no cut is needed.
        if (keep == 0) {
          c *= 2;
          continue;
        }
      }
      // The index must be sorted by id; a page starts above the last one.
      for (uint64_t k = 0; k < keep; k++) {
        int32_t id = idAt(k);
        // Equal ids are accepted inside a page but not across two, since lookup searches a single
        // page. The test also protects prevHigh + 1 below: after a page ending at the largest
        // int32_t no id can pass.
        if (k > 0 ? id < idAt(k - 1) : (!first && id <= prevHigh)) return RSRC_BAD_FILE;
      }
      Page p;
      // The first page reaches down to the smallest id and the last up to the largest, so pageOf
      // finds a page for any id as long as the type has entries. Example: pages ending at ids 127
      // and 254 before a last one give the ranges min..127, 128..254 and 255..max.
      p.low = first ? std::numeric_limits<int32_t>::min() : prevHigh + 1;
      p.high = pos + keep == tr.count ? std::numeric_limits<int32_t>::max() : idAt(keep - 1);
      p.offset = static_cast<uint32_t>(tr.indexOffset + static_cast<uint64_t>(pos) * kIndexEntrySize);
      p.count = static_cast<uint32_t>(keep);
      if (!(f.header.aliasMode & kAliasModeBit))
        for (uint64_t k = 0; k < keep; k++) {
          IndexEntry e = decodeIndexEntry(&chunk[k * kIndexEntrySize]);
          // Deleted entries and entries without a name contribute no alias record, so in this mode
          // an alias lookup matches against live names.
          if (e.alias[0] == 0 || e.inUse != 0) continue;
          AliasRecord a;
          a.name = e.aliasName();
          a.hash = aliasHash(a.name);
          a.id = e.id;
          // a.hash can still serve as the key although a is moved from: moving the record leaves
          // its integers unchanged.
          insertFirst(tr.aliases, a.hash, std::move(a));
        }
      prevHigh = idAt(keep - 1);
      if (!tr.pages.emplace(p.high, std::move(p)).second) return RSRC_BAD_FILE;
      first = false;
      pos += static_cast<uint32_t>(keep);
      c = static_cast<uint64_t>(limits.firstChunk);
    }
    return RSRC_OK;
  }

  // Format 5: the alias records of a type from its 'Alia' resource.
  int32_t readAliasResource(OpenFile& f, TypeRecord& tr) {
    PageEntry e;
    int32_t r = lookup(f, kTypeAlias, static_cast<int32_t>(tr.type), e);
    // A type without an alias resource simply has no aliases; other failures are passed on and
    // stop the open.
    if (r == RSRC_NO_SUCH_TYPE || r == RSRC_NO_SUCH_RESOURCE) return RSRC_OK;
    if (r != RSRC_OK) return r;
    std::vector<uint8_t> data;
    if ((r = readData(f, e, data))) return r;
    // No slot exists yet while the file is being opened, so the convert flag is given here
    // directly instead of being taken from one.
    if (needsConversion(kFlagConvert | kFlagSearch, f, kTypeAlias) && (r = convert(f, kTypeAlias, data)))
      return r;
    ByteReader in(data.data(), data.size());
    uint32_t count = in.u32(4);
    std::size_t at = 8;
    // A record takes at least 24 bytes (its length word, four numbers and the text length), so a
    // count above a twelfth of the size cannot be right and is refused before the loop.
    if (!in.ok() || count > data.size() / 12) return RSRC_BAD_FILE;
    for (uint32_t k = 0; k < count; k++) {
      uint32_t n = in.u32(at);
      // n counts the 32-bit words after itself up to the text length: hash, serial, id, m and the
      // m further ones. A record at byte 8 with n = 4 and a text of 5 bytes has its text length at
      // 28 and its text at 32, padded to 8 bytes, so the next record starts at 40.
      if (!in.ok() || n < 4 || n > (data.size() - at - 4) / 4) return RSRC_BAD_FILE;
      AliasRecord a;
      a.hash = in.u32(at + 4);
      a.serial = in.u32(at + 8);
      a.id = in.s32(at + 12);
      a.m = in.u32(at + 16);
      if (a.m != n - 4) return RSRC_BAD_FILE;
      for (uint32_t w = 4; w < n; w++) a.words.push_back(in.u32(at + 4 + 4 * static_cast<std::size_t>(w)));
      std::size_t lenAt = at + 4 + 4 * static_cast<std::size_t>(n);
      uint32_t l = in.u32(lenAt);
      const uint8_t* text = in.ptr(lenAt + 4, l);
      if (!in.ok()) return RSRC_BAD_FILE;
      // The name ends at the first zero byte, or after l bytes when there is none.
      const void* nul = std::memchr(text, 0, l);
      a.name.assign(reinterpret_cast<const char*>(text),
                    nul ? static_cast<const uint8_t*>(nul) - text : static_cast<std::ptrdiff_t>(l));
      if (a.serial >= tr.nextSerial) tr.nextSerial = a.serial + 1;
      insertFirst(tr.aliases, a.hash, std::move(a));
      at = lenAt + 4 + ((static_cast<std::size_t>(l) + 3) & ~static_cast<std::size_t>(3));
    }
    return RSRC_OK;
  }

  // --- pages and lookups ---------------------------------------------------

  TypeRecord* findType(OpenFile& f, uint32_t type) {
    auto it = f.typeIndex.find(type);
    return it == f.typeIndex.end() ? nullptr : &f.types[it->second];
  }

  const AliasRecord* aliasOf(const OpenFile& f, const TypeRecord& tr, const IndexEntry& e) {
    if (f.header.aliasMode & kAliasModeBit) {
      if (e.aliasLength() == 0) return nullptr;
      // The hash narrows the search and the serial number picks the record, so names that share a
      // hash remain apart.
      auto [b, end] = tr.aliases.equal_range(e.aliasHashField());
      for (auto it = b; it != end; ++it)
        if (it->second.serial == e.aliasSerial()) return &it->second;
      return nullptr;
    }
    if (e.alias[0] == 0) return nullptr;
    std::string name = e.aliasName();
    auto [b, end] = tr.aliases.equal_range(aliasHash(name));
    // The record with the entry's own id is preferred when several have the name. The first other
    // match is the fallback: a deleted entry made no record in buildPages, and may be given the
    // record of a live entry with the same name.
    const AliasRecord* any = nullptr;
    for (auto it = b; it != end; ++it)
      if (it->second.name == name) {
        if (it->second.id == e.id) return &it->second;
        if (!any) any = &it->second;
      }
    return any;
  }

  int32_t loadPage(OpenFile& f, TypeRecord& tr, Page& p) {
    if (p.loaded) return RSRC_OK;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(p.count) * kIndexEntrySize);
    // The read comes before the eviction, so a failed read leaves the loaded pages as they were.
    if (readAt(f, p.offset, bytes.data(), bytes.size())) return RSRC_BAD_FILE;
    // One page is unloaded to make room. This destroys its entries, so a reference into a page
    // must not be kept across another loadPage call; lookup and entriesOf copy what they return.
    // The page being loaded is not in the list and cannot be the victim.
    if (static_cast<int>(pageList.size()) >= limits.maxPages && !pageList.empty()) {
      Page* old = pageList.front().page;
      old->entries.clear();
      old->loaded = false;
      pageList.pop_front();
    }
    for (uint32_t k = 0; k < p.count; k++) {
      IndexEntry e = decodeIndexEntry(&bytes[static_cast<std::size_t>(k) * kIndexEntrySize]);
      PageEntry pe{e.id, tr.aliases.empty() ? nullptr : aliasOf(f, tr, e), e.offset, e.size, e.inUse != 0};
      // Equal ids end up in reverse file order, which lets lookup return the last live entry of a
      // run.
      insertFirst(p.entries, e.id, pe);
    }
    p.loaded = true;
    pageList.push_back({&f, &p});
    return RSRC_OK;
  }

  Page* pageOf(TypeRecord& tr, int32_t id) {
    // The pages are keyed by their highest id, so the first key not below id names the page that
    // can hold it: with keys 127, 254 and max, id 200 leads to the page 128..254. A type without
    // entries has no pages and gives null.
    auto it = tr.pages.lower_bound(id);
    if (it == tr.pages.end() || it->second.low > id) return nullptr;
    return &it->second;
  }

  // The live entry (type, id) of a file: -908 without the type, -912 when
  // there is none or only deleted ones.
  int32_t lookup(OpenFile& f, uint32_t type, int32_t id, PageEntry& out, bool* sawDeleted = nullptr) {
    TypeRecord* tr = findType(f, type);
    if (!tr) return RSRC_NO_SUCH_TYPE;
    Page* p = pageOf(*tr, id);
    if (!p) return RSRC_NO_SUCH_RESOURCE;
    if (int32_t r = loadPage(f, *tr, *p)) return r;
    auto [b, end] = p->entries.equal_range(id);
    for (auto it = b; it != end; ++it) {
      if (!it->second.deleted) {
        out = it->second;
        return RSRC_OK;
      }
      // The flag is set but not cleared here, so a caller can pass the same one through several
      // files and learn whether any of them had a deleted entry.
      if (sawDeleted) *sawDeleted = true;
    }
    return RSRC_NO_SUCH_RESOURCE;
  }

  // Every entry of a type in ascending id, page by page (copied: a later
  // page may unload an earlier one).
  int32_t entriesOf(OpenFile& f, TypeRecord& tr, std::vector<PageEntry>& out) {
    for (auto& [high, p] : tr.pages) {
      if (int32_t r = loadPage(f, tr, p)) return r;
      for (auto& [id, e] : p.entries) out.push_back(e);
    }
    return RSRC_OK;
  }

  // The live entry of a file whose alias is `text`: 1 found, 0 none, or
  // -124 when two alias records match.
  int32_t aliasLookup(OpenFile& f, TypeRecord& tr, const std::string& text, int32_t& id) {
    auto [b, end] = tr.aliases.equal_range(aliasHash(text));
    const AliasRecord* match = nullptr;
    for (auto it = b; it != end; ++it)
      if (it->second.name == text) {
        // Two records with the same name make the alias ambiguous, whether or not the entries
        // belonging to them are live.
        if (match) return RSRC_ALIAS_AMBIGUOUS;
        match = &it->second;
      }
    if (!match) return 0;
    Page* p = pageOf(tr, match->id);
    if (!p) return 0;
    if (int32_t r = loadPage(f, tr, *p)) return r;
    auto [eb, ee] = p->entries.equal_range(match->id);
    // An id can have several entries, so the pointer is compared: the entry must refer to the very
    // record that matched and must not be deleted.
    for (auto it = eb; it != ee; ++it)
      if (it->second.alias == match && !it->second.deleted) {
        id = match->id;
        return 1;
      }
    return 0;
  }

  // --- data ----------------------------------------------------------------

  int32_t readData(OpenFile& f, const PageEntry& e, std::vector<uint8_t>& data) {
    // The sum is formed in 64 bits; in 32 bits offset 0xFFFFFF00 plus size 0x200 would wrap to
    // 0x100 and pass. As the range is checked first, the buffer is not larger than the file.
    if (static_cast<uint64_t>(e.offset) + e.size > f.size) return RSRC_BAD_FILE;
    try {
      data.assign(e.size, 0);
    } catch (const std::bad_alloc&) {
      return RSRC_NO_MEMORY;
    }
    return readAt(f, e.offset, data.data(), data.size());
  }

  bool needsConversion(unsigned flags, const OpenFile& f, uint32_t type) {
    // The manager reads these two types itself and needs their numbers in native form, so they do
    // not depend on the convert flag.
    bool special = type == kTypeAlias || type == kTypeDataDef;
    if (!(flags & kFlagConvert) && !special) return false;
    // Definitions are treated as packed whatever kind the header states. For other types the
    // header's kind and record decide, and a layout equal to the native one needs no conversion.
    int32_t kind = type == kTypeDataDef ? kKindPacked : f.header.kind;
    if (kind == kKindNotStated || kind == kKindNative) return false;
    const DataProps& stored = type == kTypeDataDef ? packedDataProps() : f.header.props;
    return !sameProps(stored, nativeDataProps());
  }

  // The definition of a type: from the file itself, else from any file of
  // the owner; rebound to the file's layout when it came from another one.
  int32_t definitionFor(OpenFile& f, uint32_t type, DataDefinition& def) {
    PageEntry e;
    OpenFile* from = &f;
    int32_t r = lookup(f, kTypeDataDef, static_cast<int32_t>(type), e);
    // The search moves on to other files only when the definition is absent here. A read error
    // ends it, so that a damaged file is not silently covered by another file's definition.
    if (r == RSRC_NO_SUCH_TYPE || r == RSRC_NO_SUCH_RESOURCE) {
      from = nullptr;
      for (int h : searchOrder()) {
        OpenFile* g = slot(h)->file;
        int32_t rg = lookup(*g, kTypeDataDef, static_cast<int32_t>(type), e);
        if (rg == RSRC_OK) {
          from = g;
          break;
        }
        if (rg != RSRC_NO_SUCH_TYPE && rg != RSRC_NO_SUCH_RESOURCE) return rg;
      }
      if (!from) return RSRC_NO_DEFINITION;
    } else if (r != RSRC_OK) {
      return r;
    }
    std::vector<uint8_t> data;
    if ((r = readData(*from, e, data))) return r;
    // Definition data goes through the builtin program without asking needsConversion, because
    // decodeDefinition is given its output.
    if ((r = convertResource(*builtinProgram(), data))) return r;
    if (!decodeDefinition(data.data(), data.size(), def)) return RSRC_BAD_FILE;
    const DataProps& target = storedLayout(f);
    // A definition borrowed from another file describes that file's layout. The data to be
    // converted lies in f, so the definition is rebound to f's layout when the two differ.
    if (!sameProps(storedLayout(*from), target)) def = rebindDefinition(def, target);
    return RSRC_OK;
  }

  const ConvProgram* builtinProgram() {
    // Built at first use and shared by all files of this manager, since it does not depend on any
    // of them.
    if (!dataDefProgram) {
      dataDefProgram = std::make_unique<ConvProgram>();
      compileDefinition(builtinDataDefDefinition(), *dataDefProgram);
    }
    return dataDefProgram.get();
  }

  int32_t programForType(OpenFile& f, uint32_t type, const ConvProgram*& prog) {
    // Definitions have a program of their own. Looking up a definition for them would lead back
    // through definitionFor to the same question without end.
    if (type == kTypeDataDef) {
      prog = builtinProgram();
      return RSRC_OK;
    }
    TypeRecord* tr = findType(f, type);
    if (!tr) return RSRC_NO_SUCH_TYPE;
    if (!tr->program) {
      DataDefinition def;
      if (int32_t r = definitionFor(f, type, def)) return r;
      auto p = std::make_unique<ConvProgram>();
      if (int32_t r = compileDefinition(def, *p)) return r;
      // The program is stored only after it has compiled, so a failed attempt leaves nothing
      // behind and is made again on the next request.
      tr->program = std::move(p);
      tr->ownsProgram = true;
    }
    prog = tr->program.get();
    return RSRC_OK;
  }

  int32_t convert(OpenFile& f, uint32_t type, std::vector<uint8_t>& data) {
    const ConvProgram* prog = nullptr;
    if (int32_t r = programForType(f, type, prog)) return r;
    return convertResource(*prog, data);
  }

  // --- loaded resources ------------------------------------------------------

  const uint8_t* load(int h, uint32_t type, int32_t id, int32_t& err) {
    // With handle 0 the search only settles which handle has a live entry; the code after it then
    // treats that handle as if the caller had named it. Files without the type or the resource are
    // passed over, while another error stops the search.
    if (h == 0) {
      bool sawDeleted = false;
      int found = 0;
      for (int k : searchOrder()) {
        PageEntry e;
        int32_t r = lookup(*slot(k)->file, type, id, e, &sawDeleted);
        if (r == RSRC_OK) {
          found = k;
          break;
        }
        if (r != RSRC_NO_SUCH_TYPE && r != RSRC_NO_SUCH_RESOURCE) {
          err = r;
          return nullptr;
        }
      }
      if (!found) {
        // A deleted entry seen in some file gives "no such resource"; if no file had even that,
        // the result is "no open file holds the resource".
        err = sawDeleted ? RSRC_NO_SUCH_RESOURCE : RSRC_NOT_FOUND;
        return nullptr;
      }
      h = found;
    }
    Slot* s = slot(h);
    if (!s) {
      err = RSRC_BAD_HANDLE;
      return nullptr;
    }
    OpenFile& f = *s->file;
    if (!findType(f, type)) {
      err = RSRC_NO_SUCH_TYPE;
      return nullptr;
    }
    LoadedKey key{type, id, f.nameHash, f.name};
    auto it = loaded.find(key);
    if (it != loaded.end()) {
      // The data is shared, but a hold is added for this call, so it must be matched by a
      // freeResource or by closing the handle.
      it->second.holders.push_back(h);
      return it->second.data.data();
    }
    PageEntry e;
    if ((err = lookup(f, type, id, e))) return nullptr;
    std::vector<uint8_t> data;
    if ((err = readData(f, e, data))) return nullptr;
    if (needsConversion(s->flags, f, type) && (err = convert(f, type, data))) return nullptr;
    Loaded rec;
    rec.size = data.size();
    // An empty vector may give a null pointer, which would read as failure here and could not
    // serve as a key in byData. One byte is added after the true size has been noted.
    if (data.empty()) data.push_back(0);
    rec.data = std::move(data);
    rec.holders.push_back(h);
    rec.type = type;
    rec.id = id;
    rec.fileOffset = e.offset;
    rec.fileSize = e.size;
    if (e.alias) {
      rec.hasAlias = true;
      rec.alias = e.alias->name;
    }
    rec.file = &f;
    // Moving a vector keeps its buffer, and map nodes do not move, so the pointer taken from the
    // stored record stays valid until release.
    auto ins = loaded.emplace(key, std::move(rec)).first;
    byData.emplace(ins->second.data.data(), key);
    return ins->second.data.data();
  }

  void release(std::map<LoadedKey, Loaded>::iterator it) {
    // byData goes first, because its key is read from the record that the next line destroys.
    byData.erase(it->second.data.data());
    loaded.erase(it);
  }

  void closeForGood(OpenFile* f) {
    // The page references point into the file's records, so they are removed before the last line
    // destroys the OpenFile.
    pageList.remove_if([f](const PageRef& p) { return p.file == f; });
    closeStream(*f);
    files.remove_if([f](const std::unique_ptr<OpenFile>& p) { return p.get() == f; });
  }

  void close(int h) {
    Slot* s = slot(h);
    if (!s) return;
    Owner& o = owners[static_cast<std::size_t>(s->owner)];
    auto removeNode = [&](std::list<int>& l) {
      auto it = std::find(l.begin(), l.end(), h);
      if (it == l.end()) return false;
      l.erase(it);
      return true;
    };
    // An earlier open is still in use, so just one list entry and one use are given up. Resources
    // held through the handle stay loaded, since a hold records the handle and not which open made
    // it.
    if (s->useCount >= 2) {
      s->useCount--;
      if (!removeNode(o.ordinary)) removeNode(o.priority);
      return;
    }
    // The last use is ending, so the handle's holds are dropped however many there are. Data that
    // no other handle holds is destroyed, and pointers to it become invalid; data also held
    // through another handle stays.
    for (auto it = loaded.begin(); it != loaded.end();) {
      auto& hs = it->second.holders;
      hs.erase(std::remove(hs.begin(), hs.end(), h), hs.end());
      if (hs.empty()) {
        // The next position is taken before release erases the current one.
        auto next = std::next(it);
        release(it);
        it = next;
      } else {
        ++it;
      }
    }
    o.ordinary.remove(h);
    o.priority.remove(h);
    OpenFile* f = s->file;
    *s = Slot{};
    // This comes after the loaded resources have been dropped, because their records point to the
    // file.
    if (--f->shares == 0) closeForGood(f);
  }
};

// ---------------------------------------------------------------------------

ResourceManager::ResourceManager() : s_(std::make_unique<ResourceManagerState>(nullptr, RsrcLimits{})) {}
ResourceManager::ResourceManager(ResourceHost& host, RsrcLimits limits)
    : s_(std::make_unique<ResourceManagerState>(&host, limits)) {}
ResourceManager::~ResourceManager() = default;

int32_t ResourceManager::openResourceFile(int& handle, const std::string& name, int mode) {
  return s_->open(handle, name, mode);
}

void ResourceManager::closeResourceFile(int handle) { s_->close(handle); }

const uint8_t* ResourceManager::loadResource(int handle, uint32_t type, int32_t id) {
  int32_t err = RSRC_OK;
  const uint8_t* p = s_->load(handle, type, id, err);
  // lastError changes on failure only and is not reset by a later success, so it has a meaning
  // just after a null result.
  if (!p) lastError = err;
  return p;
}

int32_t ResourceManager::freeResource(const void* data) {
  auto k = s_->byData.find(data);
  if (k == s_->byData.end()) return RSRC_NOT_LOADED;
  auto it = s_->loaded.find(k->second);
  std::vector<int>& hs = it->second.holders;
  if (hs.empty()) return RSRC_OK;
  // A hold of the current owner is given up first; if it has none, the oldest hold goes. With
  // holders 1 and 3, where 3 is the current owner's handle, 3 is removed and handle 1 keeps the
  // data loaded.
  auto mine = std::find_if(hs.begin(), hs.end(), [&](int h) {
    const Slot* s = s_->slot(h);
    return s && s->owner == s_->owner;
  });
  hs.erase(mine != hs.end() ? mine : hs.begin());
  if (hs.empty()) s_->release(it);
  return RSRC_OK;
}

int32_t ResourceManager::queryResource(RsrcQueryValue* out, const void* data, int code) {
  if (!out) return RSRC_NO_OUT_ARGUMENT;
  auto k = s_->byData.find(data);
  if (k == s_->byData.end()) return RSRC_NOT_LOADED;
  const Loaded& r = s_->loaded.find(k->second)->second;
  *out = RsrcQueryValue{};
  switch (code) {
    // This is the size in memory after conversion; RQ_FILE_SIZE gives the stored size, and the two
    // can differ when the layouts do.
    case RQ_SIZE: out->number = static_cast<int64_t>(r.size); break;
    case RQ_TYPE: out->number = r.type; break;
    case RQ_ID: out->number = r.id; break;
    case RQ_HANDLE: {
      // The oldest holder is the answer unless the current owner has a handle among the holders,
      // which then takes precedence.
      out->number = r.holders.empty() ? 0 : r.holders.front();
      for (int h : r.holders)
        if (const Slot* s = s_->slot(h); s && s->owner == s_->owner) {
          out->number = h;
          break;
        }
      break;
    }
    // The text and props answers point into the manager's own records and are not copies, so they
    // last no longer than the loaded resource or the open file.
    case RQ_FILE_NAME: out->text = r.file->name.c_str(); break;
    case RQ_ALIAS: out->text = r.hasAlias ? r.alias.c_str() : nullptr; break;
    case RQ_FILE_SIZE: out->number = r.fileSize; break;
    case RQ_KIND: out->number = r.file->header.kind; break;
    case RQ_PROPS: out->props = &r.file->header.props; break;
    default: return RSRC_BAD_QUERY;
  }
  return RSRC_OK;
}

int32_t ResourceManager::findResourceByAlias(int32_t* out, int handle, uint32_t type, int query,
                                             int32_t position, const char* alias) {
  if (!out) return RSRC_NO_OUT_ARGUMENT;
  if (query != kAliasQueryId && query != kAliasQueryCount) return RSRC_BAD_QUERY;
  std::vector<int> order;
  if (handle == 0) {
    order = s_->searchOrder();
  } else {
    if (!s_->slot(handle)) return RSRC_BAD_HANDLE;
    order.push_back(handle);
  }
  std::string text = alias ? alias : "";
  int64_t matches = 0;
  for (int h : order) {
    OpenFile& f = *s_->slot(h)->file;
    TypeRecord* tr = s_->findType(f, type);
    if (!tr) {
      // A handle named by the caller must have the type; in a search over all files one without it
      // is merely passed over.
      if (handle != 0) return RSRC_NO_SUCH_TYPE;
      continue;
    }
    // An empty alias selects every live entry, counted on through the files in search order. With
    // 3 live entries in the first file and 2 in the second, the count is 5 and position 4 is the
    // last entry of the second.
    if (text.empty()) {
      std::vector<PageEntry> all;
      if (int32_t r = s_->entriesOf(f, *tr, all)) return r;
      for (const PageEntry& e : all) {
        if (e.deleted) continue;
        if (query == kAliasQueryId && matches == position) {
          *out = e.id;
          return RSRC_OK;
        }
        matches++;
      }
      continue;
    }
    int32_t id = 0;
    int32_t r = s_->aliasLookup(f, *tr, text, id);
    // Negative values are result codes, while 0 and 1 mean none and found. One file adds at most
    // one match, so with a name the position steps from file to file.
    if (r < 0) return r;
    if (r == 1) {
      if (query == kAliasQueryId && matches == position) {
        *out = id;
        return RSRC_OK;
      }
      matches++;
    }
  }
  if (query == kAliasQueryCount) {
    *out = static_cast<int32_t>(std::min<int64_t>(matches, std::numeric_limits<int32_t>::max()));
    return RSRC_OK;
  }
  return RSRC_NO_SUCH_RESOURCE;
}

bool ResourceManager::needsConversion(int handle, uint32_t type) {
  const Slot* s = s_->slot(handle);
  return s && s_->needsConversion(s->flags, *s->file, type);
}

int ResourceManager::addOwner() {
  s_->owners.emplace_back();
  return static_cast<int>(s_->owners.size() - 1);
}

void ResourceManager::setOwner(int owner) {
  // A number that does not exist is ignored. The owner decides which handles a search with handle
  // 0 visits and whose hold is freed first; a handle can still be used directly under another
  // owner.
  if (owner >= 0 && static_cast<std::size_t>(owner) < s_->owners.size()) s_->owner = owner;
}

int ResourceManager::owner() const { return s_->owner; }

int32_t ResourceManager::fileInfo(int handle, RsrcFileInfo& info) {
  const Slot* s = s_->slot(handle);
  if (!s) return RSRC_BAD_HANDLE;
  info.name = s->file->name;
  info.header = s->file->header;
  info.typeTable = s->file->typeTable;
  info.size = s->file->size;
  return RSRC_OK;
}

int32_t ResourceManager::listEntries(int handle, uint32_t type, std::vector<RsrcEntryInfo>& out) {
  const Slot* s = s_->slot(handle);
  if (!s) return RSRC_BAD_HANDLE;
  OpenFile& f = *s->file;
  TypeRecord* tr = s_->findType(f, type);
  if (!tr) return RSRC_NO_SUCH_TYPE;
  // The index is read from the file again instead of from the pages. That gives the entries in
  // file order, deleted ones included, and unloads no page.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(tr->count) * kIndexEntrySize);
  if (s_->readAt(f, tr->indexOffset, bytes.data(), bytes.size())) return RSRC_BAD_FILE;
  for (uint32_t k = 0; k < tr->count; k++) {
    IndexEntry e = decodeIndexEntry(&bytes[static_cast<std::size_t>(k) * kIndexEntrySize]);
    RsrcEntryInfo i;
    i.id = e.id;
    i.offset = e.offset;
    i.size = e.size;
    i.deleted = e.inUse != 0;
    if (f.header.aliasMode & kAliasModeBit) {
      i.aliasHash = e.aliasHashField();
      i.aliasSerial = e.aliasSerial();
      if (e.aliasLength() != 0) {
        i.hasAlias = true;
        // Without a matching record the name stays empty while hasAlias is true, so a caller can
        // tell a missing record from an entry that has no alias.
        if (const AliasRecord* a = s_->aliasOf(f, *tr, e)) i.alias = a->name;
      }
    } else if (e.alias[0] != 0) {
      i.hasAlias = true;
      i.alias = e.aliasName();
      i.aliasHash = aliasHash(i.alias);
    }
    out.push_back(std::move(i));
  }
  return RSRC_OK;
}

int32_t ResourceManager::readStored(int handle, uint32_t type, int32_t id, std::vector<uint8_t>& out) {
  Slot* s = s_->slot(handle);
  if (!s) return RSRC_BAD_HANDLE;
  PageEntry e;
  if (int32_t r = s_->lookup(*s->file, type, id, e)) return r;
  // The bytes go straight to the caller, without conversion and without an entry in the loaded
  // table.
  return s_->readData(*s->file, e, out);
}

int32_t ResourceManager::pageCounts(int handle, uint32_t type, std::vector<uint32_t>& out) {
  Slot* s = s_->slot(handle);
  if (!s) return RSRC_BAD_HANDLE;
  TypeRecord* tr = s_->findType(*s->file, type);
  if (!tr) return RSRC_NO_SUCH_TYPE;
  // The counts come from the page descriptors, so no page is loaded for this.
  for (auto& [high, p] : tr->pages) out.push_back(p.count);
  return RSRC_OK;
}

FileState ResourceManager::fileState(int handle) const {
  const Slot* s = s_->slot(handle);
  return s ? s->file->state : FH_NOT_IN_USE;
}

int ResourceManager::openStreams() const { return s_->streamsOpen; }
int ResourceManager::loadedPages() const { return static_cast<int>(s_->pageList.size()); }
int ResourceManager::loadedResources() const { return static_cast<int>(s_->loaded.size()); }
