// Resource files for the manager's tests, made from descriptions as
// zelrsc build makes them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource/describe.h"
#include "resource/writer.h"

inline std::vector<uint8_t> buildRsc(const std::string& description) {
  NewResourceFile file;
  std::string error;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(parseDescription(description, "test.desc", "", file, error)) << error;
  EXPECT_TRUE(layOutResourceFile(file, bytes, error)) << error;
  return bytes;
}
