/*
 * Runs tables of inputs through splitWords and renderUserFormat and compares the results as whole
 * values.
 */
#include "driver/args.h"

#include <gtest/gtest.h>

#include "core/diag.h"

namespace {

using Words = std::vector<std::string>;

TEST(SplitWords, Table) {
  // Quotes keep blanks inside a word but not a newline, which still ends it, and an empty pair
  // alone yields no word.
  struct Row {
    const char* text;
    Words words;
  } rows[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"  -i  dir  ", {"-i", "dir"}},
      {"\"with blanks\" x", {"with blanks", "x"}},
      {"say\\\"hi", {"say\"hi"}},
      {"\"a \\\" b\"", {"a \" b"}},
      {"\"\"", {}},
      {"ab\"\"cd", {"abcd"}},
      {"\"line\nbreak\"", {"line", "break"}},
      {"x\"y z\"w", {"xy zw"}},
  };
  for (const Row& r : rows) EXPECT_EQ(splitWords(r.text), r.words) << r.text;
}

TEST(UserFormat, HostileFormatsAreSafe) {
  // Arguments are taken in order whatever the conversion letter, so a leading %d prints the file
  // name; %n takes none, and surplus conversions print nothing.
  struct Row {
    const char* format;
    const char* expect;
  } rows[] = {
      {"%s(%d): %s", "f.zc(7): msg"},
      {"%s:%d:%s:%s:%s", "f.zc:7:msg::"},
      {"%n%s", "f.zc"},
      {"100%", "100%"},
      {"%%%s", "%f.zc"},
      {"%d %d %d", "f.zc 7 msg"},
      {"[%5d|%-6s]", "[ f.zc|7     ]"},
      {"%s %03d", "f.zc 007"},
  };
  for (const Row& r : rows) EXPECT_EQ(renderUserFormat(r.format, "f.zc", 7, "msg"), r.expect) << r.format;
  // The huge width must be capped, not honoured.
  EXPECT_LE(renderUserFormat("%999999999d", "f", 1, "m").size(), 400u);
}

}  // namespace
