// The description reader of zelrsc build.
//
//   format 5                     (or 4)
//   platform sparc               kind and record of a named platform, or
//   kind 18                      the kind, with
//   props 1 2 4 4 4 4 0 0 0      the record (default: the kind's platform set)
//   creator 0
//   resource 'CXlt' -1 alias "latin" deleted {
//     bytes 00 01 ff             i8 / i16 / i32 / f64 values, with .be,
//     i32.be 0x12345678          .me (i32) or .vax (f64) for other orders
//     text "abc"   string "abc"  (string adds a zero byte)
//     zeros 3      file "table.bin"
//   }
//   datadef "point.r"            the DataDefBlock records of a structgen file
//   DataDefBlock 'Pnt ' = { {DTYPE_STRUCT, 4, 0, DTYPE_LONG}, ... };
//
// '#' and '//' start comments to the end of the line, as do the #include
// and #pragma lines of structgen's output; /* */ comments are skipped.
#include "resource/describe.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "resource/convert.h"
#include "support/le.h"
#include "support/strfmt.h"

// Collects the file in 64 KB blocks and gives up once it would pass `most` bytes. A file of
// exactly `most` bytes is accepted. `tooLarge`, when given, lets the caller tell the limit from an
// open or read failure. `out` is left as it was when the open fails, emptied when the limit is
// hit, and holds the bytes read so far after a read error.
bool readWholeFile(const std::string& path, std::string& out, std::string& error, std::size_t most,
                   bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = strFormat("cannot open %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  out.clear();
  char buf[65536];
  std::size_t n;
  bool over = false;
  // `out.size()` stays at or below `most`, so the unsigned subtraction in the test below cannot
  // wrap.
  while (!over && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // A device such as /dev/zero never ends: the bytes past the limit are
    // not kept.
    if (n > most - out.size()) {
      over = true;
      break;
    }
    out.append(buf, n);
  }
  // The error flag belongs to the stream, so it has to be fetched before `fclose` ends the
  // stream's life.
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (over) {
    out.clear();
    if (tooLarge) *tooLarge = true;
    error = strFormat("%s holds more than %zu bytes", path.c_str(), most);
    return false;
  }
  if (bad) error = strFormat("cannot read %s", path.c_str());
  return !bad;
}

// A file that a description names is read only when it is a regular file:
// a FIFO would block the open (and the run) until something writes to it,
// and a device such as /dev/zero or a terminal is no file's bytes.  The
// description itself is read as readWholeFile does, from whatever the
// command line names (a pipe included).
bool readNamedFile(const std::string& path, std::string& out, std::string& error, std::size_t most,
                   bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(path, ec);
  // A missing file or a failed status query passes this test on purpose: the open in readWholeFile
  // then fails and reports the system's reason. A symbolic link is judged by its target, because
  // `status` follows links.
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
    error = strFormat("cannot open %s: not a regular file", path.c_str());
    return false;
  }
  return readWholeFile(path, out, error, most, tooLarge);
}

namespace {

enum TokKind { T_END, T_WORD, T_NUMBER, T_STRING, T_CHAR, T_PUNCT };

struct Token {
  TokKind kind = T_END;
  std::string text;  // words, numbers; the decoded bytes of strings and chars
  int line = 0;
};

// The dot counts as a word character, so `i32.be` and `1.5` each come out as one token.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Splits the text into tokens on demand, one for each call of next(). It keeps a reference to the
// text, not a copy, so the caller's string must outlive the lexer; the name used in messages is
// copied.
class Lexer {
 public:
  Lexer(const std::string& text, const std::string& name) : s_(text), name_(name) {}

  // Returns false only for a lexical error, with `error` set. The end of the text is a success
  // that yields T_END, and further calls yield it again.
  bool next(Token& t, std::string& error) {
    skipSpace();
    t = Token{};
    t.line = line_;
    if (i_ >= s_.size()) return true;
    char c = s_[i_];
    if (c == '"' || c == '\'') return quoted(t, c, error);
    // A sign belongs to a number only when a digit follows directly. Otherwise it reaches the end
    // of this function as an unexpected character.
    bool sign = (c == '-' || c == '+') && i_ + 1 < s_.size() && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9';
    if (sign || (c >= '0' && c <= '9')) {
      std::size_t start = i_++;
      // Letters are taken into the token as well, so `0x1F`, `10L` and the hex byte `0a` stay
      // whole; whether the text is a valid number is decided by the user of the token. A sign
      // after `e` continues a decimal number, as in `1e-5`, but not one starting with `0x`, where
      // `e` is a digit: `0x1e-5` gives `0x1e` and `-5`.
      while (i_ < s_.size() &&
             (isWordChar(s_[i_]) || ((s_[i_] == '-' || s_[i_] == '+') && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E') &&
                                     s_.compare(start, 2, "0x") != 0 && s_.compare(start, 2, "0X") != 0)))
        i_++;
      t.kind = T_NUMBER;
      t.text = s_.substr(start, i_ - start);
      return true;
    }
    if (isWordChar(c)) {
      std::size_t start = i_;
      while (i_ < s_.size() && isWordChar(s_[i_])) i_++;
      t.kind = T_WORD;
      t.text = s_.substr(start, i_ - start);
      return true;
    }
    if (std::strchr("{}(),;=|", c)) {
      t.kind = T_PUNCT;
      t.text = std::string(1, c);
      i_++;
      return true;
    }
    error = at(line_, strFormat("unexpected character '%c'", c >= 0x20 && c < 0x7f ? c : '?'));
    return false;
  }

  std::string at(int line, const std::string& msg) const { return strFormat("%s(%d): ", name_.c_str(), line) + msg; }

 private:
  void skipSpace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      // Newlines are counted here, so the `#` and `//` branch stops in front of the newline and
      // leaves it for the next pass.
      if (c == '\n') {
        line_++;
        i_++;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        i_++;
      } else if (c == '#' || (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/')) {
        while (i_ < s_.size() && s_[i_] != '\n') i_++;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        i_ += 2;
        while (i_ < s_.size() && !(s_[i_] == '*' && i_ + 1 < s_.size() && s_[i_ + 1] == '/')) {
          if (s_[i_] == '\n') line_++;
          i_++;
        }
        i_ = i_ < s_.size() ? i_ + 2 : i_;
      } else {
        return;
      }
    }
  }

  // Decodes a quoted token into its bytes. Both quote kinds share the escapes and differ in the
  // token kind and the message; the length of a character constant is checked later by
  // charConstant.
  bool quoted(Token& t, char q, std::string& error) {
    i_++;
    t.kind = q == '"' ? T_STRING : T_CHAR;
    while (true) {
      if (i_ >= s_.size() || s_[i_] == '\n') {
        error = at(t.line, q == '"' ? "the text has no closing quote" : "the constant has no closing quote");
        return false;
      }
      char c = s_[i_++];
      if (c == q) return true;
      if (c != '\\') {
        t.text.push_back(c);
        continue;
      }
      // A backslash as the last character of the text goes back to the top of the loop, which
      // reports the missing quote.
      if (i_ >= s_.size()) continue;
      char e = s_[i_++];
      switch (e) {
        case 'n': t.text.push_back('\n'); break;
        case 't': t.text.push_back('\t'); break;
        case 'r': t.text.push_back('\r'); break;
        // `\0` is a complete escape and no octal digits are read after it: `\012` gives a zero
        // byte, then the characters 1 and 2.
        case '0': t.text.push_back('\0'); break;
        case 'x': {
          int v = 0, digits = 0;
          // At most two digits are taken, so `\x414` is the byte 0x41 followed by the character 4.
          // Setting bit 0x20 turns A-F into a-f before the subtraction: F becomes f, which gives
          // 15.
          while (digits < 2 && i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
            char d = s_[i_++];
            v = v * 16 + (d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
            digits++;
          }
          if (digits == 0) {
            error = at(t.line, "\\x needs a hexadecimal digit");
            return false;
          }
          t.text.push_back(static_cast<char>(v));
          break;
        }
        default: t.text.push_back(e); break;
      }
    }
  }

  const std::string& s_;
  std::string name_;
  std::size_t i_ = 0;
  int line_ = 1;
};

}  // namespace

// Accepts an optional sign, decimal or `0x` digits, and trailing L or U letters, which are
// dropped: `-0x10L` gives -16. A leading zero does not mean octal, so `010` is 10. On failure `v`
// is left unchanged.
bool parseInteger(const std::string& text, int64_t& v) {
  std::string s = text;
  while (!s.empty() && (s.back() == 'L' || s.back() == 'l' || s.back() == 'U' || s.back() == 'u')) s.pop_back();
  if (s.empty()) return false;
  bool neg = s[0] == '-';
  std::size_t k = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  int base = 10;
  if (s.size() > k + 1 && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X')) {
    base = 16;
    k += 2;
  }
  // Catches a sign or a `0x` with no digits after it.
  if (k >= s.size()) return false;
  uint64_t acc = 0;
  for (; k < s.size(); k++) {
    char c = s[k];
    int d = c >= '0' && c <= '9' ? c - '0' : (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) ? (c | 0x20) - 'a' + 10 : -1;
    if (d < 0) return false;
    acc = acc * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // The 40-bit bound is tested after each digit, so the accumulator cannot overflow however long
    // the text is. It leaves room above 32 bits for the callers, which apply their own narrower
    // ranges.
    if (acc > 0xFFFFFFFFFFull) return false;
  }
  v = neg ? -static_cast<int64_t>(acc) : static_cast<int64_t>(acc);
  return true;
}

namespace {

// A multi-character constant of one to four characters: 'CXlt'.
bool charConstant(const std::string& bytes, uint32_t& v) {
  if (bytes.empty() || bytes.size() > 4) return false;
  v = 0;
  // The first character ends up in the highest byte: 'AB' gives 0x4142. The cast to uint8_t keeps
  // a character of 0x80 or more from being sign-extended over the bytes before it.
  for (char c : bytes) v = (v << 8) | static_cast<uint8_t>(c);
  return true;
}

// Recursive-descent parser with one token of lookahead. `tok_` is the next token not yet consumed,
// and a parsing method that succeeds leaves it just past what it read. One that returns false has
// already put the message in `error_`, so callers only pass the false on.
class Reader {
 public:
  Reader(const std::string& text, const std::string& name, const std::string& baseDir, NewResourceFile& out,
         std::string& error, NamedFileReader readFile, bool structgenFile = false)
      : lex_(text, name),
        baseDir_(baseDir),
        out_(out),
        error_(error),
        readFile_(readFile),
        structgenFile_(structgenFile) {}

  bool run() {
    // Loads the first token, since the constructor reads nothing and statement() expects `tok_` to
    // be filled.
    if (!advance()) return false;
    while (tok_.kind != T_END) {
      if (!statement()) return false;
    }
    return true;
  }

  // Set by the statements and read by parseDescription after run(), because which defaults apply
  // is known only when the whole text has been read.
  bool kindGiven = false, propsGiven = false, formatGiven = false;

 private:
  bool advance() { return lex_.next(tok_, error_); }
  bool fail(const std::string& msg) { return failAt(tok_.line, msg); }
  // A fault found after the statement's last token was read: the line is
  // the statement's, not the next token's.
  bool failAt(int line, const std::string& msg) {
    error_ = lex_.at(line, msg);
    return false;
  }
  bool isWord(const char* w) const { return tok_.kind == T_WORD && tok_.text == w; }
  bool isPunct(char c) const { return tok_.kind == T_PUNCT && tok_.text[0] == c; }
  std::string shown() const {
    switch (tok_.kind) {
      case T_END: return "the end of the file";
      case T_STRING: return "a text";
      case T_CHAR: return "a character constant";
      default: return "'" + tok_.text + "'";
    }
  }
  bool expectPunct(char c) {
    if (!isPunct(c)) return fail(strFormat("expected '%c', got %s", c, shown().c_str()));
    return advance();
  }
  // Checks the token before moving on, so that a message carries the offending token's text and
  // line. The bounds are inclusive.
  bool integer(int64_t lo, int64_t hi, int64_t& v, const char* what) {
    if (tok_.kind != T_NUMBER || !parseInteger(tok_.text, v))
      return fail(strFormat("expected %s, got %s", what, shown().c_str()));
    if (v < lo || v > hi) return fail(strFormat("%s is out of range for %s", tok_.text.c_str(), what));
    return advance();
  }
  bool text(std::string& v, const char* what) {
    if (tok_.kind != T_STRING) return fail(strFormat("expected %s in double quotes, got %s", what, shown().c_str()));
    v = tok_.text;
    return advance();
  }
  // A type code or a block name: a character constant or an integer.
  bool typeCode(uint32_t& v, const char* what) {
    if (tok_.kind == T_CHAR) {
      if (!charConstant(tok_.text, v)) return fail(strFormat("%s must have one to four characters", what));
      return advance();
    }
    int64_t n;
    // Signed and unsigned spellings of 32 bits are both allowed and meet in the cast: -1 and
    // 0xFFFFFFFF give the same code.
    if (tok_.kind == T_NUMBER && parseInteger(tok_.text, n) && n >= INT32_MIN && n <= 0xFFFFFFFFll) {
      v = static_cast<uint32_t>(n);
      return advance();
    }
    return fail(strFormat("expected %s (a character constant such as 'CXlt' or a number), got %s", what,
                          shown().c_str()));
  }

  bool statement() {
    // In a structgen file any other record is passed over, not reported. That includes a `datadef`
    // word, so an included file cannot include another one and the nesting ends at one level.
    if (structgenFile_ && !isWord("DataDefBlock") && !isWord("DataSize")) return skipRecord();
    if (isWord("format")) {
      int64_t v;
      if (!advance() || !integer(4, 5, v, "the format (4 or 5)")) return false;
      out_.format = static_cast<int>(v);
      formatGiven = true;
      return true;
    }
    if (isWord("kind")) {
      int64_t v;
      if (!advance() || !integer(INT32_MIN, INT32_MAX, v, "the data-properties kind")) return false;
      out_.kind = static_cast<int32_t>(v);
      kindGiven = true;
      return true;
    }
    if (isWord("props")) {
      if (!advance()) return false;
      // The loop fills the record through this pointer, which relies on charAlign being the first
      // of nine adjacent int32_t fields. The values are therefore given in the order of the
      // fields.
      int32_t* f = &out_.props.charAlign;
      for (int k = 0; k < 9; k++) {
        int64_t v;
        if (!integer(INT32_MIN, INT32_MAX, v, "a value of the data-properties record")) return false;
        f[k] = static_cast<int32_t>(v);
      }
      propsGiven = true;
      return true;
    }
    if (isWord("platform")) {
      if (!advance()) return false;
      const Platform* p = tok_.kind == T_WORD ? findPlatform(tok_.text) : nullptr;
      if (!p) return fail(strFormat("%s is not a platform name", shown().c_str()));
      out_.kind = p->id;
      out_.props = p->props;
      // The platform supplies both parts, so parseDescription has nothing to look up. A later
      // `kind` or `props` statement replaces just its own part.
      kindGiven = propsGiven = true;
      return advance();
    }
    if (isWord("creator")) {
      int64_t v;
      if (!advance() || !integer(INT32_MIN, 0xFFFFFFFFll, v, "the creator value")) return false;
      out_.creator = static_cast<uint32_t>(v);
      return true;
    }
    if (isWord("resource")) return resource();
    if (isWord("datadef")) return includeDataDef();
    if (isWord("DataDefBlock")) return dataDefBlock();
    if (isWord("DataSize")) return skipRecord();
    return fail(strFormat("expected a statement (format, platform, kind, props, creator, resource, datadef, "
                          "DataDefBlock), got %s",
                          shown().c_str()));
  }

  // Skips a record of structgen's output up to its ';' outside braces.
  bool skipRecord() {
    // Counts the braces so that a `;` inside an initializer does not end the record. Reaching the
    // end of the text also ends it, without an error.
    int depth = 0;
    while (tok_.kind != T_END) {
      if (isPunct('{')) depth++;
      if (isPunct('}')) depth--;
      if (isPunct(';') && depth <= 0) return advance();
      if (!advance()) return false;
    }
    return true;
  }

  bool resource() {
    NewResource r;
    int64_t id;
    if (!advance() || !typeCode(r.type, "the resource type") ||
        !integer(INT32_MIN, 0xFFFFFFFFll, id, "the resource id"))
      return false;
    // The id may be written signed or unsigned: 0xFFFFFFFF becomes -1.
    r.id = static_cast<int32_t>(static_cast<uint32_t>(id));
    // `alias` and `deleted` may come in either order or be repeated; the last alias counts. The
    // loop ends at the first token that is not a word, which must then be the opening brace.
    while (tok_.kind == T_WORD) {
      if (isWord("alias")) {
        if (!advance() || !text(r.alias, "the alias")) return false;
        if (r.alias.find('\0') != std::string::npos) return fail("an alias cannot hold a zero byte");
      } else if (isWord("deleted")) {
        r.deleted = true;
        if (!advance()) return false;
      } else {
        return fail(strFormat("expected alias, deleted or '{', got %s", shown().c_str()));
      }
    }
    if (!expectPunct('{')) return false;
    // Recomputed for each resource, because DataDefBlock records and included files also add to
    // `out_.resources`. It stays fixed while the items are read, and roomLeft adds the growing
    // size of the current resource to it.
    before_ = 0;
    for (const NewResource& o : out_.resources) before_ += o.data.size();
    while (!isPunct('}')) {
      if (!dataItem(r.data)) return false;
    }
    if (!advance()) return false;
    out_.resources.push_back(std::move(r));
    return true;
  }

  // Also tells where a run of `bytes` values stops. A new item word has to be listed here as well
  // as handled in dataItem, else it is refused, after `bytes` as a bad hexadecimal byte.
  static bool isItemWord(const std::string& w) {
    static const char* const kWords[] = {"bytes", "i8", "i16", "i16.be", "i32", "i32.be", "i32.me",
                                         "f64", "f64.be", "f64.vax", "text", "string", "zeros", "file"};
    for (const char* k : kWords)
      if (w == k) return true;
    return false;
  }

  bool dataItem(std::vector<uint8_t>& d) {
    if (tok_.kind != T_WORD || !isItemWord(tok_.text))
      return fail(strFormat("expected a data item (bytes, i8, i16, i32, f64, text, string, zeros, file) or '}', got %s",
                            shown().c_str()));
    // The word and its line are saved before advance() replaces the token. room() later reports
    // against this line even when the values continue on others.
    std::string w = tok_.text;
    itemLine_ = tok_.line;
    if (!advance()) return false;
    if (w == "text" || w == "string") {
      std::string s;
      if (!text(s, "the text")) return false;
      if (!room(d, s.size() + 1)) return false;
      d.insert(d.end(), s.begin(), s.end());
      if (w == "string") d.push_back(0);
      return true;
    }
    if (w == "zeros") {
      int64_t n;
      if (!integer(0, 1 << 24, n, "the number of zero bytes")) return false;
      if (!room(d, static_cast<uint64_t>(n))) return false;
      d.insert(d.end(), static_cast<std::size_t>(n), 0);
      return true;
    }
    if (w == "file") {
      std::string path, bytes, err;
      if (!text(path, "the file name")) return false;
      // An absolute path is used as written and a relative one is taken from the description's
      // directory: with base `defs`, `table.bin` becomes `defs/table.bin`.
      std::string full = path.empty() || path[0] == '/' || baseDir_.empty() ? path : baseDir_ + "/" + path;
      bool over = false;
      // The reader gets the remaining room as its limit, so an oversized file is not loaded whole.
      // When it reports that case, asking room() for one byte more than is left must fail, and
      // that sets the message naming the limit that was hit.
      if (!readFile_(full, bytes, err, roomLeft(d), &over)) return over ? room(d, roomLeft(d) + 1) : failAt(itemLine_, err);
      d.insert(d.end(), bytes.begin(), bytes.end());
      return true;
    }
    if (w == "bytes") {
      bool any = false;
      // Hexadecimal bytes arrive as two token kinds: `0a` starts with a digit and is a number,
      // `ff` is a word. An item word ends the run, which is why it is tested before the digits
      // are.
      while (tok_.kind == T_NUMBER || tok_.kind == T_WORD) {
        const std::string& t = tok_.text;
        if (isItemWord(t)) break;
        if (t.size() > 2 || !std::isxdigit(static_cast<unsigned char>(t[0])) ||
            (t.size() == 2 && !std::isxdigit(static_cast<unsigned char>(t[1]))))
          return fail(strFormat("'%s' is not a byte in hexadecimal (00 to ff)", t.c_str()));
        if (!room(d, 1)) return false;
        d.push_back(static_cast<uint8_t>(std::strtoul(t.c_str(), nullptr, 16)));
        any = true;
        if (!advance()) return false;
      }
      if (!any) return fail("bytes needs at least one byte");
      return true;
    }
    bool any = false;
    while (tok_.kind == T_NUMBER) {
      if (!number(w, d)) return false;
      any = true;
    }
    if (!any) return fail(strFormat("%s needs at least one number", w.c_str()));
    return true;
  }

  bool number(const std::string& w, std::vector<uint8_t>& d) {
    // Claims the item's width before anything is parsed or appended: 8 bytes for the f64 forms, 2
    // for i16, 4 for i32 and 1 for i8.
    if (!room(d, w[0] == 'f' ? 8 : w.compare(0, 3, "i16") == 0 ? 2 : w.compare(0, 3, "i32") == 0 ? 4 : 1)) return false;
    if (w[0] == 'f') {
      char* end = nullptr;
      errno = 0;
      double v = std::strtod(tok_.text.c_str(), &end);
      // The whole token must be consumed, so trailing letters are refused. ERANGE covers values
      // outside the range of a double.
      if (*end != 0 || errno == ERANGE || !std::isfinite(v))
        return fail(strFormat("'%s' is not a finite number", tok_.text.c_str()));
      uint8_t b[8];
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      if (w == "f64.vax") {
        if (!ieeeToVax(v, b)) return fail(strFormat("%s has no VAX D form", tok_.text.c_str()));
      } else {
        // Shifting the bit pattern picks bytes by significance, so the result does not depend on
        // the host's byte order. For 1.0, whose bits are 0x3FF0000000000000, `f64.be` stores 3f f0
        // and six zeros, and `f64` the reverse.
        for (int k = 0; k < 8; k++) b[w == "f64.be" ? 7 - k : k] = static_cast<uint8_t>(bits >> (8 * k));
      }
      d.insert(d.end(), b, b + 8);
      return advance();
    }
    int bitsWide = w.compare(0, 3, "i16") == 0 ? 16 : w.compare(0, 3, "i32") == 0 ? 32 : 8;
    // The range joins the signed and the unsigned one: an i8 may be -128 to 255, and -1 and 255
    // both store ff.
    int64_t lo = -(int64_t{1} << (bitsWide - 1)), hi = (int64_t{1} << bitsWide) - 1;
    int64_t v;
    if (!integer(lo, hi, v, strFormat(bitsWide == 8 ? "an %d-bit number" : "a %d-bit number", bitsWide).c_str())) return false;
    uint8_t b[4];
    uint32_t u = static_cast<uint32_t>(v);
    // The suffix starts at index 4 of `i32.be`. The result is 0 without a suffix, 1 for `.me` and
    // 2 for `.be`, as in the ATTR_L_ names. Shorts have two orders, so the 16-bit branch maps the
    // 2 to 1.
    int32_t order = w.size() > 4 ? (w.substr(4) == "me" ? 1 : 2) : 0;
    if (bitsWide == 8) {
      d.push_back(static_cast<uint8_t>(u));
    } else if (bitsWide == 16) {
      storeShort(b, u, order == 0 ? 0 : 1);
      d.insert(d.end(), b, b + 2);
    } else {
      storeLong(b, u, order);
      d.insert(d.end(), b, b + 4);
    }
    return true;
  }

  bool includeDataDef() {
    std::string path, text, err;
    // Saved here because reading the file name also loads the token after it, which may stand on a
    // later line.
    int line = tok_.line;
    if (!advance() || !this->text(path, "the DataDef file name")) return false;
    std::string full = path.empty() || path[0] == '/' || baseDir_.empty() ? path : baseDir_ + "/" + path;
    if (!readFile_(full, text, err, kMaxDataDefText, nullptr)) return failAt(line, err);
    // The inner reader adds to the same `out_` and `error_` but has its own lexer, so its messages
    // carry the included file's name and lines. `text` lives until this method returns, as the
    // inner lexer refers to it. The outer token is untouched, and reading resumes after the file
    // name.
    Reader inner(text, path, baseDir_, out_, error_, readFile_, true);
    return inner.run();
  }

  // One field of a DataDef entry: names and numbers joined by '|'; an empty
  // field is 0.
  bool field(int64_t& v) {
    v = 0;
    // Leaves the delimiter for dataDefBlock, which checks it.
    if (isPunct(',') || isPunct('}')) return true;
    while (true) {
      int64_t term = 0;
      if (tok_.kind == T_NUMBER) {
        if (!integer(INT32_MIN, 0xFFFFFFFFll, term, "a number")) return false;
      } else if (isWord("S_ALIGN")) {
        if (!advance() || !expectPunct('(')) return false;
        // One name or number: S_ALIGN(DTYPE_LONG); S_ALIGN() is 0.
        int64_t k = 0;
        // The upper bound is the seven bits that sAlignKind takes back out of the flags.
        if (tok_.kind == T_NUMBER) {
          if (!integer(0, 0x7f, k, "an alignment kind")) return false;
        } else if (tok_.kind == T_WORD) {
          if (!namedValue(tok_.text, k)) return fail(strFormat("'%s' is not a DataDef name", tok_.text.c_str()));
          if (!advance()) return false;
        }
        if (!expectPunct(')')) return false;
        term = sAlign(static_cast<int32_t>(k));
      } else if (tok_.kind == T_WORD) {
        if (!namedValue(tok_.text, term)) return fail(strFormat("'%s' is not a DataDef name", tok_.text.c_str()));
        if (!advance()) return false;
      } else {
        return fail(strFormat("expected a DataDef value, got %s", shown().c_str()));
      }
      // Terms are combined as bits: `FIRSTMEM|S_ALIGN(DTYPE_LONG)` is 2 | (3 << 2), which is 14.
      v |= term;
      if (!isPunct('|')) return true;
      if (!advance()) return false;
    }
  }

  static bool namedValue(const std::string& n, int64_t& v) {
    // Each scalar kind numbers its byte orders separately, so the ATTR_ names repeat values:
    // big-endian is 1 for a short but 2 for a long.
    static const struct {
      const char* name;
      int32_t value;
    } kNames[] = {
        {"DTYPE_CHAR", DTYPE_CHAR}, {"DTYPE_SHORT", DTYPE_SHORT}, {"DTYPE_LONG", DTYPE_LONG},
        {"DTYPE_DOUBLE", DTYPE_DOUBLE}, {"DTYPE_ARRAY", DTYPE_ARRAY}, {"DTYPE_STRUCT", DTYPE_STRUCT},
        {"DTYPE_ENDSTRUCT", DTYPE_ENDSTRUCT}, {"ATTR_S_LE", 0}, {"ATTR_S_BE", 1}, {"ATTR_L_LE", 0},
        {"ATTR_L_ME", 1}, {"ATTR_L_BE", 2}, {"ATTR_D_LE", 0}, {"ATTR_D_BE", 1}, {"ATTR_D_VD", 2},
        {"FIRSTMEM", FIRSTMEM}, {"ARRAYMEM", ARRAYMEM},
    };
    for (const auto& k : kNames)
      if (n == k.name) {
        v = k.value;
        return true;
      }
    return false;
  }

  // Turns a `DataDefBlock` record into a 'dDef' resource whose id is the block's name. Each entry
  // must have exactly four fields, though a field may be empty.
  bool dataDefBlock() {
    uint32_t type;
    if (!advance() || !typeCode(type, "the name of a DataDefBlock")) return false;
    if (!expectPunct('=') || !expectPunct('{')) return false;
    DataDefinition def;
    while (!isPunct('}')) {
      if (!expectPunct('{')) return false;
      int64_t v[4];
      for (int k = 0; k < 4; k++) {
        if (!field(v[k])) return false;
        if (k < 3 && !expectPunct(',')) return false;
      }
      if (!expectPunct('}')) return false;
      def.push_back({static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                     static_cast<int32_t>(v[3])});
      // The comma between entries is optional, and one after the last entry is accepted too.
      if (isPunct(',') && !advance()) return false;
    }
    if (!advance() || !expectPunct(';')) return false;
    NewResource r;
    r.type = kTypeDataDef;
    r.id = static_cast<int32_t>(type);
    r.data = encodeDefinition(def);
    out_.resources.push_back(std::move(r));
    return true;
  }

  // What the resource being read may still take: its own limit, and the
  // file's less the resources before it.
  uint64_t roomLeft(const std::vector<uint8_t>& d) const {
    // Relies on room() or the read limit being applied before each append, so `d` stays within its
    // own limit and the subtraction cannot wrap. The file's share is compared first for the same
    // reason.
    uint64_t own = kMaxResourceSize - d.size();
    uint64_t inFile = before_ + d.size() >= kMaxResourceFileData ? 0 : kMaxResourceFileData - before_ - d.size();
    return own < inFile ? own : inFile;
  }
  // Whether n more bytes keep the resource and the file within their
  // limits; the message names the item's line.
  bool room(const std::vector<uint8_t>& d, uint64_t n) {
    if (n <= roomLeft(d)) return true;
    // Names the resource's own limit when that one is exceeded, and otherwise the limit of the
    // whole file.
    if (d.size() + n > kMaxResourceSize)
      error_ = lex_.at(itemLine_, strFormat("a resource holds at most %u bytes", kMaxResourceSize));
    else
      error_ = lex_.at(itemLine_, strFormat("the resources of a file hold at most %u bytes", kMaxResourceFileData));
    return false;
  }

  Lexer lex_;
  Token tok_;
  uint64_t before_ = 0;  // the data of the resources read before this one
  int itemLine_ = 0;     // the line of the data item being read
  std::string baseDir_;
  NewResourceFile& out_;
  std::string& error_;
  NamedFileReader readFile_;
  bool structgenFile_;
};

}  // namespace

// Starts from an empty `out`, reads all statements, then settles the kind and the data properties.
// That comes last because the statements may stand in any order, so `format 4` can follow a
// `props` line. After a failure `out` may hold part of the description.
bool parseDescription(const std::string& text, const std::string& name, const std::string& baseDir,
                      NewResourceFile& out, std::string& error, NamedFileReader readFile) {
  out = NewResourceFile{};
  Reader r(text, name, baseDir, out, error, readFile);
  if (!r.run()) return false;
  if (out.format == 4) {
    // Stating the kind explicitly is allowed in format 4 as long as it is kKindNotStated; a
    // `props` or `platform` statement is refused in any case.
    if ((r.kindGiven && out.kind != kKindNotStated) || r.propsGiven) {
      error = name + ": a format 4 file states no data properties (its kind is 0)";
      return false;
    }
    out.kind = kKindNotStated;
    out.props = DataProps{};
    return true;
  }
  // A kind without a record takes its record from the platform table, or the native one when the
  // kind is kKindNotStated. When no kind was given either, the defaults of NewResourceFile stand.
  if (r.kindGiven && !r.propsGiven) {
    const DataProps* p = out.kind == kKindNotStated ? &nativeDataProps() : platformSet(out.kind);
    if (!p) {
      error = strFormat("%s: kind %d has no platform in the table; give its record with props", name.c_str(),
                        out.kind);
      return false;
    }
    out.props = *p;
  }
  return true;
}
