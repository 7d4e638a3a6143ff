// JSON reading and writing (json.h).
#include "support/json.h"

#include <cmath>
#include <cstdlib>

#include "support/strfmt.h"

namespace json {

namespace {

const Value& nullValue() {
  static const Value v;
  return v;
}

const std::string& emptyString() {
  static const std::string s;
  return s;
}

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

// Deep enough for any protocol message; a deeper text is refused rather
// than recursed into.
constexpr int kMaxDepth = 128;

class Parser {
 public:
  explicit Parser(const std::string& t) : t_(t) {}

  bool document(Value& out, std::string& error) {
    space();
    if (!value(out, 0)) {
      error = error_;
      return false;
    }
    space();
    if (p_ != t_.size()) {
      error = strFormat("unexpected text after the value at offset %zu", p_);
      return false;
    }
    return true;
  }

 private:
  bool fail(const char* what) {
    if (error_.empty()) error_ = strFormat("%s at offset %zu", what, p_);
    return false;
  }

  void space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) p_++;
  }

  bool word(const char* w) {
    size_t n = std::char_traits<char>::length(w);
    if (t_.compare(p_, n, w) != 0) return fail("unknown word");
    p_ += n;
    return true;
  }

  bool value(Value& out, int depth) {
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
    if (p_ < t_.size() && t_[p_] == '0') p_++;
    else if (!digits()) return fail("a digit expected");
    if (p_ < t_.size() && t_[p_] == '.') {
      p_++;
      if (!digits()) return fail("a digit expected");
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      p_++;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) p_++;
      if (!digits()) return fail("a digit expected");
    }
    out = Value(std::strtod(t_.substr(start, p_ - start).c_str(), nullptr));
    return true;
  }

  bool hex4(uint32_t& v) {
    if (t_.size() - p_ < 4) return fail("four hex digits expected");
    v = 0;
    for (int i = 0; i < 4; i++) {
      char c = t_[p_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return fail("a hex digit expected");
    }
    return true;
  }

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
        out += static_cast<char>(c);
        p_++;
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
          if (u >= 0xD800 && u < 0xDC00 && t_.compare(p_, 2, "\\u") == 0) {
            size_t back = p_;
            p_ += 2;
            uint32_t lo;
            if (!hex4(lo)) return false;
            if (lo >= 0xDC00 && lo < 0xE000) u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            else p_ = back, u = 0xFFFD;
          } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
          }
          appendUtf8(out, u);
          break;
        }
        default: p_--; return fail("unknown escape");
      }
    }
  }

  bool array(Value& out, int depth) {
    p_++;
    out = Value::array();
    space();
    if (p_ < t_.size() && t_[p_] == ']') {
      p_++;
      return true;
    }
    for (;;) {
      space();
      Value item;
      if (!value(item, depth + 1)) return false;
      out.push(std::move(item));
      space();
      if (p_ < t_.size() && t_[p_] == ',') {
        p_++;
        continue;
      }
      if (p_ < t_.size() && t_[p_] == ']') {
        p_++;
        return true;
      }
      return fail("',' or ']' expected");
    }
  }

  bool object(Value& out, int depth) {
    p_++;
    out = Value::object();
    space();
    if (p_ < t_.size() && t_[p_] == '}') {
      p_++;
      return true;
    }
    for (;;) {
      space();
      if (p_ >= t_.size() || t_[p_] != '"') return fail("a member name expected");
      std::string key;
      if (!string(key)) return false;
      space();
      if (p_ >= t_.size() || t_[p_] != ':') return fail("':' expected");
      p_++;
      space();
      Value v;
      if (!value(v, depth + 1)) return false;
      out.set(key, std::move(v));
      space();
      if (p_ < t_.size() && t_[p_] == ',') {
        p_++;
        continue;
      }
      if (p_ < t_.size() && t_[p_] == '}') {
        p_++;
        return true;
      }
      return fail("',' or '}' expected");
    }
  }

  const std::string& t_;
  size_t p_ = 0;
  std::string error_;
};

}  // namespace

long long Value::integer(long long fallback) const {
  if (kind_ != Number || !(n_ >= -9.2e18 && n_ <= 9.2e18) || n_ != std::floor(n_)) return fallback;
  return static_cast<long long>(n_);
}

const std::string& Value::str() const { return kind_ == String ? s_ : emptyString(); }

const Value& Value::operator[](size_t i) const {
  return kind_ == Array && i < items_.size() ? items_[i] : nullValue();
}

Value& Value::push(Value v) {
  if (kind_ != Array) *this = array();
  items_.push_back(std::move(v));
  return items_.back();
}

const Value& Value::get(const std::string& key) const {
  if (kind_ == Object)
    for (const auto& [k, v] : members_)
      if (k == key) return v;
  return nullValue();
}

bool Value::has(const std::string& key) const {
  if (kind_ == Object)
    for (const auto& m : members_)
      if (m.first == key) return true;
  return false;
}

Value& Value::set(const std::string& key, Value v) {
  if (kind_ != Object) *this = object();
  for (auto& [k, old] : members_)
    if (k == key) return old = std::move(v);
  members_.emplace_back(key, std::move(v));
  return members_.back().second;
}

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += strFormat("\\u%04x", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void Value::writeTo(std::string& out) const {
  switch (kind_) {
    case Null: out += "null"; break;
    case Bool: out += b_ ? "true" : "false"; break;
    case Number:
      if (!std::isfinite(n_)) out += "null";
      else if (n_ == std::floor(n_) && std::fabs(n_) < 9e15) out += strFormat("%lld", static_cast<long long>(n_));
      else out += strFormat("%.17g", n_);
      break;
    case String: out += quote(s_); break;
    case Array: {
      out += '[';
      for (size_t i = 0; i < items_.size(); i++) {
        if (i) out += ',';
        items_[i].writeTo(out);
      }
      out += ']';
      break;
    }
    case Object: {
      out += '{';
      for (size_t i = 0; i < members_.size(); i++) {
        if (i) out += ',';
        out += quote(members_[i].first);
        out += ':';
        members_[i].second.writeTo(out);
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

bool parse(const std::string& text, Value& out, std::string& error) {
  out = Value();
  return Parser(text).document(out, error);
}

}  // namespace json
