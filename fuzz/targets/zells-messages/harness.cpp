// zells's message reader: the input is the bytes a client writes, framed
// or not; every message is handled by a server over documents held in
// memory (open, change, hover and completion included).
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/zells/frames.h"
#include "tools/zells/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  FrameReader reader([&](char* buf, size_t n) {
    size_t k = std::min(n, size - pos);
    std::memcpy(buf, data + pos, k);
    pos += k;
    return k;
  });
  zells::Server server([](const std::string&) {});
  for (int messages = 0; messages < 200; ++messages) {
    std::string body, error;
    FrameReader::Result r = reader.next(body, error);
    if (r == FrameReader::Result::End) break;
    if (r == FrameReader::Result::Malformed) {
      server.malformed(error);
      continue;
    }
    if (!server.handle(body)) break;
    server.flush();
  }
  return 0;
}
