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

// The C declaration each row of groups 0 to 8 stands for, by number.  The
// rows follow them: a double argument is code 3 and two words, any other
// argument code 2 and one word; results of int or wider are long, wide
// characters short, wide strings short *, other pointers void *.  A "..."
// makes a variable list (word count -1, no codes).  Host rows whose shape is
// fixed are included under their reserved names.
struct CDecl {
  // Group times 256 plus the position in the group: pow is 1804 = 7 * 256 + 12.
  int number;
  // Text that expectedRow takes apart, so its form matters: the name follows a space or a star,
  // and parameters are split at commas. A parameter type must therefore hold no comma, and a
  // function pointer appears as the plain word compare_fn.
  const char* decl;
};

// Entries are looked up by their own number, so their order does not affect the checks. Their
// count does: it must equal the named rows of groups 0 to 8, so a row named in one of these groups
// needs an entry here too.
const CDecl kLibrary[] = {
    {0, "int sprintf(char *, const char *, ...)"}, {1, "int printf(const char *, ...)"},
    {2, "int __blt0_2(...)"}, {3, "int fprintf(FILE *, const char *, ...)"},
    {4, "int vprintf(const char *, va_list)"}, {5, "int vfprintf(FILE *, const char *, va_list)"},
    {6, "int vsprintf(char *, const char *, va_list)"}, {7, "int __blt0_7(const char *, int, va_list)"},
    {8, "void *__blt0_8(...)"}, {9, "int fscanf(FILE *, const char *, ...)"},
    {10, "int sscanf(const char *, const char *, ...)"}, {11, "int __blt0_11(...)"},
    {12, "int __blt0_12(int, int, int, int, va_list)"}, {13, "void *__blt0_13(...)"},
    {14, "int __blt0_14(...)"}, {15, "int __blt0_15(int, int, int, int, va_list)"},
    {16, "int __blt0_16(...)"}, {17, "int __blt0_17(int, int, int, int, va_list)"},
    {18, "int setjmp(jmp_buf)"}, {19, "void longjmp(jmp_buf, int)"}, {20, "int __blt0_20(jmp_buf)"},
    {21, "void __blt0_21(jmp_buf, int)"}, {22, "int scanf(const char *, ...)"},
    {23, "long zelSystem_callNeutralFunction(...)"},

    {256, "void *malloc(size_t)"}, {257, "void *calloc(size_t, size_t)"}, {258, "void free(void *)"},
    {259, "void *realloc(void *, size_t)"}, {260, "void *__blt1_4(size_t, long)"},
    {261, "void *__blt1_5(size_t, long)"},

    {512, "void *memcpy(void *, const void *, size_t)"}, {513, "void *memmove(void *, const void *, size_t)"},
    {514, "int memcmp(const void *, const void *, size_t)"}, {515, "void *memchr(const void *, int, size_t)"},
    {516, "void *memset(void *, int, size_t)"}, {517, "void exit(int)"}, {518, "void abort(void)"},
    {519, "void __assert(const char *, const char *, int)"},

    {768, "char *ctime(const time_t *)"}, {769, "time_t time(time_t *)"},
    {770, "double difftime(time_t, time_t)"}, {771, "time_t mktime(struct tm *)"},
    {772, "char *asctime(const struct tm *)"},
    {773, "size_t strftime(char *, size_t, const char *, const struct tm *)"},
    {774, "struct tm *gmtime(const time_t *)"}, {775, "struct tm *localtime(const time_t *)"},
    {776, "clock_t clock(void)"},

    {1024, "double atof(const char *)"}, {1025, "int atoi(const char *)"}, {1026, "long atol(const char *)"},
    {1027, "double strtod(const char *, char **)"}, {1028, "long strtol(const char *, char **, int)"},
    {1029, "unsigned long strtoul(const char *, char **, int)"}, {1030, "void srand(unsigned)"},
    {1031, "int rand(void)"}, {1032, "char *getenv(const char *)"},
    {1033, "void qsort(void *, size_t, size_t, compare_fn)"},
    {1034, "void *bsearch(const void *, const void *, size_t, size_t, compare_fn)"},
    {1035, "int putenv(char *)"},

    {1280, "char *strncpy(char *, const char *, size_t)"}, {1281, "char *strcat(char *, const char *)"},
    {1282, "char *strcpy(char *, const char *)"}, {1283, "char *strdup(const char *)"},
    {1284, "char *strncat(char *, const char *, size_t)"}, {1285, "int strcmp(const char *, const char *)"},
    {1286, "int strncmp(const char *, const char *, size_t)"}, {1287, "size_t strlen(const char *)"},
    {1288, "void strpspc(char *)"}, {1289, "char *strchr(const char *, int)"},
    {1290, "char *strnxtchr(const char *)"}, {1291, "int strmatch(const char *, const char *)"},
    {1292, "char *strsave(const char *)"}, {1293, "char *strupr(char *)"}, {1294, "char *strlwr(char *)"},
    {1295, "char *strtok(char *, const char *)"}, {1296, "char *strrchr(const char *, int)"},
    {1297, "size_t strspn(const char *, const char *)"}, {1298, "size_t strcspn(const char *, const char *)"},
    {1299, "char *strpbrk(const char *, const char *)"}, {1300, "char *strstr(const char *, const char *)"},
    {1301, "int strcmpi(const char *, const char *)"}, {1302, "int isalnum(int)"}, {1303, "int isalpha(int)"},
    {1304, "int iscntrl(int)"}, {1305, "int isdigit(int)"}, {1306, "int isgraph(int)"},
    {1307, "int islower(int)"}, {1308, "int isprint(int)"}, {1309, "int ispunct(int)"},
    {1310, "int isspace(int)"}, {1311, "int isupper(int)"}, {1312, "int isxdigit(int)"},
    {1313, "int tolower(int)"}, {1314, "int toupper(int)"}, {1315, "int strcoll(const char *, const char *)"},
    {1316, "size_t strxfrm(char *, const char *, size_t)"}, {1317, "char *strerror(int)"},
    {1318, "int _tolower(int)"}, {1319, "int _toupper(int)"}, {1320, "wctype_t wctype(const char *)"},
    {1321, "int iswctype(wint_t, wctype_t)"}, {1322, "wint_t towlower(wint_t)"},
    {1323, "wint_t towupper(wint_t)"}, {1324, "wchar_t *wcscat(wchar_t *, const wchar_t *)"},
    {1325, "wchar_t *wcschr(const wchar_t *, wchar_t)"}, {1326, "int wcscmp(const wchar_t *, const wchar_t *)"},
    {1327, "wchar_t *wcscpy(wchar_t *, const wchar_t *)"},
    {1328, "size_t wcscspn(const wchar_t *, const wchar_t *)"}, {1329, "size_t wcslen(const wchar_t *)"},
    {1330, "wchar_t *wcsncat(wchar_t *, const wchar_t *, size_t)"},
    {1331, "int wcsncmp(const wchar_t *, const wchar_t *, size_t)"},
    {1332, "wchar_t *wcsncpy(wchar_t *, const wchar_t *, size_t)"},
    {1333, "wchar_t *wcspbrk(const wchar_t *, const wchar_t *)"},
    {1334, "wchar_t *wcsrchr(const wchar_t *, wchar_t)"},
    {1335, "size_t wcsspn(const wchar_t *, const wchar_t *)"},
    {1336, "wchar_t *wcstok(wchar_t *, const wchar_t *, wchar_t **)"},
    {1337, "wchar_t *wcsstr(const wchar_t *, const wchar_t *)"},
    {1338, "int wcswidth(const wchar_t *, size_t)"}, {1339, "int wcwidth(wchar_t)"},
    {1340, "int wcscoll(const wchar_t *, const wchar_t *)"},
    {1341, "size_t wcsxfrm(wchar_t *, const wchar_t *, size_t)"},
    {1342, "size_t wcsftime(wchar_t *, size_t, const wchar_t *, const struct tm *)"},

    {1536, "void placeHolder1(void)"}, {1537, "int *_errno(void)"}, {1538, "void placeHolder2(void)"},

    {1792, "double sin(double)"}, {1793, "double cos(double)"}, {1794, "double tan(double)"},
    {1795, "double asin(double)"}, {1796, "double acos(double)"}, {1797, "double atan(double)"},
    {1798, "double sinh(double)"}, {1799, "double cosh(double)"}, {1800, "double tanh(double)"},
    {1801, "double exp(double)"}, {1802, "double log(double)"}, {1803, "double log10(double)"},
    {1804, "double pow(double, double)"}, {1805, "double sqrt(double)"}, {1806, "double ceil(double)"},
    {1807, "double floor(double)"}, {1808, "double fabs(double)"}, {1809, "double ldexp(double, int)"},
    {1810, "double frexp(double, int *)"}, {1811, "double modf(double, double *)"},
    {1812, "double fmod(double, double)"}, {1813, "double atan2(double, double)"}, {1814, "int abs(int)"},
    {1815, "long labs(long)"},

    {2048, "FILE *fopen(const char *, const char *)"}, {2049, "int fclose(FILE *)"},
    {2050, "size_t fread(void *, size_t, size_t, FILE *)"},
    {2051, "size_t fwrite(const void *, size_t, size_t, FILE *)"}, {2052, "int fseek(FILE *, long, int)"},
    {2053, "long ftell(FILE *)"}, {2054, "int fflush(FILE *)"}, {2055, "void setbuf(FILE *, char *)"},
    {2056, "int unlink(const char *)"}, {2057, "int ungetc(int, FILE *)"}, {2058, "int fgetc(FILE *)"},
    {2059, "char *fgets(char *, int, FILE *)"}, {2060, "int fputc(int, FILE *)"},
    {2061, "int fputs(const char *, FILE *)"}, {2062, "int getc(FILE *)"}, {2063, "int putc(int, FILE *)"},
    {2064, "FILE *tmpfile(void)"}, {2065, "int setvbuf(FILE *, char *, int, size_t)"},
    {2066, "int remove(const char *)"}, {2067, "FILE *freopen(const char *, const char *, FILE *)"},
    {2068, "int feof(FILE *)"}, {2069, "int rename(const char *, const char *)"},
    {2070, "char *tmpnam(char *)"}, {2071, "void rewind(FILE *)"}, {2072, "void clearerr(FILE *)"},
    {2073, "int ferror(FILE *)"}, {2074, "int getchar(void)"}, {2075, "char *gets(char *)"},
    {2076, "int putchar(int)"}, {2077, "int puts(const char *)"}, {2078, "int fgetpos(FILE *, fpos_t *)"},
    {2079, "int fsetpos(FILE *, const fpos_t *)"}, {2080, "FILE *__getStdin(void)"},
    {2081, "FILE *__getStdout(void)"}, {2082, "FILE *__getStderr(void)"}, {2083, "void perror(const char *)"},
    {2084, "int access(const char *, int)"}, {2085, "char *getcwd(char *, size_t)"},
    {2086, "wint_t getwc(FILE *)"}, {2087, "wint_t getwchar(void)"}, {2088, "wint_t fgetwc(FILE *)"},
    {2089, "wchar_t *fgetws(wchar_t *, int, FILE *)"}, {2090, "wint_t fputwc(wchar_t, FILE *)"},
    {2091, "int fputws(const wchar_t *, FILE *)"}, {2092, "wint_t putwc(wchar_t, FILE *)"},
    {2093, "wint_t putwchar(wchar_t)"}, {2094, "wint_t ungetwc(wint_t, FILE *)"},
    {2095, "wchar_t *getws(wchar_t *)"}, {2096, "int putws(const wchar_t *)"},
};

// Reduces a type to the spelling the comparisons below expect: "const time_t *" becomes "time_t
// *", and the space left after a comma goes as well. Spaces inside the type stay.
std::string trim(std::string s) {
  // Each round searches from the start again, so the loop ends once no "const " is left, however
  // many there were.
  for (size_t p; (p = s.find("const ")) != std::string::npos;) s.erase(p, 6);
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  // An empty or blank string has no first non-space, and substr would throw on npos, so that case
  // returns an empty string.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Maps a result type, already passed through trim, to the type code its row must carry. The match
// is on exact spelling, with one space before the star. The text must not be empty, because back()
// is called on it.
uint16_t resultCode(const std::string& r) {
  if (r == "double") return 7;
  if (r == "void") return 6;
  if (r == "char *") return 9;
  if (r == "wint_t" || r == "wctype_t" || r == "wchar_t") return 2;
  if (r == "wchar_t *") return 10;
  if (r == "int *") return 11;
  // Comes after the pointer types that have codes of their own; placed earlier, it would turn
  // "char *", "wchar_t *" and "int *" into 14. What reaches it is the likes of "void *" and "FILE
  // *".
  if (r.back() == '*') return 14;
  // Everything left counts as long, including int, size_t, time_t and unsigned long.
  return 3;
}

struct Expected {
  std::string name;
  // Two bits for each argument, the first argument lowest, with the result's marker in the top two
  // bits.
  uint32_t descriptor;
  // Total argument words, or -1 for a variable list.
  int words;
  uint16_t typeCode;
};

// The row a C declaration "result name(params)" stands for.
Expected expectedRow(const std::string& decl) {
  // The first opening and the last closing parenthesis bound the parameter list.
  size_t open = decl.find('('), close = decl.rfind(')');
  std::string head = decl.substr(0, open);
  // The name starts after the last space or star, so in "char *strchr" the star stays with the
  // result type, which resultCode needs to recognise a pointer.
  size_t nameAt = head.find_last_of(" *") + 1;
  Expected e{head.substr(nameAt), 0, 0, resultCode(trim(head.substr(0, nameAt)))};
  // The top two bits use the same codes as the arguments: 3 for a double result, 2 for any other,
  // void included.
  e.descriptor = e.typeCode == 7 ? 0xC0000000u : 0x80000000u;
  std::string params = decl.substr(open + 1, close - open - 1);
  // Fixed parameters before the "..." add nothing: printf(const char *, ...) gives descriptor
  // 0x80000000 and -1 words.
  if (params.find("...") != std::string::npos) {
    e.words = -1;
    return e;
  }
  // Must be tested before the split, or "(void)" would count as one argument of one word. A
  // parameter such as "void *" does not match and goes on to the loop.
  if (trim(params) == "void") return e;
  std::stringstream list(params);
  int i = 0;
  // i counts arguments while e.words counts words, and the two drift apart after a double. For
  // pow(double, double) the codes 3 and 3 << 2 give descriptor 0xC000000F, with 4 words.
  for (std::string p; std::getline(list, p, ','); ++i) {
    // Only a plain double matches. The "double *" of modf is a pointer, so modf gets codes 3 and 2
    // and three words in all.
    bool isDouble = trim(p) == "double";
    // The longest lists here have five arguments and reach bit 9, well clear of the result bits:
    // bsearch gives 0x800002AA.
    e.descriptor |= (isDouble ? 3u : 2u) << (2 * i);
    e.words += isDouble ? 2 : 1;
  }
  return e;
}

// Builds the expected row from each declaration and compares it field by field with the table's
// row of that number.
TEST(BuiltinTables, LibraryRowsFollowTheirDeclarations) {
  int named = 0;
  for (int g = 0; g < 9; ++g) named += builtinGroups[g].namedCount;
  // The loop below visits only the numbers in kLibrary, so this count is what exposes a named row
  // that has no declaration there.
  EXPECT_EQ(named, static_cast<int>(std::size(kLibrary)));
  for (const CDecl& d : kLibrary) {
    // Adds the declaration to each failure message inside the loop, since the checks alone would
    // not tell which row was wrong.
    SCOPED_TRACE(d.decl);
    Expected e = expectedRow(d.decl);
    const BuiltinRow* row = findBuiltinRow(d.number);
    ASSERT_NE(row, nullptr);
    // A wrong name means the numbering has shifted, so the test stops here and does not report
    // mismatches for the rows after it. The right side is a std::string, so the text is compared
    // and not the pointers.
    ASSERT_EQ(row->name, e.name);
    EXPECT_EQ(row->argDescriptor, e.descriptor);
    EXPECT_EQ(row->argCount, e.words);
    EXPECT_EQ(row->typeCode, e.typeCode);
    // Integer division recovers the group from the number: 2096 / 256 is 8.
    EXPECT_EQ(row->group, d.number / 256);
  }
}

// Pins the sizes of the generated tables, so rows added, dropped or moved between groups show up
// even outside the C library part. A deliberate change to the tables needs these figures changed
// with it.
TEST(BuiltinTables, TotalsAndGroupShapes) {
  EXPECT_EQ(builtinGroupCount, 114);
  int rows = 0;
  // Relies on the entry with null rows that closes the group array, which is checked separately
  // below as entry 114.
  for (int g = 0; builtinGroups[g].rows; ++g) {
    // A group owns 256 numbers, so a 257th name would collide with the first number of the next
    // group.
    EXPECT_LE(builtinGroups[g].namedCount, 256);
    rows += builtinGroups[g].rowCount;
  }
  EXPECT_EQ(rows, 3527);
  // Row counts of groups 0 to 8, which add up to 198, the number of entries in kLibrary.
  const int libraryRows[] = {24, 6, 8, 9, 12, 63, 3, 24, 49};
  for (int g = 0; g < 9; ++g) EXPECT_EQ(builtinGroups[g].rowCount, libraryRows[g]) << g;
  EXPECT_EQ(builtinGroups[114].rows, nullptr);

  EXPECT_EQ(builtinVariableCount, 124);
  // Counted apart from the total because one of the 124 entries has no name.
  int named = 0;
  const BuiltinRow* last = nullptr;
  for (int i = 0; i < builtinVariableCount; ++i)
    if (builtinVariables[i].name) ++named, last = &builtinVariables[i];
  EXPECT_EQ(named, 123);
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->name, "__lastBuiltinVar__");
  // Compares addresses: the lookup must return the very entry the scan found last. Variable
  // numbers start at 0, so 122 belongs to the last of the 123 names, and 123 has no row although
  // the array has 124 entries.
  EXPECT_EQ(findBuiltinVariableRow(122), last);
  EXPECT_EQ(findBuiltinVariableRow(123), nullptr);
  EXPECT_EQ(predeclaredTypeNameCount, 26);
  // The null after the 26 names is the end mark that NamesAreUnique loops up to.
  EXPECT_EQ(predeclaredTypeNames[26], nullptr);
}

TEST(BuiltinTables, ReservedNumbers) {
  // Listed in order of number, not of the digits in the names: 10 and 11 come before 1.
  const char* const oldBasic[] = {"__oldBasic10", "__oldBasic11", "__oldBasic1", "__oldBasic2",
                                  "__oldBasic3",  "__oldBasic4",  "__oldBasic5", "__oldBasic6",
                                  "__oldBasic7",  "__oldBasic8"};
  for (int i = 0; i < 10; ++i) {
    // The run begins at 3353 = 13 * 256 + 25 and ends at 3362, the number register_test.cpp
    // expects for __oldBasic8.
    const BuiltinRow* row = findBuiltinRow(3353 + i);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, oldBasic[i]);
    // One argument of code 2 under a result that is not double, the same value expectedRow would
    // build for "int f(int)".
    EXPECT_EQ(row->argDescriptor, 0x80000002u);
    EXPECT_EQ(row->argCount, 1);
    EXPECT_EQ(row->typeCode, 3);
  }
  // Numbers past the end of a group or of the table have no row.
  EXPECT_EQ(findBuiltinRow(24), nullptr);
  // Group 7 has 24 rows, so 7 * 256 + 24 is the first number past its end, just as 24 is for group
  // 0.
  EXPECT_EQ(findBuiltinRow(1816), nullptr);
  EXPECT_EQ(findBuiltinRow(-1), nullptr);
  // The first number of group 114, the closing entry with null rows, which the lookup must refuse.
  EXPECT_EQ(findBuiltinRow(114 * 256), nullptr);
}

// Every name occurs once, so registration gives no duplicate warning.
TEST(BuiltinTables, NamesAreUnique) {
  // Functions, variables and type names go into one list because they are all found through the
  // same lookupName, so a clash between two kinds matters as much as one within a kind.
  std::vector<std::string> names;
  for (int g = 0; builtinGroups[g].rows; ++g)
    for (int i = 0; i < builtinGroups[g].rowCount; ++i)
      if (builtinGroups[g].rows[i].name) names.push_back(builtinGroups[g].rows[i].name);
  // Entries without a name are skipped, as with the rows above; a std::string cannot be made from
  // a null pointer.
  for (int i = 0; i < builtinVariableCount; ++i)
    if (builtinVariables[i].name) names.push_back(builtinVariables[i].name);
  for (int i = 0; predeclaredTypeNames[i]; ++i) names.push_back(predeclaredTypeNames[i]);
  // Sorting puts equal names side by side, which adjacent_find needs, as it compares neighbours
  // only. Reaching end() means that no name occurs twice.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
