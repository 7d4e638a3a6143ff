// #pragma translate "FILE": loads the character translation table, the
// 'CXlt' resource with id -1 of a resource file, searched as given and then
// in the -t directories.  A directory is joined to the name with the host's
// separator ("\" on Windows, "/" elsewhere) unless it ends in ":", "\" or
// "/"; the resource manager reads "\" in a path as "/", so a name or
// directory written with "\" is found where the host spells it with "/".
//
// A table resource shorter than 256 bytes is no table: it gets the
// warnings of a file without one, and translation is off.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/compiler.h"
#include "core/diag.h"
#include "pragma/pragmatable.h"
#include "resource/format.h"
#include "support/fileopen.h"
#include "support/strfmt.h"

namespace {

constexpr uint32_t kTypeTable = fourCC("CXlt");
constexpr int32_t kTableId = -1;
constexpr size_t kTableSize = 256;

// The two warnings of a translate pragma that does nothing; the table is off.
void ignorePragma(Compiler& c, const char* why) {
  reportWarning(c, why, c.currentLine);
  reportWarning(c, "#pragma directive ignored.", c.currentLine);
  c.prag.translateActive = false;
}

std::string joinDirectory(const std::string& dir, const std::string& name) {
  std::string path = dir;
  if (!dir.empty() && dir.back() != ':' && dir.back() != '\\' && dir.back() != '/') path += kDirSep;
  return path + name;
}

// Opens the file as named, else in the first -t directory that has it.
// False when none opened; `path` is then the last path tried.
bool openTranslationFile(Compiler& c, const std::string& name, int& handle, std::string& path) {
  path = name;
  if (c.rsrc.openResourceFile(handle, path, 0) == RSRC_OK) return true;
  for (const std::string& dir : c.opt.translateDirs) {
    path = joinDirectory(dir, name);
    if (c.rsrc.openResourceFile(handle, path, 0) == RSRC_OK) return true;
  }
  return false;
}

// Copies the table of the open file into the pragma state; false when the
// file has none (or one shorter than a table).
bool loadTable(Compiler& c, int handle) {
  const uint8_t* data = c.rsrc.loadResource(handle, kTypeTable, kTableId);
  if (!data) return false;
  RsrcQueryValue size;
  bool ok = c.rsrc.queryResource(&size, data, RQ_SIZE) == RSRC_OK &&
            size.number >= static_cast<int64_t>(kTableSize);
  if (ok) std::memcpy(c.prag.translateTable, data, kTableSize);
  c.rsrc.freeResource(data);
  return ok;
}

}  // namespace

void pragmaTranslate(Compiler& c, std::string_view rest, const PragmaEntry&) {
  if (c.program == Program::Structgen) return;
  rest = skipWhite(rest);
  if (rest.empty() || rest[0] != '"') {
    ignorePragma(c, "Translation file name expected.");
    return;
  }
  size_t close = rest.rfind('"');
  if (close == 0 || close == 1) {
    ignorePragma(c, "Translation file name expected in quotes.");
    return;
  }
  std::string name(rest.substr(1, close - 1));
  int handle = 0;
  std::string path;
  if (!openTranslationFile(c, name, handle, path))
    fatalError(c, strFormat("Cannot load translation resource file:\n%s.", path.c_str()));
  if (loadTable(c, handle)) c.prag.translateActive = true;
  else ignorePragma(c, "Cannot load character translate table.");
  c.rsrc.closeResourceFile(handle);
}
