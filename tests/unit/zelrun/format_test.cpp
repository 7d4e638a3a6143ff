// The printf engine's own conversions (integers, strings, characters and
// fixed notation, made without the host's snprintf) against the host's
// snprintf, which is the contract: every format and value here must give
// the same bytes.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/unit/zelrun/compile.h"
#include "tools/zelrun/lib.h"
#include "tools/zelrun/loader.h"

namespace zelrun {
namespace {

class Format : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<uint8_t> bytes = compileModule("int main() { return 0; }\n", "format_" + name);
    std::string error;
    std::vector<LoadInput> in{LoadInput{"p.zo", bytes}};
    ASSERT_TRUE(prepareRun(vm_, in, {"p.zo"}, error)) << error;
    fmt_ = heapAlloc(vm_, 256);
    args_ = heapAlloc(vm_, 16);
    str_ = heapAlloc(vm_, 256);
    ASSERT_NE(fmt_, 0u);
    ASSERT_NE(args_, 0u);
    ASSERT_NE(str_, 0u);
  }
  void TearDown() override { libFinish(vm_); }

  // What the VM's printf makes of the format with one argument, laid out as
  // the program pushes it.
  std::string vmText(const char* format) {
    putString(vm_, fmt_, format);
    ArgCursor args{vm_, args_};
    return formatText(vm_, fmt_, args);
  }
  std::string vmWord(const char* format, uint32_t w) {
    vm_.st32(args_, w);
    return vmText(format);
  }
  std::string vmDouble(const char* format, double d) {
    vm_.stDouble(args_, d);
    return vmText(format);
  }
  std::string vmString(const char* format, const char* s) {
    putString(vm_, str_, s);
    return vmWord(format, str_);
  }

  Vm vm_;
  uint32_t fmt_ = 0, args_ = 0, str_ = 0;
};

template <typename... T>
std::string host(const char* format, T... values) {
  char text[512];
  int n = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST_F(Format, IntegersAsTheHostFormatsThem) {
  const char* formats[] = {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%+05d", "%-+6d|", "%.3d", "%08.3d",
                           "%1d", "%12d", "%-012d|", "%hd", "%hhd", "%u", "%7u", "%-7u|", "%07u", "%x", "%X",
                           "%8x", "%-8X|", "%08x", "%#x", "%#o", "%o", "%.0d", "%.0x", "%hx", "%hhu", "%c",
                           "%3c", "%-3c|", "<%6d>"};
  const int values[] = {0, 1, -1, 7, -42, 255, 65535, 65536, 123456, -123456, 2147483647, INT_MIN, 'A'};
  for (const char* f : formats)
    for (int v : values)
      EXPECT_EQ(vmWord(f, static_cast<uint32_t>(v)), host(f, v)) << f << " of " << v;
}

TEST_F(Format, StringsAsTheHostFormatsThem) {
  const char* formats[] = {"%s", "%8s", "%-8s|", "%2s", "%.3s", "%-6.2s|", "%.0s", "[%s]"};
  const char* values[] = {"", "a", "beta", "epsilon", "a longer name than any width"};
  for (const char* f : formats)
    for (const char* v : values) EXPECT_EQ(vmString(f, v), host(f, v)) << f << " of \"" << v << '"';
}

TEST_F(Format, FixedNotationAsTheHostFormatsIt) {
  const char* formats[] = {"%f", "%.0f", "%.1f", "%.2f", "%.3f", "%09.3f", "%-12.4f|", "%+.2f", "% .5f",
                           "%+010.1f", "%.10f", "%.15f", "%.17f", "%.18f", "%.19f", "%.25f", "%F", "%#.0f",
                           "%20.6f", "%-+9.0f|"};
  std::vector<double> values = {0.0, -0.0, 0.125, 0.375, 2.5, 3.5, -2.5, 0.5, 1.5, 1.005, 2.675, 1e-7, 5e-7,
                                4.9999999e-7, 1.0 / 3, 2.0 / 3, 123456789.125, 1e15, 9.2e18, 9.3e18, 1e19,
                                1e22, DBL_MAX, DBL_MIN, 5e-324, 1e-300, -1e-3, 0.1, 0.7, 999999.9999995,
                                0.45, 0.55, 1e17, 4503599627370495.5, 9007199254740993.0};
  // Values of every magnitude, from a fixed generator: the exact rounding
  // is the point, and such values have no short exact form.
  uint64_t state = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < 300; i++) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
    values.push_back(std::ldexp(unit, static_cast<int>(state % 90) - 60) * ((state >> 7) & 1 ? -1 : 1));
  }
  for (int i = 0; i < 1000; i += 7) values.push_back(i / 7.0);
  for (const char* f : formats)
    for (double v : values) EXPECT_EQ(vmDouble(f, v), host(f, v)) << f << " of " << v;
  for (double v : {INFINITY, -INFINITY, NAN})
    for (const char* f : {"%f", "%8.2f", "%-8f|", "%+f", "%08f"}) EXPECT_EQ(vmDouble(f, v), host(f, v)) << f;
}

// A width or precision from the arguments: a negative width is the '-'
// flag, a negative precision none.
TEST_F(Format, StarWidthAndPrecisionAsTheHostFormatThem) {
  for (int n : {-9, -1, 0, 3, 12}) {
    vm_.st32(args_, static_cast<uint32_t>(n));
    for (const char* f : {"%*d|", "%0*d|", "%-*x|", "%+.*d|", "%*c|"}) {
      vm_.st32(args_ + 4, static_cast<uint32_t>(-42));
      EXPECT_EQ(vmText(f), host(f, n, -42)) << f << " with " << n;
    }
    for (const char* f : {"%*f|", "%0*.2f|", "%.*f|", "%+.*f|"}) {
      vm_.stDouble(args_ + 4, 2.675);
      EXPECT_EQ(vmText(f), host(f, n, 2.675)) << f << " with " << n;
    }
  }
}

}  // namespace
}  // namespace zelrun
