// JSON reading and writing (json.h).
#include "support/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/strfmt.h"

namespace json {

namespace {

// One shared null that lookups return by reference when nothing is found, so chained calls such as
// v.get("a")[3].get("b") need no checks in between.
const Value& nullValue() {
  static const Value v;
  return v;
}

const std::string& emptyString() {
  static const std::string s;
  return s;
}

// The lead byte carries the top bits and each following byte six more: 0x20AC becomes E2 82 AC. No
// check for surrogates is made here; the string reader replaces them before calling.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A name given more than once keeps its first place and its last value.
// Small objects are checked pair by pair; a large one (untrusted text may
// repeat a name thousands of times) through its names in sorted order, so
// reading stays O(n log n).
void dropRepeatedNames(std::vector<Value::Member>& m) {
  size_t n = m.size();
  if (n < 2) return;
  std::vector<bool> dropped(n, false);
  bool any = false;
  if (n <= 16) {
    // With a:1, b:2, a:3 the third pair matches the first, which takes its value; the result is
    // a:3, b:2.
    for (size_t j = 1; j < n; j++)
      for (size_t i = 0; i < j; i++)
        if (!dropped[i] && m[i].first == m[j].first) {
          m[i].second = std::move(m[j].second);
          dropped[j] = any = true;
          break;
        }
  } else {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++) order[i] = i;
    // The sort must be stable: within a group of equal names the indices then stay in document
    // order, so the group's first index is the place to keep and its last one holds the value to
    // keep. Names b, a, b give the order 1, 0, 2; the group 0, 2 moves the value of 2 into 0 and
    // drops 2.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m[a].first < m[b].first; });
    for (size_t g = 0; g < n;) {
      size_t e = g + 1;
      while (e < n && m[order[e]].first == m[order[g]].first) e++;
      if (e - g > 1) {
        m[order[g]].second = std::move(m[order[e - 1]].second);
        for (size_t k = g + 1; k < e; k++) dropped[order[k]] = any = true;
      }
      g = e;
    }
  }
  if (!any) return;
  size_t w = 0;
  // Closes the gaps in place. w never passes i, so no pair is overwritten before it has been
  // moved, and the test of w against i avoids moving a pair onto itself.
  for (size_t i = 0; i < n; i++)
    if (!dropped[i]) {
      if (w != i) m[w] = std::move(m[i]);
      w++;
    }
  m.resize(w);
}

// Recursive descent over a view of the text, which must outlive the parser. Each reader starts at
// p_ and leaves it just behind what it consumed; a false result is passed straight up to document,
// which hands out the message.
class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  bool document(Value& out, std::string& error) {
    space();
    if (!value(out, 0)) {
      error = error_;
      return false;
    }
    space();
    // Only white space may follow the value: "1 2" is refused at offset 2. By then out already
    // holds the value read.
    if (p_ != t_.size()) {
      error = strFormat("unexpected text after the value at offset %zu", p_);
      return false;
    }
    return true;
  }

 private:
  // The offset reported is wherever p_ stands, so readers call this with p_ still on the offending
  // byte.
  bool fail(const char* what) {
    if (error_.empty()) error_ = strFormat("%s at offset %zu", what, p_);
    return false;
  }

  void space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) p_++;
  }

  // Steps over ch when it is the next byte.
  bool take(char ch) {
    if (p_ >= t_.size() || t_[p_] != ch) return false;
    p_++;
    return true;
  }

  // Compares only the word's own length, so "truex" passes here as true and the leftover x is
  // refused by whoever expects the next separator or the end.
  bool word(const char* w) {
    size_t n = std::char_traits<char>::length(w);
    if (t_.substr(p_, n) != w) return fail("unknown word");
    p_ += n;
    return true;
  }

  bool value(Value& out, int depth) {
    // The outermost value has depth 0 and each array or object adds one. The limit bounds the
    // recursion, and with it the stack that a long run of opening brackets could use up.
    if (depth > kMaxDepth) return fail("nesting too deep");
    if (p_ >= t_.size()) return fail("a value expected");
    char c = t_[p_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      std::string s;
      if (!string(s)) return false;
      out = Value(std::move(s));
      return true;
    }
    // The comma expression makes the assignment count as true, and && keeps out unchanged when the
    // word does not match.
    if (c == 't') return word("true") && (out = Value(true), true);
    if (c == 'f') return word("false") && (out = Value(false), true);
    if (c == 'n') return word("null") && (out = Value(), true);
    if (c == '-' || (c >= '0' && c <= '9')) return number(out);
    return fail("a value expected");
  }

  bool digits() {
    size_t start = p_;
    while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') p_++;
    return p_ > start;
  }

  bool number(Value& out) {
    size_t start = p_;
    if (t_[p_] == '-') p_++;
    // A leading zero stands alone: "012" reads as 0 and the rest is left over, which document
    // refuses at offset 1.
    if (!take('0') && !digits()) return fail("a digit expected");
    if (take('.')) {
      if (!digits()) return fail("a digit expected");
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      p_++;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) p_++;
      if (!digits()) return fail("a digit expected");
    }
    // strtod wants the number alone and terminated; a number is short, so
    // it is copied to the stack unless it is absurdly long.
    size_t n = p_ - start;
    char buf[64];
    // The strict comparison leaves room for the terminator, so at most 63 characters go through
    // the buffer.
    if (n < sizeof buf) {
      std::memcpy(buf, t_.data() + start, n);
      buf[n] = 0;
      out = Value(std::strtod(buf, nullptr));
    } else {
      out = Value(std::strtod(std::string(t_.substr(start, n)).c_str(), nullptr));
    }
    return true;
  }

  bool hex4(uint32_t& v) {
    // Written as a subtraction because p_ never exceeds the size, so it cannot wrap around.
    if (t_.size() - p_ < 4) return fail("four hex digits expected");
    v = 0;
    for (int i = 0; i < 4; i++) {
      char c = t_[p_];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return fail("a hex digit expected");
      p_++;
    }
    return true;
  }

  // Expects p_ on the opening quote, which it skips unchecked, and appends to out, so callers pass
  // an empty string. Bytes from 0x80 up are copied as they are, without a check that they form
  // valid UTF-8.
  bool string(std::string& out) {
    p_++;  // the quote
    for (;;) {
      if (p_ >= t_.size()) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        p_++;
        return true;
      }
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        // The plain run up to the next quote, escape or control character
        // at once: a document's whole text comes as one string.
        size_t run = p_ + 1;
        while (run < t_.size()) {
          unsigned char d = static_cast<unsigned char>(t_[run]);
          if (d == '"' || d == '\\' || d < 0x20) break;
          run++;
        }
        // The run holds at least the current byte, which has passed the tests above, so every
        // round of the loop moves forward.
        out.append(t_.data() + p_, run - p_);
        p_ = run;
        continue;
      }
      p_++;
      if (p_ >= t_.size()) return fail("unterminated string");
      char e = t_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t u;
          if (!hex4(u)) return false;
          // A surrogate pair makes one character; a lone half is kept as
          // the replacement character.
          if (u >= 0xD800 && u < 0xDC00 && t_.substr(p_, 2) == "\\u") {
            // Remembers the second escape's start. If that escape is not a low half, p_ returns
            // there and the next round reads it as a character of its own, after the replacement
            // character for the first.
            size_t back = p_;
            p_ += 2;
            uint32_t lo;
            if (!hex4(lo)) return false;
            // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600.
            if (lo >= 0xDC00 && lo < 0xE000) u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            else p_ = back, u = 0xFFFD;
          } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
          }
          appendUtf8(out, u);
          break;
        }
        // p_ is already past the escape letter; stepping back makes the offset name that letter.
        default: p_--; return fail("unknown escape");
      }
    }
  }

  bool array(Value& out, int depth) {
    p_++;
    std::vector<Value> items;
    space();
    if (take(']')) {
      out = Value::array();
      return true;
    }
    for (;;) {
      space();
      items.emplace_back();
      // Reads straight into the new element. The reference stays good during the call because
      // nested arrays collect into vectors of their own. After a trailing comma, as in "[1,]",
      // this call meets the bracket and fails at offset 3.
      if (!value(items.back(), depth + 1)) return false;
      space();
      if (take(',')) continue;
      if (take(']')) {
        out = Value::array(std::move(items));
        return true;
      }
      return fail("',' or ']' expected");
    }
  }

  bool object(Value& out, int depth) {
    p_++;
    std::vector<Value::Member> members;
    space();
    if (take('}')) {
      out = Value::object();
      return true;
    }
    for (;;) {
      space();
      // Tested here because string() takes the quote for granted. It also refuses a trailing comma
      // before the closing brace.
      if (p_ >= t_.size() || t_[p_] != '"') return fail("a member name expected");
      members.emplace_back();
      if (!string(members.back().first)) return false;
      space();
      if (!take(':')) return fail("':' expected");
      space();
      if (!value(members.back().second, depth + 1)) return false;
      space();
      if (take(',')) continue;
      if (take('}')) {
        // Done once, when all pairs are read, rather than by searching the earlier names at each
        // new one.
        dropRepeatedNames(members);
        out = Value::object(std::move(members));
        return true;
      }
      return fail("',' or '}' expected");
    }
  }

  std::string_view t_;
  // Never greater than t_.size(); the substr calls and the subtraction in hex4 rely on this.
  size_t p_ = 0;
  std::string error_;
};

}  // namespace

// 3.0 qualifies, 3.5 and 2147483648 do not; the comparisons also turn NaN away.
bool Value::isInt32() const {
  double n = number();
  return isNumber() && n >= -2147483648.0 && n <= 2147483647.0 && n == std::floor(n);
}

long long Value::integer(long long fallback) const {
  double n = number();
  // The bounds lie just inside the range of long long (about 9.22e18), since converting a double
  // outside it is undefined. The negated test catches NaN as well. A fraction such as 2.5 gives
  // the fallback and is not rounded.
  if (!isNumber() || !(n >= -9.2e18 && n <= 9.2e18) || n != std::floor(n)) return fallback;
  return static_cast<long long>(n);
}

// Like items and members below, answers a value of another kind with a shared empty object instead
// of letting std::get throw.
const std::string& Value::str() const { return isString() ? std::get<String>(v_) : emptyString(); }

const std::vector<Value>& Value::items() const {
  static const std::vector<Value> none;
  return isArray() ? std::get<Array>(v_) : none;
}

const std::vector<Value::Member>& Value::members() const {
  static const std::vector<Member> none;
  return isObject() ? std::get<Object>(v_) : none;
}

const Value& Value::operator[](size_t i) const {
  const std::vector<Value>& all = items();
  return i < all.size() ? all[i] : nullValue();
}

Value& Value::push(Value v) {
  // A value of any other kind is replaced by an empty array, losing what it held. The returned
  // reference lasts only until a later push makes the vector grow.
  if (!isArray()) v_.emplace<Array>();
  std::vector<Value>& all = std::get<Array>(v_);
  all.push_back(std::move(v));
  return all.back();
}

// Protocol objects have a handful of members: a scan of them is quicker
// than any index.
const Value& Value::get(std::string_view key) const {
  for (const auto& [k, v] : members())
    if (k == key) return v;
  return nullValue();
}

// Tells a member that is present with the value null from one that is absent; get returns null for
// both.
bool Value::has(std::string_view key) const {
  for (const auto& m : members())
    if (m.first == key) return true;
  return false;
}

// An existing name keeps its place and gets the new value, so names stay unique as they do after
// parsing. A non-object is first replaced by an empty object.
Value& Value::set(std::string_view key, Value v) {
  if (!isObject()) v_.emplace<Object>();
  std::vector<Member>& all = std::get<Object>(v_);
  for (auto& [k, old] : all)
    if (k == key) return old = std::move(v);
  all.emplace_back(std::string(key), std::move(v));
  return all.back().second;
}

void quoteTo(std::string& out, std::string_view s) {
  out += '"';
  size_t plain = 0;  // start of the run not yet copied
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text is not escaped; 0x7F is escaped along with
    // the control characters.
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) continue;
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static const char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out += '"';
}

std::string quote(const std::string& s) {
  std::string out;
  quoteTo(out, s);
  return out;
}

void Value::writeTo(std::string& out) const {
  switch (kind()) {
    case Null: out += "null"; break;
    case Bool: out += boolean() ? "true" : "false"; break;
    case Number: {
      double n = number();
      char buf[40];
      // JSON has no notation for infinity or NaN.
      if (!std::isfinite(n)) {
        out += "null";
      } else if (n == std::floor(n) && std::fabs(n) < 9e15) {
        // Below 9e15, which is under 2^53, a double holds whole numbers exactly, so they are
        // written without point or exponent: 1e3 gives 1000.
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(n));
        out.append(buf, r.ptr);
      } else {
        // Seventeen significant digits are enough to read the same double back; 0.1 is written as
        // 0.10000000000000001.
        int k = std::snprintf(buf, sizeof buf, "%.17g", n);
        out.append(buf, static_cast<size_t>(k));
      }
      break;
    }
    case String: quoteTo(out, str()); break;
    case Array: {
      const std::vector<Value>& all = items();
      out += '[';
      for (size_t i = 0; i < all.size(); i++) {
        if (i) out += ',';
        all[i].writeTo(out);
      }
      out += ']';
      break;
    }
    case Object: {
      const std::vector<Member>& all = members();
      out += '{';
      for (size_t i = 0; i < all.size(); i++) {
        if (i) out += ',';
        quoteTo(out, all[i].first);
        out += ':';
        all[i].second.writeTo(out);
      }
      out += '}';
      break;
    }
  }
}

std::string Value::write() const {
  std::string out;
  writeTo(out);
  return out;
}

bool parse(std::string_view text, Value& out, std::string& error) {
  // Readers assign out only on success, so after a syntax error it is still null. error is written
  // only on failure and keeps its earlier text otherwise.
  out = Value();
  return Parser(text).document(out, error);
}

}  // namespace json
