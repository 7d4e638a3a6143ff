// The version zeldump and zelrun report with --version: the tool chain's,
// the one zelcc prints in its banner (a case checks that they agree).
#pragma once
#include "support/version.h"

namespace zeltools {
constexpr const char* kVersion = zelversion::kRelease;
}
