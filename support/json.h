// A small JSON value with a reader and a writer, for the tools that speak
// JSON protocols with editors (the debug adapter and the language server).
// The reader takes untrusted text: it never throws, never reads past its
// input, nests at most kMaxDepth deep, and says where the text went wrong.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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
  Value(bool b) : v_(std::in_place_index<Bool>, b) {}
  Value(int n) : v_(std::in_place_index<Number>, n) {}
  Value(unsigned n) : v_(std::in_place_index<Number>, n) {}
  Value(long n) : v_(std::in_place_index<Number>, static_cast<double>(n)) {}
  Value(unsigned long n) : v_(std::in_place_index<Number>, static_cast<double>(n)) {}
  Value(long long n) : v_(std::in_place_index<Number>, static_cast<double>(n)) {}
  Value(unsigned long long n) : v_(std::in_place_index<Number>, static_cast<double>(n)) {}
  Value(double n) : v_(std::in_place_index<Number>, n) {}
  Value(const char* s) : v_(std::in_place_index<String>, s) {}
  Value(std::string s) : v_(std::in_place_index<String>, std::move(s)) {}
  // An array of the items; an object of the members, whose names the
  // caller keeps distinct (set replaces a name that is there).
  static Value array(std::vector<Value> items = {}) {
    Value v;
    v.v_.emplace<Array>(std::move(items));
    return v;
  }
  static Value object(std::vector<Member> members = {}) {
    Value v;
    v.v_.emplace<Object>(std::move(members));
    return v;
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Null; }
  bool isBool() const { return kind() == Bool; }
  bool isNumber() const { return kind() == Number; }
  bool isString() const { return kind() == String; }
  bool isArray() const { return kind() == Array; }
  bool isObject() const { return kind() == Object; }
  // A whole number that fits 32 bits (the protocols' integers and ids).
  bool isInt32() const;

  // Typed reads with a fallback for a missing or differently typed value.
  bool boolean(bool fallback = false) const { return isBool() ? std::get<Bool>(v_) : fallback; }
  double number(double fallback = 0) const { return isNumber() ? std::get<Number>(v_) : fallback; }
  // The number as an integer when it is one within range, else fallback.
  long long integer(long long fallback = 0) const;
  const std::string& str() const;  // empty unless a string

  // Arrays (size counts an object's members too).
  size_t size() const { return isArray() ? items().size() : members().size(); }
  const Value& operator[](size_t i) const;
  Value& push(Value v);  // makes the value an array when it is none
  const std::vector<Value>& items() const;  // empty unless an array

  // Objects: a missing member reads as null; set replaces or appends (and
  // makes the value an object when it is none).  Members keep their order.
  const Value& operator[](std::string_view key) const { return get(key); }
  const Value& get(std::string_view key) const;
  bool has(std::string_view key) const;
  Value& set(std::string_view key, Value v);
  const std::vector<Member>& members() const;  // empty unless an object

  // Compact text.
  std::string write() const;
  void writeTo(std::string& out) const;

 private:
  // One alternative per Kind, in its order: a value costs the largest of
  // them, which keeps the server's long arrays (a document's semantic
  // tokens) quick to build.
  std::variant<std::monostate, bool, double, std::string, std::vector<Value>, std::vector<Member>> v_;
};

// Parses one JSON text (surrounding white space allowed).  False with a
// message naming the byte offset where it is wrong.  A name given twice in
// an object keeps its last value.
bool parse(std::string_view text, Value& out, std::string& error);

// The text as a JSON string literal, quotes included.
std::string quote(const std::string& s);
void quoteTo(std::string& out, std::string_view s);

}  // namespace json
