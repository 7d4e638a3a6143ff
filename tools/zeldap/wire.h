// The protocol's framing: each message is a header ("Content-Length: N",
// lines ending in CR LF, an empty line) and N bytes of JSON.  The reader
// takes the bytes as they arrive, in pieces of any size, and never trusts
// them: a header without a length, a length too large or a header that
// never ends is reported and passed over, and reading goes on after it.
#pragma once
#include <cstddef>
#include <deque>
#include <string>

#include "support/json.h"

namespace zeldap {

class MessageReader {
 public:
  static constexpr size_t kMaxHeader = 8192;
  static constexpr size_t kMaxBody = 64u << 20;

  void feed(const char* data, size_t size);
  // The next message or framing error, in order: false when none is
  // complete yet.  A message that is not JSON, or not an object, comes as
  // an error too (its text in error).
  struct Item {
    bool ok = false;
    json::Value message;
    std::string error;
  };
  bool next(Item& out);

 private:
  void scan();
  std::string buf_;
  std::deque<Item> ready_;
};

// A message framed for sending.
std::string frame(const json::Value& message);

}  // namespace zeldap
