// The C library's remaining groups: allocation, program end, non-local
// jumps, time, conversions, sorting and searching, the environment and the
// mathematical functions; and the binding of every library function to the
// builtin number the builtin table gives its name.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

#include "isa/builtinnum.h"
#include "support/strfmt.h"
#include "tools/zelrun/lib.h"

namespace zelrun {

namespace {

// ---- allocation ------------------------------------------------------------

void biMalloc(Vm& vm, uint32_t a, uint32_t) {
  // heapAlloc signals failure with address 0, which goes back unchanged as the program's null
  // pointer; errno is set beside it.
  uint32_t p = heapAlloc(vm, vm.arg(a, 0));
  if (!p) setErrno(vm, ENOMEM);
  vm.setResult(p);
}
void biCalloc(Vm& vm, uint32_t a, uint32_t) {
  // The product is formed in 64 bits so an oversized request is seen: 0x10000 items of 0x10000
  // bytes give 0x100000000 and fail, where a 32-bit product would wrap to 0.
  uint64_t total = uint64_t(vm.arg(a, 0)) * vm.arg(a, 1);
  uint32_t p = total > 0xFFFFFFFFu ? 0 : heapAlloc(vm, static_cast<uint32_t>(total));
  if (!p) setErrno(vm, ENOMEM);
  vm.setResult(p);
}
void biFree(Vm& vm, uint32_t a, uint32_t) { heapFree(vm, vm.arg(a, 0), "free"); }
void biRealloc(Vm& vm, uint32_t a, uint32_t) { vm.setResult(heapRealloc(vm, vm.arg(a, 0), vm.arg(a, 1))); }

// ---- ending the program --------------------------------------------------------

void biExit(Vm& vm, uint32_t a, uint32_t) { throw VmStop{vm.sarg(a, 0)}; }
void biAbort(Vm& vm, uint32_t, uint32_t) {
  vm.inBuiltin = nullptr;
  vm.fault(kStatusAbort, "abort called");
}
void biAssert(Vm& vm, uint32_t a, uint32_t) {
  std::string expr = vm.str(vm.arg(a, 0)), file = vm.str(vm.arg(a, 1));
  // Flushing first keeps what the program has already printed ahead of the message, since stdout
  // is buffered apart from stderr.
  std::fflush(stdout);
  if (expr.empty()) std::fprintf(stderr, "Assertion failed: file %s, line %d\n", file.c_str(), vm.sarg(a, 2));
  else std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr.c_str(), file.c_str(), vm.sarg(a, 2));
  throw VmStop{kStatusAbort};
}

// ---- setjmp and longjmp -----------------------------------------------------------
//
// The jmp_buf names the context; the context itself stays on the host.  A
// longjmp is honoured only while the activation that called setjmp is still
// on the call stack.

constexpr uint32_t kJmpMagic = 0x4A4D5042;  // "BPMJ"

// Fills the context that biLongjmp later restores. The program's buffer receives just two words,
// the magic and the serial; the registers are kept in vm.jumpContexts under the buffer's address,
// so a second setjmp on the same buffer replaces the first context.
void biSetjmp(Vm& vm, uint32_t a, uint32_t words) {
  uint32_t buf = vm.arg(a, 0);
  vm.st32(buf, kJmpMagic);
  JumpContext ctx;
  ctx.depth = vm.frameCount;
  // The depth alone can't identify an activation, because a later call may occupy the same frame
  // slot; the serial tells the two apart.
  ctx.serial = vm.frameCount ? vm.frames[vm.frameCount - 1].serial : 0;
  ctx.pc = vm.jumpPc;  // the instruction after the call
  ctx.fp = vm.fp;
  // The saved stack pointer lies above the call's words, so with one word it is vm.sp + 4.
  ctx.sp = vm.sp + 4 * words;
  ctx.func = vm.cur;
  ctx.runDepth = vm.runDepth;
  vm.st32(buf + 4, ctx.serial);
  vm.jumpContexts[buf] = ctx;
  vm.setResult(0);
}
// Checks the buffer and the target activation before it changes any register, then rewinds the VM
// so that execution goes on after the setjmp call with a new result.
void biLongjmp(Vm& vm, uint32_t a, uint32_t) {
  uint32_t buf = vm.arg(a, 0);
  int32_t value = vm.sarg(a, 1);
  auto it = vm.jumpContexts.find(buf);
  vm.rd(buf, 8);
  if (it == vm.jumpContexts.end() || vm.ld32(buf) != kJmpMagic)
    vm.fault(kStatusJump, strFormat("longjmp with a jmp_buf at 0x%08X that setjmp did not fill", buf));
  const JumpContext ctx = it->second;
  // Example: setjmp ran at depth 3, its function returned and another function now fills frame 3.
  // The depth test passes but the serials differ, so the jump is refused. The runDepth test
  // likewise refuses a context from a nested run deeper than the current one.
  if (ctx.depth == 0 || ctx.depth > vm.frameCount || vm.frames[ctx.depth - 1].serial != ctx.serial ||
      ctx.runDepth > vm.runDepth)
    vm.fault(kStatusJump, "longjmp to a function that has already returned");
  vm.frameCount = ctx.depth;
  vm.sp = ctx.sp;
  vm.fp = ctx.fp;
  vm.cur = ctx.func;
  vm.jumpPc = ctx.pc;
  // As C requires, setjmp must not appear to return 0 from a jump: longjmp(buf, 0) yields 1, other
  // values pass unchanged.
  vm.result = static_cast<uint32_t>(value == 0 ? 1 : value);
  vm.jumped = true;
  // At equal run depth a normal return is enough. Otherwise host frames of nested runs, such as a
  // comparison function called from qsort, still lie between here and the target, and the
  // exception unwinds them. The VM state must be complete before the throw.
  if (ctx.runDepth != vm.runDepth) throw LongJmpUnwind{ctx.runDepth};
}

// ---- time -------------------------------------------------------------------------
//
// time_t is a 32-bit long; struct tm is nine longs in the order of the C
// standard (tm_sec ... tm_isdst).

void storeTm(Vm& vm, uint32_t at, const std::tm& t) {
  // Copying by name makes the VM layout independent of the host's struct tm, whose members may be
  // ordered differently or joined by extra ones.
  const int fields[9] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon,
                         t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
  for (int i = 0; i < 9; i++) vm.st32(at + 4 * i, static_cast<uint32_t>(fields[i]));
}
std::tm loadTm(Vm& vm, uint32_t at) {
  // Zeroed first, so host members beyond the nine standard ones don't hold garbage when the struct
  // reaches mktime or strftime.
  std::tm t{};
  int* fields[9] = {&t.tm_sec, &t.tm_min, &t.tm_hour, &t.tm_mday, &t.tm_mon,
                    &t.tm_year, &t.tm_wday, &t.tm_yday, &t.tm_isdst};
  // Nine longs of 4 bytes make 36.
  vm.rd(at, 36);
  for (int i = 0; i < 9; i++) *fields[i] = vm.sarg(at, i);
  return t;
}
std::time_t loadTime(Vm& vm, uint32_t at) {
  vm.rd(at, 4);
  // Going through int32_t keeps the sign: 0xFFFFFFFF becomes -1, one second before the epoch, and
  // not 4294967295.
  return static_cast<std::time_t>(static_cast<int32_t>(vm.ld32(at)));
}

void biTime(Vm& vm, uint32_t a, uint32_t) {
  uint32_t now = static_cast<uint32_t>(static_cast<int32_t>(std::time(nullptr)));
  // A null argument is allowed and means that only the return value is wanted.
  if (vm.arg(a, 0)) vm.st32(vm.arg(a, 0), now);
  vm.setResult(now);
}
// Multiplies before dividing, in 64 bits, to keep the milliseconds: with a host CLOCKS_PER_SEC of
// 1000000, 2500000 ticks give 2500.
void biClock(Vm& vm, uint32_t, uint32_t) {
  // CLOCKS_PER_SEC is 1000 in <time.h>.
  vm.setResult(static_cast<uint32_t>(static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC));
}
// Both operands become doubles before the subtraction, so 2000000000 minus -2000000000 gives
// 4000000000, which a 32-bit long can't hold.
void biDifftime(Vm& vm, uint32_t a, uint32_t) {
  vm.setResultDouble(static_cast<double>(vm.sarg(a, 0)) - static_cast<double>(vm.sarg(a, 1)));
}
void biMktime(Vm& vm, uint32_t a, uint32_t) {
  uint32_t at = vm.arg(a, 0);
  std::tm t = loadTm(vm, at);
  std::time_t r = std::mktime(&t);
  // The host's mktime normalises the fields, for example tm_mon 12 into January of the next year,
  // and the program sees that through its own struct. On failure the struct is left as it was and
  // -1 is returned.
  if (r != static_cast<std::time_t>(-1)) storeTm(vm, at, t);
  vm.setResult(static_cast<uint32_t>(static_cast<int32_t>(r)));
}
// Shared ending of ctime and asctime. Both return the same static buffer, so the text lasts only
// until the next call of either. Longer text is cut to 127 characters, and a null text becomes an
// empty string.
void putTimeText(Vm& vm, const char* text) {
  std::string s = text ? text : "";
  if (s.size() > 127) s.resize(127);
  putString(vm, vm.staticBuf, s);
  vm.setResult(vm.staticBuf);
}
void biCtime(Vm& vm, uint32_t a, uint32_t) {
  std::time_t t = loadTime(vm, vm.arg(a, 0));
  std::tm* local = std::localtime(&t);
  if (!local) {
    vm.setResult(0);
    return;
  }
  putTimeText(vm, std::asctime(local));
}
void biAsctime(Vm& vm, uint32_t a, uint32_t) {
  std::tm t = loadTm(vm, vm.arg(a, 0));
  char buf[64];
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The precision .2 pads with a zero, so minute 5 prints as 05; tm_year counts from 1900, so 124
  // prints as 2024.
  std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n",
                t.tm_wday >= 0 && t.tm_wday < 7 ? days[t.tm_wday] : "???",
                t.tm_mon >= 0 && t.tm_mon < 12 ? months[t.tm_mon] : "???", t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec, 1900 + t.tm_year);
  putTimeText(vm, buf);
}
// Common body of gmtime and localtime. Both fill the one struct at vm.tmBuf, so each call
// overwrites the result of the one before; a time the host can't convert gives a null pointer.
void brokenDown(Vm& vm, uint32_t a, bool local) {
  std::time_t t = loadTime(vm, vm.arg(a, 0));
  std::tm* r = local ? std::localtime(&t) : std::gmtime(&t);
  if (!r) {
    vm.setResult(0);
    return;
  }
  storeTm(vm, vm.tmBuf, *r);
  vm.setResult(vm.tmBuf);
}
void biGmtime(Vm& vm, uint32_t a, uint32_t) { brokenDown(vm, a, false); }
void biLocaltime(Vm& vm, uint32_t a, uint32_t) { brokenDown(vm, a, true); }
void biStrftime(Vm& vm, uint32_t a, uint32_t) {
  uint32_t buf = vm.arg(a, 0), max = vm.arg(a, 1);
  std::string fmt = vm.str(vm.arg(a, 2));
  std::tm t = loadTm(vm, vm.arg(a, 3));
  // Only the conversions of the C standard reach the host's strftime.
  static const char kAllowed[] = "aAbBcdHIjmMpSUwWxXyYZ%";
  // Each % is taken together with the character after it, so "%%d" is read as a literal percent
  // sign followed by a plain d. A lone % at the end or a conversion not in the list ends the call
  // with 0, before buf is written.
  for (size_t i = 0; i < fmt.size(); i++) {
    if (fmt[i] != '%') continue;
    if (i + 1 >= fmt.size() || !std::strchr(kAllowed, fmt[i + 1])) {
      vm.setResult(0);
      return;
    }
    i++;
  }
  // The host buffer has one byte more than max, capped at 4097 bytes in all, so a very large max
  // doesn't cause a large allocation.
  std::string out(static_cast<size_t>(std::min<uint32_t>(max, 4096)) + 1, '\0');
  size_t n = fmt.empty() ? 0 : std::strftime(out.data(), out.size(), fmt.c_str(), &t);
  // The result must leave room for the terminator: with max 10, nine characters are accepted and
  // ten give 0. A host result of 0 for a non-empty format also returns here, leaving buf
  // untouched.
  if (n >= max || (n == 0 && !fmt.empty())) {
    vm.setResult(0);
    return;
  }
  out.resize(n);
  putString(vm, buf, out);
  vm.setResult(static_cast<uint32_t>(n));
}

// ---- conversions -----------------------------------------------------------------
//
// long is 32 bits: results are clamped to its range with ERANGE, as a C
// library with a 32-bit long does.

void storeEnd(Vm& vm, uint32_t endp, uint32_t s, const char* start, const char* end) {
  // Turns a host pointer into a VM address by its offset: for " 42x" at 0x1000 the number ends at
  // offset 3, so 0x1003 is stored. A null endp asks for nothing.
  if (endp) vm.st32(endp, s + static_cast<uint32_t>(end - start));
}
// strtol/strtoul with 32-bit results.
uint32_t toInteger(Vm& vm, uint32_t s, uint32_t endp, int base, bool isSigned) {
  std::string text = vm.str(s);
  const char* start = text.c_str();
  // Base 0 is let through because strtoull then picks the base from the prefix. For other bases
  // outside 2 to 36 the end pointer is set to the start of the text, as if nothing had been read.
  if (base != 0 && (base < 2 || base > 36)) {
    setErrno(vm, EINVAL);
    storeEnd(vm, endp, s, start, start);
    return 0;
  }
  // Blanks and one sign are consumed here so that strtoull delivers a magnitude, to which the
  // 32-bit limits below are applied together with the sign.
  const char* p = start;
  while (std::isspace(static_cast<unsigned char>(*p))) p++;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') p++;
  char* end = nullptr;
  // strtoull reports overflow through errno and doesn't clear it on success, so an old value would
  // be taken for a range error.
  errno = 0;
  unsigned long long mag = std::strtoull(p, &end, base);
  // strtoull accepts a sign of its own, so without the tests on *p a text such as "--5" would be
  // read as a number.
  if (end == p || *p == '-' || *p == '+') {  // no digits
    storeEnd(vm, endp, s, start, start);
    return 0;
  }
  bool range = errno == ERANGE;
  storeEnd(vm, endp, s, start, end);
  if (isSigned) {
    if (!negative && (range || mag > INT32_MAX)) {
      setErrno(vm, ERANGE);
      return INT32_MAX;
    }
    // The negative side reaches one further than the positive: magnitude 2147483648 is valid here,
    // while without the minus it is clamped to 2147483647.
    if (negative && (range || mag > 0x80000000ull)) {
      setErrno(vm, ERANGE);
      return 0x80000000u;
    }
    // Negation is done on unsigned values, which is defined for every magnitude: 5 becomes
    // 0xFFFFFFFB, and 0x80000000 stays itself.
    return negative ? 0u - static_cast<uint32_t>(mag) : static_cast<uint32_t>(mag);
  }
  if (range || mag > UINT32_MAX) {
    setErrno(vm, ERANGE);
    return UINT32_MAX;
  }
  // A minus sign is legal for strtoul and wraps: "-1" gives 0xFFFFFFFF without ERANGE.
  return negative ? 0u - static_cast<uint32_t>(mag) : static_cast<uint32_t>(mag);
}
// Shares the clamping of strtol, so "3000000000" gives 2147483647 and sets ERANGE. The table binds
// atol here too, int and long being the same size.
void biAtoi(Vm& vm, uint32_t a, uint32_t) { vm.setResult(toInteger(vm, vm.arg(a, 0), 0, 10, true)); }
void biStrtol(Vm& vm, uint32_t a, uint32_t) {
  vm.setResult(toInteger(vm, vm.arg(a, 0), vm.arg(a, 1), vm.sarg(a, 2), true));
}
void biStrtoul(Vm& vm, uint32_t a, uint32_t) {
  vm.setResult(toInteger(vm, vm.arg(a, 0), vm.arg(a, 1), vm.sarg(a, 2), false));
}
double toDouble(Vm& vm, uint32_t s, uint32_t endp) {
  std::string text = vm.str(s);
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(text.c_str(), &end);
  // The host's errno is not visible to the program, so a range error has to be copied into the
  // VM's errno.
  if (errno == ERANGE) setErrno(vm, ERANGE);
  storeEnd(vm, endp, s, text.c_str(), end);
  return d;
}
void biAtof(Vm& vm, uint32_t a, uint32_t) { vm.setResultDouble(toDouble(vm, vm.arg(a, 0), 0)); }
void biStrtod(Vm& vm, uint32_t a, uint32_t) { vm.setResultDouble(toDouble(vm, vm.arg(a, 0), vm.arg(a, 1))); }

// The generator of the C standard's example, so runs are reproducible.
void biSrand(Vm& vm, uint32_t a, uint32_t) { vm.randState = vm.arg(a, 0); }
// The state wraps modulo 2^32 and the result is taken from bits 16 to 30, giving 0 to 32767. With
// state 1 the next state is 1103527590 and the result 16838.
void biRand(Vm& vm, uint32_t, uint32_t) {
  vm.randState = vm.randState * 1103515245u + 12345u;
  vm.setResult((vm.randState / 65536u) % 32768u);
}

// ---- the environment -----------------------------------------------------------------

void biGetenv(Vm& vm, uint32_t a, uint32_t) {
  std::string name = vm.str(vm.arg(a, 0));
  std::string value;
  // Values set by putenv come first and hide the host's; the host's own environment is only read,
  // never changed.
  auto over = vm.envOverlay.find(name);
  if (over != vm.envOverlay.end()) {
    value = over->second;
  } else {
    const char* v = std::getenv(name.c_str());
    if (!v) {
      vm.setResult(0);
      return;
    }
    value = v;
  }
  // One block per name and value, so repeated calls do not fill the heap.
  std::string key = name + '=' + value;
  auto it = vm.envCache.find(key);
  // heapString runs only when this name and value pair is new. After putenv changes a value the
  // key differs, so getenv returns another block and the one handed out earlier isn't rewritten.
  if (it == vm.envCache.end()) it = vm.envCache.emplace(key, heapString(vm, value)).first;
  vm.setResult(it->second);
}
void biPutenv(Vm& vm, uint32_t a, uint32_t) {
  std::string s = vm.str(vm.arg(a, 0));
  size_t eq = s.find('=');
  // The first '=' separates name and value, so "A=b=c" sets A to "b=c". Text without '=' or with
  // an empty name is refused with -1.
  if (eq == std::string::npos || eq == 0) {
    vm.setResult(static_cast<uint32_t>(-1));
    return;
  }
  vm.envOverlay[s.substr(0, eq)] = s.substr(eq + 1);
  vm.setResult(0);
}

// ---- sorting and searching -------------------------------------------------------------
//
// The comparison function is VM code (or a builtin) called back with
// pointers into the array.  qsort sorts a permutation with a merge sort while
// the array stays in place, so an inconsistent comparison function gives
// some order but never misbehaves, then moves the elements once.

int32_t compareAt(Vm& vm, uint32_t cmp, uint32_t x, uint32_t y) {
  // The call runs VM code from inside a builtin and overwrites vm.result, so callers set their own
  // result only after the last comparison. It may also leave by an exception, for instance when
  // the callback calls exit.
  const uint32_t args[] = {x, y};
  callAddress(vm, cmp, args, 2);
  return static_cast<int32_t>(vm.result);
}
// Sorts element numbers and not the elements: order[k] names the element that belongs at position
// k. The array is written only after the last comparison, so a callback that leaves early finds it
// unsorted but whole.
void biQsort(Vm& vm, uint32_t a, uint32_t) {
  uint32_t base = vm.arg(a, 0), n = vm.arg(a, 1), size = vm.arg(a, 2), cmp = vm.arg(a, 3);
  uint64_t total = uint64_t(n) * size;
  if (n < 2 || size == 0) return;
  if (total > 0xFFFFFFFFu) vm.fault(kStatusMemory, "qsort of more than 4 gigabytes");
  // The limit bounds the two host index arrays to 64 megabytes each and keeps lo + 2 * width far
  // from 32-bit overflow.
  if (n > (1u << 24)) vm.fault(kStatusMemory, "qsort of more than 16777216 elements");
  vm.wr(base, static_cast<uint32_t>(total));
  std::vector<uint32_t> order(n), tmp(n);
  for (uint32_t i = 0; i < n; i++) order[i] = i;
  for (uint32_t width = 1; width < n; width *= 2) {
    for (uint32_t lo = 0; lo < n; lo += 2 * width) {
      // Both bounds are clamped to n. With five elements and width 1 the last run starts at 4 and
      // has mid = hi = 5, so it is copied without a comparison.
      uint32_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      uint32_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // The right element goes first only when it is strictly less, so equal elements keep their
        // original order.
        if (compareAt(vm, cmp, base + order[j] * size, base + order[i] * size) < 0) tmp[k++] = order[j++];
        else tmp[k++] = order[i++];
      }
      while (i < mid) tmp[k++] = order[i++];
      while (j < hi) tmp[k++] = order[j++];
    }
    // The merged pass becomes the input of the next one; the old contents of tmp don't matter,
    // since every pass writes all n entries.
    order.swap(tmp);
  }
  // The host pointer is fetched again because the comparisons have run VM code since the first
  // check.
  uint8_t* p = vm.wr(base, static_cast<uint32_t>(total));
  std::vector<uint8_t> sorted(static_cast<size_t>(total));
  // Gathered into a second buffer, since moving elements within the array would overwrite some
  // still to be read: order 2, 0, 1 puts element 2 where element 0 still lies.
  for (uint32_t i = 0; i < n; i++) std::memcpy(&sorted[size_t(i) * size], p + size_t(order[i]) * size, size);
  std::memcpy(p, sorted.data(), sorted.size());
}
// Searches the half-open range lo to hi, with the key always passed as the first argument of the
// comparison. The array must already be sorted by that comparison; among equal elements any may be
// found, and n = 0 gives null without a callback.
void biBsearch(Vm& vm, uint32_t a, uint32_t) {
  uint32_t key = vm.arg(a, 0), base = vm.arg(a, 1), n = vm.arg(a, 2), size = vm.arg(a, 3), cmp = vm.arg(a, 4);
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    uint32_t at = base + mid * size;
    int32_t r = compareAt(vm, cmp, key, at);
    if (r == 0) {
      vm.setResult(at);
      return;
    }
    if (r < 0) hi = mid;
    else lo = mid + 1;
  }
  vm.setResult(0);
}

// ---- mathematics ------------------------------------------------------------------------

template <double (*F)(double)>
void math1(Vm& vm, uint32_t a, uint32_t) {
  vm.setResultDouble(F(vm.darg(a, 0)));
}
template <double (*F)(double, double)>
void math2(Vm& vm, uint32_t a, uint32_t) {
  // A double takes two argument words, so the second one starts at word 2.
  vm.setResultDouble(F(vm.darg(a, 0), vm.darg(a, 2)));
}
// The std functions are overloaded for several types; these plain wrappers have the one signature
// that math1 and math2 take as template argument.
double mSin(double x) { return std::sin(x); }
double mCos(double x) { return std::cos(x); }
double mTan(double x) { return std::tan(x); }
double mAsin(double x) { return std::asin(x); }
double mAcos(double x) { return std::acos(x); }
double mAtan(double x) { return std::atan(x); }
double mSinh(double x) { return std::sinh(x); }
double mCosh(double x) { return std::cosh(x); }
double mTanh(double x) { return std::tanh(x); }
double mExp(double x) { return std::exp(x); }
double mLog(double x) { return std::log(x); }
double mLog10(double x) { return std::log10(x); }
double mSqrt(double x) { return std::sqrt(x); }
double mCeil(double x) { return std::ceil(x); }
double mFloor(double x) { return std::floor(x); }
double mFabs(double x) { return std::fabs(x); }
double mPow(double x, double y) { return std::pow(x, y); }
double mFmod(double x, double y) { return std::fmod(x, y); }
double mAtan2(double x, double y) { return std::atan2(x, y); }
void biLdexp(Vm& vm, uint32_t a, uint32_t) { vm.setResultDouble(std::ldexp(vm.darg(a, 0), vm.sarg(a, 2))); }
void biFrexp(Vm& vm, uint32_t a, uint32_t) {
  int e = 0;
  double m = std::frexp(vm.darg(a, 0), &e);
  // The pointer follows the double and so is at word 2. For 8.0 the stored exponent is 4 and the
  // result 0.5.
  vm.st32(vm.arg(a, 2), static_cast<uint32_t>(e));
  vm.setResultDouble(m);
}
void biModf(Vm& vm, uint32_t a, uint32_t) {
  double whole = 0;
  double frac = std::modf(vm.darg(a, 0), &whole);
  // Both parts carry the argument's sign: -3.25 stores -3.0 and returns -0.25.
  vm.stDouble(vm.arg(a, 2), whole);
  vm.setResultDouble(frac);
}
void biAbs(Vm& vm, uint32_t a, uint32_t) {
  uint32_t v = vm.arg(a, 0);
  // Unsigned negation avoids overflow on the host; 0x80000000 has no positive counterpart and
  // comes back unchanged.
  vm.setResult(static_cast<int32_t>(v) < 0 ? 0u - v : v);
}
// Returns the address and not the value, so the program can both read and assign errno in the cell
// setErrno writes.
void biErrno(Vm& vm, uint32_t, uint32_t) { vm.setResult(vm.errnoAddr); }

// A name takes effect only if the builtin table has the same spelling, since makeBinding joins the
// two by name.
const LibEntry kMisc[] = {
    {"malloc", biMalloc},       {"calloc", biCalloc},       {"free", biFree},
    {"realloc", biRealloc},     {"exit", biExit},           {"abort", biAbort},
    {"__assert", biAssert},     {"setjmp", biSetjmp},       {"longjmp", biLongjmp},
    {"time", biTime},           {"clock", biClock},         {"difftime", biDifftime},
    {"mktime", biMktime},       {"ctime", biCtime},         {"asctime", biAsctime},
    {"gmtime", biGmtime},       {"localtime", biLocaltime}, {"strftime", biStrftime},
    {"atoi", biAtoi},           {"atol", biAtoi},           {"strtol", biStrtol},
    {"strtoul", biStrtoul},     {"atof", biAtof},           {"strtod", biStrtod},
    {"srand", biSrand},         {"rand", biRand},           {"getenv", biGetenv},
    {"putenv", biPutenv},       {"qsort", biQsort},         {"bsearch", biBsearch},
    {"sin", math1<mSin>},       {"cos", math1<mCos>},       {"tan", math1<mTan>},
    {"asin", math1<mAsin>},     {"acos", math1<mAcos>},     {"atan", math1<mAtan>},
    {"sinh", math1<mSinh>},     {"cosh", math1<mCosh>},     {"tanh", math1<mTanh>},
    {"exp", math1<mExp>},       {"log", math1<mLog>},       {"log10", math1<mLog10>},
    {"pow", math2<mPow>},       {"sqrt", math1<mSqrt>},     {"ceil", math1<mCeil>},
    {"floor", math1<mFloor>},   {"fabs", math1<mFabs>},     {"ldexp", biLdexp},
    {"frexp", biFrexp},         {"modf", biModf},           {"fmod", math2<mFmod>},
    {"atan2", math2<mAtan2>},   {"abs", biAbs},             {"labs", biAbs},
    {"_errno", biErrno},
};

}  // namespace

void setErrno(Vm& vm, int value) { vm.st32(vm.errnoAddr, static_cast<uint32_t>(value)); }

const LibEntry* miscLibrary(std::size_t& count) {
  count = sizeof kMisc / sizeof kMisc[0];
  return kMisc;
}

// The fallback keeps messages usable for a number with no row or no name.
std::string builtinName(uint32_t number) {
  const BuiltinRow* row = findBuiltinRow(static_cast<int>(number));
  return row && row->name ? row->name : strFormat("number %u", number);
}

void unavailable(Vm& vm, uint32_t number) {
  vm.fault(kStatusUnavailable,
           strFormat("builtin %s (number %u) is not available outside the host", builtinName(number).c_str(), number));
}

namespace {

// The library's functions by builtin number, made once from the builtin
// table: both are constant data.  The arrays span every number but are
// written only at the functions this library has, so the pages of the
// rest are never touched (a run's memory stays small).
struct Binding {
  // The arrays come from calloc, so they must be released with free and not with delete[].
  std::unique_ptr<BuiltinFn[], void (*)(void*)> fns{nullptr, std::free};
  std::unique_ptr<const char*[], void (*)(void*)> names{nullptr, std::free};
  size_t count = 0;
};

// Collects the three library tables by name, then walks the builtin table and enters each matching
// function under its number. Numbers without a match keep null in both arrays.
Binding makeBinding() {
  // Most names of the builtin table are the host's, none of this
  // library's: a mask of the library's name lengths per first and last
  // byte passes over those without hashing them (the binding is made at
  // every start).
  auto bucket = [](std::string_view name) {
    // Reads the first and last byte, so the name must not be empty; rows are tested for that
    // before they get here.
    return static_cast<uint8_t>(static_cast<unsigned>(static_cast<uint8_t>(name[0])) * 7u +
                                static_cast<uint8_t>(name.back()));
  };
  std::unordered_map<std::string_view, BuiltinFn> byName;
  uint64_t lengths[256] = {};
  for (auto table : {stdioLibrary, stringLibrary, miscLibrary}) {
    std::size_t n;
    const LibEntry* e = table(n);
    for (std::size_t i = 0; i < n; i++) {
      std::string_view name(e[i].name);
      byName[name] = e[i].fn;
      // Lengths are taken modulo 64. "sin" falls in bucket 147 and sets bit 3. A collision costs
      // only a needless lookup, because the map decides; a name of the library is never passed
      // over.
      lengths[bucket(name)] |= uint64_t{1} << (name.size() & 63);
    }
  }
  Binding b;
  size_t numbers = static_cast<size_t>(builtinGroupCount) * 256;
  // Zeroed memory supplies the null entries without a loop that would write to every page.
  b.fns.reset(static_cast<BuiltinFn*>(std::calloc(numbers, sizeof(BuiltinFn))));
  b.names.reset(static_cast<const char**>(std::calloc(numbers, sizeof(const char*))));
  if (!b.fns || !b.names) throw std::bad_alloc();
  b.count = numbers;
  for (int g = 0; g < builtinGroupCount; g++) {
    const BuiltinGroup& group = builtinGroups[g];
    int position = 0;
    for (int r = 0; r < group.rowCount; r++) {
      const BuiltinRow& row = group.rows[r];
      if (!row.name) continue;
      // Unnamed rows take no number, but named rows take one even when this library lacks them;
      // counting only matches would shift all later numbers. The third named row of group 2 is 2 *
      // 256 + 2 = 514.
      size_t number = static_cast<size_t>(g) * 256 + static_cast<size_t>(position++);
      if (number >= numbers) break;
      std::string_view name(row.name);
      if (name.empty() || !((lengths[bucket(name)] >> (name.size() & 63)) & 1)) continue;
      auto it = byName.find(name);
      if (it == byName.end()) continue;
      b.fns[number] = it->second;
      b.names[number] = row.name;
    }
  }
  return b;
}

}  // namespace

void bindBuiltins(Vm& vm) {
  // Made on the first call and kept until the program ends, so every Vm can share the plain
  // pointers stored below.
  static const Binding binding = makeBinding();
  vm.builtins = binding.fns.get();
  vm.builtinNames = binding.names.get();
  vm.builtinCount = static_cast<uint32_t>(binding.count);
}

void libInit(Vm& vm) {
  // The three standard streams sit 16 bytes apart from vm.fileSlots, which must be set before this
  // call. They are entered as not owned, so libFinish flushes the output ones but closes none.
  vm.files[vm.fileSlots] = HostFile{stdin, false};
  vm.files[vm.fileSlots + 16] = HostFile{stdout, false, false};
  vm.files[vm.fileSlots + 32] = HostFile{stderr, false, false};
}

void libFinish(Vm& vm) {
  for (auto& [addr, f] : vm.files)
    if (f.owned && f.f) std::fclose(f.f);
  // Dropping the entries keeps a second call from closing the same streams again.
  vm.files.clear();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace zelrun
