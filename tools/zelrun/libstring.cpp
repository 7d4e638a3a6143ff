// Memory, string and character functions.  Every range is checked before
// the host touches it; a string is measured up to its NUL within the mapped
// memory.  Comparisons return the difference of the first differing bytes
// taken as unsigned char.
#include <algorithm>
#include <cctype>
#include <cerrno>

#include "tools/zelrun/lib.h"

namespace zelrun {

namespace {

// The bytes widen to int before the subtraction, so 0x01 against 0xFF gives -254 and the sign is
// right. A length of 0 compares equal.
int compareBytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
  for (uint32_t i = 0; i < n; i++)
    if (a[i] != b[i]) return a[i] - b[i];
  return 0;
}

// ---- memory --------------------------------------------------------------

void biMemcpy(Vm& vm, uint32_t a, uint32_t) {
  uint32_t d = vm.arg(a, 0), s = vm.arg(a, 1), n = vm.arg(a, 2);
  // Both ranges are checked before the first byte moves, so a bad one stops the run with memory
  // unchanged.
  const uint8_t* src = vm.rd(s, n);
  uint8_t* dst = vm.wr(d, n);
  // memmove, because this handler also serves the program's memmove, whose ranges may overlap. An
  // empty copy is skipped, since C wants valid pointers even for a length of 0.
  if (n) std::memmove(dst, src, n);
  vm.setResult(d);
}
void biMemcmp(Vm& vm, uint32_t a, uint32_t) {
  uint32_t n = vm.arg(a, 2);
  const uint8_t* x = vm.rd(vm.arg(a, 0), n);
  const uint8_t* y = vm.rd(vm.arg(a, 1), n);
  vm.setResult(static_cast<uint32_t>(compareBytes(x, y, n)));
}
void biMemchr(Vm& vm, uint32_t a, uint32_t) {
  uint32_t s = vm.arg(a, 0), n = vm.arg(a, 2);
  const uint8_t* p = vm.rd(s, n);
  // Only the low 8 bits of the argument are searched for.
  const void* hit = n ? std::memchr(p, static_cast<uint8_t>(vm.arg(a, 1)), n) : nullptr;
  // The host pointer is turned back into a VM address through its distance from the start of the
  // range.
  vm.setResult(hit ? s + static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - p) : 0);
}
void biMemset(Vm& vm, uint32_t a, uint32_t) {
  uint32_t d = vm.arg(a, 0), n = vm.arg(a, 2);
  uint8_t* p = vm.wr(d, n);
  if (n) std::memset(p, static_cast<uint8_t>(vm.arg(a, 1)), n);
  vm.setResult(d);
}

// ---- copying and joining ---------------------------------------------------------

void copyInto(Vm& vm, uint32_t d, uint32_t s, uint32_t n) {
  // n is exactly what gets copied: callers that want the NUL moved along count it themselves.
  const uint8_t* src = vm.rd(s, n);
  uint8_t* dst = vm.wr(d, n);
  if (n) std::memmove(dst, src, n);
}
void biStrcpy(Vm& vm, uint32_t a, uint32_t) {
  uint32_t d = vm.arg(a, 0), s = vm.arg(a, 1);
  copyInto(vm, d, s, vm.strLen(s) + 1);
  vm.setResult(d);
}
void biStrncpy(Vm& vm, uint32_t a, uint32_t) {
  uint32_t d = vm.arg(a, 0), s = vm.arg(a, 1), n = vm.arg(a, 2);
  // Counts up to the NUL or to n, whichever comes first, so a source without a NUL in its first n
  // bytes is not read further.
  uint32_t len = 0;
  while (len < n && vm.ld8(s + len)) len++;
  copyInto(vm, d, s, len);
  // Pads with zeros up to n: "abc" with n 5 copies 3 bytes and clears 2. A source of n or more
  // characters leaves the destination without a NUL, as C specifies.
  if (n > len) std::memset(vm.wr(d + len, n - len), 0, n - len);
  vm.setResult(d);
}
void biStrcat(Vm& vm, uint32_t a, uint32_t) {
  uint32_t d = vm.arg(a, 0), s = vm.arg(a, 1);
  // Both lengths are taken before anything is copied. Appending "cd" to "ab" copies 3 bytes, NUL
  // included, to d + 2.
  copyInto(vm, d + vm.strLen(d), s, vm.strLen(s) + 1);
  vm.setResult(d);
}
void biStrncat(Vm& vm, uint32_t a, uint32_t) {
  uint32_t d = vm.arg(a, 0), s = vm.arg(a, 1), n = vm.arg(a, 2);
  uint32_t len = 0;
  while (len < n && vm.ld8(s + len)) len++;
  uint32_t end = d + vm.strLen(d);
  copyInto(vm, end, s, len);
  // Unlike strncpy, the result is terminated in every case, so up to n + 1 bytes are written after
  // the old end.
  vm.st8(end + len, 0);
  vm.setResult(d);
}
void biStrdup(Vm& vm, uint32_t a, uint32_t) {
  uint32_t s = vm.arg(a, 0), n = vm.strLen(s) + 1;
  // The block becomes the program's own; a result of 0 means the heap had no room and turns into
  // ENOMEM.
  uint32_t d = heapAlloc(vm, n);
  if (d) copyInto(vm, d, s, n);
  else setErrno(vm, ENOMEM);
  vm.setResult(d);
}

// ---- comparing and searching -------------------------------------------------------

// The bytes are read through host pointers as far as both strings lie in
// the mapped memory; a comparison that gets there without an answer reads
// the next byte checked, which faults.
int compareStrings(Vm& vm, uint32_t x, uint32_t y, uint64_t limit, bool foldCase) {
  // With nothing to compare, neither address is looked at, so even bad pointers compare equal.
  if (limit == 0) return 0;
  // The number of bytes from each address up to vm.top, or 0 when the address itself is not
  // readable.
  uint64_t spanX = vm.readable(x, 1) ? vm.top - x : 0, spanY = vm.readable(y, 1) ? vm.top - y : 0;
  // One bound for the whole loop replaces a check on every byte.
  uint64_t n = std::min({limit, spanX, spanY});
  const uint8_t* p = vm.mem + x;
  const uint8_t* q = vm.mem + y;
  for (uint64_t i = 0; i < n; i++) {
    int c1 = p[i], c2 = q[i];
    // Both sides are folded to lower case, which also settles the order against other characters:
    // '_' (95) comes before 'A', which counts as 'a' (97).
    if (foldCase) {
      c1 = std::tolower(c1);
      c2 = std::tolower(c2);
    }
    if (c1 != c2) return c1 - c2;
    // The bytes are equal here, so a zero means that both strings end at the same place.
    if (c1 == 0) return 0;
  }
  // Reached when a string ran to the end of memory before the limit. n is then the first offset
  // outside for at least one of the two, and loading it there faults.
  if (n < limit) {
    vm.ld8(x + static_cast<uint32_t>(n));
    vm.ld8(y + static_cast<uint32_t>(n));
  }
  // Getting here with n equal to limit means no difference within it: strncmp("abcd", "abxx", 2)
  // gives 0.
  return 0;
}
void biStrcmp(Vm& vm, uint32_t a, uint32_t) {
  // UINT64_MAX stands for no limit, so only a difference, a NUL or the end of memory stops the
  // comparison.
  vm.setResult(static_cast<uint32_t>(compareStrings(vm, vm.arg(a, 0), vm.arg(a, 1), UINT64_MAX, false)));
}
void biStrncmp(Vm& vm, uint32_t a, uint32_t) {
  vm.setResult(static_cast<uint32_t>(compareStrings(vm, vm.arg(a, 0), vm.arg(a, 1), vm.arg(a, 2), false)));
}
void biStrcmpi(Vm& vm, uint32_t a, uint32_t) {
  vm.setResult(static_cast<uint32_t>(compareStrings(vm, vm.arg(a, 0), vm.arg(a, 1), UINT64_MAX, true)));
}
void biStrlen(Vm& vm, uint32_t a, uint32_t) { vm.setResult(vm.strLen(vm.arg(a, 0))); }
void biStrchr(Vm& vm, uint32_t a, uint32_t) {
  // Measuring the string first establishes that all its bytes up to the NUL are mapped, which
  // allows the direct reads through vm.mem.
  uint32_t s = vm.arg(a, 0), n = vm.strLen(s);
  uint8_t c = static_cast<uint8_t>(vm.arg(a, 1));
  // The NUL is part of the search, so looking for 0 gives the address of the terminator.
  const void* hit = std::memchr(vm.mem + s, c, n + 1);
  vm.setResult(hit ? s + static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - (vm.mem + s)) : 0);
}
void biStrrchr(Vm& vm, uint32_t a, uint32_t) {
  uint32_t s = vm.arg(a, 0), n = vm.strLen(s);
  uint8_t c = static_cast<uint8_t>(vm.arg(a, 1));
  uint32_t found = 0;
  // Goes through the whole string and keeps the latest match; the NUL at index n takes part here
  // too.
  for (uint32_t i = 0; i <= n; i++)
    if (vm.mem[s + i] == c) found = s + i;
  vm.setResult(found);
}
// Length of the initial run of s made of characters in (accept) or not in
// (reject) the set.
uint32_t spanOf(Vm& vm, uint32_t s, uint32_t set, bool accept) {
  uint32_t n = vm.strLen(s), m = vm.strLen(set);
  const uint8_t* chars = vm.mem + set;
  uint32_t i = 0;
  for (; i < n; i++) {
    // m leaves out the set's NUL. For s "aab1" and set "ab", accept gives 3 and reject gives 0. An
    // empty set holds nothing, so accept gives 0 and reject the full length.
    bool in = std::memchr(chars, vm.mem[s + i], m) != nullptr;
    if (in != accept) break;
  }
  return i;
}
void biStrspn(Vm& vm, uint32_t a, uint32_t) { vm.setResult(spanOf(vm, vm.arg(a, 0), vm.arg(a, 1), true)); }
void biStrcspn(Vm& vm, uint32_t a, uint32_t) { vm.setResult(spanOf(vm, vm.arg(a, 0), vm.arg(a, 1), false)); }
void biStrpbrk(Vm& vm, uint32_t a, uint32_t) {
  uint32_t s = vm.arg(a, 0), i = spanOf(vm, s, vm.arg(a, 1), false);
  // When no character is in the set, i is the length of s, the byte there is the NUL, and the
  // result is 0.
  vm.setResult(vm.mem[s + i] ? s + i : 0);
}
void biStrstr(Vm& vm, uint32_t a, uint32_t) {
  uint32_t s = vm.arg(a, 0), t = vm.arg(a, 1);
  std::string hay = vm.str(s), needle = vm.str(t);
  // An empty needle is found at 0, so the result is s itself, as C requires.
  size_t at = hay.find(needle);
  vm.setResult(at == std::string::npos ? 0 : s + static_cast<uint32_t>(at));
}
void biStrtok(Vm& vm, uint32_t a, uint32_t) {
  uint32_t s = vm.arg(a, 0), delim = vm.arg(a, 1);
  // A null string carries on where the last token ended. That place is kept once in the VM, so
  // only one string can be split at a time.
  if (s == 0) s = vm.strtokNext;
  if (s == 0) {
    vm.setResult(0);
    return;
  }
  // Skips leading delimiters, so a run of them counts as one: "a,,b" split at "," gives "a" and
  // then "b".
  s += spanOf(vm, s, delim, true);
  if (vm.ld8(s) == 0) {
    // Only delimiters were left. Clearing the place makes further calls with a null string give 0
    // as well.
    vm.strtokNext = 0;
    vm.setResult(0);
    return;
  }
  uint32_t end = s + spanOf(vm, s, delim, false);
  if (vm.ld8(end)) {
    // The delimiter is overwritten in the program's own string to end the token, and the next call
    // starts just behind it.
    vm.st8(end, 0);
    vm.strtokNext = end + 1;
  } else {
    // The token ran to the end of the string, so nothing is left for the next call.
    vm.strtokNext = 0;
  }
  vm.setResult(s);
}
void biStrupr(Vm& vm, uint32_t a, uint32_t) {
  uint32_t s = vm.arg(a, 0), n = vm.strLen(s);
  // Changes the string in place, so it must be writable. The NUL is counted in, which keeps the
  // range from being empty for "".
  uint8_t* p = vm.wr(s, n + 1);
  for (uint32_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(std::toupper(p[i]));
  vm.setResult(s);
}
void biStrlwr(Vm& vm, uint32_t a, uint32_t) {
  uint32_t s = vm.arg(a, 0), n = vm.strLen(s);
  uint8_t* p = vm.wr(s, n + 1);
  for (uint32_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(std::tolower(p[i]));
  vm.setResult(s);
}
void biStrxfrm(Vm& vm, uint32_t a, uint32_t) {
  uint32_t d = vm.arg(a, 0), s = vm.arg(a, 1), n = vm.arg(a, 2), len = vm.strLen(s);
  // In the C locale the transformed string is the string itself, which matches strcoll being
  // strcmp. It is copied only if it fits with its NUL; otherwise d is untouched, and the result
  // plus 1 is the size needed.
  if (len < n) copyInto(vm, d, s, len + 1);
  vm.setResult(len);
}
void biStrerror(Vm& vm, uint32_t a, uint32_t) {
  std::string msg = std::strerror(vm.sarg(a, 0));
  // Cut so that the message and its NUL take at most 128 bytes.
  if (msg.size() > 127) msg.resize(127);
  putString(vm, vm.staticBuf, msg);
  // The buffer is shared, so the next strerror overwrites this text.
  vm.setResult(vm.staticBuf);
}

// ---- characters (the C locale) ------------------------------------------------------

template <int (*F)(int)>
void classify(Vm& vm, uint32_t a, uint32_t) {
  int32_t c = vm.sarg(a, 0);
  // The host functions are defined only for EOF and 0 to 255, so other values must not reach them.
  // EOF belongs to no class and gives 0, and any nonzero answer becomes 1.
  vm.setResult(c >= 0 && c <= 255 && F(c) ? 1 : 0);
}
template <int (*F)(int)>
void convertCase(Vm& vm, uint32_t a, uint32_t) {
  int32_t c = vm.sarg(a, 0);
  // A value outside 0 to 255 comes back unchanged, so EOF stays EOF.
  vm.setResult(static_cast<uint32_t>(c >= 0 && c <= 255 ? F(c) : c));
}
// These wrappers give the templates above plain functions of one exact type. The std names can
// also be overloaded, which makes them awkward as template arguments.
int isAlnum(int c) { return std::isalnum(c); }
int isAlpha(int c) { return std::isalpha(c); }
int isCntrl(int c) { return std::iscntrl(c); }
int isDigit(int c) { return std::isdigit(c); }
int isGraph(int c) { return std::isgraph(c); }
int isLower(int c) { return std::islower(c); }
int isPrint(int c) { return std::isprint(c); }
int isPunct(int c) { return std::ispunct(c); }
int isSpace(int c) { return std::isspace(c); }
int isUpper(int c) { return std::isupper(c); }
int isXdigit(int c) { return std::isxdigit(c); }
int toLower(int c) { return std::tolower(c); }
int toUpper(int c) { return std::toupper(c); }

// memcpy and memmove share a handler, as do strcmp and strcoll, whose order is the same in the C
// locale.
const LibEntry kString[] = {
    {"memcpy", biMemcpy},   {"memmove", biMemcpy},  {"memcmp", biMemcmp},
    {"memchr", biMemchr},   {"memset", biMemset},   {"strcpy", biStrcpy},
    {"strncpy", biStrncpy}, {"strcat", biStrcat},   {"strncat", biStrncat},
    {"strdup", biStrdup},   {"strcmp", biStrcmp},   {"strncmp", biStrncmp},
    {"strcmpi", biStrcmpi}, {"strcoll", biStrcmp},  {"strlen", biStrlen},
    {"strchr", biStrchr},   {"strrchr", biStrrchr}, {"strspn", biStrspn},
    {"strcspn", biStrcspn}, {"strpbrk", biStrpbrk}, {"strstr", biStrstr},
    {"strtok", biStrtok},   {"strupr", biStrupr},   {"strlwr", biStrlwr},
    {"strxfrm", biStrxfrm}, {"strerror", biStrerror},
    {"isalnum", classify<isAlnum>},   {"isalpha", classify<isAlpha>},
    {"iscntrl", classify<isCntrl>},   {"isdigit", classify<isDigit>},
    {"isgraph", classify<isGraph>},   {"islower", classify<isLower>},
    {"isprint", classify<isPrint>},   {"ispunct", classify<isPunct>},
    {"isspace", classify<isSpace>},   {"isupper", classify<isUpper>},
    {"isxdigit", classify<isXdigit>}, {"tolower", convertCase<toLower>},
    {"toupper", convertCase<toUpper>}, {"_tolower", convertCase<toLower>},
    {"_toupper", convertCase<toUpper>},
};

}  // namespace

void putString(Vm& vm, uint32_t dst, const std::string& s) {
  // The range includes the NUL and is checked before the first byte is written, so a text that
  // does not fit stops the run without a partial copy.
  uint8_t* p = vm.wr(dst, static_cast<uint32_t>(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
}

// Returns 0 when the heap is full and leaves errno to the caller, in the way biStrdup sets it for
// itself.
uint32_t heapString(Vm& vm, const std::string& s) {
  uint32_t d = heapAlloc(vm, static_cast<uint32_t>(s.size() + 1));
  if (d) putString(vm, d, s);
  return d;
}

const LibEntry* stringLibrary(std::size_t& count) {
  count = sizeof kString / sizeof kString[0];
  return kString;
}

}  // namespace zelrun
