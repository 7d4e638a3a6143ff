// Fuzz harness of zelrsc build's description reader and the writer: the
// input is a description; what it describes is laid out, and a file that
// comes out is read back through the manager.
//
// The files that its `file` and `datadef` items name come with the input,
// each after a marker line of its own, as the cases write them (the newline
// before a marker belongs to the marker):
//
//     DESCRIPTION
//     --- file table.bin
//     BYTES
//     --- file point.r
//     STRUCTGEN OUTPUT
//
// They are written into the harness's scratch directory, the description's
// directory, and removed after the run.  A name that is not a plain file
// name (a directory part, "." or "..") is no part.  The items reach only
// those files: a name that leaves the directory (an absolute path, a
// directory part) is refused as a file that cannot be opened, so a mutated
// description cannot read a device, a FIFO or the rest of the disk.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/common/harness.h"
#include "resource/describe.h"
#include "resource/inspect.h"
#include "resource/writer.h"

namespace {

constexpr std::string_view kFileMark = "\n--- file ";

bool plainName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return true;
}

// The reader the items get: files of the scratch directory only.
bool readScratchFile(const std::string& path, std::string& out, std::string& error, std::size_t most,
                     bool* tooLarge) {
  const std::string& dir = zelfuzz::scratchDir();
  if (path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0 || path[dir.size()] != '/' ||
      !plainName(std::string_view(path).substr(dir.size() + 1))) {
    if (tooLarge) *tooLarge = false;
    error = "cannot open " + path + ": outside the harness's directory";
    return false;
  }
  return readNamedFile(path, out, error, most, tooLarge);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string& dir = zelfuzz::scratchDir();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t mark = in.find(kFileMark);
  std::string text(in.substr(0, mark));
  std::vector<std::string> written;
  while (mark != std::string_view::npos) {
    size_t nameAt = mark + kFileMark.size();
    size_t eol = in.find('\n', nameAt);
    if (eol == std::string_view::npos) break;
    std::string_view name = in.substr(nameAt, eol - nameAt);
    // The name line's newline may begin the next marker: an empty part.
    mark = in.find(kFileMark, eol);
    std::string_view bytes = mark == eol ? std::string_view() : in.substr(eol + 1, mark == std::string_view::npos ? mark : mark - eol - 1);
    if (!plainName(name)) continue;
    std::string path = dir + "/" + std::string(name);
    if (zelfuzz::writeFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      written.push_back(path);
  }

  NewResourceFile file;
  std::string error;
  if (parseDescription(text, "fuzz.desc", dir, file, error, readScratchFile)) {
    std::vector<uint8_t> bytes;
    if (layOutResourceFile(file, bytes, error) && bytes.size() <= (1u << 22)) {
      MemoryResourceHost host;
      host.files["fuzz.rsc"] = std::move(bytes);
      ResourceManager m(host);
      std::string listing;
      listResourceFile(m, "fuzz.rsc", listing);
    }
  }
  for (const std::string& path : written) std::remove(path.c_str());
  return 0;
}
