// Append-only byte streams that spill to a temporary file.
#include "objfile/dumpstream.h"

#include <cstring>
#include <string>

#include "core/compiler.h"
#include "core/diag.h"
#include "support/tempfile.h"

namespace {

constexpr size_t kSpillBuffer = 32768;

// Moves the whole buffer to the spill file.  False when it cannot.
bool spillBuffer(Compiler& c, DumpStream& s) {
  if (!s.spill) {
    s.spill = openTemporaryFile();
    if (!s.spill) {
      reportError(c, "Unable to open file for dumpstream information");
      return false;
    }
    // A stream that spills once spills often (the line table of a large
    // source): larger pieces, far fewer system calls.
    s.spillBuffer.resize(kSpillBuffer);
    std::setvbuf(s.spill, s.spillBuffer.data(), _IOFBF, s.spillBuffer.size());
  }
  if (std::fwrite(s.buffer.data(), 1, s.fill, s.spill) != s.fill)
    reportError(c, "Error writing dumpstream information to file");
  s.spilled += static_cast<int64_t>(s.fill);
  s.fill = 0;
  return true;
}

}  // namespace

DumpStream::~DumpStream() { streamClose(*this); }

void streamCreate(DumpStream& s, size_t capacity) {
  streamClose(s);
  s.buffer.assign(capacity, 0);
  s.capacity = capacity;
  s.cursor = s.fill = 0;
  s.spilled = s.total = 0;
  s.readEnd = s.reading = false;
  s.created = true;
}

// Kept out of line: inlined into streamAppend's callers, its copy loop makes
// each of them save and restore registers even for the small appends that
// fit (a line note per statement).
[[gnu::noinline]] int32_t streamAppendSpilling(Compiler& c, DumpStream& s, const void* bytes, size_t n) {
  if (!s.created || s.capacity == 0) return -1;
  int64_t at = s.spilled + static_cast<int64_t>(s.fill);
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    if (s.fill == s.capacity && !spillBuffer(c, s)) return -1;
    size_t room = s.capacity - s.fill;
    size_t take = n < room ? n : room;
    std::memcpy(s.buffer.data() + s.fill, p, take);
    s.fill += take;
    s.total += static_cast<int64_t>(take);
    p += take;
    n -= take;
  }
  return static_cast<int32_t>(at);
}

void streamRewind(Compiler& c, DumpStream& s) {
  s.cursor = 0;
  s.readEnd = true;
  if (!s.spill) return;
  if (!s.reading && s.fill > 0) spillBuffer(c, s);
  s.reading = true;
  s.fill = 0;
  if (std::fseek(s.spill, 0, SEEK_SET) != 0) {
    std::fputs("Error seeking to beginning of dumpstream file.\n", stderr);
    return;
  }
  s.fill = std::fread(s.buffer.data(), 1, s.capacity, s.spill);
  s.readEnd = s.fill < s.capacity;
}

size_t streamRead(Compiler&, DumpStream& s, void* out, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < n) {
    if (s.cursor == s.fill) {
      if (s.readEnd || !s.spill) break;
      s.fill = std::fread(s.buffer.data(), 1, s.capacity, s.spill);
      s.cursor = 0;
      s.readEnd = s.fill < s.capacity;
      if (s.fill == 0) break;
    }
    size_t avail = s.fill - s.cursor;
    size_t take = (n - done) < avail ? (n - done) : avail;
    std::memcpy(p + done, s.buffer.data() + s.cursor, take);
    s.cursor += take;
    done += take;
  }
  return done;
}

int64_t streamSize(const DumpStream& s) { return s.total; }

void streamClose(DumpStream& s) {
  if (s.spill) std::fclose(s.spill);
  s.spill = nullptr;
}
