// The module writer's failures: each write that cannot be made ends the run
// with its own fatal message.
#include "objfile/objmodule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/compiler.h"
#include "support/fatal.h"

namespace {

// A compilation whose output stream refuses every write (opened for
// reading only).
struct ReadOnlyOutput {
  std::filesystem::path path;
  Compiler c;
  // The tag becomes part of the file name, so the three cases of the failure test never share a
  // file.
  explicit ReadOnlyOutput(const char* tag) {
    path = std::filesystem::temp_directory_path() / (std::string("zel_objmodule_") + tag);
    // The file has to exist first, because mode "rb" below opens a file but never creates one. The
    // temporary stream closes it at the end of this statement.
    std::ofstream(path) << "x";
    c.currentFileName = "w.zc";
    c.outputFile = std::fopen(path.string().c_str(), "rb");
  }
  ~ReadOnlyOutput() { std::filesystem::remove(path); }
};

// Runs the step and returns what it wrote to stderr. A step that ends without FatalExit gets a
// prefix on its text, so it cannot equal an expected message by accident.
std::string fatalMessage(const std::function<void()>& step) {
  testing::internal::CaptureStderr();
  bool threw = false;
  try {
    step();
  } catch (const FatalExit&) {
    threw = true;
  }
  std::string text = testing::internal::GetCapturedStderr();
  return threw ? text : "(no fatal error) " + text;
}

}  // namespace

TEST(ObjModule, WriteFailuresAreFatalWithTheirMessages) {
  {
    ReadOnlyOutput o("header");
    EXPECT_EQ(fatalMessage([&] { objWriteHeaderPlaceholder(o.c); }),
              "w.zc(1): Error writing to output file.\n");
  }
  {
    ReadOnlyOutput o("code");
    // The error must come out of the append itself, since objFinish is never called in this case.
    std::vector<uint8_t> record(5000, 0x10);
    EXPECT_EQ(fatalMessage([&] { appendFunctionRecord(o.c, record.data(), record.size()); }),
              "w.zc(1): write error\n");
  }
  {
    ReadOnlyOutput o("data");
    // Appending the byte is not expected to fail; it gives objFinish data to write, and that write
    // is the one refused.
    appendDataByte(o.c, 1);
    EXPECT_EQ(fatalMessage([&] { objFinish(o.c); }), "w.zc(1): fwrite error\n");
  }
}

TEST(ObjModule, CodeSectionKeepsRecordsInOrderAcrossTheOutputBuffer) {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "zel_objmodule_order";
  {
    Compiler c;
    c.outputFile = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(c.outputFile, nullptr);
    objWriteHeaderPlaceholder(c);
    // Two fill values make the seam visible: file offset 112 + 2999 holds the last 0xAA and 112 +
    // 3000 the first 0xBB.
    std::vector<uint8_t> a(3000, 0xAA), b(3000, 0xBB);
    appendFunctionRecord(c, a.data(), a.size());
    appendFunctionRecord(c, b.data(), b.size());
    noteStackSize(c, 40);
    noteStackSize(c, 12);
    objFinish(c);
    EXPECT_EQ(c.obj.header.codeSize, 6000u);
    EXPECT_EQ(c.obj.header.stackSize, 240u);
    EXPECT_EQ(c.obj.header.dataOffset, 112u + 6000u);
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();  // Windows removes no file that is open
  std::filesystem::remove(path);
  ASSERT_GE(bytes.size(), 112u + 6000u);
  EXPECT_EQ(bytes[112], 0xAA);
  EXPECT_EQ(bytes[112 + 2999], 0xAA);
  EXPECT_EQ(bytes[112 + 3000], 0xBB);
  EXPECT_EQ(bytes[112 + 5999], 0xBB);
  // Byte 13 of the finished file must carry the completion flag, although the header was first
  // written as a placeholder.
  EXPECT_EQ(bytes[13] & kModuleComplete, kModuleComplete);
}
