// The formatting engines of the printf and scanf families.  The format is
// read from VM memory one character at a time and the arguments one word at
// a time, as the program pushed them: an integer conversion takes one word,
// a floating conversion two (float is double, so %f, %e, %g take a double
// in both families and %f in scanf stores 8 bytes).  Each conversion is
// handed to the host's snprintf with a conversion rebuilt from the
// parsed parts, so no text of the program is ever used as a host format.
#include <cctype>
#include <cstdlib>

#include "support/strfmt.h"
#include "tools/zelrun/lib.h"

namespace zelrun {

namespace {

// Widths and precisions above this are clamped, and one call's text may not
// grow beyond kMaxText: a program cannot make the host allocate gigabytes.
constexpr int kMaxField = 1 << 20;
constexpr size_t kMaxText = 64u << 20;

template <typename T>
void appendFormatted(std::string& out, const std::string& pattern, T value) {
  int n = std::snprintf(nullptr, 0, pattern.c_str(), value);
  if (n <= 0) return;
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(&out[at], static_cast<size_t>(n) + 1, pattern.c_str(), value);
  out.resize(at + static_cast<size_t>(n));
}

int readNumber(Vm& vm, uint32_t& p) {
  int64_t v = 0;
  while (std::isdigit(vm.ld8(p))) {
    v = v * 10 + (vm.ld8(p++) - '0');
    if (v > kMaxField) v = kMaxField;
  }
  return static_cast<int>(v);
}

}  // namespace

std::string formatText(Vm& vm, uint32_t fmt, ArgCursor& args) {
  std::string out;
  uint32_t p = fmt;
  for (;;) {
    uint8_t c = vm.ld8(p++);
    if (c == 0) break;
    if (out.size() > kMaxText) vm.fault(kStatusMemory, "formatted text longer than 64 megabytes");
    if (c != '%') {
      out += static_cast<char>(c);
      continue;
    }
    uint32_t convStart = p - 1;
    std::string pattern = "%";
    while ((c = vm.ld8(p)) != 0 && std::strchr("-+ #0", c)) {
      pattern += static_cast<char>(c);
      p++;
    }
    if (vm.ld8(p) == '*') {
      p++;
      int64_t w = static_cast<int32_t>(args.word());
      if (w < 0) {
        pattern += '-';
        w = -w;
      }
      pattern += std::to_string(w > kMaxField ? kMaxField : w);
    } else if (std::isdigit(vm.ld8(p))) {
      pattern += std::to_string(readNumber(vm, p));
    }
    int precision = -1;
    if (vm.ld8(p) == '.') {
      p++;
      if (vm.ld8(p) == '*') {
        p++;
        int32_t pr = static_cast<int32_t>(args.word());
        precision = pr < 0 ? -1 : (pr > kMaxField ? kMaxField : pr);
      } else {
        precision = readNumber(vm, p);
      }
      if (precision >= 0) pattern += "." + std::to_string(precision);
    }
    int shortness = 0;  // h: 1, hh: 2
    for (;;) {
      c = vm.ld8(p);
      if (c == 'h') shortness++;
      else if (c != 'l' && c != 'L' && c != 'z' && c != 'j' && c != 't') break;
      p++;
    }
    uint8_t conv = vm.ld8(p);
    if (conv == 0) {  // the format ends inside a conversion: print it as it is
      for (uint32_t q = convStart; q < p; q++) out += static_cast<char>(vm.ld8(q));
      break;
    }
    p++;
    switch (conv) {
      case 'd':
      case 'i': {
        int32_t v = static_cast<int32_t>(args.word());
        if (shortness == 1) v = static_cast<int16_t>(v);
        else if (shortness >= 2) v = static_cast<int8_t>(v);
        appendFormatted(out, pattern + "d", static_cast<int>(v));
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uint32_t v = args.word();
        if (shortness == 1) v = static_cast<uint16_t>(v);
        else if (shortness >= 2) v = static_cast<uint8_t>(v);
        appendFormatted(out, pattern + static_cast<char>(conv), static_cast<unsigned>(v));
        break;
      }
      case 'c':
        appendFormatted(out, pattern + "c", static_cast<int>(static_cast<uint8_t>(args.word())));
        break;
      case 's': {
        uint32_t s = args.word();
        std::string text;
        if (s == 0) {
          text = "(null)";
        } else if (precision >= 0) {  // need not be terminated within the precision
          for (int i = 0; i < precision; i++) {
            uint8_t ch = vm.ld8(s + static_cast<uint32_t>(i));
            if (!ch) break;
            text += static_cast<char>(ch);
          }
        } else {
          text = vm.str(s);
        }
        appendFormatted(out, pattern + "s", text.c_str());
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        appendFormatted(out, pattern + static_cast<char>(conv), args.dbl());
        break;
      case 'p': {
        uint32_t v = args.word();
        appendFormatted(out, "0x%08x", static_cast<unsigned>(v));
        break;
      }
      case 'n': {
        uint32_t a = args.word();
        if (shortness == 1) vm.st16(a, static_cast<uint16_t>(out.size()));
        else if (shortness >= 2) vm.st8(a, static_cast<uint8_t>(out.size()));
        else vm.st32(a, static_cast<uint32_t>(out.size()));
        break;
      }
      case '%': out += '%'; break;
      default:  // not a conversion: printed as written
        for (uint32_t q = convStart; q < p; q++) out += static_cast<char>(vm.ld8(q));
        break;
    }
  }
  return out;
}

namespace {

struct Scanner {
  ScanSource& in;
  int consumed = 0;
  int get() {
    int c = in.get();
    if (c != EOF) consumed++;
    return c;
  }
  void unget(int c) {
    if (c == EOF) return;
    in.unget(c);
    consumed--;
  }
  // Skips white space; returns false at the end of input.
  bool skipSpace() {
    int c;
    while ((c = get()) != EOF && std::isspace(c)) {
    }
    unget(c);
    return c != EOF;
  }
};

bool isDigitOf(int c, int base) {
  if (c == EOF) return false;
  if (base <= 10) return c >= '0' && c < '0' + base;
  return std::isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads the characters of an integer of the given base (0: by prefix) into
// text, at most width characters.
bool scanInteger(Scanner& s, int base, int width, std::string& text, int& baseUsed) {
  int c = s.get();
  auto room = [&] { return static_cast<int>(text.size()) < width; };
  if ((c == '+' || c == '-') && room()) {
    text += static_cast<char>(c);
    c = s.get();
  }
  if ((base == 0 || base == 16) && c == '0' && room()) {
    text += '0';
    c = s.get();
    if ((c == 'x' || c == 'X') && room()) {
      text += static_cast<char>(c);
      base = 16;
      c = s.get();
    } else if (base == 0) {
      base = 8;
    }
  }
  if (base == 0) base = 10;
  while (room() && isDigitOf(c, base)) {
    text += static_cast<char>(c);
    c = s.get();
  }
  s.unget(c);
  baseUsed = base;
  return !text.empty() && std::isxdigit(static_cast<unsigned char>(text.back()));
}

bool scanFloat(Scanner& s, int width, std::string& text) {
  int c = s.get();
  auto room = [&] { return static_cast<int>(text.size()) < width; };
  if ((c == '+' || c == '-') && room()) {
    text += static_cast<char>(c);
    c = s.get();
  }
  bool digits = false;
  while (room() && std::isdigit(c)) {
    text += static_cast<char>(c);
    digits = true;
    c = s.get();
  }
  if (c == '.' && room()) {
    text += '.';
    c = s.get();
    while (room() && std::isdigit(c)) {
      text += static_cast<char>(c);
      digits = true;
      c = s.get();
    }
  }
  if (digits && (c == 'e' || c == 'E') && room()) {
    text += static_cast<char>(c);
    c = s.get();
    if ((c == '+' || c == '-') && room()) {
      text += static_cast<char>(c);
      c = s.get();
    }
    while (room() && std::isdigit(c)) {
      text += static_cast<char>(c);
      c = s.get();
    }
  }
  s.unget(c);
  return digits;
}

}  // namespace

int scanFormat(Vm& vm, uint32_t fmt, ArgCursor& args, ScanSource& source) {
  Scanner s{source};
  int assigned = 0;
  bool converted = false;
  uint32_t p = fmt;
  for (;;) {
    uint8_t f = vm.ld8(p++);
    if (f == 0) break;
    if (std::isspace(f)) {
      s.skipSpace();
      continue;
    }
    if (f != '%' || vm.ld8(p) == '%') {
      if (f == '%') {
        p++;
        s.skipSpace();
      }
      int c = s.get();
      if (c != f) {
        s.unget(c);
        if (c == EOF && !converted) return EOF;
        break;
      }
      continue;
    }
    bool suppress = false;
    if (vm.ld8(p) == '*') {
      suppress = true;
      p++;
    }
    int width = std::isdigit(vm.ld8(p)) ? readNumber(vm, p) : 0;
    if (width <= 0) width = kMaxField;
    int shortness = 0;
    for (;;) {
      uint8_t c = vm.ld8(p);
      if (c == 'h') shortness++;
      else if (c != 'l' && c != 'L' && c != 'z' && c != 'j' && c != 't') break;
      p++;
    }
    uint8_t conv = vm.ld8(p);
    if (conv == 0) break;
    p++;
    if (conv == 'n') {
      if (!suppress) vm.st32(args.word(), static_cast<uint32_t>(s.consumed));
      continue;
    }
    if (conv != 'c' && conv != '[' && !s.skipSpace()) return converted ? assigned : EOF;
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        int base = conv == 'i' ? 0 : conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
        std::string text;
        int used;
        if (!scanInteger(s, base, width, text, used)) return assigned;
        converted = true;
        if (suppress) break;
        uint32_t v;
        if (text[0] == '-') v = 0u - static_cast<uint32_t>(std::strtoull(text.c_str() + 1, nullptr, used));
        else v = static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, used));
        uint32_t a = args.word();
        if (shortness == 1) vm.st16(a, static_cast<uint16_t>(v));
        else if (shortness >= 2) vm.st8(a, static_cast<uint8_t>(v));
        else vm.st32(a, v);
        assigned++;
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        std::string text;
        if (!scanFloat(s, width, text)) return assigned;
        converted = true;
        if (suppress) break;
        vm.stDouble(args.word(), std::strtod(text.c_str(), nullptr));
        assigned++;
        break;
      }
      case 's': {
        std::string text;
        int c;
        while (static_cast<int>(text.size()) < width && (c = s.get()) != EOF) {
          if (std::isspace(c)) {
            s.unget(c);
            break;
          }
          text += static_cast<char>(c);
        }
        converted = true;
        if (suppress) break;
        putString(vm, args.word(), text);
        assigned++;
        break;
      }
      case 'c': {
        if (width == kMaxField) width = 1;
        std::string text;
        int c;
        while (static_cast<int>(text.size()) < width && (c = s.get()) != EOF) text += static_cast<char>(c);
        if (text.empty()) return converted ? assigned : EOF;
        converted = true;
        if (suppress) break;
        uint32_t a = args.word();
        std::memcpy(vm.wr(a, static_cast<uint32_t>(text.size())), text.data(), text.size());
        assigned++;
        break;
      }
      case '[': {
        bool negate = false;
        if (vm.ld8(p) == '^') {
          negate = true;
          p++;
        }
        bool set[256] = {};
        bool first = true;
        for (;;) {
          uint8_t c = vm.ld8(p);
          if (c == 0) break;
          p++;
          if (c == ']' && !first) break;
          if (c == '-' && !first && vm.ld8(p) != ']' && vm.ld8(p) != 0) {
            uint8_t hi = vm.ld8(p++);
            for (int k = vm.ld8(p - 3) + 1; k <= hi; k++) set[k] = true;
          } else {
            set[c] = true;
          }
          first = false;
        }
        std::string text;
        int c = 0;
        while (static_cast<int>(text.size()) < width && (c = s.get()) != EOF) {
          if (set[static_cast<uint8_t>(c)] == negate) {
            s.unget(c);
            break;
          }
          text += static_cast<char>(c);
        }
        if (text.empty()) return converted ? assigned : (c == EOF ? EOF : assigned);
        converted = true;
        if (suppress) break;
        putString(vm, args.word(), text);
        assigned++;
        break;
      }
      default:
        return assigned;
    }
  }
  return assigned;
}

}  // namespace zelrun
