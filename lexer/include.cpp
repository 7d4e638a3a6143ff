// #include and #import: the search, the once-only list, the include stack.
//
// Directory separators: "/", "\" and ":" all end a directory part.  A name
// is absolute when it starts with "/" or "\" or has a drive letter (its
// second character is ":").  An -i directory is joined to a name with the
// host's separator unless it already ends in one.  Where the host's
// separator is "/", a name written with "\" that cannot be opened as it is
// is tried once more with "/" in place of every "\"; the path text kept in
// the included-files list and shown in messages is the one built by the
// search.
#include <cerrno>
#include <cstring>

#include "core/compiler.h"
#include "core/diag.h"
#include "lexer/internal.h"
#include "support/fileopen.h"
#include "support/strfmt.h"

namespace {

bool isSeparator(char ch) { return ch == '/' || ch == '\\' || ch == ':'; }

bool isAbsolute(std::string_view name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || (name.size() > 1 && name[1] == ':');
}

// Every open include file holds a read buffer of its own.  A file that
// includes itself under -zi, or a long chain of distinct files, would
// otherwise grow memory until the process can open no more files (which may
// be very many); past this depth an #include fails as when the system's
// file limit is reached.
constexpr size_t kMaxOpenIncludes = 1000;

std::FILE* openPath(const std::string& path, int& err) {
  std::FILE* f = openInputFile(path.c_str(), "rb", err);
  if (f) return f;
  if (kDirSep == '/' && path.find('\\') != std::string::npos) {
    std::string alt = path;
    for (char& ch : alt)
      if (ch == '\\') ch = '/';
    f = openInputFile(alt.c_str(), "rb", err);
    if (f) return f;
  }
  return nullptr;
}

}  // namespace

std::string directoryPart(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1])) --i;
  return std::string(path.substr(0, i));
}

void includeFile(Compiler& c, std::string_view arg) {
  LexerState& L = c.lex;
  bool angle = arg.size() >= 2 && arg.front() == '<' && arg.back() == '>';
  bool quoted = arg.size() >= 2 && arg.front() == '"' && arg.back() == '"';
  if (!angle && !quoted) {
    directiveError(c, "bad #include syntax");
    return;
  }
  std::string name(arg.substr(1, arg.size() - 2));
  std::FILE* f = nullptr;
  const std::string* text = nullptr;  // an editor's text standing for the file
  std::string path;
  int err = 0;
  auto attempt = [&](std::string p) {
    if (L.provider && (text = L.provider->text(p))) {
      path = std::move(p);
      return;
    }
    f = openPath(p, err);
    if (f) path = std::move(p);
  };
  if (L.includeStack.size() >= kMaxOpenIncludes) {
    err = EMFILE;
  } else if (isAbsolute(name)) {
    attempt(name);
  } else {
    if (quoted) attempt(directoryPart(c.currentFileName) + name);
    auto inDir = [&](const std::string& dir) {
      std::string p = dir;
      if (!dir.empty() && !isSeparator(dir.back())) p += kDirSep;
      return p + name;
    };
    for (size_t i = 0; !f && !text && i < c.opt.includeDirs.size(); ++i) attempt(inDir(c.opt.includeDirs[i]));
    // The installed headers come last; a search they do not end keeps the
    // reason of the last directory the user named.
    if (!f && !text && !c.opt.installedIncludeDir.empty()) {
      int keep = err;
      attempt(inDir(c.opt.installedIncludeDir));
      err = keep;
    }
  }
  if (!f && !text) {
    directiveError(c, strFormat("can't open #include file %s", name.c_str()));
    if (err) directiveError(c, std::strerror(err));
    return;
  }
  if (c.observer) c.observer->fileIncluded(c, path);
  if (!c.opt.includeEveryTime) {
    if (!L.includedFiles.insert(path).second) {
      if (f) std::fclose(f);
      return;
    }
  }
  if (c.opt.echoSource || c.opt.traceIncludes) {
    std::fflush(stdout);
    std::printf("file %s included from %s\n", path.c_str(), c.currentFileName.c_str());
  }
  IncludeRecord rec;
  rec.reader = std::move(L.source);
  rec.fileName = c.currentFileName;
  rec.line = c.currentLine;
  L.includeStack.push_back(std::move(rec));
  L.source = SourceReader();
  L.source.buf.swap(L.spareReadBuffer);
  if (text) readerAttachText(L.source, text);
  else readerAttach(L.source, f, true);
  c.currentFileName = path;
  c.currentLine = 1;
  ++L.fileNameSerial;
  if (c.opt.echoSource) std::printf("#line %d \"%s\"\n", 1, path.c_str());
}

void endOfIncludedFile(Compiler& c) {
  LexerState& L = c.lex;
  readerClose(L.source);
  // The buffer serves the next included file.
  L.spareReadBuffer.swap(L.source.buf);
  IncludeRecord& rec = L.includeStack.back();
  L.source = std::move(rec.reader);
  c.currentFileName = std::move(rec.fileName);
  c.currentLine = rec.line;
  L.includeStack.pop_back();
  ++L.fileNameSerial;
  if (c.opt.echoSource) {
    std::fflush(stdout);
    std::printf("#line %d \"%s\"\n", c.currentLine, c.currentFileName.c_str());
  }
}
