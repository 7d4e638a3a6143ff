// zeldump: lists object modules.  Exit status 0 when every module was read
// and listed, 1 when one cannot be read or is malformed, 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "objfile/objreader.h"
#include "objfile/listing.h"
#include "support/cli.h"

namespace {

const char kUsage[] =
    "usage: zeldump [options] module.zo...\n"
    "Lists object modules: their header, code, data and tables.\n"
    "With no section option every section is listed.\n"
    "  -H, --header        the header fields\n"
    "  -d, --disassemble   the function records, disassembled\n"
    "  -D, --data          the initialized data and the uninitialized area\n"
    "  -t, --symbols       the symbol table with its chains\n"
    "  -s, --strings       the string table\n"
    "  -c, --commands      the command table\n"
    "  -r, --relocs        the data-relocation table\n"
    "  -k, --class-table   the class-table record\n"
    "  -g, --debug         the debug block\n"
    "  -a, --all           every section (the default)\n"
    "  -n, --no-bytes      leave the instruction bytes out of the disassembly\n"
    "  --version           the tool chain's version\n"
    "  -h, --help          this text\n";

// Both spellings of an option with the section bits it adds. The short name keeps its dash, so its
// letter is at index 1.
struct OptionName {
  const char* shortName;
  const char* longName;
  unsigned section;
};

const OptionName kSectionOptions[] = {
    {"-H", "--header", DUMP_HEADER},   {"-d", "--disassemble", DUMP_CODE},
    {"-D", "--data", DUMP_DATA},       {"-t", "--symbols", DUMP_SYMBOLS},
    {"-s", "--strings", DUMP_STRINGS}, {"-c", "--commands", DUMP_COMMANDS},
    {"-r", "--relocs", DUMP_RELOCS},   {"-k", "--class-table", DUMP_CLASS},
    {"-g", "--debug", DUMP_DEBUG},     {"-a", "--all", DUMP_ALL},
};

// fmt is used as a printf format and must take exactly one string. A message without an argument
// is passed as arg with the format "%s".
int usageError(const char* fmt, const char* arg) {
  std::fprintf(stderr, "zeldump: ");
  std::fprintf(stderr, fmt, arg);
  std::fprintf(stderr, "\n%s", kUsage);
  return 2;
}

// Appends the file to bytes in pieces of up to 64 KB. An empty file succeeds with no bytes; a read
// error returns false but leaves what was read before it.
bool readFile(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  // Asked before fclose, since the stream may not be used afterwards. fread returns 0 both at the
  // end and on an error, and only ferror tells them apart.
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) error = "read error";
  return !bad;
}

// Applies one option word: a long option, or one or more short letters
// ("-dt" is "-d -t").  Returns 0 to go on, 1 for --help, -1 when unknown.
int applyOption(const char* a, DumpOptions& opt) {
  if (a[1] == '-') {
    if (std::strcmp(a, "--help") == 0) return 1;
    if (std::strcmp(a, "--no-bytes") == 0) {
      opt.bytes = false;
      return 0;
    }
    for (const OptionName& o : kSectionOptions)
      if (std::strcmp(a, o.longName) == 0) {
        opt.sections |= o.section;
        return 0;
      }
    return -1;
  }
  // With "-dt" the first turn adds DUMP_CODE and the second DUMP_SYMBOLS. An unknown letter gives
  // -1 after the letters before it have been applied, which does no harm because main then stops.
  for (const char* p = a + 1; *p; p++) {
    if (*p == 'h') return 1;
    if (*p == 'n') {
      opt.bytes = false;
      continue;
    }
    bool known = false;
    for (const OptionName& o : kSectionOptions)
      if (o.shortName[1] == *p) {
        opt.sections |= o.section;
        known = true;
      }
    if (!known) return -1;
  }
  return 0;
}

}  // namespace

// Lists one module; false (after its message) when it cannot be listed.
bool dumpFile(const char* path, const DumpOptions& opt, bool separate) {
  std::vector<uint8_t> bytes;
  std::string error;
  ObjectModuleView module;
  // The second call runs only if the first succeeded, so error holds the message of the step that
  // failed.
  if (!readFile(path, bytes, error) || !readObjectModule(std::move(bytes), module, error)) {
    // Brings out the listings so far, so that the message appears after them when both streams go
    // to one place.
    std::fflush(stdout);
    std::fprintf(stderr, "zeldump: %s: %s\n", path, error.c_str());
    return false;
  }
  std::string text = dumpModule(module, path, opt);
  if (separate) std::fputc('\n', stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return true;
}

int main(int argc, char** argv) {
  DumpOptions opt;
  std::vector<const char*> paths;
  bool optionsDone = false;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    // A lone "-" is taken as a path, as is everything after "--".
    if (!optionsDone && a[0] == '-' && a[1]) {
      if (std::strcmp(a, "--") == 0) {
        optionsDone = true;
        continue;
      }
      if (std::strcmp(a, "--version") == 0) return answerStandardOption(StandardOption::Version, "zeldump", kUsage);
      int r = applyOption(a, opt);
      if (r == 1) return answerStandardOption(StandardOption::Help, "zeldump", kUsage);
      if (r < 0) return usageError("unknown option '%s'", a);
      continue;
    }
    paths.push_back(a);
  }
  // Passed through "%s" because usageError wants one argument for its format.
  if (paths.empty()) return usageError("%s", "no module given");

  // Every module is listed in turn; one that cannot be does not stop the rest.
  bool ok = true;
  bool listed = false;
  for (const char* path : paths) {
    // The blank line goes between listings: listed turns true at the first success, so if the
    // first module fails, the second starts without one.
    bool done = dumpFile(path, opt, listed);
    listed = listed || done;
    ok = ok && done;
  }
  // Output may still be in the buffer, and a full disk may show only now. It must count as a
  // failure.
  if (std::fflush(stdout) != 0) ok = false;
  return ok ? 0 : 1;
}
