// The protocol's framing (wire.h).
#include "tools/zeldap/wire.h"

#include <cctype>
#include <cstdlib>

#include "support/strfmt.h"

namespace zeldap {

namespace {

// Compares without regard to case. The casts matter because tolower is undefined for negative char
// values.
bool sameWord(const std::string& a, const char* b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

void MessageReader::feed(const char* data, size_t size) {
  buf_.append(data, size);
  scan();
}

// Takes complete messages off the front of buf_ until the rest is only part of one. With
// "Content-Length: 2\r\n\r\n{}" end is 17, the body starts at 21, and 23 bytes are erased.
void MessageReader::scan() {
  for (;;) {
    size_t end = buf_.find("\r\n\r\n");
    if (end == std::string::npos) {
      // Without this limit a header that never ends would make buf_ grow with every feed.
      if (buf_.size() > kMaxHeader) {
        ready_.push_back(Item{false, {}, "a message header longer than 8192 bytes"});
        buf_.clear();
      }
      return;
    }
    if (end > kMaxHeader) {
      ready_.push_back(Item{false, {}, "a message header longer than 8192 bytes"});
      buf_.erase(0, end + 4);
      continue;
    }
    // The header's fields: only the length matters.
    long long length = -1;
    // One malformed line spoils the header, even when another line gives a valid length. If the
    // length is repeated, the last one counts.
    bool bad = false;
    size_t at = 0;
    while (at < end) {
      size_t eol = buf_.find("\r\n", at);
      if (eol == std::string::npos || eol > end) eol = end;
      std::string line = buf_.substr(at, eol - at);
      at = eol + 2;
      size_t colon = line.find(':');
      if (colon == std::string::npos) {
        bad = true;
        continue;
      }
      if (!sameWord(trimmed(line.substr(0, colon)), "Content-Length")) continue;
      std::string v = trimmed(line.substr(colon + 1));
      // Twelve digits always fit in a long long, so strtoll below cannot overflow. A sign is
      // refused here too, as it is not a digit.
      if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos) {
        bad = true;
        continue;
      }
      length = std::strtoll(v.c_str(), nullptr, 10);
    }
    if (length < 0 || bad) {
      ready_.push_back(Item{false, {}, "a message header without a valid Content-Length"});
      buf_.erase(0, end + 4);
      continue;
    }
    if (static_cast<unsigned long long>(length) > kMaxBody) {
      ready_.push_back(Item{false, {}, strFormat("a message of %lld bytes (at most %zu)", length, kMaxBody)});
      buf_.erase(0, end + 4);
      continue;
    }
    size_t n = static_cast<size_t>(length);
    // The header stays in buf_ and is parsed again at the next feed, until the whole body has
    // come.
    if (buf_.size() - (end + 4) < n) return;
    std::string body = buf_.substr(end + 4, n);
    buf_.erase(0, end + 4 + n);
    Item item;
    std::string error;
    if (!json::parse(body, item.message, error)) {
      // The body's bytes are already gone from buf_, so a bad body costs only this one message.
      item.error = "the message is not JSON: " + error;
    } else if (!item.message.isObject()) {
      item.error = "the message is not a JSON object";
    } else {
      item.ok = true;
    }
    ready_.push_back(std::move(item));
  }
}

bool MessageReader::next(Item& out) {
  if (ready_.empty()) return false;
  out = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

std::string frame(const json::Value& message) {
  // The body is written first because the header must give its length in bytes.
  std::string body = message.write();
  return strFormat("Content-Length: %zu\r\n\r\n", body.size()) + body;
}

}  // namespace zeldap
