/*
 * Converts between JSON text and a tree of values. Parsing is recursive descent over one shared
 * offset and stops at the first error; writing walks the tree and appends to a single string.
 * Arrays and objects sit behind shared pointers, so the mutable accessors copy a container that
 * has other holders before handing it out. The reading accessors answer a wrong kind with constant
 * empty values instead of failing.
 */
#include "tools/zells/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace json {

namespace {

// The accessors return references to these, so they need static lifetime.
const std::string kEmptyString;
const Array kEmptyArray;
const Object kEmptyObject;
const Value kNull;

void writeString(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", ch);
          out += buf;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  out += '"';
}

// Packs six bits into each trailing byte. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Methods return false on failure and otherwise leave i just past what they took. White space
// after a value is left for the caller to skip.
struct Reader {
  std::string_view s;
  size_t i = 0;
  std::string error;

  bool fail(const char* why) {
    // The first message wins. The offset is where reading stood, which can be one past the
    // offending character.
    if (error.empty()) error = std::string(why) + " at offset " + std::to_string(i);
    return false;
  }
  void white() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    // substr clips at the end of the text, so a cut "tru" just compares unequal.
    if (s.substr(i, n) != word) return fail("invalid literal");
    i += n;
    return true;
  }
  bool hex4(uint32_t& v) {
    if (s.size() - i < 4) return fail("short \\u escape");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char ch = s[i++];
      v <<= 4;
      if (ch >= '0' && ch <= '9') v |= static_cast<uint32_t>(ch - '0');
      else if (ch >= 'a' && ch <= 'f') v |= static_cast<uint32_t>(ch - 'a' + 10);
      else if (ch >= 'A' && ch <= 'F') v |= static_cast<uint32_t>(ch - 'A' + 10);
      else return fail("bad \\u escape");
    }
    return true;
  }
  bool string(std::string& out) {
    // The caller has already seen the opening quote here.
    ++i;  // "
    while (i < s.size()) {
      unsigned char ch = static_cast<unsigned char>(s[i++]);
      if (ch == '"') return true;
      if (ch < 0x20) return fail("control character in string");
      if (ch != '\\') {
        out += static_cast<char>(ch);
        continue;
      }
      // A backslash as the last character ends up as an unterminated string.
      if (i >= s.size()) break;
      char e = s[i++];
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
          uint32_t cp;
          if (!hex4(cp)) return false;
          // A high and a low half make one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
          // 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00 && s.substr(i, 2) == "\\u") {
            // If the second escape is not a low half, going back here lets the loop read it again
            // as a character of its own.
            size_t save = i;
            i += 2;
            uint32_t lo;
            if (!hex4(lo)) return false;
            if (lo >= 0xDC00 && lo < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            else i = save;
          }
          // A lone half has no valid UTF-8 form, so the replacement character stands in.
          if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
          appendUtf8(out, cp);
          break;
        }
        default: return fail("bad escape");
      }
    }
    return fail("unterminated string");
  }
  bool number(Value& out) {
    size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size() || !(s[i] >= '0' && s[i] <= '9')) return fail("bad number");
    // A leading zero ends the integer part: of "012" only the 0 is taken, and the caller then
    // refuses the 1.
    if (s[i] == '0') ++i;
    else while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (i >= s.size() || !(s[i] >= '0' && s[i] <= '9')) return fail("bad number");
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      if (i >= s.size() || !(s[i] >= '0' && s[i] <= '9')) return fail("bad number");
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    // strtod needs a terminated string, which a view does not promise.
    std::string text(s.substr(start, i - start));
    out = Value(std::strtod(text.c_str(), nullptr));
    return true;
  }
  bool value(Value& out, int depth) {
    // Bounds the recursion, so deeply nested input gives an error instead of using up the stack.
    // The outermost value has depth 0.
    if (depth > kMaxDepth) return fail("nested too deeply");
    white();
    if (i >= s.size()) return fail("unexpected end");
    char ch = s[i];
    if (ch == '{') {
      ++i;
      Object obj;
      white();
      // The empty object is settled here, so the loop can demand a name after each comma and
      // {"a":1,} fails.
      if (i < s.size() && s[i] == '}') {
        ++i;
        out = Value(std::move(obj));
        return true;
      }
      for (;;) {
        white();
        if (i >= s.size() || s[i] != '"') return fail("expected a member name");
        std::string key;
        if (!string(key)) return false;
        white();
        if (i >= s.size() || s[i] != ':') return fail("expected ':'");
        ++i;
        Value v;
        if (!value(v, depth + 1)) return false;
        // With a repeated name the last value replaces the earlier one.
        obj[key] = std::move(v);
        white();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == '}') {
          ++i;
          break;
        }
        return fail("expected ',' or '}'");
      }
      out = Value(std::move(obj));
      return true;
    }
    if (ch == '[') {
      ++i;
      Array arr;
      white();
      // As with objects, only an empty array may close here; in [1,] the bracket reaches number
      // and fails there.
      if (i < s.size() && s[i] == ']') {
        ++i;
        out = Value(std::move(arr));
        return true;
      }
      for (;;) {
        Value v;
        if (!value(v, depth + 1)) return false;
        arr.push_back(std::move(v));
        white();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == ']') {
          ++i;
          break;
        }
        return fail("expected ',' or ']'");
      }
      out = Value(std::move(arr));
      return true;
    }
    if (ch == '"') {
      std::string str;
      if (!string(str)) return false;
      out = Value(std::move(str));
      return true;
    }
    if (ch == 't') return literal("true") && (out = Value(true), true);
    if (ch == 'f') return literal("false") && (out = Value(false), true);
    if (ch == 'n') return literal("null") && (out = Value(), true);
    // Any other character lands here, so a stray letter is reported as a bad number.
    return number(out);
  }
};

}  // namespace

// True only for whole numbers in the 32-bit signed range: 3.0 passes, 2147483648 does not. NaN
// fails the floor comparison and infinity the range.
bool Value::isInteger() const {
  return kind_ == Kind::Number && std::floor(number_) == number_ && number_ >= -2147483648.0 &&
         number_ <= 2147483647.0;
}
const std::string& Value::asString() const { return kind_ == Kind::String ? string_ : kEmptyString; }
const Array& Value::asArray() const { return kind_ == Kind::Array ? *array_ : kEmptyArray; }
const Object& Value::asObject() const { return kind_ == Kind::Object ? *object_ : kEmptyObject; }

// A value of another kind is discarded and becomes an empty array. A shared array is cloned first,
// so that changes through the reference do not show in its other holders.
Array& Value::array() {
  if (kind_ != Kind::Array) *this = Value(Array{});
  else if (array_.use_count() > 1) array_ = std::make_shared<Array>(*array_);
  return *array_;
}

Object& Value::object() {
  if (kind_ != Kind::Object) *this = Value(Object{});
  else if (object_.use_count() > 1) object_ = std::make_shared<Object>(*object_);
  return *object_;
}

const Value& Value::operator[](const std::string& key) const {
  // Non-objects and absent names both yield null, so lookups can be chained without checks between
  // them.
  if (kind_ != Kind::Object) return kNull;
  auto it = object_->find(key);
  return it == object_->end() ? kNull : it->second;
}

// Turns a non-object into an object first, and returns the value itself so calls can be chained.
Value& Value::set(const std::string& key, Value v) {
  object()[key] = std::move(v);
  return *this;
}

void Value::writeTo(std::string& out) const {
  switch (kind_) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += bool_ ? "true" : "false"; break;
    case Kind::Number: {
      // Below 9e15, just under 2^53, a double holds each whole number exactly, so 3.0 is written
      // as 3. Beyond that, and for fractions, 17 significant digits are enough to read the same
      // double back.
      if (std::isfinite(number_) && std::floor(number_) == number_ && std::fabs(number_) < 9e15) {
        out += std::to_string(static_cast<long long>(number_));
      } else if (std::isfinite(number_)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", number_);
        out += buf;
      } else {
        // JSON has no spelling for infinity or NaN.
        out += "null";
      }
      break;
    }
    case Kind::String: writeString(out, string_); break;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& v : *array_) {
        if (!first) out += ',';
        first = false;
        v.writeTo(out);
      }
      out += ']';
      break;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : *object_) {
        if (!first) out += ',';
        first = false;
        writeString(out, k);
        out += ':';
        v.writeTo(out);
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

// Exactly one value must fill the text apart from white space: "{} x" fails at offset 3. In that
// case out has already been assigned, so callers must go by the result.
bool parse(std::string_view text, Value& out, std::string& error) {
  Reader r;
  r.s = text;
  if (!r.value(out, 0)) {
    error = r.error;
    return false;
  }
  r.white();
  if (r.i != text.size()) {
    error = "text after the value at offset " + std::to_string(r.i);
    return false;
  }
  return true;
}

}  // namespace json
