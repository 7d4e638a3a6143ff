#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/compiler.h"
#include "lexer/lexer.h"
#include "support/tempfile.h"

namespace {

struct Scanned {
  std::vector<int> codes;
  std::vector<std::string> texts;
  std::vector<int> assignOps;
  std::string messages;
};

// Lead bytes 0x81..0x9F, as a multi-byte configuration gives them.
void setLeadBytes(LexerState& lex) {
  lex.hasLeadBytes = lex.multiByteEnabled = true;
  for (int b = 0x81; b <= 0x9F; ++b) lex.leadByte[b] = true;
}

// Tokenizes text through the ordinary reader and scanner.
Scanned scan(const std::string& text, bool leadBytes = false) {
  Compiler c;
  c.currentFileName = "t.zc";
  lexerInit(c);
  if (leadBytes) setLeadBytes(c.lex);
  Scanned out;
  testing::internal::CaptureStdout();
  SavedLexer save;
  beginTextScan(c, text, save);
  while (nextToken(c) != TK_EOF) {
    out.codes.push_back(c.lex.tokenCode);
    out.texts.emplace_back(c.lex.tokenName ? c.lex.tokenName->text : std::string(tokenText(c)));
    out.assignOps.push_back(c.lex.assignOp);
  }
  endTextScan(c, save);
  out.messages = testing::internal::GetCapturedStdout();
  return out;
}

TEST(LexerNumbers, KindsAndErrors) {
  struct Case {
    const char* text;
    int code;
    const char* message;  // "" when none
  } cases[] = {
      {"0x1fUL", TK_LONGCONST_UL, ""},
      {"0x1fLu", TK_LONGCONST_UL, ""},
      {"10L", TK_LONGCONST_L, ""},
      {"10u", TK_LONGCONST_U, ""},
      {"017", TK_LONGCONST, ""},
      {"019", TK_LONGCONST, "8 or 9 in octal constant"},
      {"09.5", TK_FLOATCONST, ""},
      {"0x1g", TK_LONGCONST, "bad hex constant"},
      {"1.5", TK_FLOATCONST, ""},
      {".5", TK_FLOATCONST, ""},
      {"1e10", TK_FLOATCONST, ""},
      {"1e+", TK_FLOATCONST, "bad floating point constant: exponent expected"},
      {"1.5f", TK_FLOATCONST, "bad numeric constant"},
      {"1.5L", TK_FLOATCONST, "bad floating point constant"},
      {"12ab", TK_LONGCONST, "bad numeric constant"},
      {"1ULx", TK_LONGCONST_UL, "bad numeric constant"},
  };
  for (const Case& k : cases) {
    Scanned s = scan(k.text);
    ASSERT_EQ(s.codes.size(), 1u) << k.text;
    EXPECT_EQ(s.codes[0], k.code) << k.text;
    EXPECT_EQ(s.texts[0], k.text);
    std::string want = *k.message ? std::string("t.zc(1): ") + k.message + "\n" : "";
    EXPECT_EQ(s.messages, want) << k.text;
  }
}

TEST(LexerOperators, CompoundAssignmentsAndLongestMatch) {
  Scanned s = scan("a+=b x<<=2 p->q a...b c::d !x != y %= ^= ->");
  std::vector<int> codes = {TK_IDENT, TK_ASSIGN,   TK_IDENT, TK_IDENT, TK_ASSIGN, TK_LONGCONST,
                            TK_IDENT, TK_ARROW,    TK_IDENT, TK_IDENT, TK_ELLIPSIS, TK_IDENT,
                            TK_IDENT, TK_SCOPE,    TK_IDENT, TK_NOT,   TK_IDENT,  TK_NE,
                            TK_IDENT, TK_ASSIGN,   TK_ASSIGN, TK_ARROW};
  EXPECT_EQ(s.codes, codes);
  EXPECT_EQ(s.assignOps[1], TK_PLUS);
  EXPECT_EQ(s.assignOps[4], TK_SHL);
  EXPECT_EQ(s.assignOps[19], TK_PERCENT);
  EXPECT_EQ(s.assignOps[20], TK_CARET);
  EXPECT_EQ(s.assignOps[17], 0);
}

TEST(LexerOperators, TwoDotsAndStrayCharacters) {
  Scanned s = scan("a..b @x ##");
  std::vector<int> codes = {TK_IDENT, TK_ELLIPSIS, TK_IDENT, TK_IDENT, TK_PASTE};
  EXPECT_EQ(s.codes, codes);
  EXPECT_EQ(s.messages,
            "t.zc(1): \"..\" is not valid.\n"
            "t.zc(1): illegal character '@' (64)\n"
            "t.zc(1): Incorrect use of ##.\n");
}

TEST(LexerKeywords, KeywordsCommaAndNonKeywords) {
  Scanned s = scan("int comma const nativeCode cmdName signed");
  std::vector<int> codes = {TK_INT, TK_COMMA, TK_IDENT, TK_NATIVECODE, TK_CMDNAME, TK_IDENT};
  EXPECT_EQ(s.codes, codes);
}

TEST(LexerStrings, AdjacentStringsJoinAcrossLines) {
  Scanned s = scan("\"ab\"  \n\t \"c\\\"d\" 'x' '\\''");
  ASSERT_EQ(s.codes.size(), 3u);
  EXPECT_EQ(s.codes[0], TK_STRINGCONST);
  EXPECT_EQ(s.texts[0], "\"abc\\\"d\"");
  EXPECT_EQ(s.codes[1], TK_CHARCONST);
  EXPECT_EQ(s.texts[2], "'\\''");
}

TEST(LexerStrings, UnterminatedConstantsAreClosed) {
  Scanned s = scan("\"abc");
  ASSERT_EQ(s.codes.size(), 1u);
  EXPECT_EQ(s.texts[0], "\"abc\"");
  EXPECT_EQ(s.messages, "t.zc(1): unterminated string constant\n");
  s = scan("'a");
  EXPECT_EQ(s.texts[0], "'a'");
  EXPECT_EQ(s.messages, "t.zc(1): unterminated character constant\n");
}

TEST(LexerComments, CommentsProduceNothing) {
  Scanned s = scan("a/* x */b // rest\nc / d");
  std::vector<int> codes = {TK_IDENT, TK_IDENT, TK_IDENT, TK_SLASH, TK_IDENT};
  EXPECT_EQ(s.codes, codes);
}

TEST(LexerDecode, EscapeSequences) {
  LexerState lex;
  struct Case {
    const char* text;
    int value;
    size_t used;
  } cases[] = {
      {"a", 'a', 1},     {"\\n", 10, 2},    {"\\a", 7, 2},      {"\\v", 11, 2},
      {"\\x41z", 0x41, 4}, {"\\x4", 4, 3},  {"\\xg", 'x', 2},   {"\\101", 65, 4},
      {"\\0", 0, 2},     {"\\9", 9, 2},     {"\\1234", 83, 4},  {"\\q", 'q', 2},
      {"\\\\", '\\', 2}, {"\\'", '\'', 2},  {"\xe9", 0xe9, 1},
  };
  for (const Case& k : cases) {
    const char* p = k.text;
    EXPECT_EQ(decodeChar(lex, p), k.value) << k.text;
    EXPECT_EQ(static_cast<size_t>(p - k.text), k.used) << k.text;
  }
}

TEST(LexerDecode, LeadByteTakesTheNextByteAsItIs) {
  LexerState lex;
  EXPECT_EQ(decodeString(lex, "a\\n"), "a\n");
  lex.hasLeadBytes = true;
  lex.leadByte[0x81] = true;
  EXPECT_EQ(decodeString(lex, "\x81\\n"), "\x81\\n");
}

TEST(LexerNames, HashSumsSignedBytes) {
  EXPECT_EQ(nameHash("a"), 97u);
  EXPECT_EQ(nameHash("ab"), (97u + 98u) % 1013u);
  // Bytes above 127 count as negative values of a 32-bit unsigned sum.
  EXPECT_EQ(nameHash("\xff"), 0xFFFFFFFFu % 1013u);
}

TEST(LexerNames, InternFindsOneRecordPerSpelling) {
  Compiler c;
  lexerInit(c);
  Name* a = findOrAddName(c, "alpha", TK_IDENT);
  EXPECT_EQ(findOrAddName(c, "alpha", TK_LONGCONST), a);
  EXPECT_EQ(lookupName(c, "alpha"), a);
  EXPECT_EQ(lookupName(c, "alph"), nullptr);
  EXPECT_EQ(a->dbgIndex, 0xFFFFu);
  // intern returns the code it was given, not the record's.
  EXPECT_EQ(intern(c, "while", TK_IDENT), TK_IDENT);
  EXPECT_EQ(c.lex.tokenName->token, TK_WHILE);
  // A new record goes to the head of its chain; the chain is doubly linked.
  Name* b = findOrAddName(c, "la" "hpa", TK_IDENT);  // same bytes, other order
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->prevLink, &b->next);
}

TEST(LexerTextScan, DefinedOnlyInsideConditionsAndStateRestored) {
  Compiler c;
  lexerInit(c);
  SavedLexer outer;
  beginTextScan(c, "x", outer);
  nextToken(c);
  ASSERT_EQ(c.lex.tokenCode, TK_IDENT);
  // A nested scan leaves the outer token and reader as they were.
  SavedLexer inner;
  beginTextScan(c, "defined y", inner);
  EXPECT_EQ(nextToken(c), TK_PP_DEFINED);
  EXPECT_EQ(nextToken(c), TK_IDENT);
  EXPECT_EQ(nextToken(c), TK_EOF);
  endTextScan(c, inner);
  EXPECT_EQ(c.lex.tokenCode, TK_IDENT);
  EXPECT_STREQ(c.lex.tokenName->text, "x");
  EXPECT_EQ(nextToken(c), TK_EOF);
  endTextScan(c, outer);
  EXPECT_FALSE(c.lex.ifEvalMode);
}

TEST(LexerIncludes, DirectoryPart) {
  EXPECT_EQ(directoryPart("a/b/c.h"), "a/b/");
  EXPECT_EQ(directoryPart("inc\\x.h"), "inc\\");
  EXPECT_EQ(directoryPart("c:x.h"), "c:");
  EXPECT_EQ(directoryPart("x.h"), "");
}

}  // namespace

// The fast scanner takes common tokens straight from a file's buffer; the
// general scanner (the only one for text scans) must give the same tokens,
// texts, assignment operators and lines for the same bytes.  With lead bytes
// configured, a string holding one must end where scanQuoted ends it.
void expectScannersAgree(const std::string& text, bool leadBytes, int lastLine) {
  Scanned general = scan(text, leadBytes);
  for (size_t i = 0; i < general.codes.size(); ++i)
    if (general.codes[i] != TK_ASSIGN) general.assignOps[i] = 0;

  std::FILE* file = openTemporaryFile();
  ASSERT_NE(file, nullptr);
  std::fputs(text.c_str(), file);
  std::rewind(file);
  Compiler c;
  c.currentFileName = "t.zc";
  lexerInit(c);
  if (leadBytes) setLeadBytes(c.lex);
  lexerSetSource(c, file);
  Scanned fast;
  std::vector<int> lines;
  bool tookFastPath = false;
  testing::internal::CaptureStdout();
  while (nextToken(c) != TK_EOF) {
    tookFastPath |= c.lex.fastScan;
    fast.codes.push_back(c.lex.tokenCode);
    fast.texts.emplace_back(c.lex.tokenName ? c.lex.tokenName->text : std::string(tokenText(c)));
    // assignOp counts only for TK_ASSIGN: the fast scanner leaves it as it
    // was for every other token.
    fast.assignOps.push_back(c.lex.tokenCode == TK_ASSIGN ? c.lex.assignOp : 0);
    lines.push_back(c.lex.tokenLine);
  }
  fast.messages = testing::internal::GetCapturedStdout();

  EXPECT_EQ(fast.codes, general.codes);
  EXPECT_EQ(fast.texts, general.texts);
  EXPECT_EQ(fast.assignOps, general.assignOps);
  EXPECT_EQ(fast.messages, general.messages);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), 1);
  EXPECT_EQ(lines.back(), lastLine);
  EXPECT_TRUE(tookFastPath);
}

TEST(LexerScanners, FastAndGeneralScannersAgree) {
  const std::string text =
      "long f(long a, char *s) {\n"
      "  long i = 0, total = 007 + 0x1F + 12L + 3u + 1.5e2;  /* block\n comment */\n"
      "  for (i = 0; i < a; i++) total += s[i] << 2 >>= 1;  // line comment\n"
      "  if (total != -1 && total >= 10 || !total) total ^= ~i % 3;\n"
      "  s = \"plain\" \"joined\"; i = 'x' + '\\n' + sizeof(total);\n"
      "  abcdefghijklmnopqrstuvwxyz = a->b.c ... ;\n"
      "  return total ? total : -1;\n"
      "}\n";
  expectScannersAgree(text, false, 9);
}

TEST(LexerScanners, FastAndGeneralScannersAgreeOnLeadBytes) {
  // The byte after a lead byte is taken as it is: a quote or a newline there
  // keeps the string open, and a backslash there escapes nothing (the quote
  // after it ends the string).  A lead byte in a character constant, or a
  // byte outside the range, changes nothing; a string with a lead byte still
  // joins the one after it.
  const std::string text =
      "s = \"a\x81\"b\" ; t = \"\x9f\\\" ; u = \"\x81\n\" ;\n"
      "v = \"\xa0\" ; w = '\x81' ; x = \"plain\" ;\n"
      "z = \"\x81x\" \"joined\" ;\n";
  expectScannersAgree(text, true, 4);
  Scanned general = scan(text, true);
  ASSERT_GE(general.texts.size(), 3u);
  EXPECT_EQ(general.texts[2], "\"a\x81\"b\"");
  EXPECT_EQ(general.texts[6], "\"\x9f\\\"");
  EXPECT_EQ(general.texts[10], "\"\x81\n\"");
  EXPECT_EQ(general.texts.back(), ";");
  EXPECT_EQ(general.texts[general.texts.size() - 2], "\"\x81xjoined\"");
  EXPECT_EQ(general.messages, "");
}
