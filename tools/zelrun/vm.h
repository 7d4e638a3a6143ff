// The zelrun virtual machine: one 32-bit little-endian address space, the
// loaded modules, the registers and the host-side call stack.
//
// Address space (every access is checked against it):
//
//   0x00000000  +---------------------------+
//               | never mapped (null guard) |
//   kCodeBase   +---------------------------+  readable
//               | code of every module      |  (read only)
//   rwLo        +---------------------------+  readable and writable
//               | module data: initialized  |
//               | data, then the zeroed     |
//               | uninitialized area        |
//               | runtime area (FILE slots, |
//               | errno, static buffers)    |
//   heapLo      +---------------------------+
//               | heap (malloc family)      |
//   stackLimit  +---------------------------+
//               | stack, growing down       |
//   top         +---------------------------+
//               | not mapped                |
//   kNativeBase   native-code references (never mapped)
//   kBuiltinBase  builtin function addresses: kBuiltinBase + number
//
// The host keeps the authoritative call stack (return position, frame base,
// stack pointer to restore); the two words below a frame's parameters hold
// copies only, so a program that overwrites them cannot redirect control.
#pragma once
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/le.h"

namespace zelrun {

// Exit statuses of the ways a run can end other than by main or exit.
enum Status : int {
  kStatusUsage = 100,        // bad command line
  kStatusLoad = 101,         // unreadable or malformed module, unresolved symbol
  kStatusMemory = 102,       // access outside the mapped regions, write to code
  kStatusJump = 103,         // jump or call to something that is not code
  kStatusDivide = 104,       // integer division by zero
  kStatusStack = 105,        // stack overflow or underflow
  kStatusOpcode = 106,       // unknown or truncated instruction
  kStatusLimit = 107,        // instruction limit reached
  kStatusUnavailable = 108,  // builtin, host variable or native code not available
  kStatusHeap = 109,         // free or realloc of something malloc did not return
  kStatusCheck = 110,        // the tests' checks of the translated code failed (ZELRUN_LOCKSTEP, ZELRUN_NO_FALLBACK)
  kStatusAbort = 134,        // abort() and failed assertions
};

constexpr uint32_t kCodeBase = 0x00010000;
constexpr uint32_t kNativeBase = 0xE0000000;
constexpr uint32_t kBuiltinBase = 0xF0000000;
constexpr uint32_t kBuiltinSpan = 0x00010000;

// Thrown to end the run; carries the exit status.  Everything that ends a
// run early (exit, abort, a fault) throws it after printing its message.
struct VmStop {
  int status;
};

// Thrown by longjmp when its setjmp lies in an outer activation of the
// interpreter (below a builtin that called back into VM code).
struct LongJmpUnwind {
  int runDepth;
};

struct Function {
  uint32_t record;        // code index of the 13-byte header
  uint32_t codeStart;     // code index of the first instruction
  uint32_t codeEnd;       // code index one past the record
  uint32_t argDescriptor;
  uint32_t localWords;
  uint32_t argWords;
  uint32_t frameBytes;    // 8 + 4 * localWords, saturated
  int module;
  std::string name;       // from the symbol table; empty when unnamed
  // Translated form (translate.cpp): index of the function's first op; the
  // bytes above the frame base its frame-slot instructions reach; the bytes
  // its evaluation stack takes at the most.  The translated code runs a
  // function only when its frame leaves that room, and then skips those
  // checks.
  uint32_t firstOp = 0;
  uint32_t reach = 0;
  uint32_t stackBytes = 0;
  // The same as a call of it checks them, once for both: the bytes its
  // frame and its stack take below the arguments (saturated), and those of
  // the reach above the arguments.
  uint32_t entryRoom = 0;
  uint32_t reachAbove = 0;
};

// One operation of the translated form of the code (translate.cpp): one
// original instruction, or a fused sequence of `n` of them that starts at
// code index `at`.  The operands are decoded; branch targets are op indices.
struct XOp {
  uint32_t kind : 10;
  uint32_t n : 6;       // original instructions it stands for (the instruction limit counts them)
  uint32_t depth : 16;  // words on the evaluation stack when it starts
  uint32_t at;   // code index of its first original instruction
  int32_t a, b, c;
  int32_t handler;  // where the loop's handler of `kind` lies (filled by the loop)
};

struct Module {
  std::string path;
  uint32_t codeIndex = 0;  // code index of the module's first byte
  uint32_t codeSize = 0;
  uint32_t dataAddr = 0;   // VM address of the module's data
  uint32_t initSize = 0;
  uint32_t dataSize = 0;
  int32_t entryPoint = -1;
  // From the debug block: the source file and the line table (module code
  // offset where a line's code starts, line), in code order.
  std::string sourceName;
  std::vector<std::pair<uint32_t, int32_t>> lines;
  std::vector<uint8_t> debugBlock;  // the whole block, for the tools that read it
};

// A call in progress, kept by the host.
struct XOp;
struct Frame {
  const uint8_t* retPc;  // nullptr: return to the host (end of a run level)
  const XOp* retOp;      // the op of retPc when the translated loop made the call, else nullptr
  uint32_t fp;           // caller's frame base
  uint32_t sp;           // stack pointer after the return (arguments popped)
  uint32_t func;         // caller's function index
  uint32_t serial;       // identifies this activation (setjmp)
};

struct JumpContext {
  size_t depth;          // frameCount at setjmp
  uint32_t serial;       // serial of the innermost frame at setjmp
  const uint8_t* pc;     // the instruction after the setjmp call
  uint32_t fp, sp, func;
  int runDepth;
};

// Where a builtin (qsort, bsearch) called back into VM code: the builtin's
// call instruction and name, kept per frame index of the callback's frame.
struct HostCall {
  const uint8_t* ip = nullptr;
  const char* builtin = nullptr;
};

struct HostFile {
  std::FILE* f = nullptr;
  bool owned = false;    // fclose closes it (not the standard streams)
  bool readable = true;  // opened for reading (ungetc needs it)
  uint8_t last = 0;      // the last transfer: 0 none (or a seek or flush since), 1 read, 2 write
};

class Vm;
using BuiltinFn = void (*)(Vm& vm, uint32_t args, uint32_t words);

struct RunOptions {
  uint64_t instructionLimit = 0;   // 0: no limit
  uint32_t stackBytes = 1u << 20;
  uint32_t heapBytes = 16u << 20;
  bool trace = false;
  uint32_t backtraceLimit = 20;    // places a fault's backtrace shows
  // Tools of the observed path (observer.h); all off in the default run.
  bool profile = false, profileLines = false;
  std::string profileFolded;       // --profile-folded FILE
  std::string profileSvg;          // --profile-svg FILE
  std::string coverage;            // --coverage FILE
  bool checkHeap = false;
  bool checkHeapStop = false;  // --check-heap=stop: the first heap error ends the run
  bool debug = false;              // --debug: commands from standard input
  std::string debugCommands;       // --commands FILE: commands from a file
  bool observed() const {
    return trace || profile || profileLines || !profileFolded.empty() || !profileSvg.empty() || !coverage.empty() ||
           checkHeap || debug;
  }
  // Run the original instructions one by one (the observed path, with no
  // tool on it) instead of the translated code; the tests run every program
  // both ways.
  bool originalPath = false;
  // The tests' checks of the translated code: fail a run that ends without
  // a fault after the translated code fell back to the original
  // instructions for a reason other than a damaged function
  // (ZELRUN_NO_FALLBACK); run every op on both paths and compare
  // (ZELRUN_LOCKSTEP).
  bool noFallback = false;
  bool lockstep = false;
};

class Observers;
class CheckedHeap;
class Vm;
// --check-heap: checks an access of n bytes at a against the live blocks
// (checkheap.cpp); called only while vm.checkedHeap is set.
void checkedHeapAccess(Vm& vm, uint32_t a, uint32_t n, bool write);

class Vm {
 public:
  // ---- address space -------------------------------------------------
  std::unique_ptr<uint8_t[], void (*)(void*)> memBlock{nullptr, nullptr};
  uint8_t* mem = nullptr;  // host memory of VM addresses [0, top)
  uint32_t codeLo = kCodeBase, codeHi = kCodeBase;
  uint32_t rwLo = 0, top = 0;
  uint32_t heapLo = 0, heapHi = 0;
  uint32_t stackLimit = 0;
  uint32_t runtimeLo = 0;  // start of the runtime area

  // ---- code ------------------------------------------------------------
  std::vector<uint8_t> exec;       // executable copy of the code (index = address - kCodeBase)
  std::vector<uint32_t> startOwner;  // per code byte: function index + 1 at instruction starts
  std::vector<uint32_t> funcAt;      // per code byte: function index + 1 at record starts
  std::vector<Function> funcs;
  std::vector<XOp> xops;             // the translated code, function after function
  const void* xopHandlers = nullptr; // the loop whose handlers xops[].handler names
  std::vector<uint32_t> xopAt;       // per code byte: index + 1 of the op that starts there
  std::vector<Module> modules;
  std::vector<std::string> nativeNames;  // kNativeBase + i
  // Public definitions by name, for the stubs of host builtins (stubs.h).
  std::unordered_map<std::string, uint32_t> publicFunctions;  // function index
  std::unordered_map<std::string, uint32_t> publicData;       // VM address
  int64_t entry = -1;                     // function index of main

  // ---- registers (synchronised with the dispatch loop at calls and faults)
  const uint8_t* ip = nullptr;  // start of the current instruction
  uint32_t sp = 0, fp = 0, cur = 0;
  uint64_t result = 0;          // result register: a word (low 32 bits) or a double
  uint64_t budget = 0;          // instructions left (UINT64_MAX: unlimited)
  // Sized once at start (pages are touched only as calls go deeper); the
  // calls in progress are frames[0, frameCount).
  std::unique_ptr<Frame[]> frames;
  size_t frameCap = 0, frameCount = 0;
  uint32_t nextSerial = 1;
  int runDepth = 0;
  bool jumped = false;          // a builtin (longjmp) replaced the registers
  const uint8_t* jumpPc = nullptr;
  // The first op of a callback's frame that callFunction entered and found
  // room in: the translated loop starts there without looking again.
  const XOp* entryOp = nullptr;
  const char* inBuiltin = nullptr;  // name of the builtin being run (messages)
  std::vector<HostCall> hostCalls;  // by frame index of a callback's frame
  RunOptions opt;
  // The tools watching the run (observer.h); null in the default run, which
  // then takes the fast dispatch loop.
  Observers* observers = nullptr;
  CheckedHeap* checkedHeap = nullptr;  // --check-heap (checkheap.h)
  // The first time the translated loop handed a run level to the original
  // instructions other than for a damaged function: why, and the code index
  // and function of the op.  A fault sets `faulted`.
  const char* fallbackWhy = nullptr;
  uint32_t fallbackAt = 0, fallbackFunc = 0;
  bool faulted = false;
  std::shared_ptr<struct LockstepState> lockstep;  // ZELRUN_LOCKSTEP (lockstep.h)

  // ---- C library state ---------------------------------------------------
  // By builtin number (shared, constant tables): the implementation, nullptr
  // when zelrun does not provide it, and the name for messages (set where
  // the implementation is).
  const BuiltinFn* builtins = nullptr;
  // With stubs: this run's own copy of the table, and the stub function of
  // each stubbed builtin by its name (the table's name pointer).
  std::vector<BuiltinFn> ownBuiltins;
  std::vector<const char*> ownBuiltinNames;
  std::unordered_map<const char*, uint32_t> stubFunctions;
  std::vector<uint32_t> hostVariables;  // by variable index: stub address, 0 none
  const char* const* builtinNames = nullptr;
  uint32_t builtinCount = 0;
  std::map<uint32_t, JumpContext> jumpContexts;  // by jmp_buf address
  std::map<uint32_t, HostFile> files;            // by FILE slot address
  uint32_t fileSlots = 0, fileSlotCount = 0;
  uint32_t errnoAddr = 0, staticBuf = 0, tmBuf = 0, tmpnamBuf = 0;
  uint32_t strtokNext = 0;
  std::map<std::string, uint32_t> envCache;
  std::vector<std::string> programArgs;
  uint32_t randState = 1;
  uint32_t tmpCounter = 0;
  std::map<std::string, std::string> envOverlay;  // putenv

  // ---- heap ------------------------------------------------------------
  // Free space not in the small lists, coalesced.
  std::map<uint32_t, uint32_t> freeByAddr;             // address -> size
  std::set<std::pair<uint32_t, uint32_t>> freeBySize;  // (size, address)
  // Per 8-byte unit of the heap: the size of the block in use that starts
  // there, 0 elsewhere (host memory taken as zero pages, touched as the heap
  // is used).
  std::unique_ptr<uint32_t[], void (*)(void*)> blockSize{nullptr, nullptr};
  // Freed small blocks by size / 8, reused first-in last-out before the
  // coalesced space is searched.
  static constexpr uint32_t kSmallBlockMax = 256;
  std::vector<uint32_t> smallFree[kSmallBlockMax / 8 + 1];
  bool smallFreeEmpty = true;

  // ---- checked memory access ------------------------------------------
  bool readable(uint32_t a, uint32_t n) const {
    uint32_t span = top - codeLo;
    return n <= span && a - codeLo <= span - n;
  }
  bool writable(uint32_t a, uint32_t n) const {
    uint32_t span = top - rwLo;
    return n <= span && a - rwLo <= span - n;
  }
  [[noreturn]] void memFault(uint32_t a, uint32_t n, bool write);
  // The builtins' accesses; with --check-heap those in the heap must also
  // lie in live blocks.
  void checkRead(uint32_t a, uint32_t n) {
    if (!readable(a, n)) memFault(a, n, false);
    if (checkedHeap) [[unlikely]] checkedHeapAccess(*this, a, n, false);
  }
  void checkWrite(uint32_t a, uint32_t n) {
    if (!writable(a, n)) memFault(a, n, true);
    if (checkedHeap) [[unlikely]] checkedHeapAccess(*this, a, n, true);
  }
  // Host pointers to checked ranges (n may be 0: then any address passes).
  const uint8_t* rd(uint32_t a, uint32_t n) {
    if (n == 0) return mem;
    checkRead(a, n);
    return mem + a;
  }
  uint8_t* wr(uint32_t a, uint32_t n) {
    if (n == 0) return mem;
    checkWrite(a, n);
    return mem + a;
  }
  uint8_t ld8(uint32_t a) { return *rd(a, 1); }
  // Word and halfword reads check the mapped regions only: they read the
  // argument words of builtins (on the stack) and the dispatch loop reads
  // switch tables with them, which keeps the checked heap's test out of the
  // loop.  A builtin that reads program data with them checks it with rd
  // first.
  uint16_t ld16(uint32_t a) {
    if (!readable(a, 2)) memFault(a, 2, false);
    return getLe16(mem + a);
  }
  uint32_t ld32(uint32_t a) {
    if (!readable(a, 4)) memFault(a, 4, false);
    return getLe32(mem + a);
  }
  double ldDouble(uint32_t a) { return getLeDouble(rd(a, 8)); }
  void st8(uint32_t a, uint8_t v) { *wr(a, 1) = v; }
  void st16(uint32_t a, uint16_t v) { putLe16(wr(a, 2), v); }
  void st32(uint32_t a, uint32_t v) { putLe32(wr(a, 4), v); }
  void stDouble(uint32_t a, double v) { putLeDouble(wr(a, 8), v); }

  // Length of the NUL-terminated string at a (fault when it runs off the
  // mapped region), and a host copy of it.
  uint32_t strLen(uint32_t a);
  std::string str(uint32_t a) { uint32_t n = strLen(a); return std::string(reinterpret_cast<const char*>(mem + a), n); }

  // ---- arguments of a builtin: word i of the argument block -------------
  uint32_t arg(uint32_t args, uint32_t i) { return ld32(args + 4 * i); }
  int32_t sarg(uint32_t args, uint32_t i) { return static_cast<int32_t>(arg(args, i)); }
  double darg(uint32_t args, uint32_t i) { return ldDouble(args + 4 * i); }
  void setResult(uint32_t w) { result = w; }
  void setResultDouble(double d) { result = std::bit_cast<uint64_t>(d); }

  // ---- faults -----------------------------------------------------------
  // Prints "zelrun: <message> in function F at code offset N (file line L)"
  // for the current instruction and ends the run with the status.
  [[noreturn]] void fault(int status, const std::string& message);
  std::string where();  // the location part of a fault message

};

// ---- address space (memory.cpp) ------------------------------------------
// Lays out the address space for code and data of the given sizes and
// allocates its host memory (zeroed).  False when it does not fit 32 bits.
bool layOutMemory(Vm& vm, uint32_t codeBytes, uint32_t dataBytes, std::string& error);

// ---- heap (heap.cpp) ------------------------------------------------------
void heapInit(Vm& vm);
uint32_t heapAlloc(Vm& vm, uint32_t size);  // 0 when there is no room
void heapFree(Vm& vm, uint32_t addr, const char* who);
uint32_t heapRealloc(Vm& vm, uint32_t addr, uint32_t size);
// Size of the block at addr, 0 when addr is not the start of a block.
uint32_t heapBlockSize(const Vm& vm, uint32_t addr);
// The plain allocator under the entry points above (the checked heap of
// checkheap.h places its guarded blocks with it).
uint32_t plainHeapAlloc(Vm& vm, uint32_t size);
void plainHeapFree(Vm& vm, uint32_t addr, const char* who);
uint32_t plainHeapRealloc(Vm& vm, uint32_t addr, uint32_t size);
uint32_t plainHeapBlockSize(const Vm& vm, uint32_t addr);

// ---- translation (translate.cpp) -------------------------------------------
// Builds vm.xops and vm.xopAt from the loaded code (after the loader has
// resolved the chains and checked every instruction).
void translateCode(Vm& vm);

// ---- interpreter (interp.cpp, fastloop.cpp) ---------------------------------
// Runs function index fn with the given argument words (first argument
// first) until it returns; leaves its result in vm.result.
void callFunction(Vm& vm, uint32_t fn, const uint32_t* args, uint32_t count);
// Calls what a function pointer value designates: a VM function or a
// builtin.  Faults for anything else.
void callAddress(Vm& vm, uint32_t addr, const uint32_t* args, uint32_t count);
// The two loops over the original instructions, from the registers in vm
// (the instruction at vm.jumpPc): runOriginal until the run level's frame
// returns, stepOriginal for one straight-line instruction.
void runOriginal(Vm& vm);
void stepOriginal(Vm& vm);
// stepOriginal with every write to memory journaled (lockstep.h).
void stepOriginalLockstep(Vm& vm);
// The loop over the translated code, from the registers in vm; falls back to
// runOriginal wherever the original instructions must be run one by one.
void runTranslated(Vm& vm);
// Runs main with argc/argv and returns the exit status.
int runMain(Vm& vm, uint32_t mainFn);

// ---- C library (lib*.cpp) ---------------------------------------------------
// Fills vm.builtins from the builtin table by name.
void bindBuiltins(Vm& vm);
// Sets up the standard streams and the runtime area.
void libInit(Vm& vm);
// Flushes the program's output (at every end of the run).
void libFinish(Vm& vm);
// Name of a builtin number from the builtin table ("builtin N" when unnamed).
std::string builtinName(uint32_t number);
// Ends the run because a builtin is not available here.
[[noreturn]] void unavailable(Vm& vm, uint32_t number);

}  // namespace zelrun
