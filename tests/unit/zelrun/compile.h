// A module compiled from source text by zelcc in this process, for the
// tests that run it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace zelrun {

// The module's bytes; the source is compiled with `options` (e.g. "-g -gl")
// in a folder of its own named by `tag`, since tests run in parallel
// processes.
inline std::vector<uint8_t> compileModule(const char* source, const std::string& tag,
                                          std::vector<const char*> options = {}) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zel_unit_" + tag);
  std::filesystem::create_directories(dir);
  std::string src = (dir / "p.zc").string(), out = (dir / "p.zo").string();
  std::ofstream(src) << source;
  std::vector<const char*> args = {"zelcc"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-o", out.c_str(), src.c_str()});
  testing::internal::CaptureStdout();
  int status = runZelcc(static_cast<int>(args.size()), args.data());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(out, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove_all(dir);
  return bytes;
}

}  // namespace zelrun
