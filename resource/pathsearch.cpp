// Finding a resource file: along the directories of a logical name's
// variable (PREFIX:name), of TL_RSRCPATH, and in the current directory.
#include <cctype>

#include "resource/manager.h"

namespace {

constexpr const char* kPathVariable = "TL_RSRCPATH";

// Backslashes separate directories as slashes do.
std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// The candidate for one directory of a list: a name that has a directory of
// its own keeps it; otherwise it goes into the element's directory.
std::string candidate(const std::string& element, const std::string& name) {
  if (name.find('/') != std::string::npos || element.empty()) return name;
  std::string dir = slashes(element);
  if (dir.back() != '/') dir += '/';
  return dir + name;
}

// Tries the directories of a variable (a variable that is not set stands
// for a directory of its own name).
bool searchList(ResourceHost& host, const std::string& variable, const std::string& name,
                std::string& found) {
  std::string list = host.getEnv(variable).value_or(variable);
  std::size_t start = 0;
  while (true) {
    std::size_t end = list.find(';', start);
    std::string element = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string path = candidate(element, name);
    if (host.exists(path)) {
      found = path;
      return true;
    }
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

int32_t searchResourcePath(ResourceHost& host, const std::string& given, std::string& found) {
  if (given.empty()) return RSRC_NOT_FOUND;
  std::size_t colon = given.find(':');
  if (colon != std::string::npos && colon > 0) {
    std::string prefix = given.substr(0, colon);
    for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (host.getEnv(prefix)) {
      std::string rest = slashes(given.substr(colon + 1));
      if (searchList(host, prefix, rest, found) || searchList(host, kPathVariable, rest, found))
        return RSRC_OK;
      if (host.exists(rest)) {
        found = rest;
        return RSRC_OK;
      }
      return RSRC_BAD_FILE;
    }
  }
  std::string name = slashes(given);
  if (host.exists(name)) {
    found = name;
    return RSRC_OK;
  }
  if (searchList(host, kPathVariable, name, found)) return RSRC_OK;
  return RSRC_BAD_FILE;
}
