/*
 * Tests the framing of messages whose header gives the length of the body: bytes go into a reader
 * in pieces, and whole messages or errors come out. One helper cuts up a stream and turns each
 * item into text, another builds a well-formed frame, and the tests compare the resulting lists.
 */
#include "tools/zeldap/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the reader makes of a stream: "ok:<json>" or "error:<text>" per item.
std::vector<std::string> readAll(const std::string& bytes, size_t piece) {
  zeldap::MessageReader reader;
  std::vector<std::string> out;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    zeldap::MessageReader::Item item;
    while (reader.next(item)) out.push_back(item.ok ? "ok:" + item.message.write() : "error:" + item.error);
  }
  return out;
}

// The length counts bytes, not characters: the body with the é below has nine characters but is
// announced as 10.
std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(MessageReader, FramesInAnyPieces) {
  std::string stream = framed("{\"seq\":1}") + "content-length:  9\r\nX-Other: y\r\n\r\n{\"seq\":2}" +
                       framed("{\"s\":\"\xc3\xa9\"}");
  // Single bytes split the line ends of the header and the two bytes of é, while 4096 covers the
  // whole stream, so one feed has to yield all three messages.
  for (size_t piece : {1, 2, 7, 4096}) {
    std::vector<std::string> got = readAll(stream, piece);
    std::vector<std::string> want = {"ok:{\"seq\":1}", "ok:{\"seq\":2}", "ok:{\"s\":\"\xc3\xa9\"}"};
    EXPECT_EQ(got, want) << "pieces of " << piece;
  }
}

// A bad header or body is reported, and the next message still reads.
TEST(MessageReader, GoesOnAfterBadMessages) {
  const std::string next = framed("{\"seq\":9}");
  // Thirteen nines are no valid length, while eleven nines are still read as a number and then
  // refused for their size.
  const char* const rows[][2] = {
      {"Content-Type: x\r\n\r\n", "error:a message header without a valid Content-Length"},
      {"Content-Length: -3\r\n\r\n", "error:a message header without a valid Content-Length"},
      {"Content-Length: 12x\r\n\r\n", "error:a message header without a valid Content-Length"},
      {"garbage\r\n\r\n", "error:a message header without a valid Content-Length"},
      {"Content-Length: 9999999999999\r\n\r\n", "error:a message header without a valid Content-Length"},
      {"Content-Length: 99999999999\r\n\r\n", "error:a message of 99999999999 bytes (at most 67108864)"},
      {"Content-Length: 3\r\n\r\n[1]", "error:the message is not a JSON object"},
      {"Content-Length: 3\r\n\r\n{\"a", "error:the message is not JSON: unterminated string at offset 3"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> got = readAll(row[0] + next, 3);
    ASSERT_EQ(got.size(), 2u) << row[0];
    EXPECT_EQ(got[0], row[1]) << row[0];
    EXPECT_EQ(got[1], "ok:{\"seq\":9}") << row[0];
  }
  // A header that never ends is dropped once it is too long to be one.
  std::vector<std::string> got = readAll(std::string(9000, 'x'), 512);
  // The limit is passed with the seventeenth piece, at 8704 bytes. The 296 bytes after it must not
  // bring a second error.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "error:a message header longer than 8192 bytes");
}

TEST(MessageReader, FrameReadsBack) {
  json::Value v = json::Value::object();
  v.set("text", "line\nbreak \"quoted\"");
  std::vector<std::string> got = readAll(zeldap::frame(v), 5);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "ok:" + v.write());
}

}  // namespace
