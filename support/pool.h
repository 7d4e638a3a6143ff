// Record pools, the text arena and the text store.
//
// The compiler makes many small records of a few fixed sizes and many short
// texts that live until the run ends.  A pool hands out records from blocks
// and takes them back on a free list; the arena and the store are bump
// allocators for texts.  Every failure goes through the failure callback,
// which the driver points at its fatal-error path.
//
// Pool slot layout (one block holds perBlock of them):
//
//   +-----------+---------------------+
//   | link word | record (recordSize) |
//   +-----------+---------------------+
//   free: link -> next free slot       in use: link -> owning Pool
//
// A pool made by poolCreateKept holds records that live until the pool is
// destroyed: its slots are the records alone (a free slot's first word
// links it to the next), since no record of it is ever handed back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

// Called with a message when memory runs out; must not return.
using FailureCallback = std::function<void(std::string_view)>;

// Blocks for the pools, the arena and the store.  The first few megabytes
// come from malloc; a run that needs more (a large source) takes its blocks
// from large regions instead: one bump per block, no allocator headers
// between records, each block on a cache line, and the memory already zero.
// Region blocks are never released one by one: the regions go when the
// Support does.
struct BulkRegions {
  std::size_t fromHeap = 0;  // block bytes taken from malloc so far
  // How many may be before regions are used: a small run never maps one,
  // and its peak memory stays what it is.
  std::size_t heapLimit = std::size_t{2} << 20;
  char* pos = nullptr;       // free part of the current region
  char* end = nullptr;
  bool unavailable = false;  // the system refused a region: malloc only
  std::vector<std::pair<void*, std::size_t>> regions;
};

struct Support {
  FailureCallback onFailure;
  BulkRegions bulk;

  Support() = default;
  Support(const Support&) = delete;
  Support& operator=(const Support&) = delete;
  ~Support();
};

void setFailureCallback(Support& s, FailureCallback cb);
[[noreturn]] void reportFailure(Support& s, std::string_view message);

// Zero-filled memory, or "Insufficient memory" through the callback.
void* checkedAlloc(Support& s, std::size_t size);
// Resized memory, or "out of memory" through the callback.
void* checkedRealloc(Support& s, void* block, std::size_t size);
// A new zero-filled array of newCount elements holding the old ones; the old
// array is released.
void* growArray(Support& s, void* old, std::size_t oldCount, std::size_t newCount,
                std::size_t elementSize);

// A block of size bytes for a pool, the arena or the store (zero-filled when
// zero is set), or null when memory has run out.  fromRegion tells whether it
// came from a region; only a block that did not may be passed to free.
void* bulkBlock(Support& s, std::size_t size, bool zero, bool& fromRegion);
// Told that the run reads a source of this many bytes: a large one takes
// its blocks from regions from the start.
void bulkExpectSource(Support& s, std::uintmax_t bytes);

constexpr uint32_t kPoolMagic = 0xFEDC4321u;
// Alignment of pool records: enough for pointers, 64-bit integers and
// doubles, which is all records hold.
constexpr std::size_t kPoolAlign = alignof(void*) > alignof(double) ? alignof(void*) : alignof(double);

struct Pool {
  uint32_t magic = kPoolMagic;
  void* freeList = nullptr;
  std::size_t recordSize = 0;
  std::size_t perBlock = 0;
  bool linked = true;  // slots carry the owner link (records can be freed)
  std::vector<void*> blocks;  // the blocks taken from malloc
  Support* support = nullptr;

  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();
};

void poolCreate(Pool& pool, Support& s, std::size_t recordSize, std::size_t perBlock);
// A pool whose records are never freed (poolFree must not be called on them).
void poolCreateKept(Pool& pool, Support& s, std::size_t recordSize, std::size_t perBlock);

// The allocation and release paths are inline: records are made and freed
// all the time, by every subsystem.  A slot's link word holds the next free
// slot while it is free and the owning pool while its record is in use.
namespace pool_detail {
constexpr std::size_t kLink = sizeof(void*);
// Threads a new block onto the empty free list.
void refill(Pool& pool);
[[noreturn]] void badFree();

[[gnu::always_inline]] inline char* takeSlot(Pool& pool) {
  if (!pool.freeList) refill(pool);
  char* slot = static_cast<char*>(pool.freeList);
  void* next;
  std::memcpy(&next, slot, kLink);
  pool.freeList = next;
  if (!pool.linked) return slot;
  Pool* owner = &pool;
  std::memcpy(slot, &owner, kLink);
  return slot + kLink;
}
}  // namespace pool_detail

// A zero-filled record.
inline void* poolAlloc(Pool& pool) {
  char* record = pool_detail::takeSlot(pool);
  std::memset(record, 0, pool.recordSize);
  return record;
}

// Hands a record back to the pool that owns it.  A record that did not come
// from a pool ends the process: "Bad call to fixedmem_free.\n", status -1.
inline void poolFree(void* record) {
  char* slot = static_cast<char*>(record) - pool_detail::kLink;
  Pool* owner;
  std::memcpy(&owner, slot, pool_detail::kLink);
  if (!owner || owner->magic != kPoolMagic) pool_detail::badFree();
  std::memcpy(slot, &owner->freeList, pool_detail::kLink);
  owner->freeList = slot;
}

// Typed helpers for the trivial records kept in pools.
template <class T>
T* poolNew(Pool& pool) {
  static_assert(std::is_trivially_destructible_v<T>, "pool records must be trivial");
  static_assert(alignof(T) <= kPoolAlign, "pool records are aligned for scalars only");
  if (pool.recordSize == 0) poolCreate(pool, *pool.support, sizeof(T), 20);
  char* record = pool_detail::takeSlot(pool);
  // The record size is known here, so the clearing is a few stores.
  if (pool.recordSize == sizeof(T))
    std::memset(record, 0, sizeof(T));
  else
    std::memset(record, 0, pool.recordSize);
  return reinterpret_cast<T*>(record);
}

// Text arena: 10000-byte blocks, bump allocation, nothing released.
struct TextArena {
  static constexpr std::size_t kBlock = 10000;
  std::vector<char*> blocks;  // the blocks taken from malloc
  char* pos = nullptr;
  char* end = nullptr;
  Support* support = nullptr;
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena();
};
char* arenaText(TextArena& a, std::size_t size);
// Copies text into the arena with a terminating NUL.
const char* arenaCopy(TextArena& a, std::string_view text);

// Text store: 8192-byte blocks, zero-filled pieces taken from the top down in
// units of 8 bytes.  Released pieces are kept on lists by size and not reused.
struct TextStore {
  static constexpr std::size_t kBlock = 8192;
  std::vector<char*> blocks;  // the blocks taken from malloc
  char* bottom = nullptr;  // lowest usable byte of the current block
  char* top = nullptr;     // pieces are taken below this
  std::vector<std::pair<std::size_t, char*>> released;
  Support* support = nullptr;
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  ~TextStore();
};
char* storeText(TextStore& st, std::size_t size);
void releaseText(TextStore& st, std::size_t size, char* piece);
