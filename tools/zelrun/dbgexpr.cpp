// The debugger's expressions: what print, display, watch, x, set var and
// the conditions of breakpoints evaluate over a stopped program, for every
// front end of the debugger alike.
//
//   expr     := assign
//   assign   := logor ("=" assign)?
//   logor    := logand ("||" logand)*
//   logand   := compare ("&&" compare)*
//   compare  := slice (("==" | "!=" | "<" | ">" | "<=" | ">=") slice)*
//   slice    := sum ("@" sum)*
//   sum      := product (("+" | "-") product)*
//   product  := unary (("*" | "/" | "%") unary)*
//   unary    := ("-" | "!" | "*" | "&") unary | "(" type ")" unary | postfix
//   postfix  := primary ("[" expr "]" | "." name | "->" name)*
//   primary  := number | 'c' | "text" | name | "(" expr ")"
//   type     := ["unsigned" | "signed"] ("char" | "short" | "int" | "long")
//               | "double" | "float" | "void" | ("struct" | "union") tag,
//               then "*"s
//
// Names are variables; numbers are decimal, 0x hexadecimal or decimal with
// a fraction (a double); character and string constants take C's escapes.
// Pointer arithmetic scales by the element size.  LEFT@N is the N objects
// of LEFT's type from LEFT's address on (an array).  A string constant has
// no address in the program: it prints, compares (== and !=) by text with
// a character pointer or array, and fills a character array by assignment.
// && and || do not evaluate the side they do not need (a dry run: names and
// syntax are checked, memory is not read).  "=" is refused unless the
// caller lets the expression write (print and set var do; conditions,
// displays and type queries do not).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "isa/typecodes.h"
#include "support/strfmt.h"
#include "tools/zelrun/dbginfo.h"

namespace zelrun {

namespace {

// Writes the scalar v (already of type t) at addr; false when it cannot.
bool writeScalar(Vm& vm, const VType& t, uint32_t addr, const Value& v) {
  // A double takes 8 bytes whatever its type record gives as size; the other kinds go by their own
  // size. The whole range is checked before the first byte is stored, so a refused write changes
  // nothing.
  uint32_t n = t.kind == VType::Double ? 8 : t.size;
  if (n == 0 || n > 8 || !vm.writable(addr, n)) return false;
  uint8_t* p = vm.mem + addr;
  if (t.kind == VType::Double) {
    uint64_t bits;
    std::memcpy(&bits, &v.d, 8);
    // Bytes go out lowest first by shifting, so the layout in the program's memory does not depend
    // on the byte order of the host. The integer branches below do the same.
    for (int k = 0; k < 8; k++) p[k] = static_cast<uint8_t>(bits >> (8 * k));
  } else if (t.kind == VType::Bitfield) {
    uint32_t unit = n == 2 ? getLe16(p) : getLe32(p);
    // Shifting a 32-bit value by 32 is undefined in C++, so a field of full width gets its mask
    // from a constant.
    uint32_t mask = t.bitWidth >= 32 ? 0xFFFFFFFFu : (1u << t.bitWidth) - 1;
    // Only the field's own bits change and its neighbours in the unit are put back as they were.
    // With bitWidth 3, bitPos 4 and a unit of 0x00FF, storing 5 clears 0x70, giving 0x008F, then
    // sets 0x50, giving 0x00DF.
    unit = (unit & ~(mask << t.bitPos)) | ((static_cast<uint32_t>(v.i) & mask) << t.bitPos);
    for (uint32_t k = 0; k < n; k++) p[k] = static_cast<uint8_t>(unit >> (8 * k));
  } else {
    uint32_t w = static_cast<uint32_t>(v.i);
    for (uint32_t k = 0; k < n; k++) p[k] = static_cast<uint8_t>(w >> (8 * k));
  }
  return true;
}

// Accepts null because a void pointer carries no element type, so callers can hand over elem
// unchecked.
bool isCharType(const VType* t) { return t && t->kind == VType::Int && t->size == 1; }

// Integer arithmetic wraps as the machine's does: the operands are 32-bit
// values (constants are refused beyond 32 bits), computed in 64 bits
// without overflow and cut to 32 by the caller.
int64_t wrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t wrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// A recursive descent parser that computes while it reads: each grammar rule is a method that
// consumes its text from p_ on and leaves the result in a Value. A Value stays an lvalue, an
// address not yet read, until an operator calls load; '&', '@', '.' and '=' depend on that, since
// they need the place and not its contents. Methods return false on failure with the message in
// error_, and callers must then stop at once. One object serves one text, because p_ and error_
// are not reset.
class Evaluator {
 public:
  // The text is copied, but pd, vm and f are held by reference and must outlive the object. A dry
  // run starts the counter at 1, so the paired steps up and down in logical never bring it back to
  // 0.
  Evaluator(const ProgramDebug& pd, const Vm& vm, const DebugFrame& f, const std::string& text,
            const ProgramDebug::EvalOptions& opt)
      : pd_(pd), vm_(vm), f_(f), s_(text), writeTo_(opt.writeTo), dry_(opt.dryRun ? 1 : 0) {}

  // The result is handed out without a final load, so a plain variable name yields an lvalue that
  // the caller still has to read. This is what lets a caller learn the address and type of
  // structures and arrays.
  bool run(Value& out, std::string& error) {
    if (!expr(out)) {
      error = error_;
      return false;
    }
    skip();
    if (p_ < s_.size()) {
      error = "junk at the end of the expression: '" + s_.substr(p_) + "'";
      return false;
    }
    return true;
  }

  // The whole text as a type name.
  bool runType(VType& out, std::string& error) {
    bool ok = typeName(out);
    skip();
    if (ok && p_ < s_.size()) ok = fail("junk at the end of the type: '" + s_.substr(p_) + "'");
    // typeName returns false without a message when the text does not begin with a type word, so
    // an empty error_ here means exactly that case.
    if (!ok) error = error_.empty() ? "\"" + s_ + "\" is not a type" : error_;
    return ok;
  }

 private:
  // The first message wins: the innermost rule knows the real cause, and a later failure on the
  // way out must not replace it. Returning false lets callers write "return fail(...)".
  bool fail(const std::string& m) {
    if (error_.empty()) error_ = m;
    return false;
  }
  void skip() {
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) p_++;
  }
  // Consumes op if it comes next, after blanks; otherwise only the blanks are passed. Callers can
  // therefore try one operator after another from the same place.
  bool eat(const char* op) {
    skip();
    size_t n = std::strlen(op);
    // When fewer than n characters remain the comparison is simply unequal, so the end of the text
    // needs no test of its own.
    if (s_.compare(p_, n, op) != 0) return false;
    // "<" must not take the first character of "<=", "-" of "->", "&" of
    // "&&", "=" of "==".
    if (n == 1 && p_ + 1 < s_.size() &&
        ((op[0] == '<' || op[0] == '>' || op[0] == '=' || op[0] == '!') && s_[p_ + 1] == '='))
      return false;
    if (n == 1 && op[0] == '-' && p_ + 1 < s_.size() && s_[p_ + 1] == '>') return false;
    if (n == 1 && (op[0] == '&' || op[0] == '|') && p_ + 1 < s_.size() && s_[p_ + 1] == op[0]) return false;
    p_ += n;
    return true;
  }
  // Returns an empty string when no letter, digit or underscore comes next. It also accepts a
  // leading digit, so a caller that needs a proper name must check the first character itself, as
  // primary does.
  std::string word() {
    skip();
    size_t start = p_;
    while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_')) p_++;
    return s_.substr(start, p_ - start);
  }

  static Value integer(int64_t n) {
    Value v;
    v.type = *basicOfCode(TY_LONG);
    v.i = n;
    return v;
  }

  // After success v is a plain value, except that structures, unions, void and functions pass
  // through as lvalues. Callers must therefore still check the kind. Calling it again on a loaded
  // value does nothing.
  bool load(Value& v) {
    // Loads an lvalue of scalar type; arrays become the address of their
    // first element, structures stay where they are.
    const VType& t = v.type;
    if (!v.lvalue) {
      if (t.kind == VType::Array) return fail("a string constant has no address in the program");
      return true;
    }
    if (t.kind == VType::Array) {
      // The pointer is made from a copy of the array type, so elem and count survive; textOf
      // relies on the count after loading. No memory is read, because the address itself is the
      // value.
      VType p = t;
      p.kind = VType::Pointer;
      p.size = 4;
      v.type = p;
      v.i = v.addr;
      v.lvalue = false;
      return true;
    }
    if (t.kind == VType::Struct || t.kind == VType::Union || t.kind == VType::Void || t.kind == VType::Function)
      return true;
    // In a dry run the type stays right while the value becomes 0, so type errors are still found.
    // Code that cannot take a 0, such as division and '@', has to allow for this.
    if (dry_) {
      v.lvalue = false;
      v.i = 0;
      v.d = 0;
      return true;
    }
    if (!readScalar(vm_, t, v.addr, v)) return fail(strFormat("cannot read memory at address 0x%08X", v.addr));
    v.lvalue = false;
    return true;
  }

  static bool isInteger(const Value& v) { return v.type.kind == VType::Int || v.type.kind == VType::Bitfield; }
  static bool isPointer(const Value& v) { return v.type.kind == VType::Pointer; }
  static bool isNumber(const Value& v) { return isInteger(v) || v.type.kind == VType::Double; }
  // An array that is not an lvalue can only be a string constant: names are required to be
  // lvalues, and load turns arrays in memory into pointers. The test must come before load, which
  // refuses string constants.
  static bool isString(const Value& v) { return !v.lvalue && v.type.kind == VType::Array; }

  bool truth(Value& v, bool& out) {
    if (!load(v)) return false;
    if (v.type.kind == VType::Double) out = v.d != 0;
    else if (isInteger(v) || isPointer(v)) out = v.i != 0;
    else return fail("a truth value must be a number or a pointer");
    return true;
  }

  // Turns a pointer into an lvalue of its element type. Only the pointer itself is read; the
  // target is left for a later load, so &p->x needs p to be readable but not the structure it
  // points to.
  bool deref(Value& v) {
    if (!load(v)) return false;
    if (!isPointer(v)) return fail("only a pointer or an array can be dereferenced");
    // typeName builds a void pointer with a null elem, while a type from elsewhere may carry an
    // element of kind Void, so both forms are tested.
    if (!v.type.elem || v.type.elem->kind == VType::Void) return fail("a void pointer cannot be dereferenced");
    // The result is built apart from v because the element type is reached through v's own type;
    // it must be copied before v is overwritten. Starting afresh also clears the old value.
    Value r;
    r.type = *v.type.elem;
    r.lvalue = true;
    r.addr = static_cast<uint32_t>(v.i);
    v = r;
    return true;
  }

  // ---- constants ----
  bool escape(int& c) {
    // After a backslash.
    if (p_ >= s_.size()) return fail("an escape sequence is cut short");
    char e = s_[p_++];
    switch (e) {
      case 'n': c = '\n'; return true;
      case 't': c = '\t'; return true;
      case 'r': c = '\r'; return true;
      case 'a': c = '\a'; return true;
      case 'b': c = '\b'; return true;
      case 'f': c = '\f'; return true;
      case 'v': c = '\v'; return true;
      case 'e': c = 27; return true;
      case 'x': {
        size_t start = p_;
        int n = 0;
        // At most two digits are taken, so \x414 is the character 0x41 followed by the text "4".
        while (p_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[p_])) && p_ - start < 2)
          n = n * 16 + (std::isdigit(static_cast<unsigned char>(s_[p_])) ? s_[p_] - '0'
                                                                         : (std::tolower(s_[p_]) - 'a' + 10)),
          p_++;
        if (p_ == start) return fail("\\x needs hexadecimal digits");
        c = n;
        return true;
      }
      default:
        if (e >= '0' && e <= '7') {
          int n = e - '0';
          // Up to two more octal digits follow the first: \101 gives 1, 8, then 65. Three digits
          // can exceed a byte, so \777, which is 511, is cut to 255. \0 comes this way too.
          for (int k = 0; k < 2 && p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '7'; k++) n = n * 8 + (s_[p_++] - '0');
          c = n & 0xFF;
          return true;
        }
        c = static_cast<unsigned char>(e);  // \\, \', \" and the rest stand for themselves
        return true;
    }
  }

  bool character(Value& v) {
    p_++;  // the opening quote
    if (p_ >= s_.size() || s_[p_] == '\'') return fail("a character constant is empty");
    int c = static_cast<unsigned char>(s_[p_++]);
    if (c == '\\' && !escape(c)) return false;
    if (p_ >= s_.size() || s_[p_] != '\'') return fail("a character constant holds one character and ends with '");
    p_++;
    v = Value();
    v.type = *basicOfCode(TY_CHAR);
    // The cast makes the value signed like a char of the program, so '\xFF' is -1 and not 255.
    v.i = static_cast<int8_t>(c);
    return true;
  }

  bool string(Value& v) {
    p_++;
    std::string text;
    for (;;) {
      if (p_ >= s_.size()) return fail("a string constant lacks its closing \"");
      int c = static_cast<unsigned char>(s_[p_++]);
      // The quote is tested before escapes are decoded, so an escaped quote is added to the text
      // and does not end it.
      if (c == '"') break;
      if (c == '\\' && !escape(c)) return false;
      text += static_cast<char>(c);
    }
    // The terminating zero is part of the bytes and the count: "abc" has count 4. Assignment
    // copies it along and textOf strips it again, so it must be there even for an empty string.
    text += '\0';
    v = Value();
    v.type.kind = VType::Array;
    v.type.elem = basicOfCode(TY_CHAR);
    v.type.count = static_cast<int32_t>(text.size());
    v.type.size = static_cast<uint32_t>(text.size());
    v.bytes = text;
    return true;
  }

  // ---- types ----
  // A type name at the current place; false (leaving the place) when the
  // text there does not start one.
  bool typeName(VType& out) {
    size_t start = p_;
    std::string w = word();
    static const char* const words[] = {"unsigned", "signed", "char", "short", "int", "long",
                                        "double", "float", "void", "struct", "union"};
    // Type words are recognised before any variable is looked up, so inside "(" they start a cast.
    // Putting p_ back lets unary read the same text as an ordinary expression.
    if (std::none_of(std::begin(words), std::end(words), [&](const char* k) { return w == k; })) {
      p_ = start;
      return false;
    }
    std::shared_ptr<VType> t;
    if (w == "struct" || w == "union") {
      std::string tag = word();
      if (tag.empty()) return fail("a tag must follow '" + w + "'");
      VType found;
      // Tags are looked up from the module of the frame's function, so the same tag can mean
      // different types depending on where the program stopped.
      if (!pd_.findTag(w == "union", tag, vm_.funcs[f_.func].module, found))
        return fail("No " + w + " type named " + tag + ".");
      t = std::make_shared<VType>(found);
    } else if (w == "double" || w == "float") {
      t = basicOfCode(TY_DOUBLE);
    } else if (w == "void") {
      t = basicOfCode(TY_VOID);
    } else {
      bool isUnsigned = false, sawSign = false;
      std::string size;
      for (;;) {
        if (w == "unsigned" || w == "signed") {
          if (sawSign) return fail("two signs in a type name");
          sawSign = true;
          isUnsigned = w == "unsigned";
        } else if (w == "char" || w == "short" || w == "long" || w == "int") {
          // The one pair of size words allowed is short or long followed by int. "long int" keeps
          // size as long, while "long long", "int short" and "char int" are refused. A sign may
          // stand before or after the size.
          if (!size.empty() && !(w == "int" && (size == "short" || size == "long")))
            return fail("'" + w + "' does not go with '" + size + "'");
          if (size.empty() || w != "int") size = w;
        } else {
          break;
        }
        // The place is kept before the next word is read, so that a word which does not belong to
        // the type, like x in "unsigned x", is given back to the caller.
        size_t back = p_;
        w = word();
        if (w.empty()) break;
        if (w != "unsigned" && w != "signed" && w != "char" && w != "short" && w != "long" && w != "int") {
          p_ = back;
          break;
        }
      }
      // An empty size, as in a bare "unsigned", and "int" both fall through to the long codes.
      int code = size == "char" ? (isUnsigned ? TY_UCHAR : TY_CHAR)
                 : size == "short" ? (isUnsigned ? TY_USHORT : TY_SHORT)
                                   : (isUnsigned ? TY_ULONG : TY_LONG);
      t = basicOfCode(code);
    }
    while (eat("*")) {
      auto p = std::make_shared<VType>();
      p->kind = VType::Pointer;
      p->size = 4;
      p->isSigned = false;
      // A pointer to void keeps no element type. Further stars wrap a pointer, not void, so
      // "void**" does have an element and can be dereferenced once.
      p->elem = t->kind == VType::Void ? nullptr : t;
      t = p;
    }
    out = *t;
    return true;
  }

  // Converts a loaded value to type t, as a cast or an assignment does.
  bool convert(Value& v, const VType& t) {
    if (!load(v)) return false;
    Value r;
    r.type = t;
    switch (t.kind) {
      case VType::Int: case VType::Bitfield: {
        int64_t n;
        if (v.type.kind == VType::Double) {
          // Casting a double outside the range of int64_t is undefined, and 9.2e18 lies just below
          // 2^63. The comparison is written negated so that NaN, for which it is false, is refused
          // as well.
          if (!(std::fabs(v.d) < 9.2e18)) return fail("the number does not fit in " + pd_.typeName(t));
          n = static_cast<int64_t>(v.d);
        } else if (isInteger(v) || isPointer(v)) {
          n = v.i;
        } else {
          return fail("cannot convert " + pd_.typeName(v.type) + " to " + pd_.typeName(t));
        }
        // Everything passes through 32 bits before being narrowed to the target. For 300 the low
        // byte is 44; for 200 a signed char gives -56 and an unsigned one 200. A double is first
        // cut toward zero, so 3.9 becomes 3.
        uint32_t w = static_cast<uint32_t>(n);
        if (t.kind == VType::Bitfield) r.i = w & (t.bitWidth >= 32 ? 0xFFFFFFFFu : (1u << t.bitWidth) - 1);
        else if (t.size == 1) r.i = t.isSigned ? static_cast<int8_t>(w) : static_cast<int64_t>(w & 0xFF);
        else if (t.size == 2) r.i = t.isSigned ? static_cast<int16_t>(w) : static_cast<int64_t>(w & 0xFFFF);
        else r.i = t.isSigned ? static_cast<int64_t>(static_cast<int32_t>(w)) : static_cast<int64_t>(w);
        break;
      }
      case VType::Double:
        if (v.type.kind == VType::Double) r.d = v.d;
        else if (isInteger(v)) r.d = static_cast<double>(v.i);
        else return fail("cannot convert " + pd_.typeName(v.type) + " to double");
        break;
      case VType::Pointer:
        if (!isInteger(v) && !isPointer(v)) return fail("cannot convert " + pd_.typeName(v.type) + " to a pointer");
        r.i = static_cast<uint32_t>(v.i);
        break;
      // A cast to void drops the value and keeps only the type.
      case VType::Void:
        break;
      default:
        return fail("cannot convert to " + pd_.typeName(t));
    }
    v = r;
    return true;
  }

  bool constant(Value& v, const std::string& digits, int base) {
    if (digits.empty()) return fail("a hexadecimal constant needs digits after 0x");
    // The base is given explicitly, so a leading zero does not mean octal: 010 is ten. A number
    // too long for 64 bits comes back as the largest one and fails the range test.
    uint64_t n = std::strtoull(digits.c_str(), nullptr, base);
    if (n > 0xFFFFFFFFu || digits.size() > 20) return fail("the constant " + digits + " does not fit in 32 bits");
    v = integer(static_cast<int64_t>(n));
    return true;
  }

  bool primary(Value& v) {
    skip();
    if (p_ >= s_.size()) return fail("an expression is missing");
    char c = s_[p_];
    if (eat("(")) {
      if (!expr(v)) return false;
      if (!eat(")")) return fail("')' expected");
      return true;
    }
    if (c == '\'') return character(v);
    if (c == '"') return string(v);
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t start = p_;
      // Hexadecimal is tried before the fraction test, since an e in 0x1e5 is a digit and not an
      // exponent.
      if (s_.compare(p_, 2, "0x") == 0 || s_.compare(p_, 2, "0X") == 0) {
        p_ += 2;
        while (p_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[p_]))) p_++;
        return constant(v, s_.substr(start + 2, p_ - start - 2), 16);
      }
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) p_++;
      if (p_ < s_.size() && (s_[p_] == '.' || s_[p_] == 'e' || s_[p_] == 'E')) {
        char* end = nullptr;
        std::strtod(s_.c_str() + start, &end);
        // strtod decides where the number ends. In "1e" there is no exponent, so it stops after
        // the 1 and the e is left for the junk check.
        p_ = static_cast<size_t>(end - s_.c_str());
        v = Value();
        v.type = *basicOfCode(TY_DOUBLE);
        v.d = std::strtod(s_.substr(start, p_ - start).c_str(), nullptr);
        return true;
      }
      return constant(v, s_.substr(start, p_ - start), 10);
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::string name = word();
      ProgramDebug::Variable var;
      if (!pd_.lookup(f_, name, var)) return fail("No symbol \"" + name + "\" in the current context.");
      v = pd_.valueOf(f_, var);
      // Past this check a name is an lvalue, which '&', '=' and '@' count on.
      if (!v.lvalue) return fail(name + " lives in the host and cannot be read here");
      return true;
    }
    return fail(std::string("unexpected '") + c + "'");
  }

  bool postfix(Value& v) {
    if (!primary(v)) return false;
    for (;;) {
      if (eat("[")) {
        Value index;
        if (!expr(index) || !load(index)) return false;
        if (!eat("]")) return fail("']' expected");
        if (!isInteger(index)) return fail("an index must be an integer");
        // The left side is loaded only now, after the index, so that an array becomes a pointer to
        // its first element and both cases share the code below.
        if (!load(v) || !isPointer(v)) return fail("only a pointer or an array can be indexed");
        uint32_t size = v.type.elem ? v.type.elem->size : 0;
        // Computed as the machine would, modulo 2^32: index -1 on 4-byte elements at 0x1000 adds
        // -4 and gives 0xFFC. deref then makes the element an lvalue, so a[i].x and &a[i] work.
        v.i = static_cast<uint32_t>(wrapAdd(v.i, wrapMul(index.i, size)));
        if (!deref(v)) return false;
      } else if (eat("->")) {
        if (!deref(v)) return false;
        if (!field(v)) return false;
      } else if (eat(".")) {
        if (!field(v)) return false;
      } else {
        return true;
      }
    }
  }

  bool field(Value& v) {
    std::string name = word();
    if (name.empty()) return fail("a member name is missing");
    // '.' on a pointer fails here, because only '->' dereferences first.
    if (!v.lvalue || (v.type.kind != VType::Struct && v.type.kind != VType::Union))
      return fail("'" + name + "' is asked of something that is not a structure or union");
    VType t;
    uint32_t off;
    if (!pd_.member(v.type, name, t, off)) return fail("There is no member named " + name + ".");
    // Only the type and address move; v remains an lvalue, so members can be chained, assigned to
    // or have their address taken without reading the whole structure.
    v.type = t;
    v.addr += off;
    return true;
  }

  bool unary(Value& v) {
    // Nesting is bounded so that no expression can exhaust the host's stack.
    struct Depth {
      int& d;
      // Counting in a constructor and destructor keeps depth_ right on every return below.
      // Parentheses and indexes are counted as well, since their inner expressions come back
      // through unary.
      explicit Depth(int& n) : d(++n) {}
      ~Depth() { d--; }
    } depth(depth_);
    if (depth_ > 200) return fail("the expression is nested too deeply");
    if (eat("-")) {
      if (!unary(v) || !load(v)) return false;
      if (v.type.kind == VType::Double) v.d = -v.d;
      else if (isInteger(v)) v = integer(static_cast<int32_t>(-v.i));
      else return fail("'-' needs a number");
      return true;
    }
    if (eat("!")) {
      bool t;
      if (!unary(v) || !truth(v, t)) return false;
      v = integer(t ? 0 : 1);
      return true;
    }
    if (eat("*")) return unary(v) && deref(v);
    if (eat("&")) {
      // The operand must not be loaded here, or its address would be lost. Nothing is read from
      // the place itself.
      if (!unary(v)) return false;
      if (!v.lvalue) return fail("'&' needs a variable or a part of one");
      Value p;
      p.type.kind = VType::Pointer;
      p.type.size = 4;
      p.type.isSigned = false;
      p.type.elem = std::make_shared<VType>(v.type);
      p.i = v.addr;
      v = p;
      return true;
    }
    size_t back = p_;
    if (eat("(")) {
      VType t;
      // "(" may open a cast or a group. typeName returning false with no message means a group,
      // and the place goes back to the parenthesis; with a message, as for an unknown tag, the
      // failure is final.
      if (typeName(t)) {
        if (!eat(")")) return fail("')' expected after the type");
        return unary(v) && convert(v, t);
      }
      if (!error_.empty()) return false;
      p_ = back;
    }
    return postfix(v);
  }

  // Leaves the result in a. Doubles are handled first, then pointers, then integers, so one double
  // operand makes the whole operation double, and a double never reaches the pointer rules.
  bool arith(Value& a, Value& b, char op) {
    if (!load(a) || !load(b)) return false;
    if (a.type.kind == VType::Double || b.type.kind == VType::Double) {
      if (!isNumber(a) || !isNumber(b)) return fail("arithmetic on something that is not a number");
      double x = a.type.kind == VType::Double ? a.d : static_cast<double>(a.i);
      double y = b.type.kind == VType::Double ? b.d : static_cast<double>(b.i);
      a = Value();
      a.type = *basicOfCode(TY_DOUBLE);
      switch (op) {
        case '+': a.d = x + y; break;
        case '-': a.d = x - y; break;
        case '*': a.d = x * y; break;
        case '/': a.d = x / y; break;
        default: return fail("'%' needs integers");
      }
      return true;
    }
    if ((op == '+' || op == '-') && isPointer(a) && isInteger(b)) {
      // A void pointer has no element and moves by bytes. For 4-byte elements p + 3 adds 12.
      uint32_t size = a.type.elem ? a.type.elem->size : 1;
      a.i = static_cast<uint32_t>(wrapAdd(a.i, wrapMul(op == '+' ? b.i : -b.i, size)));
      return true;
    }
    if (op == '-' && isPointer(a) && isPointer(b)) {
      // The difference counts elements: 0x1008 - 0x1000 with 4-byte elements is 2. A missing or
      // zero size counts as 1, so the division cannot be by zero.
      uint32_t size = a.type.elem && a.type.elem->size ? a.type.elem->size : 1;
      a = integer((a.i - b.i) / static_cast<int64_t>(size));
      return true;
    }
    if (!isInteger(a) || !isInteger(b)) return fail("arithmetic on something that is not a number");
    int64_t x = a.i, y = b.i;
    if ((op == '/' || op == '%') && y == 0) {
      if (!dry_) return fail("Division by zero");
      // A dry run loads every value as 0, so a zero divisor says nothing about the program. Using
      // 1 lets the check of the expression go on.
      y = 1;
    }
    int64_t r;
    switch (op) {
      case '+': r = wrapAdd(x, y); break;
      case '-': r = wrapAdd(x, -y); break;
      case '*': r = wrapMul(x, y); break;
      // In 64 bits -2147483648 / -1 is 2147483648 without overflow; the cut below wraps it to
      // -2147483648. The same division in 32 bits would be undefined on the host.
      case '/': r = x / y; break;
      default: r = x % y; break;
    }
    a = integer(static_cast<int32_t>(r));
    return true;
  }

  bool product(Value& v) {
    if (!unary(v)) return false;
    for (;;) {
      char op = eat("*") ? '*' : eat("/") ? '/' : eat("%") ? '%' : 0;
      if (!op) return true;
      Value r;
      if (!unary(r) || !arith(v, r, op)) return false;
    }
  }

  bool sum(Value& v) {
    if (!product(v)) return false;
    for (;;) {
      char op = eat("+") ? '+' : eat("-") ? '-' : 0;
      if (!op) return true;
      Value r;
      if (!product(r) || !arith(v, r, op)) return false;
    }
  }

  // The count is a whole sum, so a@n+1 takes n+1 objects, and unary operators bind tighter, so
  // *p@4 starts at *p. Repeated '@' nests: a@2@3 is three arrays of two.
  bool slice(Value& v) {
    if (!sum(v)) return false;
    while (eat("@")) {
      Value n;
      if (!sum(n) || !load(n)) return false;
      if (!v.lvalue) return fail("only a value in memory can be the start of '@'");
      if (!isInteger(n) || n.i <= 0) {
        if (!dry_) return fail("the count after '@' must be a positive integer");
        // The 0 that a dry load yields would be refused as a count, so one element stands in.
        n.i = 1;
      }
      // A size of 0 is raised to 1 so that the limit below still bounds the count. The product is
      // taken in 64 bits and tested against 16 MiB before it is narrowed. Three 4-byte objects
      // make an array of size 12.
      uint64_t size = std::max<uint32_t>(v.type.kind == VType::Double ? 8 : v.type.size, 1);
      if (static_cast<uint64_t>(n.i) * size > (16u << 20)) return fail("the slice is too long");
      Value a;
      a.lvalue = true;
      a.addr = v.addr;
      a.type.kind = VType::Array;
      a.type.count = static_cast<int32_t>(n.i);
      a.type.size = static_cast<uint32_t>(size * static_cast<uint64_t>(n.i));
      a.type.elem = std::make_shared<VType>(v.type);
      v = a;
    }
    return true;
  }

  // The text a value stands for, when it is a string constant, a character
  // array or a character pointer; false with a message when it cannot be read.
  bool textOf(Value& v, std::string& out) {
    if (isString(v)) {
      out = v.bytes.substr(0, v.bytes.size() - 1);
      return true;
    }
    // Must be noted before load, which turns an array into a pointer and would hide the
    // difference.
    bool array = v.lvalue && v.type.kind == VType::Array;
    if (!load(v)) return false;
    if (!isPointer(v) || !isCharType(v.type.elem.get()))
      return fail("a string constant can only be compared with characters (a char array or pointer)");
    if (dry_) return true;
    uint32_t a = static_cast<uint32_t>(v.i);
    // An array is read no further than its own count, since it need not hold a terminating zero; a
    // pointer gives no length, so it is cut off at 65536 characters.
    uint32_t limit = array ? static_cast<uint32_t>(std::max(0, v.type.count)) : 1u << 16;
    out.clear();
    for (uint32_t k = 0; k < limit; k++) {
      if (!vm_.readable(a + k, 1)) return fail(strFormat("cannot read memory at address 0x%08X", a + k));
      if (!vm_.mem[a + k]) break;
      out += static_cast<char>(vm_.mem[a + k]);
    }
    return true;
  }

  bool compare(Value& v) {
    if (!slice(v)) return false;
    // Tried in this order, one after another; which is the index used by the switch below, so the
    // two must change together. The first two are the ones that strings accept.
    static const char* const ops[] = {"==", "!=", "<=", ">=", "<", ">"};
    for (;;) {
      int which = -1;
      for (int k = 0; k < 6 && which < 0; k++)
        if (eat(ops[k])) which = k;
      if (which < 0) return true;
      Value r;
      if (!slice(r)) return false;
      bool t = false;
      if (isString(v) || isString(r)) {
        std::string x, y;
        if (which > 1) return fail("a string constant can only be compared with == or !=");
        if (!textOf(v, x) || !textOf(r, y)) return false;
        // One expression for both operators: for "==" the result is x == y, for "!=" which is 1
        // and the result is its opposite.
        t = (x == y) == (which == 0);
        v = integer(t ? 1 : 0);
        continue;
      }
      if (!load(v) || !load(r)) return false;
      bool dbl = v.type.kind == VType::Double || r.type.kind == VType::Double;
      if (dbl && (!isNumber(v) || !isNumber(r))) return fail("a double compares only with a number");
      double x = v.type.kind == VType::Double ? v.d : static_cast<double>(v.i);
      double y = r.type.kind == VType::Double ? r.d : static_cast<double>(r.i);
      int64_t a = v.i, b = r.i;
      switch (which) {
        case 0: t = dbl ? x == y : a == b; break;
        case 1: t = dbl ? x != y : a != b; break;
        case 2: t = dbl ? x <= y : a <= b; break;
        case 3: t = dbl ? x >= y : a >= b; break;
        case 4: t = dbl ? x < y : a < b; break;
        default: t = dbl ? x > y : a > b; break;
      }
      // The result becomes the left side of the next comparison, as in C: 3 > 2 > 1 is 1 > 1,
      // which is 0.
      v = integer(t ? 1 : 0);
    }
  }

  // a && b, a || b: the right side runs dry when the left decides.
  bool logical(Value& v, bool isAnd) {
    if (!(isAnd ? compare(v) : logical(v, true))) return false;
    for (;;) {
      if (!eat(isAnd ? "&&" : "||")) return true;
      bool left;
      if (!truth(v, left)) return false;
      bool decided = isAnd ? !left : left;
      // A counter and not a flag, because skipped sides can nest and the whole evaluation may
      // already be dry. It is lowered before ok is tested, so a failure leaves it balanced too.
      if (decided) dry_++;
      Value r;
      bool right = false;
      bool ok = (isAnd ? compare(r) : logical(r, true)) && truth(r, right);
      if (decided) dry_--;
      if (!ok) return false;
      // When the left side decides, its truth is the answer and the 0 from the dry side is
      // ignored: 0 && 1/0 gives 0 and 1 || 1/0 gives 1.
      v = integer((decided ? left : right) ? 1 : 0);
    }
  }

  // The right side is evaluated first, by recursion, so a = b = 3 groups from the right. On
  // success v is left as the destination lvalue, and its value is read from memory again by
  // whoever needs it.
  bool assign(Value& v) {
    if (!logical(v, false)) return false;
    if (!eat("=")) return true;
    Value r;
    if (!assign(r)) return false;
    if (!v.lvalue) return fail("the left side of '=' is not a variable or a part of one");
    if (!writeTo_) return fail("this expression cannot change the program ('=' assigns; '==' compares)");
    Value dest = v;
    const VType& t = dest.type;
    if (t.kind == VType::Array && isCharType(t.elem.get()) && isString(r)) {
      // The closing zero must fit as well: a char[4] takes "abc" but not "abcd". A shorter string
      // leaves the rest of the array as it was.
      if (r.bytes.size() > static_cast<size_t>(std::max(0, t.count)))
        return fail(strFormat("the string of %zu bytes does not fit in the %d-byte array", r.bytes.size(),
                              t.count));
      if (!dry_) {
        if (!writeTo_->writable(dest.addr, static_cast<uint32_t>(r.bytes.size())))
          return fail(strFormat("cannot write memory at address 0x%08X", dest.addr));
        std::memcpy(writeTo_->mem + dest.addr, r.bytes.data(), r.bytes.size());
      }
      return true;
    }
    if (t.kind == VType::Struct || t.kind == VType::Union) {
      // Size and name must match as well as the kind. The source has to be in memory, since
      // structures are copied straight from there and not through a Value.
      if (!r.lvalue || r.type.kind != t.kind || r.type.size != t.size || r.type.name != t.name)
        return fail("a structure or union takes only one of its own type");
      if (!dry_) {
        if (!writeTo_->writable(dest.addr, t.size) || !vm_.readable(r.addr, t.size))
          return fail(strFormat("cannot write memory at address 0x%08X", dest.addr));
        // memmove because source and destination may overlap, as in s = s.
        std::memmove(writeTo_->mem + dest.addr, vm_.mem + r.addr, t.size);
      }
      return true;
    }
    if (t.kind != VType::Int && t.kind != VType::Double && t.kind != VType::Pointer && t.kind != VType::Bitfield)
      return fail("cannot assign to a value of type " + pd_.typeName(t));
    // Stricter than a cast: storing a pointer in a number needs an explicit (long)p, which convert
    // accepts. An integer may still be assigned to a pointer.
    if (isPointer(r) || (r.lvalue && r.type.kind == VType::Array)) {
      if (t.kind != VType::Pointer) {
        if (!load(r)) return false;
        return fail("cannot assign a pointer to " + pd_.typeName(t));
      }
    }
    // Converting first gives writeScalar a value already cut to the destination's type, so it can
    // store the low bytes without a range check.
    if (!convert(r, t)) return false;
    if (!dry_ && !writeScalar(*writeTo_, t, dest.addr, r))
      return fail(strFormat("cannot write memory at address 0x%08X", dest.addr));
    return true;
  }

  bool expr(Value& v) { return assign(v); }

  const ProgramDebug& pd_;
  const Vm& vm_;
  const DebugFrame& f_;
  std::string s_;
  // Null when the expression may not write; assign is the only user. Reads go through vm_.
  Vm* writeTo_;
  // Above 0, no program memory is read or written, while names, syntax and types are still
  // checked.
  int dry_;
  size_t p_ = 0;
  int depth_ = 0;
  std::string error_;
};

}  // namespace

bool ProgramDebug::evaluate(const DebugFrame& f, const std::string& expr, Value& out, std::string& error,
                            const EvalOptions& opt) const {
  // A fresh Evaluator for each call, so no place, message or dry count carries over from an
  // earlier expression.
  Evaluator e(*this, vm_, f, expr, opt);
  return e.run(out, error);
}

bool ProgramDebug::parseType(const DebugFrame& f, const std::string& text, VType& out, std::string& error) const {
  // The frame matters even for a type, because struct and union tags are looked up in its
  // function's module. Default options are enough, since reading a type name evaluates nothing.
  Evaluator e(*this, vm_, f, text, EvalOptions{});
  return e.runType(out, error);
}

}  // namespace zelrun
