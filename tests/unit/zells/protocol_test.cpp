// The protocol's framing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/zells/frames.h"

namespace {

std::vector<std::string> frames(const std::string& input, std::vector<std::string>* errors = nullptr) {
  size_t pos = 0;
  FrameReader r([&](char* buf, size_t n) {
    size_t k = std::min<size_t>(n, std::min<size_t>(3, input.size() - pos));  // a few bytes at a time
    std::memcpy(buf, input.data() + pos, k);
    pos += k;
    return k;
  });
  std::vector<std::string> out;
  for (;;) {
    std::string body, error;
    FrameReader::Result res = r.next(body, error);
    if (res == FrameReader::Result::End) break;
    if (res == FrameReader::Result::Malformed) {
      if (errors) errors->push_back(error);
      continue;
    }
    out.push_back(body);
  }
  return out;
}

TEST(ZellsFrames, BodiesAreCutByTheirLengthAndBadHeadersAreSkipped) {
  EXPECT_EQ(frames("Content-Length: 2\r\n\r\n{}content-length:3\r\nContent-Type: x\r\n\r\n[1]"),
            (std::vector<std::string>{"{}", "[1]"}));
  std::vector<std::string> errors;
  // No length, a length that is no number, a line that is no header: each
  // is reported, and the frame after it is still read.
  EXPECT_EQ(frames("X-Other: 1\r\n\r\nContent-Length: 1x\r\n\r\nnonsense\r\n\r\nContent-Length: 1\r\n\r\n7", &errors),
            (std::vector<std::string>{"7"}));
  EXPECT_EQ(errors.size(), 3u);
  // Leftovers of a body cut too short stand before the next header.
  EXPECT_EQ(frames("Content-Length: 3\r\n\r\n[1,2]Content-Length: 2\r\n\r\n{}"),
            (std::vector<std::string>{"[1,", "{}"}));
  // A frame cut short by the end of input gives nothing.
  EXPECT_TRUE(frames("Content-Length: 10\r\n\r\n{}").empty());
  EXPECT_TRUE(frames("Content-Length: 99999999999999999999\r\n\r\n").empty());
}

}  // namespace
