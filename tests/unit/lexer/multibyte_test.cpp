// The multi-byte configuration: reading the resource's layout, and finding
// it in the host's files (TL, the product directory, TL_RTCONFIG).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "resource/manager.h"
#include "support/le.h"
#include "tests/unit/resource/rsrc_fixture.h"

namespace {

// A configuration: the fixed words, then the given words (the range lists
// and what follows them).
std::vector<uint8_t> configBytes(int32_t enable, std::vector<uint32_t> words) {
  LeWriter w;
  for (uint32_t v : {7u, static_cast<uint32_t>(enable), 0u, 0u, 16u, 20u, 24u}) w.u32(v);
  for (uint32_t v : words) w.u32(v);
  return w.bytes;
}

// N = 2: the lead bytes 0x81..0x9F and 0xE0..0xEF, one trail range.
const std::vector<uint32_t> kTwoPositions = {2, 2, 0x81, 0x9F, 0xE0, 0xEF, 1, 0x40, 0xFC};

// The named sets: a length, the name bytes, padding, two range lists.
std::vector<uint32_t> withNamedSets(std::vector<uint32_t> words, int sets) {
  for (int i = 0; i < sets; ++i) {
    words.push_back(5);
    words.push_back(0x616e616b);  // "kana" ...
    words.push_back(0);           // ... its NUL and the padding
    words.push_back(1);
    words.push_back(0xA1);
    words.push_back(0xDF);
    words.push_back(0);
  }
  return words;
}

TEST(MultiByteConfig, ReadsCompleteConfigurationsAndRefusesCutOnes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    int positions;
    size_t namedSets;
  };
  std::vector<uint32_t> sets = withNamedSets(kTwoPositions, 10);
  std::vector<uint8_t> cutSet = configBytes(1, sets);
  cutSet.resize(cutSet.size() - 2);
  std::vector<uint8_t> cutFixed = configBytes(1, {});
  cutFixed.resize(30);
  Case cases[] = {
      {"two positions", configBytes(1, kTwoPositions), true, 2, 0},
      {"with the named sets", configBytes(1, sets), true, 2, 10},
      {"disabled", configBytes(0, kTwoPositions), true, 0, 0},
      {"disabled: N lists not read", configBytes(0, {2}), true, 0, 0},
      {"one position", configBytes(1, {1, 1, 0x81, 0x9F}), true, 1, 0},
      {"no positions", configBytes(1, {0}), true, 0, 0},
      {"fixed words cut", cutFixed, false, 0, 0},
      {"N without its lists", configBytes(1, {2}), false, 0, 0},
      {"N far beyond the resource", configBytes(1, {0x7fffffff}), false, 0, 0},
      {"negative N", configBytes(1, {0xffffffff, 0}), false, 0, 0},
      {"a count beyond its pairs", configBytes(1, {1, 5, 0x81, 0x9F}), false, 0, 0},
      {"the second list missing", configBytes(1, {2, 1, 0x81, 0x9F}), false, 0, 0},
      {"nine named sets", configBytes(1, withNamedSets(kTwoPositions, 9)), false, 0, 0},
      {"the last named set cut", cutSet, false, 0, 0},
      {"a name longer than the resource", configBytes(1, {0, 0x1000, 0}), false, 0, 0},
  };
  for (const Case& k : cases) {
    MultiByteConfig cfg;
    EXPECT_EQ(readMultiByteConfig(k.bytes.data(), k.bytes.size(), cfg), k.ok) << k.what;
    if (!k.ok) continue;
    EXPECT_EQ(cfg.positions, k.positions) << k.what;
    EXPECT_EQ(cfg.ranges.size(), static_cast<size_t>(k.positions)) << k.what;
    EXPECT_EQ(cfg.namedSets.size(), k.namedSets) << k.what;
  }

  MultiByteConfig cfg;
  ASSERT_TRUE(readMultiByteConfig(configBytes(1, sets).data(), configBytes(1, sets).size(), cfg));
  EXPECT_EQ(cfg.setting, 7);
  EXPECT_EQ(cfg.kept[2], 24);
  ASSERT_EQ(cfg.ranges[0].size(), 2u);
  EXPECT_EQ(cfg.ranges[0][1].low, 0xE0);
  EXPECT_EQ(cfg.ranges[1][0].high, 0xFC);
  EXPECT_EQ(cfg.namedSets[9].name, "kana");
  ASSERT_EQ(cfg.namedSets[9].lists[0].size(), 1u);
  EXPECT_EQ(cfg.namedSets[9].lists[0][0].low, 0xA1);
}

TEST(MultiByteConfig, LeadBytesComeFromThePositionZeroList) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    bool enabled;
    std::vector<int> lead, plain;
  } cases[] = {
      {"two positions", kTwoPositions, true, {0x81, 0x9F, 0xE0, 0xEF}, {0x80, 0xA0, 0x40, 0xF0, '"', '\\'}},
      // One position: not "enabled", but the list still names lead bytes.
      {"one position", {1, 1, 0x81, 0x81}, false, {0x81}, {0x82}},
      // Bounds outside 0..255 are cut to the byte values.
      {"wide bounds", {2, 1, 0xFFFFFFF0, 2, 1, 300, 400}, true, {0, 1, 2}, {3, 255}},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> bytes = configBytes(1, k.words);
    MultiByteConfig cfg;
    ASSERT_TRUE(readMultiByteConfig(bytes.data(), bytes.size(), cfg)) << k.what;
    LexerState lex;
    applyMultiByteConfig(lex, cfg);
    EXPECT_EQ(lex.multiByteEnabled, k.enabled) << k.what;
    for (int b : k.lead) EXPECT_TRUE(isLeadByte(lex, b)) << k.what << " " << b;
    for (int b : k.plain) EXPECT_FALSE(isLeadByte(lex, b)) << k.what << " " << b;
  }
}

// The bytes of a description's rtCf resource, as the description words.
std::string configDescription(const std::vector<uint8_t>& bytes, const std::string& head) {
  std::string d = head + " {\n  bytes";
  char hex[4];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, " %02x", b);
    d += hex;
  }
  return d + "\n}\n";
}

class FindConfig : public ::testing::Test {
 protected:
  MemoryResourceHost host;
  // Resolves as the host would: the manager reads "\" as "/".
  bool find(MultiByteConfig& cfg) {
    ResourceManager m(host);
    bool ok = findMultiByteConfig(m, host, cfg);
    EXPECT_EQ(m.loadedResources(), 0);
    EXPECT_EQ(m.openStreams(), 0);
    return ok;
  }
  std::string twoPositions = configDescription(configBytes(1, kTwoPositions), "resource 'rtCf' -1");
  std::string onePosition = configDescription(configBytes(1, {1, 0}), "resource 'rtCf' 5 alias \"single\"");
};

TEST_F(FindConfig, TheFileOfTlOrTheWorkingDirectory) {
  MultiByteConfig cfg;
  EXPECT_FALSE(find(cfg));  // nothing anywhere
  EXPECT_EQ(host.opens, 0);

  host.files["tessel.rsc"] = buildRsc(twoPositions);
  EXPECT_TRUE(find(cfg));
  EXPECT_EQ(cfg.positions, 2);

  // With TL set the working directory's file is not looked at.
  host.env["TL"] = "/opt/host";
  EXPECT_FALSE(find(cfg));
  EXPECT_EQ(cfg.positions, 0);
  host.files["/opt/host/tessel.rsc"] = buildRsc(twoPositions);
  EXPECT_TRUE(find(cfg));
}

TEST_F(FindConfig, TheProductDirectoryFallback) {
#ifdef _WIN32
  GTEST_SKIP() << "the fake host's files are named with \"/\"; Windows joins paths with \"\\\"";
#endif
  host.files["/tess/source/tessel.rsc"] = buildRsc(twoPositions);
  host.files["/TESSX/source/tessel.rsc"] = buildRsc(twoPositions);
  host.files["/other/source/tessel.rsc"] = buildRsc(twoPositions);
  struct Case {
    const char* tl;
    bool found;
  } cases[] = {
      {"/tess", true},
      {"\\tess", true},    // the host's own spelling
      {"/TESSX", true},    // the name is a prefix, compared without case
      {"/other", false},   // no product directory: no fallback
      {"tess", false},     // not from the root
  };
  for (const Case& k : cases) {
    host.env["TL"] = k.tl;
    MultiByteConfig cfg;
    EXPECT_EQ(find(cfg), k.found) << k.tl;
  }
}

TEST_F(FindConfig, TlRtconfigNamesTheResourceElseIdMinusOne) {
  host.files["tessel.rsc"] = buildRsc(twoPositions + onePosition);
  struct Case {
    const char* alias;  // null: not set
    int positions;
  } cases[] = {{nullptr, 2}, {"single", 1}, {"missing", 2}, {"", 2}};
  for (const Case& k : cases) {
    if (k.alias) host.env["TL_RTCONFIG"] = k.alias;
    else host.env.erase("TL_RTCONFIG");
    MultiByteConfig cfg;
    EXPECT_TRUE(find(cfg)) << (k.alias ? k.alias : "unset");
    EXPECT_EQ(cfg.positions, k.positions) << (k.alias ? k.alias : "unset");
  }
  // An alias that names a resource of another type does not count, and
  // without a -1 resource there is no configuration.
  host.files["tessel.rsc"] = buildRsc(onePosition + "resource 'CXlt' 1 alias \"other\" { i8 0 }\n");
  host.env["TL_RTCONFIG"] = "other";
  MultiByteConfig cfg;
  EXPECT_FALSE(find(cfg));
}

}  // namespace
