// Modules written by the compiler itself: each reads back and lists, every
// truncated copy is rejected, and changed bytes never break the reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "objfile/listing.h"
#include "objfile/objreader.h"

namespace {

// The tests count on this text: four functions, one of them a command, and three pointers whose
// initial values are addresses (greeting, again, third). The case value 1000 lies far from 1 and
// 2, which makes the switch sparse.
const char kSource[] = R"(struct pt { char c; long l; short s; };
struct pt origin = {1, 2, 3};
char name[] = "zel";
char *greeting = "hello";
char *again = "hello";
long table[4];
long *third = table + 2;
double scale = 2.5;
static long count;

static long pick(long x) {
  long y;
  y = 0;
  switch (x) { case 1: y = 10; break; case 2: y = 20; break; case 1000: y = 30; break; }
  return y;
}

long sum(long n) { long i, s; s = 0; for (i = 0; i < n; i++) s = s + i; return s; }

void cmd() cmdNumber 3 { count = count + 1; }

long main() { double d; d = scale * 2.0; return pick(2) + sum(4) + origin.l; }
)";

// Runs the compiler driver inside the test process and returns the bytes of the module. The
// argument pointers refer to src and out, which must therefore outlive the call.
std::vector<uint8_t> compileToModule(const std::string& dir, bool debug) {
  std::string src = dir + "/m.zc", out = dir + "/m.zo";
  // The temporary stream is closed at the end of the statement, so the source is complete on disk
  // before the driver opens it.
  std::ofstream(src) << kSource;
  std::vector<const char*> args = {"zelcc", "-c"};
  if (debug) args.push_back("-g");
  args.insert(args.end(), {"-o", out.c_str(), src.c_str()});
  testing::internal::CaptureStdout();
  int status = runZelcc(static_cast<int>(args.size()), args.data());
  std::string said = testing::internal::GetCapturedStdout();
  // An ASSERT cannot be used in a function that returns a value. After a failure the test goes on,
  // already marked as failed, with whatever the file holds.
  EXPECT_EQ(status, 0) << said;
  std::ifstream in(out, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class RealModule : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // One directory per test: ctest runs the tests of this suite at once.
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name of a parameterized test ends in a slash and an index. Left in, the slash would make
    // a nested directory, and TearDown would remove only the inner one.
    for (char& ch : test)
      if (ch == '/') ch = '_';
    dir_ = std::filesystem::temp_directory_path() / ("zel_realmodule_" + test);
    std::filesystem::create_directories(dir_);
    bytes_ = compileToModule(dir_.string(), GetParam());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

TEST_P(RealModule, ReadsBackWithEverySection) {
  ObjectModuleView m;
  std::string err;
  ASSERT_TRUE(readObjectModule(bytes_, m, err)) << err;
  EXPECT_EQ(m.functions.size(), 4u);
  EXPECT_EQ(m.commands.size(), 1u);
  // A lower bound: the three pointers with address initializers need one relocation each.
  EXPECT_GE(m.relocs.size(), 3u);
  std::string text = dumpModule(m, "m.zo", DumpOptions{});
  EXPECT_NE(text.find("switch.sparse"), std::string::npos);  // cases 1, 2, 1000
  EXPECT_NE(text.find("entryPoint"), std::string::npos);
}

TEST_P(RealModule, TruncatedCopiesAreRejected) {
  for (size_t n = 0; n < bytes_.size(); n++) {
    ObjectModuleView m;
    std::string err;
    EXPECT_FALSE(readObjectModule(std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + n), m, err))
        << "cut at " << n;
  }
}

TEST_P(RealModule, ChangedBytesAreListedOrRejected) {
  for (size_t at = 0; at < bytes_.size(); at++) {
    std::vector<uint8_t> copy = bytes_;
    // A single mask that flips four bits, applied to one byte at a time in a fresh copy. If the
    // copy still reads, listing it only has to return; the text is not checked.
    copy[at] ^= 0x5A;
    ObjectModuleView m;
    std::string err;
    if (readObjectModule(copy, m, err))
      dumpModule(m, "x.zo", DumpOptions{});
    else
      EXPECT_FALSE(err.empty());
  }
}

// Each test runs twice, with GetParam() false and then true; true adds -g to the command line.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutDebug, RealModule, testing::Bool());
