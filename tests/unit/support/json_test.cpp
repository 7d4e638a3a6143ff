#include "support/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Texts that read, and how they are written back.
TEST(Json, ReadsAndWritesBack) {
  const char* const rows[][2] = {
      {"null", "null"},
      {" true ", "true"},
      {" [ ] ", "[]"},
      {"[1, -2.5, 1e3, 0]", "[1,-2.5,1000,0]"},
      {"[0.1, -0, 1e300, -3e2]", "[0.10000000000000001,0,1.0000000000000001e+300,-300]"},
      {R"({"a":[1,2.5,-3e2,true,false,null],"b":"x\"\\\n\u00e9\ud83d\ude00"})",
       "{\"a\":[1,2.5,-300,true,false,null],\"b\":\"x\\\"\\\\\\n\xC3\xA9\xF0\x9F\x98\x80\"}"},
      {"{\"a\": {\"b\": [\"x\"]}, \"c\": false}", "{\"a\":{\"b\":[\"x\"]},\"c\":false}"},
      {"\"tab\\there \\\"q\\\" \\\\ \\/\"", "\"tab\\there \\\"q\\\" \\\\ /\""},
      {"\"\\u00e9\\u20ac\"", "\"\xc3\xa9\xe2\x82\xac\""},
      {"\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\""},   // a surrogate pair is one character
      {"\"\\ud800x\"", "\"\xef\xbf\xbdx\""},             // a lone half is the replacement character
      {"\"\\u0001\"", "\"\\u0001\""},
      {"{\"k\": 1, \"k\": 2}", "{\"k\":2}"},             // the last of a repeated name
      {"{\"k\": 1, \"j\": 0, \"k\": 2, \"k\": 3}", "{\"k\":3,\"j\":0}"},  // in its first place
      {"\"\\u007f\"", "\"\\u007f\""},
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
      {"{\"a\":}", "a value expected at offset 5"},
      {"[1,]", "a value expected at offset 3"},
      {"{\"a\" 1}", "':' expected at offset 5"},
      {"{a: 1}", "a member name expected at offset 1"},
      {"\"open", "unterminated string at offset 5"},
      {"\"a\nb\"", "control character in a string at offset 2"},
      {"\"\x01\"", "control character in a string at offset 1"},
      {"\"\\u12g4\"", "a hex digit expected at offset 5"},
      {"\"\\u12", "four hex digits expected at offset 3"},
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
}

// Nesting is bounded, so a deep text is refused rather than overflowing
// the stack; the limit leaves room for any protocol message.
TEST(Json, BoundsNesting) {
  json::Value v;
  std::string error;
  EXPECT_TRUE(json::parse(std::string(50, '[') + std::string(50, ']'), v, error)) << error;
  EXPECT_TRUE(json::parse(std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']'), v, error)) << error;
  for (size_t depth : {size_t(json::kMaxDepth + 5), size_t(100000)}) {
    EXPECT_FALSE(json::parse(std::string(depth, '['), v, error));
    EXPECT_NE(error.find("nesting too deep"), std::string::npos) << error;
  }
}

// The reader stops at the end of the text it is given, even where the
// bytes after it would continue a value.
TEST(Json, ReadsNoFurtherThanItsText) {
  struct Case {
    const char* bytes;
    size_t length;
    const char* written;  // nullptr: refused
  } const cases[] = {
      {"12345", 2, "12"},
      {"1.5e3", 4, nullptr},
      {"true", 3, nullptr},
      {"\"ab\"", 3, nullptr},
      {"\"\\u0041\"", 5, nullptr},
      {"[1,2]", 4, nullptr},
  };
  for (const Case& c : cases) {
    json::Value v;
    std::string error;
    bool ok = json::parse(std::string_view(c.bytes, c.length), v, error);
    EXPECT_EQ(ok, c.written != nullptr) << c.bytes;
    if (ok && c.written) {
      EXPECT_EQ(v.write(), c.written) << c.bytes;
    }
  }
  // A number longer than any the writer makes still reads whole.
  json::Value v;
  std::string error;
  ASSERT_TRUE(json::parse("1" + std::string(80, '0'), v, error)) << error;
  EXPECT_DOUBLE_EQ(v.number(), 1e80);
}

// A large object with repeated names (untrusted text may repeat thousands)
// keeps each name once, with its last value in its first place.
TEST(Json, LargeObjectsKeepEachNameOnce) {
  std::string text = "{";
  for (int i = 0; i < 40; i++) text += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
  text += "\"k3\":\"last\"}";
  json::Value v;
  std::string error;
  ASSERT_TRUE(json::parse(text, v, error)) << error;
  ASSERT_EQ(v.size(), 20u);
  EXPECT_EQ(v.members()[0].first, "k0");
  EXPECT_EQ(v["k0"].integer(), 20);
  EXPECT_EQ(v.members()[3].first, "k3");
  EXPECT_EQ(v["k3"].str(), "last");
  EXPECT_EQ(v["k19"].integer(), 39);
}

// Values built in code keep their members' order, and set replaces in place.
TEST(Json, BuildsValues) {
  json::Value v = json::Value::object({{"b", 1}, {"a", json::Value::array({"x", 2, nullptr})}});
  v.set("c", true);
  v.set("b", 3u);
  json::Value list;
  list.push(1.5).set("ignored", 0);  // push makes an array; the item is then free to change
  EXPECT_EQ(v.write(), "{\"b\":3,\"a\":[\"x\",2,null],\"c\":true}");
  EXPECT_EQ(list.write(), "[{\"ignored\":0}]");
  EXPECT_TRUE(v.has("a"));
  EXPECT_FALSE(v.has("z"));
  EXPECT_FALSE(v["a"].has("x"));
  EXPECT_EQ(json::quote("a\"\x01\t"), "\"a\\\"\\u0001\\t\"");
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

// The protocols' integers and ids are whole numbers of 32 bits.
TEST(Json, Int32) {
  const std::pair<json::Value, bool> rows[] = {
      {0, true},           {2147483647, true}, {-2147483647.0 - 1, true}, {2147483648.0, false},
      {-2147483649.0, false}, {1.5, false},    {"1", false},              {nullptr, false},
  };
  for (const auto& [v, ok] : rows) EXPECT_EQ(v.isInt32(), ok) << v.write();
}

}  // namespace
