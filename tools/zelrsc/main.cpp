// zelrsc: makes resource files from text descriptions and shows what the
// resource manager reads from them.  Exit status 0 on success, 1 when a
// description or a resource file is at fault, 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "resource/describe.h"
#include "resource/host.h"
#include "resource/inspect.h"
#include "resource/writer.h"
#include "support/cli.h"
#include "support/strfmt.h"

namespace {

// One text serves both uses: usage() prints it after an error message, and main() hands it to
// answerStandardOption. A change to the options parsed in build(), list() or show() has to be made
// here by hand as well.
const char kUsage[] =
    "usage: zelrsc build DESC -o FILE.rsc\n"
    "       zelrsc list FILE\n"
    "       zelrsc show FILE TYPE ID [--native] [-o OUT]\n"
    "       zelrsc show FILE TYPE --alias NAME [--native] [-o OUT]\n"
    "build   makes a resource file of format 4 or 5 from a text description\n"
    "list    prints the header, the type table and every index entry\n"
    "show    prints one resource's data in hexadecimal (or writes it to OUT),\n"
    "        as stored or, with --native, converted to the native layout\n"
    "TYPE is four characters (CXlt) or 0x and eight hexadecimal digits;\n"
    "ID is a decimal number or 0x and hexadecimal digits.\n"
    "-h, --help    this text\n"
    "--version     the tool chain's version\n";

// The caller returns this value straight to main(), so the 2 becomes the exit status. A fault in
// the data goes through fault() instead and gives 1.
int usage(const std::string& msg) {
  std::fprintf(stderr, "zelrsc: %s\n%s", msg.c_str(), kUsage);
  return 2;
}

int fault(const std::string& msg) {
  // Standard output is buffered and standard error normally is not. Without the flush a message
  // could appear ahead of output printed before it.
  std::fflush(stdout);
  std::fprintf(stderr, "zelrsc: %s\n", msg.c_str());
  return 1;
}

void warning(const std::string& where, const std::string& msg) {
  std::fflush(stdout);
  std::fprintf(stderr, "zelrsc: %s: warning: %s\n", where.c_str(), msg.c_str());
}

std::string result(int32_t code) { return strFormat("result %d (%s)", code, rsrcResultText(code)); }

// On false, v may already hold a parsed value that was out of range, so callers must not use it.
// The bounds are inclusive and 64 bits wide, which lets one call accept both negative and large
// unsigned 32-bit numbers.
bool parseNumber(const char* s, int64_t lo, int64_t hi, int64_t& v) {
  std::string text = s;
  // No C suffixes on the command line.
  if (text.empty() || text.back() == 'L' || text.back() == 'l' || text.back() == 'U' || text.back() == 'u')
    return false;
  // The range test reads v, so it has to follow a successful parseInteger; the && order ensures
  // that.
  return parseInteger(text, v) && v >= lo && v <= hi;
}

// A type that starts with 0x and has at least one more character is read as a number. Otherwise
// its characters are packed with the first one in the highest byte, so CXlt gives 0x43586C74, the
// same value as typing 0x43586C74.
bool parseType(std::string s, uint32_t& type) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    int64_t v;
    if (!parseNumber(s.c_str(), 0, 0xFFFFFFFFll, v)) return false;
    type = static_cast<uint32_t>(v);
    return true;
  }
  // Quotes around the type are optional. The length test keeps a lone quote from counting as both
  // the opening and the closing one, and '' becomes empty and is refused below.
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
  if (s.empty() || s.size() > 4) return false;
  type = 0;
  // The cast to uint8_t matters where char is signed: a character above 0x7F would otherwise be
  // sign-extended and overwrite the bytes already shifted in.
  for (char c : s) type = (type << 8) | static_cast<uint8_t>(c);
  return true;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Nothing is written until the description has been parsed and laid out in memory, so a faulty
// description leaves an existing output file alone. The conversion warnings come after saving and
// do not change the exit status.
int build(const std::vector<std::string>& args) {
  std::string desc, output;
  for (std::size_t i = 0; i < args.size(); i++) {
    if (args[i] == "-o") {
      if (++i == args.size()) return usage("-o needs a file name");
      // The file name may be a separate argument, as here, or joined to the option as in -oFILE,
      // which the next branch handles. The exact match must be tested first, since the prefix test
      // would accept a bare -o too.
      output = args[i];
    } else if (args[i].compare(0, 2, "-o") == 0) {
      output = args[i].substr(2);
    } else if (args[i][0] == '-' && args[i].size() > 1) {
      return usage("unknown option '" + args[i] + "'");
    } else if (desc.empty()) {
      desc = args[i];
    } else {
      return usage("build takes one description");
    }
  }
  if (desc.empty()) return usage("build needs a description");
  if (output.empty()) return usage("build needs -o FILE.rsc");
  std::string text, error;
  if (!readWholeFile(desc, text, error)) return fault(error);
  NewResourceFile file;
  // The description's own directory is passed along with its text; for sub/a.txt that is sub, and
  // for a.txt it is empty.
  if (!parseDescription(text, desc, directoryOf(desc), file, error)) return fault(error);
  std::vector<uint8_t> bytes;
  if (!layOutResourceFile(file, bytes, error)) return fault(desc + ": " + error);
  // The file image holds the data now: the description's copy goes.
  file = NewResourceFile();
  if (!saveFile(output, bytes, error)) return fault(error);
  // What the compiler's manager would not convert as the file states it.
  MemoryResourceHost host;
  // The image is moved into the in-memory host under the output name, so the manager below opens
  // these bytes and not the file on disk. The move leaves bytes unusable, so it must stay after
  // saveFile.
  host.files[output] = std::move(bytes);
  ResourceManager m(host);
  int h = 0;
  if (m.openResourceFile(h, output, 0) == RSRC_OK) {
    for (const std::string& note : conversionNotes(m, h)) warning(desc, note);
    m.closeResourceFile(h);
  }
  return 0;
}

int list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("list takes one file");
  ResourceManager m;
  std::string text;
  // A nonzero result is the failure case here, and its code is shown both as a number and as text.
  if (int32_t r = listResourceFile(m, args[0], text)) return fault(args[0] + ": cannot open: " + result(r));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : fault("cannot write the listing");
}

// Options may stand anywhere among the words. The words are collected first and counted only after
// the loop, because --alias replaces the id and so changes how many are expected.
int show(const std::vector<std::string>& args) {
  ShowRequest req;
  std::string output;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--native") {
      req.native = true;
    } else if (a == "--alias") {
      if (i + 1 == args.size()) return usage("--alias needs a name");
      req.byAlias = true;
      req.alias = args[++i];
    } else if (a == "-o") {
      if (++i == args.size()) return usage("-o needs a file name");
      output = args[i];
    } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
      return usage("unknown option '" + a + "'");
    } else {
      words.push_back(a);
    }
  }
  if (words.size() != (req.byAlias ? 2u : 3u))
    return usage(req.byAlias ? "show with --alias takes a file and a type" : "show takes a file, a type and an id");
  if (!parseType(words[1], req.type)) return usage("'" + words[1] + "' is not a type code");
  if (!req.byAlias) {
    int64_t id;
    // The range spans signed and unsigned 32-bit values, so an id can be given either way: -2 and
    // 0xFFFFFFFE both end up as -2 after the two casts below.
    if (!parseNumber(words[2].c_str(), INT32_MIN, 0xFFFFFFFFll, id)) return usage("'" + words[2] + "' is not an id");
    req.id = static_cast<int32_t>(static_cast<uint32_t>(id));
  }
  ResourceManager m;
  ShowResult res;
  std::string step;
  int32_t r = showResource(m, words[0], req, res, step);
  std::string what = typeCodeText(req.type) + " " + (req.byAlias ? "alias " + quotedText(req.alias) : std::to_string(req.id));
  if (r != RSRC_OK) {
    // The step tells a file that could not be opened from a resource that could not be read from
    // it. Only the second message names the type and the id or alias.
    if (step == "open") return fault(words[0] + ": cannot open: " + result(r));
    return fault(words[0] + ": " + what + ": " + result(r));
  }
  if (!output.empty()) {
    std::string error;
    if (!saveFile(output, res.data, error)) return fault(error);
    return 0;
  }
  if (!res.definition.empty())
    warning(words[0], strFormat("the definition of %s is not in the file's layout (kind %d): %s; converted as the "
                                "definition says",
                                typeCodeText(req.type).c_str(), res.kind, res.definition.c_str()));
  // The tests run from general to special: the data was not asked for in native form, needed no
  // conversion, is a data definition, or was converted from the kind given in res.kind.
  std::string how = !req.native       ? "as stored"
                    : !res.converted  ? "unchanged (stored in the native layout)"
                    : req.type == kTypeDataDef ? "converted from the packed little-endian layout"
                                               : strFormat("converted from kind %d to the native layout", res.kind);
  if (res.converted && res.unchanged && req.type != kTypeDataDef) how += ", no byte changed";
  // The id comes from the result and not from the request, because a request by alias never sets
  // req.id.
  std::printf("%s %d in %s: %zu bytes, %s\n", typeCodeText(req.type).c_str(), res.id, res.fileName.c_str(),
              res.data.size(), how.c_str());
  std::string dump = hexDump(res.data);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : fault("cannot write the data");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command given");
  std::string cmd = argv[1];
  // The argc test above must come first: with argc of at least 2 this range is valid, and it is
  // empty when only a command was given.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (StandardOption asked = standardOption(cmd.c_str()); asked != StandardOption::None)
    return answerStandardOption(asked, "zelrsc", kUsage);
  if (cmd == "build") return build(args);
  if (cmd == "list") return list(args);
  if (cmd == "show") return show(args);
  return usage("unknown command '" + cmd + "'");
}
