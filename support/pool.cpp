#include "support/pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/fatal.h"

#if defined(__linux__)
#include <sys/mman.h>
#define ZEL_BULK_REGIONS 1
#endif

void setFailureCallback(Support& s, FailureCallback cb) { s.onFailure = std::move(cb); }

void reportFailure(Support& s, std::string_view message) {
  if (s.onFailure) s.onFailure(message);
  // A callback must not return; without one there is nothing else to do.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  throw FatalExit{1};
}

void* checkedAlloc(Support& s, std::size_t size) {
  void* p = std::calloc(1, size ? size : 1);
  if (!p) reportFailure(s, "Insufficient memory");
  return p;
}

void* checkedRealloc(Support& s, void* block, std::size_t size) {
  void* p = std::realloc(block, size ? size : 1);
  if (!p) reportFailure(s, "out of memory");
  return p;
}

void* growArray(Support& s, void* old, std::size_t oldCount, std::size_t newCount,
                std::size_t elementSize) {
  void* fresh = checkedAlloc(s, newCount * elementSize);
  if (old) {
    std::memcpy(fresh, old, (oldCount < newCount ? oldCount : newCount) * elementSize);
    std::free(old);
  }
  return fresh;
}

// ---- block regions ----

namespace {
constexpr std::size_t kCacheLine = 64;
// A source this large will fill far more than the heap blocks' share.
constexpr std::uintmax_t kLargeSource = std::uintmax_t{1} << 20;

#if ZEL_BULK_REGIONS
constexpr std::size_t kRegionBytes = std::size_t{32} << 20;

// A new region of at least atLeast bytes.  Its pages are taken from the
// system as they are first touched.  (Huge pages were tried: on a virtual
// machine whose host takes back freed memory, clearing a huge page that
// comes back cold cost more than the faults it saved.)
bool mapRegion(BulkRegions& b, std::size_t atLeast) {
  std::size_t size = atLeast > kRegionBytes ? (atLeast + kCacheLine - 1) & ~(kCacheLine - 1) : kRegionBytes;
  void* raw = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return false;
  char* start = static_cast<char*>(raw);
  b.regions.emplace_back(start, size);
  b.pos = start;
  b.end = start + size;
  return true;
}
#endif
}  // namespace

Support::~Support() {
#if ZEL_BULK_REGIONS
  for (auto& [base, size] : bulk.regions) munmap(base, size);
#endif
}

void bulkExpectSource(Support& s, std::uintmax_t bytes) {
  if (bytes >= kLargeSource) s.bulk.heapLimit = 0;
}

void* bulkBlock(Support& s, std::size_t size, bool zero, bool& fromRegion) {
  BulkRegions& b = s.bulk;
  // Region blocks start on a cache line: a record of 64 bytes then never
  // straddles two.
  size = (size + kCacheLine - 1) & ~(kCacheLine - 1);
#if ZEL_BULK_REGIONS
  if (b.fromHeap >= b.heapLimit && !b.unavailable) {
    if (static_cast<std::size_t>(b.end - b.pos) < size && !mapRegion(b, size)) b.unavailable = true;
    if (!b.unavailable) {
      // Region memory is fresh from the system and never reused: zero already.
      char* p = b.pos;
      b.pos += size;
      fromRegion = true;
      return p;
    }
  }
#endif
  fromRegion = false;
  b.fromHeap += size;
  return zero ? std::calloc(1, size) : std::malloc(size);
}

// ---- record pools ----

namespace {
using pool_detail::kLink;

std::size_t slotSize(const Pool& p) {
  // Keep every record aligned for the scalars records hold (see poolNew).
  // A free slot holds the link to the next one, so it is never smaller.
  std::size_t raw = p.linked ? kLink + p.recordSize : (p.recordSize < kLink ? kLink : p.recordSize);
  return (raw + kPoolAlign - 1) & ~(kPoolAlign - 1);
}
}  // namespace

Pool::~Pool() {
  for (void* b : blocks) std::free(b);
  magic = 0;
}

void poolCreateKept(Pool& pool, Support& s, std::size_t recordSize, std::size_t perBlock) {
  poolCreate(pool, s, recordSize, perBlock);
  pool.linked = false;
}

void poolCreate(Pool& pool, Support& s, std::size_t recordSize, std::size_t perBlock) {
  pool.linked = true;
  pool.magic = kPoolMagic;
  pool.recordSize = recordSize;
  pool.perBlock = perBlock;
  pool.support = &s;
}

namespace pool_detail {

void refill(Pool& pool) {
  std::size_t slot = slotSize(pool);
  bool fromRegion;
  char* block = static_cast<char*>(bulkBlock(*pool.support, slot * pool.perBlock, false, fromRegion));
  if (!block) reportFailure(*pool.support, "Insufficient memory");
  if (!fromRegion) pool.blocks.push_back(block);
  // Thread the slots in address order.
  for (std::size_t i = 0; i < pool.perBlock; ++i) {
    void* next = (i + 1 < pool.perBlock) ? block + (i + 1) * slot : nullptr;
    std::memcpy(block + i * slot, &next, kLink);
  }
  pool.freeList = block;
}

void badFree() {
  std::fputs("Bad call to fixedmem_free.\n", stdout);
  std::fflush(stdout);
  throw FatalExit{-1};
}

}  // namespace pool_detail

// ---- text arena ----

TextArena::~TextArena() {
  for (char* b : blocks) std::free(b);
}

char* arenaText(TextArena& a, std::size_t size) {
  if (size >= TextArena::kBlock) {
    // A text larger than a block gets a block of its own; the current block
    // stays in use for the texts after it.
    char* big = static_cast<char*>(std::calloc(1, size));
    if (!big) reportFailure(*a.support, "Insufficient memory");
    a.blocks.push_back(big);
    return big;
  }
  if (!a.pos || a.pos + size >= a.end) {
    bool fromRegion;
    char* block = static_cast<char*>(bulkBlock(*a.support, TextArena::kBlock, true, fromRegion));
    if (!block) reportFailure(*a.support, "Insufficient memory");
    if (!fromRegion) a.blocks.push_back(block);
    a.pos = block;
    a.end = block + TextArena::kBlock - 1;
  }
  char* p = a.pos;
  a.pos += size;
  return p;
}

const char* arenaCopy(TextArena& a, std::string_view text) {
  char* p = arenaText(a, text.size() + 1);
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

// ---- text store ----

TextStore::~TextStore() {
  for (char* b : blocks) std::free(b);
}

char* storeText(TextStore& st, std::size_t size) {
  std::size_t want = (size + 7) & ~static_cast<std::size_t>(7);
  if (want == 0) want = 8;
  if (want > TextStore::kBlock) {
    // Larger than a block: a block of its own.
    char* big = static_cast<char*>(std::calloc(1, want));
    if (!big) {
      std::fputs("**** rtree: OUT OF MEMORY ****\n", stdout);
      reportFailure(*st.support, "Insufficient memory");
    }
    st.blocks.push_back(big);
    return big;
  }
  if (!st.top || static_cast<std::size_t>(st.top - st.bottom) < want) {
    bool fromRegion;
    char* block = static_cast<char*>(bulkBlock(*st.support, TextStore::kBlock, true, fromRegion));
    if (!block) {
      std::fputs("**** rtree: OUT OF MEMORY ****\n", stdout);
      reportFailure(*st.support, "Insufficient memory");
    }
    if (!fromRegion) st.blocks.push_back(block);
    st.bottom = block;
    st.top = block + TextStore::kBlock;
  }
  st.top -= want;
  std::memset(st.top, 0, want);
  return st.top;
}

void releaseText(TextStore& st, std::size_t size, char* piece) {
  if (piece) st.released.emplace_back(size, piece);
}
