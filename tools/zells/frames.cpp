/*
 * Cuts a byte stream into message bodies, keeping unread input in one buffer with an offset to its
 * start. The public entry point gathers header lines up to a blank one, then takes the counted
 * body; both steps pull in more input on demand. Bytes past a body stay buffered for the following
 * call, and after a refused header the search resumes behind the lines already read.
 */
#include "tools/zells/frames.h"

#include <cstring>

bool FrameReader::fill() {
  if (ended_) return false;
  // Erasing the consumed bytes moves the unread ones to offset 0, so a position found before this
  // call is stale after it.
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  char chunk[65536];
  size_t n = read_(chunk, sizeof chunk);
  if (n == 0) {
    ended_ = true;
    return false;
  }
  buf_.append(chunk, n);
  return true;
}

bool FrameReader::line(std::string& out) {
  for (;;) {
    size_t nl = buf_.find('\n', pos_);
    if (nl != std::string::npos) {
      size_t end = nl;
      if (end > pos_ && buf_[end - 1] == '\r') --end;
      out.assign(buf_, pos_, end - pos_);
      pos_ = nl + 1;
      return true;
    }
    if (buf_.size() - pos_ > kMaxHeaderLine) {
      // An endless header line: keep its tail, where a header may begin.
      out.assign(buf_, pos_, buf_.size() - pos_);
      pos_ = buf_.size();
      return true;
    }
    if (!fill()) return false;
  }
}

FrameReader::Result FrameReader::next(std::string& body, std::string& error) {
  static constexpr char kLength[] = "content-length:";
  constexpr size_t kLengthSize = sizeof kLength - 1;
  long long length = -1;
  bool sawHeader = false;
  std::string text;
  for (;;) {
    if (!line(text)) return Result::End;
    if (text.empty()) {
      if (!sawHeader) continue;  // blank lines between frames
      break;
    }
    sawHeader = true;
    // Leftovers of a cut body may stand before the next header on its line.
    std::string lower = text;
    // Folding ASCII case keeps the length, so an offset found in the copy also fits text.
    for (char& ch : lower)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    size_t at = lower.find(kLength);
    if (at != std::string::npos) {
      const char* p = text.c_str() + at + kLengthSize;
      while (*p == ' ' || *p == '\t') ++p;
      long long v = 0;
      bool digits = false;
      // The bound keeps v from overflowing. Of 999999999 it takes eight digits, and the ninth then
      // fails the end check below and gives -2.
      while (*p >= '0' && *p <= '9' && v <= static_cast<long long>(kMaxBody)) {
        v = v * 10 + (*p++ - '0');
        digits = true;
      }
      while (*p == ' ' || *p == '\t') ++p;
      length = (digits && *p == 0) ? v : -2;
      continue;
    }
    if (text.find(':') == std::string::npos) {
      error = "not a header line";
      return Result::Malformed;
    }
  }
  if (length < 0) {
    error = length == -1 ? "no Content-Length header" : "bad Content-Length header";
    return Result::Malformed;
  }
  if (length > static_cast<long long>(kMaxBody)) {
    error = "message too large";
    return Result::Malformed;
  }
  size_t n = static_cast<size_t>(length);
  while (buf_.size() - pos_ < n)
    if (!fill()) return Result::End;
  body.assign(buf_, pos_, n);
  pos_ += n;
  return Result::Message;
}
