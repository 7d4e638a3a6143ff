// Append-only byte stream with a fixed in-memory buffer that spills to a
// temporary file whenever the buffer is full.  The debug tables and
// structgen's description lists are collected in these and read back once,
// in order, at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

struct Compiler;

struct DumpStream {
  std::FILE* spill = nullptr;  // created on first need
  std::vector<char> spillBuffer;  // its stdio buffer (outlives it)
  std::vector<uint8_t> buffer;
  size_t cursor = 0;    // read position in the buffer after a rewind
  int64_t spilled = 0;  // bytes already moved to the spill file
  size_t capacity = 0;
  size_t fill = 0;      // bytes in the buffer
  int64_t total = 0;    // bytes appended
  bool readEnd = false; // the spill file has been read to its end
  bool reading = false; // rewound: the buffer holds data read back
  bool created = false;

  DumpStream() = default;
  DumpStream(const DumpStream&) = delete;
  DumpStream& operator=(const DumpStream&) = delete;
  ~DumpStream();
};

void streamCreate(DumpStream& s, size_t capacity);
// Appends n bytes; the stream offset at which they begin, or -1 when the
// spill file could not be made (the bytes are lost).
int32_t streamAppendSpilling(Compiler& c, DumpStream& s, const void* bytes, size_t n);
inline int32_t streamAppend(Compiler& c, DumpStream& s, const void* bytes, size_t n) {
  // Most appends are small records that fit the buffer's rest.
  if (n == 0 || !s.created || s.capacity - s.fill < n) return streamAppendSpilling(c, s, bytes, n);
  int32_t at = static_cast<int32_t>(s.spilled + static_cast<int64_t>(s.fill));
  std::memcpy(s.buffer.data() + s.fill, bytes, n);
  s.fill += n;
  s.total += static_cast<int64_t>(n);
  return at;
}
// Prepares reading from the start.
void streamRewind(Compiler& c, DumpStream& s);
// Reads up to n bytes; the count read (0 at the end of the data).
size_t streamRead(Compiler& c, DumpStream& s, void* out, size_t n);
// Total bytes appended.
int64_t streamSize(const DumpStream& s);
// Closes (and so deletes) the spill file.
void streamClose(DumpStream& s);
