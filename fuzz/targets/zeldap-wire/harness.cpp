// zeldap's message reader: the bytes a client sends, fed in pieces whose
// sizes the input's first byte chooses, framed and parsed as JSON; every
// message read is written back and read again, which must give it back.
#include <cstdlib>
#include <string>

#include "fuzz/common/harness.h"
#include "support/json.h"
#include "tools/zeldap/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;
  zeldap::MessageReader reader;
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  for (size_t at = 0; at < n; at += piece) {
    reader.feed(text + at, std::min(piece, n - at));
    zeldap::MessageReader::Item item;
    while (reader.next(item)) {
      if (!item.ok) continue;
      std::string again = item.message.write();
      json::Value back;
      std::string error;
      if (!json::parse(again, back, error) || back.write() != again) std::abort();
      // The framed message reads back as itself.
      zeldap::MessageReader echo;
      std::string framed = zeldap::frame(item.message);
      echo.feed(framed.data(), framed.size());
      zeldap::MessageReader::Item round;
      if (!echo.next(round) || !round.ok || round.message.write() != again) std::abort();
    }
  }
  return 0;
}
