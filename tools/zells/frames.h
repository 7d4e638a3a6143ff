// The protocol's framing: a header part ("Content-Length: N", other
// headers ignored, each line ended by CR LF) and N bytes of body.  A frame
// whose header cannot be read is reported and the reader looks for the next
// "Content-Length:" header, so one bad message never ends the session.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

class FrameReader {
 public:
  // read(buf, n) gives up to n bytes, 0 at the end of input.
  explicit FrameReader(std::function<size_t(char*, size_t)> read) : read_(std::move(read)) {}
  enum class Result { Message, Malformed, End };
  // The next body (Message), or the reason a header was refused (Malformed),
  // or End when input ends (a frame cut short included).
  Result next(std::string& body, std::string& error);

  // Bytes already read and not yet handed out (more input is waiting).
  bool buffered() const { return pos_ < buf_.size(); }

  static constexpr size_t kMaxBody = 64u << 20;
  static constexpr size_t kMaxHeaderLine = 4096;

 private:
  bool fill();  // false at the end of input
  bool line(std::string& out);  // one header line without its end; false at the end
  std::function<size_t(char*, size_t)> read_;
  std::string buf_;
  size_t pos_ = 0;
  bool ended_ = false;
};
