// The version zeldump and zelrun report with --version: the tool chain's,
// the one zelcc prints in its banner (a case checks that they agree).
#pragma once

namespace zeltools {
constexpr const char* kVersion = "05.07.00";
}
