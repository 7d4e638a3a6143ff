/*
 * Cuts one fuzz input into consecutive named modules by scanning for the header bytes.
 */
#include "fuzz/common/modules.h"

#include <cstring>
#include <string>

namespace zelfuzz {

std::vector<zelrun::LoadInput> splitModules(const uint8_t* data, size_t size) {
  static const char kMagic[] = "tnom";
  std::vector<zelrun::LoadInput> out;
  size_t start = 0;
  for (size_t i = 1; i + 4 <= size; i++) {
    if (std::memcmp(data + i, kMagic, 4) != 0) continue;
    out.push_back({"m" + std::to_string(out.size()) + ".zo", {data + start, data + i}});
    start = i;
  }
  // Runs unconditionally, so even empty input yields one module and callers may take modules[0].
  out.push_back({"m" + std::to_string(out.size()) + ".zo", {data + start, data + size}});
  return out;
}

}  // namespace zelfuzz
