#include "support/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Texts that read, and how they are written back.
TEST(Json, ReadsAndWritesBack) {
  const char* const rows[][2] = {
      {"null", "null"},
      {" true ", "true"},
      {"[1, -2.5, 1e3, 0]", "[1,-2.5,1000,0]"},
      {"{\"a\": {\"b\": [\"x\"]}, \"c\": false}", "{\"a\":{\"b\":[\"x\"]},\"c\":false}"},
      {"\"tab\\there \\\"q\\\" \\\\ \\/\"", "\"tab\\there \\\"q\\\" \\\\ /\""},
      {"\"\\u00e9\\u20ac\"", "\"\xc3\xa9\xe2\x82\xac\""},
      {"\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\""},   // a surrogate pair is one character
      {"\"\\ud800x\"", "\"\xef\xbf\xbdx\""},             // a lone half is the replacement character
      {"\"\\u0001\"", "\"\\u0001\""},
      {"{\"k\": 1, \"k\": 2}", "{\"k\":2}"},             // the last of a repeated name
      {"[]", "[]"},
      {"{}", "{}"},
  };
  for (const auto& row : rows) {
    json::Value v;
    std::string error;
    ASSERT_TRUE(json::parse(row[0], v, error)) << row[0] << ": " << error;
    EXPECT_EQ(v.write(), row[1]) << row[0];
  }
}

// Texts that do not, with where the message says they went wrong.
TEST(Json, RefusesWithTheOffset) {
  const char* const rows[][2] = {
      {"", "a value expected at offset 0"},
      {"[1,]", "a value expected at offset 3"},
      {"{\"a\" 1}", "':' expected at offset 5"},
      {"{a: 1}", "a member name expected at offset 1"},
      {"\"open", "unterminated string at offset 5"},
      {"\"a\nb\"", "control character in a string at offset 2"},
      {"\"\\q\"", "unknown escape at offset 2"},
      {"01", "unexpected text after the value at offset 1"},
      {"-", "a digit expected at offset 1"},
      {"1.", "a digit expected at offset 2"},
      {"tru", "unknown word at offset 0"},
      {"[1] [2]", "unexpected text after the value at offset 4"},
  };
  for (const auto& row : rows) {
    json::Value v;
    std::string error;
    EXPECT_FALSE(json::parse(row[0], v, error)) << row[0];
    EXPECT_EQ(error, row[1]) << row[0];
  }
  std::string deep(100000, '[');
  json::Value v;
  std::string error;
  EXPECT_FALSE(json::parse(deep, v, error));
  EXPECT_NE(error.find("nesting too deep"), std::string::npos);
}

TEST(Json, TypedReadsFallBack) {
  json::Value v;
  std::string error;
  ASSERT_TRUE(json::parse("{\"n\": 3, \"f\": 2.5, \"s\": \"x\", \"big\": 1e300}", v, error));
  EXPECT_EQ(v["n"].integer(-1), 3);
  EXPECT_EQ(v["f"].integer(-1), -1);   // not a whole number
  EXPECT_EQ(v["big"].integer(-1), -1); // out of range
  EXPECT_EQ(v["s"].integer(-1), -1);
  EXPECT_EQ(v["missing"].str(), "");
  EXPECT_TRUE(v["missing"]["deeper"][3].isNull());
  EXPECT_EQ(v["s"].boolean(true), true);
}

}  // namespace
