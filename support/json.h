// A small JSON value with a reader and a writer, for the tools that speak
// JSON protocols with editors.  The reader takes untrusted text: it never
// throws, bounds nesting, and says where the text went wrong.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace json {

class Value {
 public:
  enum Kind { Null, Bool, Number, String, Array, Object };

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
  static Value array() {
    Value v;
    v.kind_ = Array;
    return v;
  }
  static Value object() {
    Value v;
    v.kind_ = Object;
    return v;
  }

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Null; }
  bool isBool() const { return kind_ == Bool; }
  bool isNumber() const { return kind_ == Number; }
  bool isString() const { return kind_ == String; }
  bool isArray() const { return kind_ == Array; }
  bool isObject() const { return kind_ == Object; }

  // Typed reads with a fallback for a missing or differently typed value.
  bool boolean(bool fallback = false) const { return kind_ == Bool ? b_ : fallback; }
  double number(double fallback = 0) const { return kind_ == Number ? n_ : fallback; }
  // The number as an integer when it is one within range, else fallback.
  long long integer(long long fallback = 0) const;
  const std::string& str() const;  // empty unless a string

  // Arrays.
  size_t size() const { return kind_ == Array ? items_.size() : kind_ == Object ? members_.size() : 0; }
  const Value& operator[](size_t i) const;
  Value& push(Value v);
  const std::vector<Value>& items() const { return items_; }

  // Objects: a missing member reads as null; set replaces or appends.
  const Value& operator[](const std::string& key) const { return get(key); }
  const Value& get(const std::string& key) const;
  bool has(const std::string& key) const;
  Value& set(const std::string& key, Value v);
  const std::vector<std::pair<std::string, Value>>& members() const { return members_; }

  // Compact text.
  std::string write() const;

 private:
  void writeTo(std::string& out) const;
  Kind kind_ = Null;
  bool b_ = false;
  double n_ = 0;
  std::string s_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> members_;
};

// Parses one JSON text (surrounding white space allowed).  False with a
// message naming the byte offset where it is wrong.
bool parse(const std::string& text, Value& out, std::string& error);

// The text as a JSON string literal, quotes included.
std::string quote(const std::string& s);

}  // namespace json
