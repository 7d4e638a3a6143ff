// The formatting engines of the printf and scanf families.  The printf
// format is measured once and then read from VM memory through a host
// pointer (scanf's one character at a time), the arguments one word at a
// time, as the program pushed them: an integer conversion takes one word,
// a floating conversion two (float is double, so %f, %e, %g take a double
// in both families and %f in scanf stores 8 bytes).  Each conversion is
// handed to the host's snprintf with a conversion rebuilt from the
// parsed parts, so no text of the program is ever used as a host format.
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "support/strfmt.h"
#include "tools/zelrun/lib.h"

namespace zelrun {

namespace {

// Widths and precisions above this are clamped, and one call's text may not
// grow beyond kMaxText: a program cannot make the host allocate gigabytes.
constexpr int kMaxField = 1 << 20;
constexpr size_t kMaxText = 64u << 20;

template <typename T>
void appendFormatted(std::string& out, const char* pattern, T value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, pattern, value);
  if (n <= 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(&out[at], static_cast<size_t>(n) + 1, pattern, value);
  out.resize(at + static_cast<size_t>(n));
}

// Decimal digits of v, without a pattern: the plain %d and %u.
void appendDecimal(std::string& out, int64_t v) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* d = end;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    *--d = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) *--d = '-';
  out.append(d, static_cast<size_t>(end - d));
}

// Fixed notation of a finite non-negative double with `places` digits after
// the point, written to out (room for 24 characters), the text's length
// returned; 0 when the value scaled by 10^places does not fit in 63 bits,
// which the general path then takes.  The value is m * 2^e exactly, so
// m * 10^places (117 bits at most) shifted right by -e is the scaled value;
// the bits shifted out round it to nearest, ties to even, as the host's
// printf rounds the exact binary value.
struct Wide {
  uint64_t hi, lo;
  bool bit(int i) const { return ((i < 64 ? lo >> i : hi >> (i - 64)) & 1) != 0; }
  bool anyBelow(int i) const {  // any of bits 0..i-1 set
    if (i <= 64) return i > 0 && (lo << (64 - i)) != 0;
    return lo != 0 || (hi << (128 - i)) != 0;
  }
  uint64_t shiftedRight(int k) const {  // 1 <= k < 128
    if (k < 64) return (lo >> k) | (hi << (64 - k));
    return hi >> (k - 64);
  }
};
Wide multiply(uint64_t a, uint64_t b) {
  uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0;
  uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  return Wide{a1 * b1 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
}
size_t fixedDigits(double a, int places, char* out) {
  static constexpr uint64_t kPow10[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                        10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                        100000000000ull, 1000000000000ull, 10000000000000ull,
                                        100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                        100000000000000000ull, 1000000000000000000ull};
  if (places < 0 || places >= static_cast<int>(std::size(kPow10))) return 0;
  uint64_t scale = kPow10[places];
  if (!(a * static_cast<double>(scale) < 9.2e18)) return 0;
  uint64_t bits = std::bit_cast<uint64_t>(a);
  int biased = static_cast<int>(bits >> 52);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  if (biased != 0) m |= uint64_t{1} << 52;
  int e = (biased != 0 ? biased : 1) - 1075;
  uint64_t q;
  if (e >= 0) {
    q = (m << e) * scale;
  } else if (-e >= 128) {
    q = 0;  // below 2^-75 even when scaled: less than half a unit of the last place
  } else {
    Wide product = multiply(m, scale);
    int k = -e;
    q = product.shiftedRight(k);
    if (product.bit(k - 1) && (product.anyBelow(k - 1) || (q & 1))) q++;
  }
  // The digits, with zeros before them to have one before the point.
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, q).ptr;
  size_t n = static_cast<size_t>(end - digits), len = 0;
  for (size_t z = n; z <= static_cast<size_t>(places); z++) out[len++] = '0';
  size_t whole = len + n - static_cast<size_t>(places);
  std::memcpy(out + len, digits, n);
  len += n;
  if (places > 0) {
    std::memmove(out + whole + 1, out + whole, len - whole);
    out[whole] = '.';
    len++;
  }
  return len;
}

// The flags and width of a conversion, for the conversions formatted here
// rather than by the host's snprintf (the common ones, which snprintf
// would parse again for every value).
struct Field {
  bool minus = false, zero = false, plus = false, space = false, hash = false;
  int64_t width = -1;
  // Appends sign (empty or one character) and body padded to the width: spaces on the
  // left or, with '-', on the right; zeros between sign and body with '0'.
  // The padding is written first and the parts copied into it: one growth
  // of the text per conversion.
  void append(std::string& out, std::string_view sign, std::string_view body, bool zeroAllowed) const {
    size_t len = sign.size() + body.size();
    size_t pad = width > static_cast<int64_t>(len) ? static_cast<size_t>(width) - len : 0;
    bool zeros = zero && zeroAllowed && !minus;
    size_t at = out.size();
    out.append(len + pad, zeros ? '0' : ' ');
    char* p = out.data() + at + (minus || zeros ? 0 : pad);
    if (!sign.empty()) *p = sign[0];  // one character at most
    std::memcpy(p + sign.size() + (zeros ? pad : 0), body.data(), body.size());
  }
};

// A conversion's pattern for the host's snprintf, rebuilt from its parsed
// parts when a conversion needs it.
struct Pattern {
  char text[48];
  size_t n = 1;
  Pattern(const Field& field, int precision) {
    text[0] = '%';
    if (field.minus) add('-');
    if (field.plus) add('+');
    if (field.space) add(' ');
    if (field.hash) add('#');
    if (field.zero) add('0');
    if (field.width >= 0) addNumber(field.width);
    if (precision >= 0) {
      add('.');
      addNumber(precision);
    }
  }
  void add(char c) {
    if (n + 1 < sizeof text) text[n++] = c;
  }
  void addNumber(int64_t v) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    for (const char* d = digits; d < r.ptr; d++) add(*d);
  }
  // The pattern with the conversion letter(s) appended.
  const char* with(const char* conv) {
    size_t at = n;
    for (; *conv && at + 1 < sizeof text; conv++) text[at++] = *conv;
    text[at] = 0;
    return text;
  }
};

// The format string, read through a host pointer: its length is measured
// once (a fault when it runs off the mapped memory), then its bytes up to
// and including the NUL are read without further checks.  %n may write
// into the format itself; the remaining length is measured again after it.
struct FormatText {
  Vm& vm;
  const uint8_t* p;
  const uint8_t* end;  // the NUL
  FormatText(Vm& vm, uint32_t at) : vm(vm) { remeasure(at); }
  void remeasure(uint32_t at) {
    uint32_t len = vm.strLen(at);
    p = vm.mem + at;
    end = p + len;
  }
  uint8_t peek() const { return p <= end ? *p : 0; }
  uint32_t addr() const { return static_cast<uint32_t>(p - vm.mem); }
};

int readNumber(Vm& vm, uint32_t& p) {
  int64_t v = 0;
  while (std::isdigit(vm.ld8(p))) {
    v = v * 10 + (vm.ld8(p++) - '0');
    if (v > kMaxField) v = kMaxField;
  }
  return static_cast<int>(v);
}

int readNumber(FormatText& f) {
  int64_t v = 0;
  while (std::isdigit(f.peek())) {
    v = v * 10 + (*f.p++ - '0');
    if (v > kMaxField) v = kMaxField;
  }
  return static_cast<int>(v);
}

}  // namespace

std::string formatText(Vm& vm, uint32_t fmt, ArgCursor& args) {
  std::string out;
  out.reserve(120);  // a line's worth: one allocation for most calls
  FormatText f(vm, fmt);
  for (;;) {
    if (out.size() > kMaxText) vm.fault(kStatusMemory, "formatted text longer than 64 megabytes");
    // The text up to the next conversion, at once.
    const uint8_t* run = f.p;
    while (f.p < f.end && *f.p != '%') f.p++;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(f.p - run));
    if (f.p >= f.end) break;
    const uint8_t* convStart = f.p++;
    Field field;
    uint8_t c;
    // The flags (a test of the five bytes: a call of strchr per conversion
    // was a good part of a short conversion's time; all five sort at or
    // below '0', so a width's digit or a letter is turned away at once).
    while ((c = f.peek()) <= '0' && (c == '-' || c == '+' || c == ' ' || c == '#' || c == '0')) {
      field.minus |= c == '-';
      field.zero |= c == '0';
      field.plus |= c == '+';
      field.space |= c == ' ';
      field.hash |= c == '#';
      f.p++;
    }
    if (f.peek() == '*') {
      f.p++;
      int64_t w = static_cast<int32_t>(args.word());
      if (w < 0) {
        field.minus = true;
        w = -w;
      }
      field.width = w > kMaxField ? kMaxField : w;
    } else if (std::isdigit(f.peek())) {
      field.width = readNumber(f);
    }
    int precision = -1;
    if (f.peek() == '.') {
      f.p++;
      if (f.peek() == '*') {
        f.p++;
        int32_t pr = static_cast<int32_t>(args.word());
        precision = pr < 0 ? -1 : (pr > kMaxField ? kMaxField : pr);
      } else {
        precision = readNumber(f);
      }
    }
    bool plain = !field.minus && !field.zero && !field.plus && !field.space && !field.hash && field.width < 0 &&
                 precision < 0;
    int shortness = 0;  // h: 1, hh: 2
    for (;;) {
      c = f.peek();
      if (c == 'h') shortness++;
      else if (c != 'l' && c != 'L' && c != 'z' && c != 'j' && c != 't') break;
      f.p++;
    }
    uint8_t conv = f.peek();
    if (conv == 0) {  // the format ends inside a conversion: print it as it is
      out.append(reinterpret_cast<const char*>(convStart), static_cast<size_t>(f.p - convStart));
      break;
    }
    f.p++;
    switch (conv) {
      case 'd':
      case 'i': {
        int32_t v = static_cast<int32_t>(args.word());
        if (shortness == 1) v = static_cast<int16_t>(v);
        else if (shortness >= 2) v = static_cast<int8_t>(v);
        if (plain) {
          appendDecimal(out, v);
        } else if (precision < 0 && !field.plus && !field.space) {
          char digits[16];
          auto r = std::to_chars(digits, digits + sizeof digits, v < 0 ? 0 - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
          field.append(out, v < 0 ? "-" : "", std::string_view(digits, static_cast<size_t>(r.ptr - digits)), true);
        } else {
          appendFormatted(out, Pattern(field, precision).with("d"), static_cast<int>(v));
        }
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uint32_t v = args.word();
        if (shortness == 1) v = static_cast<uint16_t>(v);
        else if (shortness >= 2) v = static_cast<uint8_t>(v);
        const char letter[] = {static_cast<char>(conv), 0};
        if (conv == 'u' && plain) {
          appendDecimal(out, v);
        } else if (precision < 0 && !field.hash) {
          char digits[16];
          auto r = std::to_chars(digits, digits + sizeof digits, v, conv == 'u' ? 10 : conv == 'o' ? 8 : 16);
          if (conv == 'X')
            for (char* d = digits; d < r.ptr; d++) *d = static_cast<char>(std::toupper(static_cast<unsigned char>(*d)));
          field.append(out, "", std::string_view(digits, static_cast<size_t>(r.ptr - digits)), true);
        } else {
          appendFormatted(out, Pattern(field, precision).with(letter), static_cast<unsigned>(v));
        }
        break;
      }
      case 'c':
        if (plain) {
          out += static_cast<char>(static_cast<uint8_t>(args.word()));
        } else if (!field.zero) {
          char ch = static_cast<char>(static_cast<uint8_t>(args.word()));
          field.append(out, "", std::string_view(&ch, 1), false);
        } else appendFormatted(out, Pattern(field, precision).with("c"), static_cast<int>(static_cast<uint8_t>(args.word())));
        break;
      case 's': {
        uint32_t s = args.word();
        if (s != 0 && precision < 0 && (plain || !field.zero)) {
          uint32_t n = vm.strLen(s);
          field.append(out, "", std::string_view(reinterpret_cast<const char*>(vm.mem + s), n), false);
          break;
        }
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
        appendFormatted(out, Pattern(field, precision).with("s"), text.c_str());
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
        const char letter[] = {static_cast<char>(conv), 0};
        double d = args.dbl();
        // Fixed notation of an ordinary value, in exact digits that round
        // as the host's printf does: made here when the scaled value fits
        // in 63 bits, else by the standard library (one without
        // floating-point to_chars, as the WebAssembly build's, takes the
        // host's printf for those).
        int places = precision < 0 ? 6 : precision;
        if ((conv == 'f' || conv == 'F') && !field.hash && std::isfinite(d)) {
          char text[64];
          size_t n = fixedDigits(std::fabs(d), places, text);
#if defined(__cpp_lib_to_chars)
          if (n == 0 && std::fabs(d) < 1e15 && places <= 30) {
            auto r = std::to_chars(text, text + sizeof text, std::fabs(d), std::chars_format::fixed, places);
            if (r.ec == std::errc()) n = static_cast<size_t>(r.ptr - text);
          }
#endif
          if (n != 0) {
            const char* sign = std::signbit(d) ? "-" : field.plus ? "+" : field.space ? " " : "";
            field.append(out, sign, std::string_view(text, n), true);
            break;
          }
        }
        appendFormatted(out, Pattern(field, precision).with(letter), d);
        break;
      }
      case 'p': {
        uint32_t v = args.word();
        appendFormatted(out, "0x%08x", static_cast<unsigned>(v));
        break;
      }
      case 'n': {
        uint32_t a = args.word();
        uint32_t at = f.addr();
        if (shortness == 1) vm.st16(a, static_cast<uint16_t>(out.size()));
        else if (shortness >= 2) vm.st8(a, static_cast<uint8_t>(out.size()));
        else vm.st32(a, static_cast<uint32_t>(out.size()));
        f.remeasure(at);
        break;
      }
      case '%': out += '%'; break;
      default:  // not a conversion: printed as written
        out.append(reinterpret_cast<const char*>(convStart), static_cast<size_t>(f.p - convStart));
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
