// A small JSON value with a reader and a writer: what the protocol's
// messages need and no more.  The reader refuses anything that is not JSON
// (with a reason), nests at most kMaxDepth deep, and never reads past its
// input.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace json {

class Value;
using Object = std::map<std::string, Value>;
using Array = std::vector<Value>;

class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::Bool), bool_(b) {}
  Value(int n) : kind_(Kind::Number), number_(n) {}
  Value(int64_t n) : kind_(Kind::Number), number_(static_cast<double>(n)) {}
  Value(uint32_t n) : kind_(Kind::Number), number_(n) {}
  Value(double n) : kind_(Kind::Number), number_(n) {}
  Value(const char* s) : kind_(Kind::String), string_(s) {}
  Value(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::String), string_(s) {}
  Value(Array a) : kind_(Kind::Array), array_(std::make_shared<Array>(std::move(a))) {}
  Value(Object o) : kind_(Kind::Object), object_(std::make_shared<Object>(std::move(o))) {}

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }
  // An integer that fits 32 bits (the protocol's integers and ids).
  bool isInteger() const;

  bool asBool() const { return kind_ == Kind::Bool && bool_; }
  double asNumber() const { return kind_ == Kind::Number ? number_ : 0; }
  int64_t asInt() const { return kind_ == Kind::Number ? static_cast<int64_t>(number_) : 0; }
  const std::string& asString() const;
  const Array& asArray() const;
  const Object& asObject() const;
  Array& array();    // makes the value an array when it is none
  Object& object();  // makes the value an object when it is none

  // Member of an object; a null value when absent or not an object.
  const Value& operator[](const std::string& key) const;
  Value& set(const std::string& key, Value v);
  void push(Value v) { array().push_back(std::move(v)); }

  std::string write() const;
  void writeTo(std::string& out) const;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::shared_ptr<Array> array_;
  std::shared_ptr<Object> object_;
};

constexpr int kMaxDepth = 200;

// Reads one JSON text (white space around it allowed).  False, with the
// reason in error, when it is not one.
bool parse(std::string_view text, Value& out, std::string& error);

}  // namespace json
