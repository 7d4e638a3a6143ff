// A small JSON value with a reader and a writer, for the tools that speak
// JSON protocols with editors (the debug adapter and the language server).
// The reader takes untrusted text: it never throws, never reads past its
// input, nests at most kMaxDepth deep, and says where the text went wrong.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

// Deep enough for any protocol message; a deeper text is refused rather
// than recursed into.
constexpr int kMaxDepth = 128;

class Value {
 public:
  enum Kind { Null, Bool, Number, String, Array, Object };
  using Member = std::pair<std::string, Value>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Bool), b_(b) {}
  Value(int n) : kind_(Number), n_(n) {}
  Value(unsigned n) : kind_(Number), n_(n) {}
  Value(long n) : kind_(Number), n_(static_cast<double>(n)) {}
  Value(unsigned long n) : kind_(Number), n_(static_cast<double>(n)) {}
  Value(long long n) : kind_(Number), n_(static_cast<double>(n)) {}
  Value(unsigned long long n) : kind_(Number), n_(static_cast<double>(n)) {}
  Value(double n) : kind_(Number), n_(n) {}
  Value(const char* s) : kind_(String), s_(s) {}
  Value(std::string s) : kind_(String), s_(std::move(s)) {}
  // An array of the items; an object of the members, whose names the
  // caller keeps distinct (set replaces a name that is there).
  static Value array(std::vector<Value> items = {}) {
    Value v;
    v.kind_ = Array;
    v.items_ = std::move(items);
    return v;
  }
  static Value object(std::vector<Member> members = {}) {
    Value v;
    v.kind_ = Object;
    v.members_ = std::move(members);
    return v;
  }

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Null; }
  bool isBool() const { return kind_ == Bool; }
  bool isNumber() const { return kind_ == Number; }
  bool isString() const { return kind_ == String; }
  bool isArray() const { return kind_ == Array; }
  bool isObject() const { return kind_ == Object; }
  // A whole number that fits 32 bits (the protocols' integers and ids).
  bool isInt32() const;

  // Typed reads with a fallback for a missing or differently typed value.
  bool boolean(bool fallback = false) const { return kind_ == Bool ? b_ : fallback; }
  double number(double fallback = 0) const { return kind_ == Number ? n_ : fallback; }
  // The number as an integer when it is one within range, else fallback.
  long long integer(long long fallback = 0) const;
  const std::string& str() const;  // empty unless a string

  // Arrays (size counts an object's members too).
  size_t size() const { return kind_ == Array ? items_.size() : kind_ == Object ? members_.size() : 0; }
  const Value& operator[](size_t i) const;
  Value& push(Value v);  // makes the value an array when it is none
  const std::vector<Value>& items() const { return items_; }

  // Objects: a missing member reads as null; set replaces or appends (and
  // makes the value an object when it is none).  Members keep their order.
  const Value& operator[](std::string_view key) const { return get(key); }
  const Value& get(std::string_view key) const;
  bool has(std::string_view key) const;
  Value& set(std::string_view key, Value v);
  const std::vector<Member>& members() const { return members_; }

  // Compact text.
  std::string write() const;
  void writeTo(std::string& out) const;

 private:
  Kind kind_ = Null;
  bool b_ = false;
  double n_ = 0;
  std::string s_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// Parses one JSON text (surrounding white space allowed).  False with a
// message naming the byte offset where it is wrong.  A name given twice in
// an object keeps its last value.
bool parse(std::string_view text, Value& out, std::string& error);

// The text as a JSON string literal, quotes included.
std::string quote(const std::string& s);
void quoteTo(std::string& out, std::string_view s);

}  // namespace json
