// The generated builtin tables: numbering, totals and the C library rows,
// checked against the C declarations the rows stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/builtins.h"

namespace {

// A C library declaration in the form the virtual machine sees it (wide
// characters and wide strings as short).  "..." is a variable argument list.
struct CDecl {
  int number;
  const char* result;  // "long", "double", "void", "short", "char *", "short *", "long *", "void *"
  const char* name;
  const char* params;  // comma-separated types, "" for none, "..." variable
};

const CDecl kLibrary[] = {
    {0, "long", "sprintf", "..."}, {1, "long", "printf", "..."}, {3, "long", "fprintf", "..."},
    {4, "long", "vprintf", "char *, void *"}, {5, "long", "vfprintf", "void *, char *, void *"},
    {6, "long", "vsprintf", "char *, char *, void *"}, {9, "long", "fscanf", "..."},
    {10, "long", "sscanf", "..."}, {18, "long", "setjmp", "long *"},
    {19, "void", "longjmp", "long *, long"}, {22, "long", "scanf", "..."},
    {23, "long", "zelSystem_callNeutralFunction", "..."},
    {256, "void *", "malloc", "long"}, {257, "void *", "calloc", "long, long"},
    {258, "void", "free", "void *"}, {259, "void *", "realloc", "void *, long"},
    {512, "void *", "memcpy", "void *, void *, long"}, {514, "long", "memcmp", "void *, void *, long"},
    {516, "void *", "memset", "void *, long, long"}, {517, "void", "exit", "long"},
    {518, "void", "abort", ""},
    {768, "char *", "ctime", "long *"}, {770, "double", "difftime", "long, long"},
    {773, "long", "strftime", "char *, long, char *, void *"}, {776, "long", "clock", ""},
    {1024, "double", "atof", "char *"}, {1027, "double", "strtod", "char *, char **"},
    {1031, "long", "rand", ""}, {1033, "void", "qsort", "void *, long, long, void *"},
    {1034, "void *", "bsearch", "void *, void *, long, long, void *"},
    {1280, "char *", "strncpy", "char *, char *, long"}, {1287, "long", "strlen", "char *"},
    {1288, "void", "strpspc", "char *"}, {1302, "long", "isalnum", "long"},
    {1320, "short", "wctype", "char *"}, {1322, "short", "towlower", "short"},
    {1324, "short *", "wcscat", "short *, short *"}, {1342, "long", "wcsftime", "short *, long, short *, void *"},
    {1536, "void", "placeHolder1", ""}, {1537, "long *", "_errno", ""}, {1538, "void", "placeHolder2", ""},
    {1792, "double", "sin", "double"}, {1804, "double", "pow", "double, double"},
    {1809, "double", "ldexp", "double, long"}, {1811, "double", "modf", "double, double *"},
    {1813, "double", "atan2", "double, double"}, {1814, "long", "abs", "long"},
    {2048, "void *", "fopen", "char *, char *"}, {2050, "long", "fread", "void *, long, long, void *"},
    {2064, "void *", "tmpfile", ""}, {2072, "void", "clearerr", "void *"},
    {2086, "short", "getwc", "void *"}, {2089, "short *", "fgetws", "short *, long, void *"},
    {2096, "long", "putws", "short *"},
};

uint16_t resultCode(const std::string& r) {
  if (r == "long") return 3;
  if (r == "double") return 7;
  if (r == "void") return 6;
  if (r == "short") return 2;
  if (r == "char *") return 9;
  if (r == "short *") return 10;
  if (r == "long *") return 11;
  return 14;
}

// The descriptor and argument words the declaration implies.
void expectedCall(const CDecl& d, uint32_t& descriptor, int& words) {
  descriptor = std::strcmp(d.result, "double") == 0 ? 0xC0000000u : 0x80000000u;
  if (std::strcmp(d.params, "...") == 0) {
    words = -1;
    return;
  }
  words = 0;
  std::stringstream list(d.params);
  int i = 0;
  for (std::string p; std::getline(list, p, ','); ++i) {
    bool isDouble = p.find("double") != std::string::npos && p.find('*') == std::string::npos;
    descriptor |= (isDouble ? 3u : 2u) << (2 * i);
    words += isDouble ? 2 : 1;
  }
}

TEST(BuiltinTables, LibraryRowsFollowTheirDeclarations) {
  for (const CDecl& d : kLibrary) {
    SCOPED_TRACE(d.name);
    const BuiltinRow* row = findBuiltinRow(d.number);
    ASSERT_NE(row, nullptr);
    ASSERT_STREQ(row->name, d.name);
    uint32_t descriptor;
    int words;
    expectedCall(d, descriptor, words);
    EXPECT_EQ(row->argDescriptor, descriptor);
    EXPECT_EQ(row->argCount, words);
    EXPECT_EQ(row->typeCode, resultCode(d.result));
    EXPECT_EQ(row->group, d.number / 256);
  }
}

TEST(BuiltinTables, TotalsAndGroupShapes) {
  EXPECT_EQ(builtinGroupCount, 114);
  int rows = 0;
  for (int g = 0; builtinGroups[g].rows; ++g) {
    EXPECT_LE(builtinGroups[g].namedCount, 256);
    rows += builtinGroups[g].rowCount;
  }
  EXPECT_EQ(rows, 3527);
  const int libraryRows[] = {24, 6, 8, 9, 12, 63, 3, 24, 49};
  for (int g = 0; g < 9; ++g) EXPECT_EQ(builtinGroups[g].rowCount, libraryRows[g]) << g;
  EXPECT_EQ(builtinGroups[114].rows, nullptr);

  EXPECT_EQ(builtinVariableCount, 124);
  int named = 0;
  const BuiltinRow* last = nullptr;
  for (int i = 0; i < builtinVariableCount; ++i)
    if (builtinVariables[i].name) ++named, last = &builtinVariables[i];
  EXPECT_EQ(named, 123);
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->name, "__lastBuiltinVar__");
  EXPECT_EQ(findBuiltinVariableRow(122), last);
  EXPECT_EQ(findBuiltinVariableRow(123), nullptr);
  EXPECT_EQ(predeclaredTypeNameCount, 26);
  EXPECT_EQ(predeclaredTypeNames[26], nullptr);
}

TEST(BuiltinTables, ReservedNumbers) {
  const char* const oldBasic[] = {"__oldBasic10", "__oldBasic11", "__oldBasic1", "__oldBasic2",
                                  "__oldBasic3",  "__oldBasic4",  "__oldBasic5", "__oldBasic6",
                                  "__oldBasic7",  "__oldBasic8"};
  for (int i = 0; i < 10; ++i) {
    const BuiltinRow* row = findBuiltinRow(3353 + i);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, oldBasic[i]);
    EXPECT_EQ(row->argDescriptor, 0x80000002u);
    EXPECT_EQ(row->argCount, 1);
    EXPECT_EQ(row->typeCode, 3);
  }
  // Numbers past the end of a group or of the table have no row.
  EXPECT_EQ(findBuiltinRow(24), nullptr);
  EXPECT_EQ(findBuiltinRow(1816), nullptr);
  EXPECT_EQ(findBuiltinRow(-1), nullptr);
  EXPECT_EQ(findBuiltinRow(114 * 256), nullptr);
}

// Every name occurs once, so registration gives no duplicate warning.
TEST(BuiltinTables, NamesAreUnique) {
  std::vector<std::string> names;
  for (int g = 0; builtinGroups[g].rows; ++g)
    for (int i = 0; i < builtinGroups[g].rowCount; ++i)
      if (builtinGroups[g].rows[i].name) names.push_back(builtinGroups[g].rows[i].name);
  for (int i = 0; i < builtinVariableCount; ++i)
    if (builtinVariables[i].name) names.push_back(builtinVariables[i].name);
  for (int i = 0; predeclaredTypeNames[i]; ++i) names.push_back(predeclaredTypeNames[i]);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
