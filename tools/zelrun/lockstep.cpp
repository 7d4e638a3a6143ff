// The lockstep check (lockstep.h).
#include "tools/zelrun/lockstep.h"

#include <algorithm>
#include <cinttypes>

#include "support/strfmt.h"
#include "tools/zelrun/backtrace.h"

namespace zelrun {

namespace {

[[noreturn]] void differs(Vm& vm, const LockstepState& ls, const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "zelrun: lockstep: the translated op %s (%u instructions) in %s differs from the original instructions: %s\n",
               xopName(ls.op->kind), ls.op->n, placeText(vm, CodePlace{ls.cur, ls.at, 0, nullptr}).c_str(),
               what.c_str());
  throw VmStop{kStatusCheck};
}

void compare(Vm& vm, LockstepState& ls, const XOp* next, bool counted) {
  ls.pending = false;
  // What the translated op left.
  const uint32_t tsp = vm.sp, tfp = vm.fp, tcur = vm.cur, tserial = vm.nextSerial;
  const uint64_t tresult = vm.result, tbudget = vm.budget;
  const size_t tframes = vm.frameCount;
  const bool entered = tframes > ls.frames;
  const Frame tframe = entered ? vm.frames[tframes - 1] : Frame{};
  // The bytes the translated op left where it wrote, by address.
  auto& written = ls.finals;
  written.clear();
  for (auto [a, old] : ls.translated) written.emplace_back(a, vm.mem[a]);
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
  for (auto it = ls.translated.rbegin(); it != ls.translated.rend(); ++it) vm.mem[it->first] = it->second;
  // The same from the same start on the original instructions.
  vm.sp = ls.sp;
  vm.fp = ls.fp;
  vm.cur = ls.cur;
  vm.result = ls.result;
  vm.budget = ls.budget;
  vm.frameCount = ls.frames;
  vm.nextSerial = ls.serial;
  vm.jumpPc = vm.exec.data() + ls.at;
  ls.original.clear();
  ls.intoOriginal = true;
  for (unsigned k = 0; k < ls.op->n; k++) stepOriginalLockstep(vm);
  ls.intoOriginal = false;

  auto word = [&](const char* name, uint64_t t, uint64_t o) {
    if (t != o)
      differs(vm, ls, strFormat("%s is %" PRIu64 " (0x%" PRIx64 ") translated, %" PRIu64 " (0x%" PRIx64 ") original", name, t, t, o, o));
  };
  word("sp", tsp, vm.sp);
  word("fp", tfp, vm.fp);
  word("the function", tcur, vm.cur);
  word("the result register", tresult, vm.result);
  word("the frame count", tframes, vm.frameCount);
  word("the activation serial", tserial, vm.nextSerial);
  if (counted) word("the instructions left", tbudget, vm.budget);
  word("the next instruction's code index", next->at, static_cast<uint64_t>(vm.jumpPc - vm.exec.data()));
  if (entered) {
    Frame& o = vm.frames[tframes - 1];
    word("the new frame's return position", static_cast<uint64_t>(tframe.retPc - vm.exec.data()),
         static_cast<uint64_t>(o.retPc - vm.exec.data()));
    word("the new frame's caller frame", tframe.fp, o.fp);
    word("the new frame's stack pointer", tframe.sp, o.sp);
    o = tframe;  // the translated loop's record, which knows its return op
  }
  // Memory: every byte either path wrote, except the dead stack below sp;
  // a byte only the original instructions wrote had its old value on the
  // translated path.
  auto& before = ls.original;
  std::stable_sort(before.begin(), before.end(), [](auto& x, auto& y) { return x.first < y.first; });
  before.erase(std::unique(before.begin(), before.end(), [](auto& x, auto& y) { return x.first == y.first; }),
               before.end());
  auto check = [&](uint32_t a, uint8_t t) {
    if (!(a >= vm.stackLimit && a < vm.sp) && t != vm.mem[a])
      differs(vm, ls, strFormat("the byte at 0x%08X is 0x%02X translated, 0x%02X original", a, t, vm.mem[a]));
  };
  size_t k = 0;
  for (auto [a, t] : written) {
    for (; k < before.size() && before[k].first < a; k++) check(before[k].first, before[k].second);
    if (k < before.size() && before[k].first == a) k++;
    check(a, t);
  }
  for (; k < before.size(); k++) check(before[k].first, before[k].second);
}

}  // namespace

uint8_t* journalWrite(Vm& vm, uint8_t* p, uint32_t n) {
  LockstepState& ls = *vm.lockstep;
  auto& j = ls.intoOriginal ? ls.original : ls.translated;
  uint32_t a = static_cast<uint32_t>(p - vm.mem);
  for (uint32_t i = 0; i < n; i++) j.emplace_back(a + i, p[i]);
  return p;
}

void lockstepAt(Vm& vm, const XOp* op, bool counted) {
  LockstepState& ls = *vm.lockstep;
  if (ls.pending) compare(vm, ls, op, counted);
  ls.pending = true;
  ls.op = op;
  ls.at = op->at;
  ls.sp = vm.sp;
  ls.fp = vm.fp;
  ls.cur = vm.cur;
  ls.result = vm.result;
  ls.budget = vm.budget;
  ls.frames = vm.frameCount;
  ls.serial = vm.nextSerial;
  ls.translated.clear();
}

void lockstepDrop(Vm& vm) { vm.lockstep->pending = false; }

void lockstepHandover(Vm& vm) {
  LockstepState& ls = *vm.lockstep;
  if (!ls.pending) return;
  ls.pending = false;
  if (vm.sp != ls.sp) differs(vm, ls, "it moved the stack pointer before handing over");
  // The dead stack below sp may hold what the op began to push.
  for (auto [a, old] : ls.translated)
    if (!(a >= vm.stackLimit && a < vm.sp) && vm.mem[a] != old)
      differs(vm, ls, strFormat("it wrote the byte at 0x%08X before handing over", a));
}

}  // namespace zelrun
