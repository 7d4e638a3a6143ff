// Resource files for the manager's tests, made from descriptions as
// zelrsc build makes them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource/describe.h"
#include "resource/writer.h"

inline std::vector<uint8_t> buildRsc(const std::string& description) {
  RsrcFileSpec spec;
  std::string error;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(parseDescription(description, "test.desc", "", spec, error)) << error;
  EXPECT_TRUE(layOutResourceFile(spec, bytes, error)) << error;
  return bytes;
}
