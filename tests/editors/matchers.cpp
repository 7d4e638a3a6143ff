// Reads compiler output through the problem matchers of a VS Code tasks
// file, as the editor does, and prints what each matched line becomes:
//
//   matchers <tasks.json> <output.txt>
//   -> file|line|severity|message    one line for each match
//
// The matchers' regular expressions are JavaScript ones; std::regex's
// ECMAScript grammar reads them the same way.  Only the JSON that a tasks
// file uses is understood (objects, arrays, strings, numbers, literals).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One parsed value; kind tells which of the other fields holds it. For Bool only the kind is
// recorded, not whether it was true or false.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;
  // Null when the key is absent, and also for a value that is not an object, since its members are
  // empty.
  const Json* get(const std::string& key) const {
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
  }
};

// Recursive-descent reader with a single cursor, i, which each function leaves just past what it
// has read. It refers to the text without copying it, so the text must outlive it. Malformed input
// ends the process with status 2.
struct Parser {
  const std::string& s;
  size_t i = 0;
  [[noreturn]] void fail() {
    std::cerr << "bad JSON at offset " << i << "\n";
    std::exit(2);
  }
  void space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  std::string string() {
    // At the end of the text s[i] reads as NUL, so input that stops inside an object fails here.
    if (s[i] != '"') fail();
    std::string out;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] != '\\') {
        out += s[i];
        continue;
      }
      if (++i >= s.size()) fail();
      char e = s[i];
      // Apart from n and t, an escaped character stands for itself, so the JSON text \\d becomes
      // the \d that a regular expression needs.
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    if (i >= s.size()) fail();
    ++i;
    return out;
  }
  Json value() {
    space();
    if (i >= s.size()) fail();
    Json v;
    if (s[i] == '{') {
      v.kind = Json::Object;
      ++i;
      for (space(); s[i] != '}'; space()) {
        std::string key = string();
        space();
        if (s[i++] != ':') fail();
        // A repeated key keeps its last value.
        v.members[key] = value();
        space();
        // A comma is skipped when present but not demanded, so one before the closing brace is
        // accepted.
        if (s[i] == ',') ++i, space();
      }
      ++i;
    } else if (s[i] == '[') {
      v.kind = Json::Array;
      ++i;
      for (space(); s[i] != ']'; space()) {
        v.items.push_back(value());
        space();
        if (s[i] == ',') ++i, space();
      }
      ++i;
    } else if (s[i] == '"') {
      v.kind = Json::String;
      v.text = string();
    } else if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0 || s.compare(i, 4, "null") == 0) {
      v.kind = s[i] == 'n' ? Json::Null : Json::Bool;
      i += s[i] == 'f' ? 5 : 4;
    } else {
      size_t end = i;
      while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == '-' || s[end] == '.')) ++end;
      // No progress means the character starts no known value.
      if (end == i) fail();
      v.kind = Json::Number;
      v.number = std::stod(s.substr(i, end - i));
      i = end;
    }
    return v;
  }
};

// The pattern maps a field name to a capture group number: with "line": 2 the result is what group
// 2 matched. A missing key, or a group that took no part in the match, gives an empty string.
std::string group(const std::smatch& m, const Json& pattern, const char* key) {
  const Json* k = pattern.get(key);
  if (!k || k->kind != Json::Number) return "";
  return m[static_cast<size_t>(k->number)].str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: matchers <tasks.json> <output.txt>\n";
    return 2;
  }
  std::ifstream jf(argv[1]), of(argv[2]);
  if (!jf || !of) {
    std::cerr << "cannot read the files\n";
    return 2;
  }
  std::stringstream js;
  js << jf.rdbuf();
  std::string text = js.str();
  Parser p{text};
  Json root = p.value();
  // These point into root, which must stay alive and unchanged while they are used. Only matchers
  // listed in an array are collected.
  std::vector<const Json*> matchers;
  if (const Json* tasks = root.get("tasks"))
    for (const Json& task : tasks->items)
      if (const Json* pm = task.get("problemMatcher"))
        for (const Json& m : pm->items) matchers.push_back(&m);
  for (std::string line; std::getline(of, line);) {
    // Output with CRLF line ends would otherwise keep a carriage return that stops a pattern
    // ending in $ from matching as intended.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Every matcher is tried on each line, so a line that fits two of them is printed twice.
    for (const Json* m : matchers) {
      const Json* pattern = m->get("pattern");
      if (!pattern || !pattern->get("regexp")) continue;
      std::regex re(pattern->get("regexp")->text, std::regex::ECMAScript);
      std::smatch sm;
      if (!std::regex_search(line, sm, re)) continue;
      std::string severity = group(sm, *pattern, "severity");
      // The captured severity comes first, then the matcher's own default, and finally "error".
      if (severity.empty() && m->get("severity")) severity = m->get("severity")->text;
      if (severity.empty()) severity = "error";
      std::cout << group(sm, *pattern, "file") << "|" << group(sm, *pattern, "line") << "|" << severity << "|"
                << group(sm, *pattern, "message") << "\n";
    }
  }
  return 0;
}
