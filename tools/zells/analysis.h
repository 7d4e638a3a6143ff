// One analysis of one source: a fresh front end run over the editor's texts
// (and the files they include), with what the server answers from kept in
// plain records: diagnostics, the entities declared (symbols, members,
// tags, macros, builtins) and every place a name of them stands.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct Compiler;
class DiagSink;
struct Type;

namespace zells {

// A place in a file: line from 1, columns from 0 in UTF-16 units.
struct Place {
  int file = -1;  // index into Analysis::files; -1: none
  int line = 0;
  uint32_t column = 0, length = 0;
  bool operator<(const Place& o) const {
    if (file != o.file) return file < o.file;
    if (line != o.line) return line < o.line;
    return column < o.column;
  }
};

enum class Severity { Error = 1, Warning = 2, Information = 3 };

struct Diagnostic {
  Place place;     // length 0: the whole line
  Severity severity = Severity::Error;
  std::string message;
  Place related;   // file -1: none
  std::string relatedMessage;
};

enum class EntityKind {
  Local, Parameter, StaticLocal, Global, Static, Function, Typedef, Tag, Member, Macro, Builtin,
  BuiltinVariable
};

struct Entity {
  EntityKind kind;
  std::string name;
  Place declaration;  // file -1 when it has none in a source (predefined)
  Place definition;   // a function's body, a tag's members; else as declaration
  Type* type = nullptr;   // valid while the analysis lives
  Type* owner = nullptr;  // a member's structure or union
  int32_t offset = 0;     // member offset; frame offset of locals and parameters
  int builtinNumber = -1;
  std::string macroParams, macroBody;
  bool macroFunctionLike = false;
  Place scopeEnd;     // locals and parameters: the end of their block
  bool fileScope = false;
};

struct Occurrence {
  Place place;
  int entity;
  bool declaration = false;
};

// A token of a file, as the parser took it (its place and what it is).
struct Token {
  Place place;
  int code;
  const void* name;  // the Name record, or null
};

struct Include {
  Place place;  // the directive's line
  int target;   // file index of the file it opened
};

struct Options {
  std::vector<std::string> includeDirs;
  std::vector<std::string> defines;    // name or name=value
  std::vector<std::string> undefines;
  bool structgen = false;              // structgen's rules (.zt sources)
};

// Texts that stand for files (the editor's open documents), by path.
using Overlay = std::map<std::string, std::string>;

class Analysis {
 public:
  Analysis();
  ~Analysis();
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  // Analyses the source at path (its text from the overlay or the file).
  void run(const std::string& path, const Overlay& overlay, const Options& options);

  std::vector<std::string> files;  // paths; files[0] is the source
  std::vector<Diagnostic> diagnostics;
  std::vector<Entity> entities;
  std::vector<Occurrence> occurrences;  // in the order met
  std::vector<Token> tokens;            // file tokens in the order met
  std::vector<Include> includes;
  // The tokens a macro use expanded to, by the index of its occurrence.
  std::unordered_map<size_t, std::string> expansions;
  bool ended = false;  // a fatal error ended it early

  int fileIndex(const std::string& path);  // added when new
  int findFile(const std::string& path) const;  // -1 when absent
  const std::string* text(int file) const;      // the text read for it
  // The occurrence at a place (column inside its range), or null.
  const Occurrence* occurrenceAt(int file, int line, uint32_t column) const;
  // The entity a name denotes at a place: the nearest earlier occurrence of
  // that name in the file that is visible there, else a file-scope one.
  int entityNamed(const std::string& name, int file, int line, uint32_t column) const;

  std::unique_ptr<Compiler> compiler;  // kept: the types live in it
  // Takes what the front end reports after the run (a size asked for by a
  // hover): nothing of it is shown.
  std::unique_ptr<::DiagSink> quiet;
  std::map<std::string, std::string> texts;  // every text read, by path
  std::unordered_map<std::string, int> fileIndexes;
};

// Text helpers shared by the server.
std::string typeText(const Type* t, const std::string& name = "");
int64_t typeSize(Compiler& c, Type* t);
// UTF-16 column of a byte column in a line, and back.
uint32_t utf16Column(const std::string& line, size_t bytes);
size_t byteColumn(const std::string& line, uint32_t units);
// The line (from 1) of a text, without its end.
std::string lineOf(const std::string& text, int line);

}  // namespace zells
