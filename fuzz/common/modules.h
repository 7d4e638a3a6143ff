// Module inputs of the zelrun harnesses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/zelrun/loader.h"

namespace zelfuzz {

// One input holds one module, or several laid end to end: a new module
// starts at every later "tnom" (the header's first bytes), so the fuzzer
// reaches the linking of modules as well.
std::vector<zelrun::LoadInput> splitModules(const uint8_t* data, size_t size);

}  // namespace zelfuzz
