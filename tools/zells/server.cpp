/*
 * Answers an editor's language-server messages about ZEL sources. Bodies are parsed into a queue,
 * taken off one at a time and sorted into requests, which get one reply or one failure, and
 * notifications, which change the stored documents. A document keeps its text, a dirty flag and
 * its last analysis; the analysis is rebuilt on demand when the flag is set, and hover,
 * definitions, completion and the other answers are read out of it. A text change merely sets
 * dirty flags, so the caller has to run flush when pending says so, or the editor gets no new
 * diagnostics. Until initialize has been handled, other requests are refused and document
 * notifications dropped.
 */
#include "tools/zells/server.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_set>

#include "core/compiler.h"
#include "isa/builtinnum.h"
#include "lexer/lexer.h"
#include "pragma/pragmatable.h"
#include "types/types.h"

namespace zells {

namespace fs = std::filesystem;

namespace {

// Error codes of the protocol.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;
// Used for a rename that was well formed but could not be carried out, as opposed to one with bad
// parameters.
constexpr int kRequestFailed = -32803;
// Answers a request whose cancellation handleNext finds still waiting in the queue.
constexpr int kRequestCancelled = -32800;

// The -1 for a character that is no hex digit lets uriToPath leave a stray % as it stands.
int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

json::Value position(int line, uint32_t col) {
  json::Value p;
  p.set("line", line > 0 ? line - 1 : 0);
  p.set("character", col);
  return p;
}

// Column 4 with length 3 gives the range 4 to 7. A place of length 0 means its whole line when the
// text is passed: the range then runs from 0 to the line's length in UTF-16 units. Without the
// text, length 0 gives an empty range at the column.
json::Value range(const Place& p, const std::string* text) {
  uint32_t start = p.column, end = p.column + p.length;
  if (p.length == 0 && text) {
    std::string l = lineOf(*text, p.line);
    start = 0;
    end = utf16Column(l, l.size());
  }
  json::Value r;
  r.set("start", position(p.line, start));
  r.set("end", position(p.line, end));
  return r;
}

// Grows in both directions from at, so a cursor just behind a word still finds it: in "foo(" with
// at 3, the start goes back to 0 and the end stays at 3. With no identifier character on either
// side the result is empty. The caller must keep at within the line's size, as the character
// before it is read.
std::string identifierAt(const std::string& line, size_t at, size_t& start) {
  auto isId = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
  size_t s = at, e = at;
  while (s > 0 && isId(line[s - 1])) --s;
  while (e < line.size() && isId(line[e])) ++e;
  start = s;
  return line.substr(s, e - s);
}

const char* kindWord(EntityKind k) {
  switch (k) {
    case EntityKind::Local: return "local variable";
    case EntityKind::Parameter: return "parameter";
    case EntityKind::StaticLocal: return "static local variable";
    case EntityKind::Global: return "global variable";
    case EntityKind::Static: return "static variable";
    case EntityKind::Function: return "function";
    case EntityKind::Typedef: return "typedef";
    case EntityKind::Tag: return "tag";
    case EntityKind::Member: return "member";
    case EntityKind::Macro: return "macro";
    case EntityKind::Builtin: return "builtin function";
    case EntityKind::BuiltinVariable: return "builtin variable";
  }
  // The switch has no default, so a kind it does not list ends up here with an empty word.
  return "";
}

// Kinds other than the two builtin ones give null, so callers have to test the result; hoverText
// uses that test to choose its last branch.
const BuiltinRow* builtinRowOf(const Entity& e) {
  if (e.kind == EntityKind::Builtin) return findBuiltinRow(e.builtinNumber);
  if (e.kind == EntityKind::BuiltinVariable) return findBuiltinVariableRow(e.builtinNumber);
  return nullptr;
}

std::string builtinSignature(const BuiltinRow& row) {
  static const char* const kBase[] = {"void", "char", "short", "long", nullptr, "long (*)()", "void", "double"};
  int base = row.typeCode % 8;
  // The remainder by 8 picks the base type and the rest counts the stars: 9 gives base 1 and depth
  // 1, a char pointer, and 17 gives depth 2. Subtracting 1 matters for multiples of 8: 16 is base
  // 0 with 15 / 8 = 1 star, a void pointer.
  int depth = row.typeCode > 8 ? (row.typeCode - 1) / 8 : 0;
  // Base 4 takes its name from the row itself. The table holds null there, so a row without a
  // typeName falls back to void.
  std::string s = base == 4 && row.typeName ? row.typeName : kBase[base] ? kBase[base] : "void";
  s += ' ';
  s.append(static_cast<size_t>(depth), '*');
  s += row.name;
  // A row counts as a variable when it lies inside the builtinVariables table, tested by address.
  // There argCount is an array size, and 0 means no brackets.
  if (row.group == 0 && row.argDescriptor == 0 && row.argCount >= 0 && &row >= builtinVariables &&
      &row < builtinVariables + builtinVariableCount) {
    if (row.argCount) s += "[" + std::to_string(row.argCount) + "]";
    return s;
  }
  s += '(';
  // A negative count stands for variable arguments, and the descriptor is not read.
  if (row.argCount < 0) {
    s += "...";
  } else {
    for (int a = 0; a < 15; ++a) {
      // Two bits describe one argument, lowest bits first, and a 0 ends the list before the limit
      // of 15. A descriptor of 13, binary 1101, gives code 1 and then code 3, so the text reads
      // "long, double".
      uint32_t code = (row.argDescriptor >> (2 * a)) & 3;
      if (!code) break;
      if (a) s += ", ";
      s += code == 3 ? "double" : "long";
    }
  }
  return s + ')';
}

// Gives the declaration as ZEL text, shared by hover and by the detail of completion items. Kinds
// without a case of their own, such as variables and functions, are written by typeText from type
// and name.
std::string entityDeclaration(const Entity& e) {
  switch (e.kind) {
    case EntityKind::Macro:
      // The parentheses appear just for function-like macros, so an object-like one reads "#define
      // N 4".
      return "#define " + e.name + (e.macroFunctionLike ? "(" + e.macroParams + ")" : "") + " " + e.macroBody;
    case EntityKind::Tag: {
      std::string s = typeText(e.type);
      if (e.type && e.type->members) {
        s += " {";
        for (Member* m = e.type->members; m; m = m->next)
          s += " " + typeText(m->type, m->name && m->name->text ? m->name->text : "") + ";";
        s += " }";
      }
      return s;
    }
    case EntityKind::Typedef: return "typedef " + typeText(e.type && e.type->typedefName ? nullptr : e.type, e.name);
    case EntityKind::Builtin:
    case EntityKind::BuiltinVariable:
      // Without a table row the entity's own type is the fallback.
      if (const BuiltinRow* row = builtinRowOf(e)) return builtinSignature(*row);
      return typeText(e.type, e.name);
    default: return typeText(e.type, e.name);
  }
}

// Builds markdown: the declaration in a fenced block, then the kind in italics followed by
// whatever facts the kind has, such as size, offset or builtin number.
std::string hoverText(Compiler& c, const Entity& e) {
  std::string s = "```zel\n" + entityDeclaration(e) + "\n```\n\n";
  s += std::string("*") + kindWord(e.kind) + "*";
  if (e.kind == EntityKind::Typedef && e.type) s += " of `" + typeText(e.type) + "`";
  if (e.kind == EntityKind::Member) {
    s += " of `" + typeText(e.owner) + "`: offset " + std::to_string(e.offset);
    // A negative size means there is none to show, and the text leaves it out.
    int64_t size = typeSize(c, e.type);
    if (size >= 0) s += ", size " + std::to_string(size);
  } else if (e.kind == EntityKind::Tag || e.kind == EntityKind::Typedef || e.kind == EntityKind::Global ||
             e.kind == EntityKind::Static || e.kind == EntityKind::Local || e.kind == EntityKind::StaticLocal ||
             e.kind == EntityKind::Parameter) {
    int64_t size = typeSize(c, e.type);
    if (size >= 0) s += ", size " + std::to_string(size);
    if (e.kind == EntityKind::Local || e.kind == EntityKind::Parameter)
      s += ", frame offset " + std::to_string(e.offset);
  } else if (const BuiltinRow* row = builtinRowOf(e)) {
    // The position is the remainder of the number by 256, so number 515 is shown at position 3.
    // The group is taken from the row and not worked out from the number.
    if (e.kind == EntityKind::Builtin)
      s += ": number " + std::to_string(e.builtinNumber) + " (group " + std::to_string(row->group) +
           ", position " + std::to_string(e.builtinNumber % 256) + "), class " +
           (row->group == 0 ? "variable arguments" : "fixed arguments");
    else
      s += ": index " + std::to_string(e.builtinNumber) + ", class variable";
  }
  return s;
}

// The results are the protocol's completion item kinds: 3 function, 5 field, 7 class, 22 struct,
// 15 snippet and 6 variable. They differ from the symbol kinds that documentSymbols sends.
int completionKind(EntityKind k) {
  switch (k) {
    case EntityKind::Function:
    case EntityKind::Builtin: return 3;
    case EntityKind::Member: return 5;
    case EntityKind::Typedef: return 7;
    case EntityKind::Tag: return 22;
    case EntityKind::Macro: return 15;
    default: return 6;
  }
}

// Both tables must end with an entry whose name is null, or the walk runs past them. The vector
// holds pointers into the tables, not copies.
std::vector<const PragmaEntry*> pragmaEntries() {
  std::vector<const PragmaEntry*> v;
  for (const PragmaEntry* t : {kControlPragmas, kDataPropertyPragmas})
    for (const PragmaEntry* e = t; e->name; ++e) v.push_back(e);
  return v;
}

// The words a pragma takes as its argument (none for most).
std::vector<std::string> pragmaWords(const PragmaEntry& e) {
  std::string n = e.name;
  // Recognised by its handler and not by name, so an entry sharing that handler gets the same
  // words.
  if (e.handler == pragmaWarningState) return {"push", "pop", "ignore", "warn", "error"};
  if (n == "preserve50Typedefs") return {"on", "off"};
  if (n == "unsignedDivide") return {"enabled"};
  if (n == "zelWarningsOn" || n == "zelWarningsOff") return {"pointerCompatibility"};
  // Matches names that end in Align and have something before it; the bare word is too short to
  // pass the size test.
  if (n.size() > 5 && n.compare(n.size() - 5, 5, "Align") == 0) return {"1", "2", "4", "8"};
  return {};
}

const PragmaEntry* pragmaNamed(const std::string& word) {
  for (const PragmaEntry* e : pragmaEntries())
    if (word == e->name) return e;
  return nullptr;
}

// Reads -i, -d and -u and passes over everything else. Results are appended, so o keeps what it
// already held. A relative include directory is joined to dir: "../inc" with dir "/p/src" becomes
// "/p/inc"; with an empty dir it stays relative.
void splitOptions(const std::vector<std::string>& args, Options& o, const std::string& dir) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') continue;
    std::string rest = a.substr(2);
    if (a[1] == 'i') {
      // "-i dir" and "-idir" both work. Stepping i consumes the next argument so that it is not
      // read as an option itself; a lone -i at the end adds nothing. -d and -u take their value
      // attached.
      if (rest.empty() && i + 1 < args.size()) rest = args[++i];
      if (!rest.empty()) {
        fs::path p(rest);
        if (p.is_relative() && !dir.empty()) p = fs::path(dir) / p;
        o.includeDirs.push_back(p.lexically_normal().generic_string());
      }
    } else if (a[1] == 'd' && !rest.empty()) {
      o.defines.push_back(rest);
    } else if (a[1] == 'u' && !rest.empty()) {
      o.undefines.push_back(rest);
    }
  }
}

// Splits at white space alone and knows no quoting, so a quoted path with a space in it becomes
// two words.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

}  // namespace

std::string uriToPath(const std::string& uri) {
  std::string s = uri;
  if (s.rfind("file://", 0) == 0) s = s.substr(7);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex digits behind the %; otherwise the % is copied as an ordinary
    // character.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
#ifdef _WIN32
  // A drive path arrives as "/C:/x", and the slash before the drive letter has to go.
  if (out.size() > 2 && out[0] == '/' && out[2] == ':') out.erase(0, 1);
#endif
  // Paths are compared as text in touched and used as keys of the compile database, so they are
  // brought to one normal form here.
  return fs::path(out).lexically_normal().generic_string();
}

std::string pathToUri(const std::string& path) {
  std::string out = "file://";
  if (!path.empty() && path[0] != '/') out += '/';
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char ch : path) {
    if (std::isalnum(ch) || std::strchr("/-_.~:", ch)) out += static_cast<char>(ch);
    else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

// Maps source paths to their options. A file that cannot be opened or parsed gives an empty map,
// the same as a database without entries.
std::map<std::string, Options> readDatabase(const std::string& file) {
  std::map<std::string, Options> out;
  std::ifstream in(file, std::ios::binary);
  if (!in) return out;
  std::stringstream ss;
  ss << in.rdbuf();
  json::Value v;
  std::string err;
  if (!json::parse(ss.str(), v, err)) return out;
  fs::path dir = fs::path(file).parent_path();
  for (const json::Value& entry : v.items()) {
    std::string base = entry["directory"].str();
    // A relative directory is resolved against the database's own directory, and a relative file
    // against that result. In "/p/build/zel_commands.json", directory ".." and file "src/a" lead
    // to "/p/src/a".
    if (fs::path(base).is_relative()) base = (dir / base).lexically_normal().generic_string();
    fs::path source(entry["file"].str());
    if (source.is_relative()) source = fs::path(base) / source;
    std::vector<std::string> args;
    for (const json::Value& a : entry["arguments"].items()) args.push_back(a.str());
    Options o;
    splitOptions(args, o, base);
    // The key is normalised as uriToPath does, so a document's path can find it. A later entry for
    // the same source replaces an earlier one.
    out[source.lexically_normal().generic_string()] = o;
  }
  return out;
}

// Climbs from the source's directory and returns the first database found that lists path, or an
// empty string. In a directory the plain name is tried before the one under build.
std::string Server::databaseFor(const std::string& path) const {
  for (fs::path dir = fs::path(path).parent_path();; dir = dir.parent_path()) {
    for (const char* name : {"zel_commands.json", "build/zel_commands.json"}) {
      std::string file = (dir / name).generic_string();
      // A database that exists but does not list path is passed over and the climb goes on. The
      // file is read and parsed for this test.
      if (readDatabase(file).count(path)) return file;
    }
    // The root is its own parent, and so is the empty path that a relative one ends in, so the
    // loop ends for both.
    if (dir == dir.parent_path()) return {};
  }
}

// A database named at initialize is used whether or not it lists path. When none is found, the
// empty file name cannot be opened and the list is empty.
std::vector<std::string> Server::projectSources(const std::string& path) const {
  std::vector<std::string> out;
  std::string db = databaseFile_.empty() ? databaseFor(path) : databaseFile_;
  for (const auto& [source, options] : readDatabase(db)) out.push_back(source);
  return out;
}

// The first source of options that applies is used alone: the database given at initialize, then
// the nearest one that lists path, then the ZEL_COMP environment variable, then the defaults from
// initialize. They are not merged, so with ZEL_COMP set the defaults play no part.
Options Server::optionsFor(const std::string& path) const {
  auto it = database_.find(path);
  Options o;
  if (it != database_.end()) o = it->second;
  else {
    // A compile database in the source's directory or above it.
    std::string db = databaseFor(path);
    bool found = !db.empty();
    if (found) o = readDatabase(db)[path];
    if (!found) {
      if (const char* env = std::getenv("ZEL_COMP")) splitOptions(words(env), o, "");
      else o = defaults_;
    }
  }
  std::string ext = fs::path(path).extension().string();
  // Depends on the extension alone, whichever source the other options came from.
  o.structgen = ext == ".zt";
  return o;
}

// send_ gets the bare JSON text; the program's main passes writeMessage, which puts the
// Content-Length header in front.
void Server::reply(const json::Value& id, json::Value result) {
  json::Value m;
  m.set("jsonrpc", "2.0");
  m.set("id", id);
  m.set("result", std::move(result));
  send_(m.write());
}

void Server::fail(const json::Value& id, int code, const std::string& message) {
  json::Value m, e;
  m.set("jsonrpc", "2.0");
  m.set("id", id);
  e.set("code", code);
  e.set("message", message);
  m.set("error", std::move(e));
  send_(m.write());
}

// No message could be read, so there is no id to answer and a null one is sent.
void Server::malformed(const std::string& why) { fail(json::Value(), kParseError, why); }

// Queues one message and runs the queue until it is empty. False means exit was met, and messages
// behind it are left in the queue.
bool Server::handle(const std::string& body) {
  enqueue(body);
  while (queued())
    if (!handleNext()) return false;
  return true;
}

// A body that is not JSON is answered at once, ahead of messages still waiting, and is not queued.
void Server::enqueue(const std::string& body) {
  json::Value msg;
  std::string error;
  if (!json::parse(body, msg, error)) {
    fail(json::Value(), kParseError, error);
    return;
  }
  queue_.push_back(std::move(msg));
}

// The queue must not be empty, so callers test queued first. Before a request runs, the messages
// behind it are searched for its cancellation; main queues whatever has arrived beforehand to give
// that search something to find. False means the client sent exit.
bool Server::handleNext() {
  json::Value msg = std::move(queue_.front());
  queue_.pop_front();
  const json::Value& id = msg["id"];
  if (msg["method"].isString() && msg.has("id") && (id.isString() || id.isInt32())) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      const json::Value& q = *it;
      if (q["method"].str() != "$/cancelRequest") continue;
      const json::Value& which = q["params"]["id"];
      // Ids are compared in their written form, so the number 1 and the string "1" stay different.
      if (which.write() != id.write()) continue;
      // The cancellation leaves the queue together with its request. Nothing may use it, which or
      // q after this.
      queue_.erase(it);
      fail(id, kRequestCancelled, "cancelled");
      return true;
    }
  }
  return dispatch(msg);
}

// Gives false for the exit notification alone; bad messages are answered with an error and the
// server goes on.
bool Server::dispatch(const json::Value& msg) {
  if (!msg.isObject() || !msg["method"].isString()) {
    // A response from the client (to nothing we asked) or no message at all.
    if (msg.isObject() && (!msg["result"].isNull() || msg["error"].isObject())) return true;
    fail(msg["id"], kInvalidRequest, "not a request or notification");
    return true;
  }
  const std::string& method = msg["method"].str();
  const json::Value& id = msg["id"];
  // The presence of an id makes a message a request. An id that is neither a string nor a 32-bit
  // integer is refused below, with a null id in the answer.
  bool isRequest = msg.has("id") != 0;
  if (isRequest && !(id.isString() || id.isInt32())) {
    fail(json::Value(), kInvalidRequest, "bad request id");
    return true;
  }
  const json::Value& params = msg["params"];
  if (isRequest) request(id, method, params);
  else {
    // This holds for exit sent without an id; sent with one, it goes to request like other methods
    // and does not end the server.
    if (method == "exit") return false;
    notification(method, params);
  }
  return true;
}

// Finds a document by the exact text of its URI. Null means the URI is missing or the file cannot
// be read, and callers must test for it.
Document* Server::document(const json::Value& params) {
  const json::Value& td = params["textDocument"];
  if (!td["uri"].isString()) return nullptr;
  auto it = docs_.find(td["uri"].str());
  if (it != docs_.end()) return &it->second;
  // A file of the project that is not open: read from disk.
  std::string path = uriToPath(td["uri"].str());
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::stringstream ss;
  ss << in.rdbuf();
  // The entry stays in docs_, so later calls for this URI do not read the disk here again. With
  // open false, pending and flush pass over it and no diagnostics go out for it by that route.
  Document& d = docs_[td["uri"].str()];
  d.path = path;
  d.text = ss.str();
  d.open = false;
  return &d;
}

// Only marks documents and analyses nothing. One without an analysis is marked too, since there is
// nothing to tell which files it reads.
void Server::touched(const std::string& path) {
  // The document itself and those that read it.
  for (auto& [uri, doc] : docs_)
    if (doc.path == path || !doc.analysis || doc.analysis->findFile(path) >= 0) doc.dirty = true;
}

// Rebuilds the analysis when the document is dirty or has none, otherwise hands back the stored
// one. The document owns the result, and a rebuild destroys the old one, so references into it
// must not be kept across edits.
Analysis* Server::analysed(Document& d) {
  if (d.dirty || !d.analysis) {
    // The texts of the open documents go along, so unsaved changes count in the files a source
    // includes as well. Documents that are not open are left out of it.
    Overlay overlay;
    for (auto& [uri, doc] : docs_)
      if (doc.open) overlay[doc.path] = doc.text;
    // The old analysis goes first: the new one reuses its memory.
    d.analysis.reset();
    auto a = std::make_unique<Analysis>();
    a->run(d.path, overlay, optionsFor(d.path));
    d.analysis = std::move(a);
    d.dirty = false;
  }
  return d.analysis.get();
}

bool Server::pending() const {
  for (const auto& [uri, d] : docs_)
    if (d.dirty && d.open) return true;
  return false;
}

// Documents that are dirty but not open stay dirty until a request needs their analysis.
void Server::flush() {
  for (auto& [uri, d] : docs_)
    if (d.dirty && d.open) {
      analysed(d);
      publish(d);
    }
}

// Reads d.analysis without building it, so analysed has to run first.
void Server::publish(Document& d) {
  Analysis& a = *d.analysis;
  json::Value list = json::Value::array();
  for (const Diagnostic& g : a.diagnostics) {
    // File 0 is the document itself. Messages placed in other files are dealt with in the second
    // loop.
    if (g.place.file != 0) continue;
    json::Value item;
    item.set("range", range(g.place, a.text(0)));
    // The enumerator's value goes out as it is, so the enum has to keep the protocol's severity
    // numbers.
    item.set("severity", static_cast<int>(g.severity));
    item.set("source", "zells");
    item.set("message", g.message);
    // A negative file means the diagnostic has no related place.
    if (g.related.file >= 0) {
      json::Value rel, loc;
      loc.set("uri", pathToUri(a.files[static_cast<size_t>(g.related.file)]));
      loc.set("range", range(g.related, a.text(g.related.file)));
      rel.set("location", std::move(loc));
      rel.set("message", g.relatedMessage);
      item.set("relatedInformation", json::Value::array({rel}));
    }
    list.push(std::move(item));
  }
  // Messages from included files appear at the #include that reads them.
  for (const Diagnostic& g : a.diagnostics) {
    if (g.place.file <= 0) continue;
    for (const Include& inc : a.includes)
      if (inc.target == g.place.file && inc.place.file == 0) {
        json::Value item;
        Place p = inc.place;
        // Length 0 makes range mark the whole #include line. The break below keeps a header that
        // is included twice from reporting a message twice.
        p.length = 0;
        item.set("range", range(p, a.text(0)));
        item.set("severity", static_cast<int>(g.severity));
        item.set("source", "zells");
        // The header's name and line go into the text, as in "defs.h(12): ...", because the range
        // points at the #include instead.
        item.set("message", fs::path(a.files[static_cast<size_t>(g.place.file)]).filename().string() + "(" +
                                std::to_string(g.place.line) + "): " + g.message);
        list.push(std::move(item));
        break;
      }
  }
  json::Value params, m;
  params.set("uri", pathToUri(d.path));
  params.set("version", d.version);
  // An empty list is sent too: the editor replaces what it showed before, which is how corrected
  // errors disappear.
  params.set("diagnostics", std::move(list));
  m.set("jsonrpc", "2.0");
  m.set("method", "textDocument/publishDiagnostics");
  m.set("params", std::move(params));
  send_(m.write());
}

void Server::notification(const std::string& method, const json::Value& params) {
  // A cancellation that gets this far matched no waiting request in handleNext, so there is
  // nothing left to cancel.
  if (method == "initialized" || method == "$/cancelRequest" || method == "$/setTrace") return;
  if (!initialized_) return;  // notifications before initialize are dropped
  if (method == "textDocument/didOpen") {
    const json::Value& td = params["textDocument"];
    if (!td["uri"].isString() || !td["text"].isString()) return;
    // Takes over the entry if the file was already loaded from disk under this URI, and creates it
    // otherwise.
    Document& d = docs_[td["uri"].str()];
    d.path = uriToPath(td["uri"].str());
    d.text = td["text"].str();
    d.version = static_cast<int>(td["version"].integer());
    d.open = true;
    // Has to come before analysed, since it sets this document's dirty flag as well. Other open
    // documents that read this file wait for the next flush.
    touched(d.path);
    analysed(d);
    publish(d);
  } else if (method == "textDocument/didChange") {
    Document* d = document(params);
    if (!d) return;
    // Changes are applied in order, and the positions of one refer to the text left by the one
    // before, so offsets are worked out anew for each.
    for (const json::Value& ch : params["contentChanges"].items()) {
      if (!ch["text"].isString()) continue;
      const json::Value& r = ch["range"];
      // A change without a range carries the whole new text.
      if (!r.isObject()) {
        d->text = ch["text"].str();
        continue;
      }
      auto offsetOf = [&](const json::Value& pos) {
        int64_t line = pos["line"].integer(), col = pos["character"].integer();
        size_t at = 0;
        for (int64_t l = 0; l < line && at <= d->text.size(); ++l) {
          size_t nl = d->text.find('\n', at);
          if (nl == std::string::npos) return d->text.size();
          at = nl + 1;
        }
        size_t end = d->text.find('\n', at);
        std::string l = d->text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        return at + byteColumn(l, static_cast<uint32_t>(std::max<int64_t>(col, 0)));
      };
      size_t a = offsetOf(r["start"]), b = offsetOf(r["end"]);
      // A reversed range is turned round; otherwise b - a would wrap to a huge unsigned length.
      if (b < a) std::swap(a, b);
      d->text.replace(a, b - a, ch["text"].str());
    }
    d->version = static_cast<int>(params["textDocument"]["version"].integer());
    // The analysis is left to flush, or to the next request on the document, so a burst of typing
    // costs one analysis.
    touched(d->path);
  } else if (method == "textDocument/didSave") {
    Document* d = document(params);
    if (!d) return;
    if (params["text"].isString()) d->text = params["text"].str();
    // Forces a new analysis even when the text is unchanged, which also picks up included files
    // that changed on disk.
    d->dirty = true;
    analysed(*d);
    publish(*d);
  } else if (method == "textDocument/didClose") {
    const json::Value& td = params["textDocument"];
    auto it = docs_.find(td["uri"].str());
    if (it == docs_.end()) return;
    // Copied first, because erasing the entry destroys its path. Documents that read this file are
    // then marked, as the closed text no longer stands in for the file on disk.
    std::string path = it->second.path;
    docs_.erase(it);
    touched(path);
  } else if (method == "workspace/didChangeConfiguration") {
    // The settings in the message are not read. Marking the documents makes their next analysis
    // call optionsFor again, which looks for compile databases afresh.
    for (auto& [u, doc] : docs_) doc.dirty = true;
  }
}

// Sends one answer on each path, through reply or fail. The checks run from general to particular:
// initialize, state, method name, document, position. A name added to kDocumentRequests needs a
// branch below too, or its requests go unanswered.
void Server::request(const json::Value& id, const std::string& method, const json::Value& params) {
  if (method == "initialize") {
    if (initialized_) {
      fail(id, kInvalidRequest, "initialize was already received");
      return;
    }
    initialized_ = true;
    const json::Value& opts = params["initializationOptions"];
    std::vector<std::string> args;
    // The client's settings are turned into command-line arguments so that splitOptions reads them
    // by the same rules as a compile database.
    for (const json::Value& a : opts["includeDirs"].items()) {
      args.push_back("-i");
      args.push_back(a.str());
    }
    for (const json::Value& a : opts["defines"].items()) args.push_back("-d" + a.str());
    for (const json::Value& a : opts["arguments"].items()) args.push_back(a.str());
    if (params["rootUri"].isString()) root_ = uriToPath(params["rootUri"].str());
    // A missing, negative or non-integer value keeps the present setting, and large ones are cut
    // to 2000 milliseconds. Main waits this long for more input before it analyses changes.
    if (opts["debounceMs"].isInt32() && opts["debounceMs"].integer() >= 0)
      debounceMs_ = static_cast<int>(std::min<int64_t>(opts["debounceMs"].integer(), 2000));
    if (opts["compileDatabase"].isString()) {
      databaseFile_ = uriToPath(opts["compileDatabase"].str());
      database_ = readDatabase(databaseFile_);
    }
    // Must follow the reading of rootUri, since relative include directories are joined to root_:
    // "inc" under "/p" becomes "/p/inc".
    splitOptions(args, defaults_, root_);
    json::Value caps;
    json::Value sync;
    sync.set("openClose", true);
    // Kind 2 asks for incremental changes, which is why didChange handles ranges.
    sync.set("change", 2);
    sync.set("save", json::Value::object({{"includeText", true}}));
    caps.set("textDocumentSync", std::move(sync));
    caps.set("hoverProvider", true);
    caps.set("definitionProvider", true);
    caps.set("declarationProvider", true);
    caps.set("referencesProvider", true);
    caps.set("renameProvider", true);
    caps.set("documentSymbolProvider", true);
    caps.set("workspaceSymbolProvider", true);
    caps.set("foldingRangeProvider", true);
    json::Value comp;
    comp.set("triggerCharacters", json::Value::array({".", ">", "<", "\"", "#"}));
    caps.set("completionProvider", std::move(comp));
    json::Value sig;
    sig.set("triggerCharacters", json::Value::array({"(", ","}));
    caps.set("signatureHelpProvider", std::move(sig));
    json::Value legend;
    // semanticTokens sends positions in these lists, so their order is part of the contract:
    // function is 0, struct is 6. Modifiers are bits, with defaultLibrary worth 1 and declaration
    // worth 2.
    legend.set("tokenTypes", json::Value::array({"function", "macro", "type", "parameter", "variable",
                                                     "property", "struct"}));
    legend.set("tokenModifiers", json::Value::array({"defaultLibrary", "declaration"}));
    json::Value sem;
    sem.set("legend", std::move(legend));
    sem.set("full", true);
    caps.set("semanticTokensProvider", std::move(sem));
    json::Value result;
    result.set("capabilities", std::move(caps));
    result.set("serverInfo", json::Value::object({{"name", "zells"}}));
    reply(id, result);
    return;
  }
  if (!initialized_) {
    fail(id, kServerNotInitialized, "initialize first");
    return;
  }
  if (method == "shutdown") {
    // Only recorded here; the server keeps running until the exit notification.
    shutdown_ = true;
    reply(id, json::Value());
    return;
  }
  // Handled before the document checks because this request names no document.
  if (method == "workspace/symbol") {
    reply(id, workspaceSymbols(params["query"].str()));
    return;
  }
  static const std::set<std::string> kDocumentRequests = {
      "textDocument/hover",         "textDocument/definition",       "textDocument/declaration",
      "textDocument/references",    "textDocument/rename",           "textDocument/completion",
      "textDocument/signatureHelp", "textDocument/documentSymbol",   "textDocument/foldingRange",
      "textDocument/semanticTokens/full", "textDocument/prepareRename"};
  if (!kDocumentRequests.count(method)) {
    fail(id, kMethodNotFound, "unknown method " + method);
    return;
  }
  if (!params.isObject() || !params["textDocument"].isObject() || !params["textDocument"]["uri"].isString()) {
    fail(id, kInvalidParams, "textDocument expected");
    return;
  }
  Document* d = document(params);
  if (!d) {
    fail(id, kInvalidParams, "unknown document");
    return;
  }
  // These three cover the whole document, so they are answered before a position is demanded.
  if (method == "textDocument/documentSymbol") return reply(id, documentSymbols(*d));
  if (method == "textDocument/foldingRange") return reply(id, foldingRanges(*d));
  if (method == "textDocument/semanticTokens/full") return reply(id, semanticTokens(*d));
  const json::Value& pos = params["position"];
  if (!pos["line"].isInt32() || !pos["character"].isInt32() || pos["line"].integer() < 0 ||
      pos["character"].integer() < 0) {
    fail(id, kInvalidParams, "position expected");
    return;
  }
  // From here on lines count from 1, as in the analysis, while the column stays in protocol units
  // until byteColumn converts it.
  int line = static_cast<int>(pos["line"].integer()) + 1;
  uint32_t col = static_cast<uint32_t>(pos["character"].integer());
  if (method == "textDocument/hover") return reply(id, hover(*d, line, col));
  if (method == "textDocument/definition" || method == "textDocument/declaration")
    return reply(id, definition(*d, line, col, method == "textDocument/declaration"));
  if (method == "textDocument/references")
    return reply(id, references(*d, line, col, params["context"]["includeDeclaration"].boolean()));
  if (method == "textDocument/completion") return reply(id, completion(*d, line, col));
  if (method == "textDocument/signatureHelp") return reply(id, signatureHelp(*d, line, col));
  if (method == "textDocument/prepareRename") {
    json::Value refs = references(*d, line, col, true);
    for (const json::Value& r : refs.items())
      if (r["uri"].str() == pathToUri(d->path) && r["range"]["start"]["line"].integer() == line - 1)
        return reply(id, r["range"]);
    return reply(id, json::Value());
  }
  if (method == "textDocument/rename") {
    if (!params["newName"].isString()) return fail(id, kInvalidParams, "newName expected");
    std::string error;
    json::Value edit = rename(*d, line, col, params["newName"].str(), error);
    // An error text left empty is the sign of success, so rename has to fill it whenever it gives
    // up.
    if (!error.empty()) return fail(id, kRequestFailed, error);
    return reply(id, edit);
  }
}

json::Value Server::hover(Document& d, int line, uint32_t col) {
  Analysis& a = *analysed(d);
  Compiler& c = *a.compiler;
  std::string l = lineOf(d.text, line);
  size_t at = byteColumn(l, col), start;
  // Pragmas: the name and its arguments.
  size_t hash = l.find_first_not_of(" \t");
  if (hash != std::string::npos && l[hash] == '#') {
    std::string rest = l.substr(hash + 1);
    std::vector<std::string> w = words(rest);
    if (w.size() >= 2 && w[0] == "pragma") {
      std::string word = identifierAt(l, at, start);
      for (const PragmaEntry* e : pragmaEntries())
        if (word == e->name) {
          std::string args = l.substr(l.find(w[1]) + w[1].size());
          json::Value r, contents;
          contents.set("kind", "markdown");
          std::string value = "```zel\n#pragma " + std::string(e->name) + args + "\n```\n\n*pragma*";
          std::vector<std::string> choices = pragmaWords(*e);
          if (!choices.empty()) {
            value += "; its argument:";
            for (const std::string& c : choices) value += " `" + c + "`";
          }
          contents.set("value", value);
          r.set("contents", std::move(contents));
          return r;
        }
    }
  }
  for (const Include& inc : a.includes)
    if (inc.place.file == 0 && inc.place.line == line) {
      json::Value r, contents;
      contents.set("kind", "markdown");
      contents.set("value", "```\n" + a.files[static_cast<size_t>(inc.target)] + "\n```\n\n*included file*");
      r.set("contents", std::move(contents));
      return r;
    }
  const Occurrence* o = a.occurrenceAt(0, line, col);
  int e = o ? o->entity : -1;
  if (e < 0) {
    std::string word = identifierAt(l, at, start);
    if (!word.empty()) e = a.entityNamed(word, 0, line, col);
  }
  if (e < 0) return json::Value();
  json::Value r, contents;
  contents.set("kind", "markdown");
  std::string text = hoverText(c, a.entities[static_cast<size_t>(e)]);
  if (o) {
    // Expansions are keyed by the occurrence's index, which the pointer difference recovers
    // because o points into that same vector.
    auto ex = a.expansions.find(static_cast<size_t>(o - a.occurrences.data()));
    if (ex != a.expansions.end()) text += "\n\nExpands to:\n```zel\n" + ex->second + "\n```";
  }
  contents.set("value", text);
  r.set("contents", std::move(contents));
  // A word found by name alone has no occurrence behind it, so no range is sent.
  if (o) r.set("range", range(o->place, nullptr));
  return r;
}

json::Value Server::definition(Document& d, int line, uint32_t col, bool declaration) {
  Analysis& a = *analysed(d);
  // An #include line leads to the included file itself, wherever on the line the cursor stands.
  for (const Include& inc : a.includes)
    if (inc.place.file == 0 && inc.place.line == line) {
      json::Value loc;
      loc.set("uri", pathToUri(a.files[static_cast<size_t>(inc.target)]));
      loc.set("range", range(Place{inc.target, 1, 0, 0}, nullptr));
      return loc;
    }
  const Occurrence* o = a.occurrenceAt(0, line, col);
  int e = o ? o->entity : -1;
  if (e < 0) {
    size_t start;
    std::string l = lineOf(d.text, line);
    std::string word = identifierAt(l, byteColumn(l, col), start);
    if (!word.empty()) e = a.entityNamed(word, 0, line, col);
  }
  if (e < 0) return json::Value();
  const Entity& en = a.entities[static_cast<size_t>(e)];
  // The declaration is the first one met; the definition the one with the
  // body or the members (else the last declaration).
  const Place& p = declaration || en.definition.file < 0 ? en.declaration : en.definition;
  // An entity with no place in a file has nowhere to jump to, and the answer is null.
  if (p.file < 0) return json::Value();
  json::Value loc;
  loc.set("uri", pathToUri(a.files[static_cast<size_t>(p.file)]));
  loc.set("range", range(p, nullptr));
  return loc;
}

// Starts from the occurrence under the cursor and collects matching ones, first here and then, for
// a file-scope name, in the other documents and the project's sources. Without an occurrence the
// list is empty, which rename takes as nothing to rename.
json::Value Server::references(Document& d, int line, uint32_t col, bool withDecl) {
  Analysis& a = *analysed(d);
  json::Value out = json::Value::array();
  const Occurrence* o = a.occurrenceAt(0, line, col);
  if (!o) return out;
  const Entity& target = a.entities[static_cast<size_t>(o->entity)];
  Place decl = target.declaration;
  std::string declFile = decl.file >= 0 ? a.files[static_cast<size_t>(decl.file)] : "";
  std::set<std::tuple<std::string, int, uint32_t>> seen;
  auto collect = [&](Analysis& an) {
    for (const Occurrence& oc : an.occurrences) {
      const Entity& e = an.entities[static_cast<size_t>(oc.entity)];
      // Entity numbers mean something within one analysis only, so across analyses the same entity
      // is known by its name, kind and place of declaration.
      if (e.name != target.name || e.kind != target.kind) continue;
      std::string f = e.declaration.file >= 0 ? an.files[static_cast<size_t>(e.declaration.file)] : "";
      if (f != declFile || e.declaration.line != decl.line || e.declaration.column != decl.column) continue;
      if (&an == &a && !target.fileScope && oc.entity != o->entity) continue;
      if (oc.declaration && !withDecl) continue;
      std::string file = an.files[static_cast<size_t>(oc.place.file)];
      // A header read by several sources shows up in each of their analyses; the set keeps one
      // entry for a place.
      if (!seen.insert({file, oc.place.line, oc.place.column}).second) continue;
      json::Value loc;
      loc.set("uri", pathToUri(file));
      loc.set("range", range(oc.place, nullptr));
      out.push(std::move(loc));
    }
  };
  collect(a);
  if (target.fileScope) {
    // The other open files, then the project's sources that are not open.
    for (const std::string& source : projectSources(d.path)) {
      json::Value params;
      params.set("textDocument", json::Value::object({{"uri", pathToUri(source)}}));
      // Called for its side effect of loading the source into docs_, where the loop below finds
      // it. A source that cannot be read is passed over.
      document(params);
    }
    for (auto& [uri, doc] : docs_)
      if (&doc != &d) collect(*analysed(doc));
  }
  return out;
}

json::Value Server::rename(Document& d, int line, uint32_t col, const std::string& to, std::string& error) {
  bool ok = !to.empty() && (std::isalpha(static_cast<unsigned char>(to[0])) || to[0] == '_');
  // Checks the spelling: letters, digits and underscores, with no digit in front.
  for (char ch : to) ok = ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
  if (!ok) {
    error = "not an identifier: " + to;
    return json::Value();
  }
  // Declarations are included, since the name has to change there as well.
  json::Value refs = references(d, line, col, true);
  if (refs.items().empty()) {
    error = "nothing to rename here";
    return json::Value();
  }
  // The protocol wants the edits grouped by file, as an object from URI to list.
  std::map<std::string, std::vector<json::Value>> byFile;
  for (const json::Value& r : refs.items()) {
    json::Value edit;
    edit.set("range", r["range"]);
    edit.set("newText", to);
    byFile[r["uri"].str()].push_back(edit);
  }
  json::Value changes;
  for (auto& [uri, edits] : byFile) changes.set(uri, json::Value::array(std::move(edits)));
  json::Value result;
  result.set("changes", std::move(changes));
  return result;
}

namespace {

// Walks `a.b->c` back from the end of text: the names and operators.
bool memberChain(const std::string& before, std::vector<std::string>& names, std::vector<bool>& arrows) {
  // Reads from the end to the front. For "a.b[2]->" the names become a, b and the arrows false,
  // true, so arrows[k] is the operator that follows names[k].
  size_t i = before.size();
  auto skipWhite = [&] { while (i > 0 && (before[i - 1] == ' ' || before[i - 1] == '\t')) --i; };
  for (;;) {
    skipWhite();
    bool arrow;
    if (i >= 1 && before[i - 1] == '.') {
      arrow = false;
      i -= 1;
    } else if (i >= 2 && before[i - 1] == '>' && before[i - 2] == '-') {
      arrow = true;
      i -= 2;
    } else {
      // No further operator means the chain is complete; with no names at all the text was not a
      // member access.
      return !names.empty();
    }
    skipWhite();
    // An index: skip [ ... ].
    while (i > 0 && before[i - 1] == ']') {
      // The depth lets an index contain another one, as in "a[b[1]]".
      int depth = 0;
      while (i > 0) {
        char ch = before[--i];
        if (ch == ']') ++depth;
        else if (ch == '[' && --depth == 0) break;
      }
      skipWhite();
    }
    size_t end = i;
    while (i > 0 && (std::isalnum(static_cast<unsigned char>(before[i - 1])) || before[i - 1] == '_')) --i;
    // An operator with no identifier before it, as after a call's closing parenthesis, cannot be
    // followed, and completion goes on to the names in scope.
    if (i == end) return false;
    names.insert(names.begin(), before.substr(i, end - i));
    arrows.insert(arrows.begin(), arrow);
  }
}

Type* structOf(Type* t) {
  while (t && (t->code == TY_CLASS) && t->ref) t = t->ref;
  // Null for anything that is not a struct or union once the TY_CLASS layers are off; a null
  // argument gives null as well.
  return t && (t->code == TY_STRUCT || t->code == TY_UNION) ? t : nullptr;
}

// At most this many names in one answer of completion.
constexpr size_t kCompletionCap = 200;

// A name that completion may offer; its detail is written only when it is
// among those sent.
struct Candidate {
  // Views the name held by the entity, row or macro and does not own it, so a candidate must not
  // outlive the analysis.
  std::string_view label;
  bool exactCase = false;
  int group = 0;  // 0 the block's names, 1 the file's, 2 builtins, 3 outside macros
  const Entity* entity = nullptr;
  const BuiltinRow* row = nullptr;
  bool variable = false;  // a builtin variable's row
  Name* macro = nullptr;
};

// A name with the kind it is offered as: each is offered once.
struct NameKind {
  std::string_view name;
  int kind;
  bool operator==(const NameKind&) const = default;
};
struct NameKindHash {
  // The kind takes part in the hash because the same name may be offered once for each kind.
  size_t operator()(const NameKind& k) const { return std::hash<std::string_view>()(k.name) * 31 + static_cast<size_t>(k.kind); }
};

// Does name start with prefix, letters of either case alike?
bool startsFolded(std::string_view name, std::string_view prefix) {
  // An empty prefix matches every name.
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

// Works on the line up to the cursor in three stages: preprocessor lines, members behind . or ->,
// then names in scope. The first stage that applies answers alone, and text behind the cursor is
// ignored.
json::Value Server::completion(Document& d, int line, uint32_t col) {
  Analysis& a = *analysed(d);
  Compiler& c = *a.compiler;
  std::string l = lineOf(d.text, line);
  std::string before = l.substr(0, byteColumn(l, col));
  json::Value items = json::Value::array();
  auto add = [&](const std::string& label, int kind, const std::string& detail) -> json::Value& {
    json::Value it;
    it.set("label", label);
    it.set("kind", kind);
    if (!detail.empty()) it.set("detail", detail);
    return items.push(std::move(it));
  };
  // One shape for every answer: a list that says whether it holds all.
  auto done = [&](bool incomplete) {
    // Moves the items out, so it has to be the last step of a path.
    json::Value list = json::Value::object();
    list.set("isIncomplete", incomplete);
    list.set("items", std::move(items));
    return list;
  };
  size_t hash = before.find_first_not_of(" \t");
  if (hash != std::string::npos && before[hash] == '#') {
    std::vector<std::string> w = words(before.substr(hash + 1));
    bool inWord = !before.empty() && !std::isspace(static_cast<unsigned char>(before.back()));
    size_t argIndex = w.size() - (inWord ? 1 : 0);
    if (!w.empty() && (w[0] == "include" || w[0] == "import")) {
      size_t q = before.find_first_of("<\"", hash);
      if (q == std::string::npos) return done(false);
      std::string typed = before.substr(q + 1);
      std::vector<std::string> dirs = optionsFor(d.path).includeDirs;
      // The quoted form also looks in the source's own directory, ahead of the include
      // directories; the <> form does not.
      if (before[q] == '"') dirs.insert(dirs.begin(), fs::path(d.path).parent_path().generic_string());
      std::set<std::string> names;
      // Keeps the typed directories up to the last slash: "sys/ty" gives "sys/", and that
      // subdirectory is listed. The unfinished "ty" does not filter the list.
      std::string sub = typed.substr(0, typed.rfind('/') == std::string::npos ? 0 : typed.rfind('/') + 1);
      for (const std::string& dir : dirs) {
        std::error_code ec;
        // With the error code passed, a directory that does not exist yields no entries instead of
        // throwing.
        for (const auto& ent : fs::directory_iterator(fs::path(dir) / sub, ec)) {
          std::string n = ent.path().filename().string();
          if (ent.is_directory(ec)) names.insert(sub + n + "/");
          else if (ent.path().extension() == ".h" || ent.path().extension() == ".zh") names.insert(sub + n);
        }
      }
      for (const std::string& n : names) add(n, 17, "");
      return done(false);
    }
    if (!w.empty() && w[0] == "pragma") {
      if (argIndex <= 1) {
        for (const PragmaEntry* e : pragmaEntries()) add(e->name, 14, "pragma");
      } else if (const PragmaEntry* e = pragmaNamed(w[1])) {
        for (const std::string& word : pragmaWords(*e)) add(word, 14, std::string("argument of ") + e->name);
      }
      return done(false);
    }
    // Other directives with words already behind them, such as #if, go on to the names below.
    if (argIndex == 0) {
      for (const char* dir : {"include", "import", "define", "undef", "if", "ifdef", "ifndef", "else", "elif",
                              "endif", "pragma", "line", "error", "ident"})
        add(dir, 14, "directive");
      return done(false);
    }
  }
  // Members after . and ->.
  size_t end = before.size();
  while (end > 0 && (std::isalnum(static_cast<unsigned char>(before[end - 1])) || before[end - 1] == '_')) --end;
  std::vector<std::string> names;
  std::vector<bool> arrows;
  if (memberChain(before.substr(0, end), names, arrows)) {
    // Only the first name is looked up by scope; those behind it are found among the members of
    // the type before them.
    int e = a.entityNamed(names[0], 0, line, col);
    // An unknown name gets an empty list, as names in scope would make no sense behind an
    // operator.
    if (e < 0) return done(false);
    Type* t = a.entities[static_cast<size_t>(e)].type;
    for (size_t k = 0; t && k < names.size(); ++k) {
      // An arrow needs a pointer. On another type t becomes null, and the list ends up empty.
      if (arrows[k]) t = t && (t->code == TY_PTR || t->code == TY_FARPTR) ? t->ref : nullptr;
      while (t && isArray(t)) t = t->ref;
      Type* s = structOf(t);
      if (!s) return done(false);
      if (k + 1 == names.size()) {
        t = s;
        break;
      }
      Type* next = nullptr;
      for (Member* m = s->members; m; m = m->next)
        if (m->name && m->name->text && names[k + 1] == m->name->text) next = m->type;
      t = next;
    }
    if (Type* s = structOf(t))
      for (Member* m = s->members; m; m = m->next)
        if (m->name && m->name->text)
          add(m->name->text, 5, typeText(m->type) + "  (offset " + std::to_string(m->offset) + ")");
    return done(false);
  }
  // Names in scope, builtins, macros: those that start with the word before
  // the cursor, whatever its case (the editor narrows them further as the
  // user types).  A file has thousands of such names with the builtins, so
  // the answer holds at most kCompletionCap of them and says when it holds
  // fewer than match, which makes the editor ask again at the next key.
  const std::string prefix = before.substr(end);
  std::vector<Candidate> found;
  std::unordered_set<NameKind, NameKindHash> seen;
  auto consider = [&](std::string_view name, int group, int kind, Candidate cand) {
    if (!startsFolded(name, prefix)) return;
    // The first candidate of a name and kind wins, so the order of the loops below counts:
    // entities come before the builtin tables and the macro chains.
    if (!seen.insert({name, kind}).second) return;
    cand.label = name;
    cand.exactCase = name.substr(0, prefix.size()) == prefix;
    cand.group = group;
    found.push_back(cand);
  };
  Place here{0, line, col, 0};
  for (const Entity& e : a.entities) {
    if (e.kind == EntityKind::Member || e.name.empty() || (e.name[0] == '_' && e.name.size() > 1 && e.name[1] == '.')) continue;
    // A local is offered if it was declared in this file, not behind the cursor, and its scope has
    // not ended there.
    if (!e.fileScope && (e.declaration.file != 0 || here < e.declaration || e.scopeEnd < here)) continue;
    Candidate cand;
    cand.entity = &e;
    consider(e.name, e.fileScope ? 1 : 0, static_cast<int>(e.kind), cand);
  }
  for (int g = 0; builtinGroups[g].rows; ++g)
    for (int i = 0; i < builtinGroups[g].rowCount; ++i) {
      const BuiltinRow& row = builtinGroups[g].rows[i];
      Candidate cand;
      cand.row = &row;
      if (row.name) consider(row.name, 2, static_cast<int>(EntityKind::Builtin), cand);
    }
  for (int i = 0; i < builtinVariableCount; ++i) {
    const BuiltinRow& row = builtinVariables[i];
    Candidate cand;
    cand.row = &row;
    cand.variable = true;
    // The -1 keeps a builtin variable apart from a builtin function of the same name in seen.
    if (row.name) consider(row.name, 2, -1, cand);
  }
  // Macros defined outside the sources (-d, predefined names).
  for (int i = 0; i < kNameChains; ++i)
    for (Name* n = c.lex.chains[i]; n; n = n->next)
      if (n->macros && !n->macros->isBinding && n->text) {
        Candidate cand;
        cand.macro = n;
        // Macros that were already offered as entities have the same kind and are dropped by seen.
        consider(n->text, 3, static_cast<int>(EntityKind::Macro), cand);
      }
  // The exact case first, then the block's names, the file's, the builtins
  // and the outside macros; sortText keeps that order in the editor's list.
  auto ahead = [](const Candidate& x, const Candidate& y) {
    if (x.exactCase != y.exactCase) return x.exactCase;
    if (x.group != y.group) return x.group < y.group;
    return x.label < y.label;
  };
  size_t shown = std::min(found.size(), kCompletionCap);
  // Puts just the names to be sent in order; those behind them stay unsorted, which spares a full
  // sort of thousands.
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(shown), found.end(), ahead);
  for (size_t k = 0; k < shown; ++k) {
    const Candidate& f = found[k];
    std::string label(f.label);
    json::Value& item =
        f.entity  ? add(label, completionKind(f.entity->kind), entityDeclaration(*f.entity))
        : f.row   ? add(label, f.variable ? 6 : 3, builtinSignature(*f.row))
                  : add(label, 15, "#define " + label + " " + (f.macro->macros->body ? f.macro->macros->body : ""));
    std::string order = std::to_string(k);
    // The editor compares sortText as text, so the rank is padded to four digits: 7 becomes "0007"
    // and comes before "0010".
    item.set("sortText", std::string(4 - std::min<size_t>(order.size(), 4), '0') + order);
  }
  return done(found.size() > shown);
}

json::Value Server::signatureHelp(Document& d, int line, uint32_t col) {
  Analysis& a = *analysed(d);
  std::string l = lineOf(d.text, line);
  std::string before = l.substr(0, byteColumn(l, col));
  // The innermost parenthesis still open before the cursor, and the commas
  // at its level (quoted text skipped).
  std::vector<std::pair<size_t, int>> open;
  // Keeps a stack of open parentheses with their comma counts. In "f(a, g(b), " the entry for g is
  // pushed and popped, and f is left with 2 commas, so its third parameter is active. Only the
  // cursor's own line is scanned.
  for (size_t k = 0; k < before.size(); ++k) {
    char ch = before[k];
    if (ch == '"' || ch == '\'') {
      // Runs to the closing quote, stepping over the character behind a backslash, so an escaped
      // quote does not end the text.
      for (++k; k < before.size() && before[k] != ch; ++k)
        if (before[k] == '\\') ++k;
    } else if (ch == '(') {
      open.push_back({k, 0});
    } else if (ch == ')' && !open.empty()) {
      open.pop_back();
    } else if (ch == ',' && !open.empty()) {
      ++open.back().second;
    }
  }
  if (open.empty()) return json::Value();
  size_t i = open.back().first;
  int commas = open.back().second;
  size_t start;
  size_t nameEnd = i;
  while (nameEnd > 0 && before[nameEnd - 1] == ' ') --nameEnd;
  if (nameEnd == 0) return json::Value();
  std::string name = identifierAt(before, nameEnd - 1, start);
  if (name.empty()) return json::Value();
  int e = a.entityNamed(name, 0, line, col);
  std::string label;
  std::vector<std::string> params;
  if (e >= 0 && a.entities[static_cast<size_t>(e)].type && a.entities[static_cast<size_t>(e)].type->code == TY_FUNCTION &&
      a.entities[static_cast<size_t>(e)].kind != EntityKind::Builtin) {
    // A parameter without a type stands for variable arguments and is shown as three dots.
    Type* fn = a.entities[static_cast<size_t>(e)].type;
    label = typeText(fn, name);
    for (const Param* p = fn->proto ? fn->proto->firstParam : nullptr; p; p = p->next)
      params.push_back(p->type ? typeText(p->type, p->name && p->name->text ? p->name->text : "") : "...");
  } else {
    const BuiltinRow* row = nullptr;
    for (int g = 0; !row && builtinGroups[g].rows; ++g)
      for (int k = 0; k < builtinGroups[g].rowCount; ++k)
        if (builtinGroups[g].rows[k].name && name == builtinGroups[g].rows[k].name) row = &builtinGroups[g].rows[k];
    if (!row) return json::Value();
    label = builtinSignature(*row);
    size_t open = label.find('('), close = label.rfind(')');
    std::string inner = label.substr(open + 1, close - open - 1);
    std::stringstream ss(inner);
    std::string part;
    while (std::getline(ss, part, ',')) params.push_back(part.substr(part.find_first_not_of(' ')));
  }
  json::Value sig, plist = json::Value::array();
  for (const std::string& p : params) plist.push(json::Value::object({{"label", p}}));
  sig.set("label", label);
  sig.set("parameters", std::move(plist));
  json::Value r;
  r.set("signatures", json::Value::array({sig}));
  r.set("activeSignature", 0);
  // Counts from 0, as the commas do.
  r.set("activeParameter", commas);
  return r;
}

json::Value Server::documentSymbols(Document& d) {
  Analysis& a = *analysed(d);
  json::Value out = json::Value::array();
  for (const Entity& e : a.entities) {
    if (!e.fileScope || e.declaration.file != 0) continue;
    // These are the protocol's symbol kinds: 12 function, 14 constant, 23 struct, 5 class and 13
    // variable.
    int kind = e.kind == EntityKind::Function ? 12 : e.kind == EntityKind::Macro ? 14
             : e.kind == EntityKind::Tag ? 23 : e.kind == EntityKind::Typedef ? 5 : 13;
    json::Value s;
    s.set("name", e.name);
    s.set("kind", kind);
    // The definition is used when it lies in this document; otherwise the range falls back to the
    // declaration.
    s.set("range", range(e.definition.file == 0 ? e.definition : e.declaration, nullptr));
    s.set("selectionRange", range(e.declaration, nullptr));
    out.push(std::move(s));
  }
  return out;
}

// Searches the file-scope names of the documents at hand. Dirty ones are analysed on the way, so
// the first query on a project costs an analysis for each of its sources.
json::Value Server::workspaceSymbols(const std::string& query) {
  json::Value out = json::Value::array();
  std::set<std::string> seen;
  // The open documents and the sources of their projects.
  std::set<std::string> sources;
  // The sources are gathered first and loaded after this loop, because document adds entries to
  // docs_.
  for (auto& [uri, doc] : docs_)
    if (doc.open)
      for (const std::string& s : projectSources(doc.path)) sources.insert(s);
  for (const std::string& source : sources) {
    json::Value params;
    params.set("textDocument", json::Value::object({{"uri", pathToUri(source)}}));
    document(params);
  }
  for (auto& [uri, doc] : docs_) {
    Analysis& a = *analysed(doc);
    for (const Entity& e : a.entities) {
      // The query may match anywhere in the name, with case counting; an empty query matches every
      // name.
      if (!e.fileScope || e.declaration.file < 0 || e.name.find(query) == std::string::npos) continue;
      std::string file = a.files[static_cast<size_t>(e.declaration.file)];
      // A header's names turn up once for each source that reads it, so name, file and line
      // together serve as the key.
      if (!seen.insert(e.name + "@" + file + ":" + std::to_string(e.declaration.line)).second) continue;
      json::Value s, loc;
      s.set("name", e.name);
      s.set("kind", e.kind == EntityKind::Function ? 12 : e.kind == EntityKind::Macro ? 14 : 13);
      loc.set("uri", pathToUri(file));
      loc.set("range", range(e.declaration, nullptr));
      s.set("location", std::move(loc));
      out.push(std::move(s));
    }
  }
  return out;
}

json::Value Server::foldingRanges(Document& d) {
  Analysis& a = *analysed(d);
  json::Value out = json::Value::array();
  std::vector<int> open;
  for (const Token& t : a.tokens) {
    if (t.place.file != 0) continue;
    if (t.code == TK_LBRACE) open.push_back(t.place.line);
    else if (t.code == TK_RBRACE && !open.empty()) {
      int from = open.back();
      open.pop_back();
      // A block that closes on its own line has nothing to fold.
      if (t.place.line > from) {
        json::Value r;
        r.set("startLine", from - 1);
        r.set("endLine", t.place.line - 1);
        out.push(std::move(r));
      }
    }
  }
  return out;
}

json::Value Server::semanticTokens(Document& d) {
  Analysis& a = *analysed(d);
  std::vector<const Occurrence*> occ;
  for (const Occurrence& o : a.occurrences)
    if (o.place.file == 0 && o.place.length > 0) occ.push_back(&o);
  // Each token is sent relative to the one before, so they have to be in order of position;
  // otherwise the unsigned column difference would wrap.
  std::sort(occ.begin(), occ.end(), [](const Occurrence* x, const Occurrence* y) { return x->place < y->place; });
  json::Value data = json::Value::array();
  // Lines count from 1 here, so a token on the first line gets a line difference of 0.
  int lastLine = 1;
  uint32_t lastCol = 0;
  const Occurrence* prev = nullptr;
  for (const Occurrence* o : occ) {
    // Two occurrences can start at the same place; the first is sent and the others are skipped,
    // as an editor expects one token there.
    if (prev && prev->place.line == o->place.line && prev->place.column == o->place.column) continue;
    prev = o;
    const Entity& e = a.entities[static_cast<size_t>(o->entity)];
    // The type is an index into the legend sent by initialize, where 4 is variable, and mods holds
    // its modifier bits.
    int type = 4, mods = 0;
    switch (e.kind) {
      case EntityKind::Function: type = 0; break;
      case EntityKind::Builtin: type = 0; mods = 1; break;
      case EntityKind::BuiltinVariable: type = 4; mods = 1; break;
      case EntityKind::Macro: type = 1; break;
      case EntityKind::Typedef: type = 2; break;
      case EntityKind::Tag: type = 6; break;
      case EntityKind::Parameter: type = 3; break;
      case EntityKind::Member: type = 5; break;
      default: type = 4;
    }
    if (o->declaration) mods |= 2;
    int dl = o->place.line - lastLine;
    uint32_t dc = dl == 0 ? o->place.column - lastCol : o->place.column;
    data.push(dl);
    data.push(dc);
    data.push(o->place.length);
    data.push(type);
    data.push(mods);
    lastLine = o->place.line;
    lastCol = o->place.column;
  }
  json::Value r;
  r.set("data", std::move(data));
  return r;
}

}  // namespace zells
