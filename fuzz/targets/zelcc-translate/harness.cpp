// zelcc with a translation table and a multi-byte configuration: a full
// compilation, as `zelcc -c -g -i include -t DIR -o in.zo in.zc` with TL=DIR,
// where DIR (the harness's scratch directory) holds the translation file
// xlt.rsc and the host's tessel.rsc, both taken from the input.  The source
// names the table with `#pragma translate "xlt.rsc"`.
//
// The input is the source, then up to two parts, each after a marker line of
// its own (the newline before the marker belongs to the marker):
//
//     SOURCE
//     --- translate
//     BYTES OF xlt.rsc
//     --- tessel
//     BYTES OF tessel.rsc
//
// A part may be left out (then that file is not there: the translate
// pragma fails, or there is no multi-byte configuration), and the parts may
// come in either order; a part given twice counts the last time.  By hand:
//
//     { cat t.zc; echo '--- translate'; cat table.rsc;
//       printf '\n--- tessel\n'; cat mb.rsc; } > input
//
// TL_RTCONFIG is "sjis" (the alias in examples/multibyte/tessel.desc), so
// the configuration is looked up by that alias before the id -1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "fuzz/common/harness.h"

namespace {

constexpr std::string_view kTranslateMark = "\n--- translate\n";
constexpr std::string_view kTesselMark = "\n--- tessel\n";

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

// Places the part's bytes, or removes the file a former input left.
void placePart(const std::string& path, bool given, std::string_view bytes) {
  if (given) zelfuzz::writeFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  else std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = zelfuzz::scratchDir();
  static const bool environment = [&dir] {
    setVariable("TL", dir.c_str());
    setVariable("TL_RTCONFIG", "sjis");
#ifndef _WIN32
    unsetenv("TL_RSRCPATH");
#endif
    return true;
  }();
  (void)environment;

  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The source runs to the first marker; each part to the next one.
  std::string_view source = in, table, tessel;
  bool haveTable = false, haveTessel = false;
  size_t at = 0;
  std::string_view* current = &source;
  while (true) {
    size_t t = in.find(kTranslateMark, at), m = in.find(kTesselMark, at);
    size_t next = std::min(t, m);
    *current = in.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (next == std::string_view::npos) break;
    if (next == t) {
      current = &table;
      haveTable = true;
      at = t + kTranslateMark.size();
    } else {
      current = &tessel;
      haveTessel = true;
      at = m + kTesselMark.size();
    }
  }

  std::string sourcePath = dir + "/in.zc";
  std::string module = dir + "/in.zo";
  if (!zelfuzz::writeFile(sourcePath, reinterpret_cast<const uint8_t*>(source.data()), source.size())) return 0;
  placePart(dir + "/xlt.rsc", haveTable, table);
  placePart(dir + "/tessel.rsc", haveTessel, tessel);
  const char* argv[] = {"zelcc", "-c", "-g", "-i", ZEL_FUZZ_INCLUDE_DIR, "-t", dir.c_str(),
                        "-o", module.c_str(), sourcePath.c_str()};
  runZelcc(static_cast<int>(sizeof argv / sizeof argv[0]), argv);
  std::remove(module.c_str());
  return 0;
}
