// Build-time generator: turns the plain-text builtin table into the C++
// constant tables declared in builtins/builtins.h.
//
//   builtin_tablegen <table> <output.cpp>
//
// The table is checked here, once, so that the compiler's start-up walks
// ready-made arrays: groups in order and contiguous, at most 256 named rows
// a group, identifiers for names, numbers in range, and a type name (one of
// the declared host type names) exactly where the type code's base is 4.
// On any fault it names the line and writes nothing.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
  std::string name;  // empty: a row without a name
  uint32_t descriptor = 0;
  long long words = 0;
  long long typeCode = 0;
  std::string typeName;  // empty: none
};

struct Table {
  std::vector<std::string> typeNames;
  std::vector<std::vector<Row>> groups;
  std::vector<Row> variables;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& msg) {
  std::cerr << file << ":" << line << ": " << msg << "\n";
  std::exit(1);
}

bool isIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char ch : s)
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
  return true;
}

// Numbers are read as long long: a descriptor such as 0x80000000 does not
// fit a 32-bit long (Windows, 32-bit systems).
bool parseLong(const std::string& s, long long& out, int base) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, base);
  return errno == 0 && *end == '\0';
}

Table readTable(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << path << ": cannot open\n";
    std::exit(1);
  }
  Table t;
  std::set<std::string> typeNames;
  std::string text;
  int line = 0;
  bool seenVariable = false;
  long long namedGroup = -1;  // the group namedInGroup counts for
  int namedInGroup = 0;
  while (std::getline(in, text)) {
    ++line;
    std::istringstream ws(text);
    std::vector<std::string> f;
    for (std::string w; ws >> w;) f.push_back(w);
    if (f.empty() || f[0][0] == '#') continue;
    if (f[0] == "type") {
      if (f.size() != 2 || !isIdentifier(f[1])) fail(path, line, "expected: type <name>");
      if (!t.groups.empty() || seenVariable) fail(path, line, "type names come before all rows");
      if (!typeNames.insert(f[1]).second) fail(path, line, "type name given twice");
      t.typeNames.push_back(f[1]);
      continue;
    }
    if (f.size() != 6) fail(path, line, "expected six fields: group name descriptor words typeCode typeName");
    Row r;
    if (f[1] != "-") {
      if (!isIdentifier(f[1])) fail(path, line, "the name is not an identifier");
      r.name = f[1];
    }
    long long desc = 0;
    if (f[2].rfind("0x", 0) == 0 || f[2].rfind("0X", 0) == 0) {
      if (!parseLong(f[2].substr(2), desc, 16) || desc < 0 || desc > 0xFFFFFFFFLL)
        fail(path, line, "bad descriptor");
    } else if (!parseLong(f[2], desc, 10) || desc < 0 || desc > 0xFFFFFFFFLL) {
      fail(path, line, "bad descriptor");
    }
    r.descriptor = static_cast<uint32_t>(desc);
    if (!parseLong(f[3], r.words, 10) || r.words < -1 || r.words > 32767)
      fail(path, line, "bad word count (or dimension)");
    if (!parseLong(f[4], r.typeCode, 10) || r.typeCode < 0 || r.typeCode > 65535)
      fail(path, line, "bad type code");
    if (f[5] != "-") r.typeName = f[5];
    bool named = (r.typeCode % 8) == 4;
    if (named && r.typeName.empty()) fail(path, line, "type code with base 4 needs a type name");
    if (!named && !r.typeName.empty()) fail(path, line, "a type name is used only with base 4");
    if (named && !typeNames.count(r.typeName)) fail(path, line, "type name not declared by a type line");
    if (f[0] == "var") {
      if (r.descriptor != 0) fail(path, line, "a variable row has descriptor 0");
      if (r.words < 0) fail(path, line, "a variable's dimension is not negative");
      seenVariable = true;
      t.variables.push_back(r);
      continue;
    }
    if (seenVariable) fail(path, line, "function rows come before the variable rows");
    long long group = 0;
    if (!parseLong(f[0], group, 10) || group < 0) fail(path, line, "bad group number");
    if (group == static_cast<long long>(t.groups.size())) t.groups.emplace_back();
    else if (group != static_cast<long long>(t.groups.size()) - 1)
      fail(path, line, "groups must come in order without gaps");
    t.groups.back().push_back(r);
    if (group != namedGroup) namedGroup = group, namedInGroup = 0;
    if (!r.name.empty() && ++namedInGroup > 256) fail(path, line, "a group holds at most 256 named rows");
  }
  if (t.groups.empty()) fail(path, line, "no function rows");
  return t;
}

void writeRow(std::ostream& o, unsigned group, const Row& r) {
  o << "  {" << group << ", ";
  if (r.name.empty()) o << "nullptr";
  else o << '"' << r.name << '"';
  char desc[16];
  std::snprintf(desc, sizeof desc, "0x%08Xu", static_cast<unsigned>(r.descriptor));
  o << ", " << desc << ", " << r.words << ", " << r.typeCode << ", ";
  if (r.typeName.empty()) o << "nullptr";
  else o << '"' << r.typeName << '"';
  o << "},\n";
}

std::string generate(const Table& t) {
  std::ostringstream o;
  o << "// Generated from the builtin table by builtin_tablegen; do not edit.\n"
       "#include \"isa/builtinnum.h\"\n\nnamespace {\n\n";
  for (size_t g = 0; g < t.groups.size(); ++g) {
    o << "const BuiltinRow group" << g << "[] = {\n";
    for (const Row& r : t.groups[g]) writeRow(o, static_cast<unsigned>(g), r);
    o << "};\n\n";
  }
  o << "}  // namespace\n\nconst BuiltinGroup builtinGroups[] = {\n";
  for (size_t g = 0; g < t.groups.size(); ++g) {
    size_t named = 0;
    for (const Row& r : t.groups[g]) named += !r.name.empty();
    o << "  {" << t.groups[g].size() << ", " << named << ", group" << g << "},\n";
  }
  o << "  {0, 0, nullptr},\n};\nconst int builtinGroupCount = " << t.groups.size() << ";\n\n";
  o << "const BuiltinRow builtinVariables[] = {\n";
  for (const Row& r : t.variables) writeRow(o, 0, r);
  if (t.variables.empty()) o << "  {0, nullptr, 0u, 0, 0, nullptr},\n";
  o << "};\nconst int builtinVariableCount = " << t.variables.size() << ";\n\n";
  o << "const char* const predeclaredTypeNames[] = {\n";
  for (const std::string& n : t.typeNames) o << "  \"" << n << "\",\n";
  o << "  nullptr,\n};\nconst int predeclaredTypeNameCount = " << t.typeNames.size() << ";\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: builtin_tablegen <table> <output.cpp>\n";
    return 1;
  }
  std::string text = generate(readTable(argv[1]));
  // Write beside the target and rename, so a failed run leaves no half file.
  std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
    if (!out.flush()) {
      std::cerr << tmp << ": cannot write\n";
      std::remove(tmp.c_str());
      return 1;
    }
  }
  // (std::rename does not replace an existing file on Windows.)
  std::error_code ec;
  std::filesystem::rename(tmp, argv[2], ec);
  if (ec) {
    std::cerr << argv[2] << ": cannot write\n";
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
