// Append-only byte streams that spill to a temporary file.
#include "objfile/dumpstream.h"

#include <cstdlib>
#include <cstring>
#include <string>
#ifdef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "core/compiler.h"
#include "core/diag.h"

namespace {

constexpr size_t kSpillBuffer = 32768;

// A new temporary file in the temporary-file directory, named "zel...",
// private to this process and gone once closed: it is unlinked at once.
#ifdef _WIN32
// Windows cannot remove a file that is open: the file is made to be deleted
// when it is closed instead, in the directory named by TMP (or TEMP, else
// the current one).
std::FILE* openSpillFile() {
  const char* dir = std::getenv("TMP");
  if (!dir || !*dir) dir = std::getenv("TEMP");
  std::string base = (dir && *dir) ? dir : ".";
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  for (int attempt = 0; attempt < 26; ++attempt) {
    std::string path = base + "zelXXXXXX";
    if (_mktemp_s(path.data(), path.size() + 1) != 0) return nullptr;
    int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                   _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      std::FILE* f = _fdopen(fd, "w+b");
      if (!f) _close(fd);
      return f;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}
#else
std::FILE* openSpillFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir && *dir) ? dir : "/tmp";
  path += "/zelXXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  std::FILE* f = fdopen(fd, "w+b");
  if (!f) close(fd);
  return f;
}
#endif

// Moves the whole buffer to the spill file.  False when it cannot.
bool spillBuffer(Compiler& c, DumpStream& s) {
  if (!s.spill) {
    s.spill = openSpillFile();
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
