// The lockstep check (lockstep.h).
#include "tools/zelrun/lockstep.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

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

// Puts back what a path's writes overwrote, the last write first.
void undo(Vm& vm, const WriteJournal& j) {
  for (auto it = j.writes.rbegin(); it != j.writes.rend(); ++it)
    std::memcpy(vm.mem + it->addr, j.old.data() + it->at, it->len);
}

void compare(Vm& vm, LockstepState& ls, const XOp* next, bool counted) {
  ls.pending = false;
  // What the translated op left.
  const uint32_t tsp = vm.sp, tfp = vm.fp, tcur = vm.cur, tserial = vm.nextSerial;
  const uint64_t tresult = vm.result, tbudget = vm.budget;
  const size_t tframes = vm.frameCount;
  const bool entered = tframes > ls.frames;
  const Frame tframe = entered ? vm.frames[tframes - 1] : Frame{};
  // The bytes the translated op left where it wrote, in its writes' order;
  // then memory as the op found it.
  ls.finals.clear();
  for (const auto& w : ls.translated.writes) ls.finals.insert(ls.finals.end(), vm.mem + w.addr, vm.mem + w.addr + w.len);
  undo(vm, ls.translated);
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
  // Memory: every byte either path wrote, except the dead stack below sp.
  // The original bytes there are kept; memory goes back to where the op
  // began and takes the translated op's writes again, and the two are
  // compared place by place.
  auto& spans = ls.spans;
  spans.clear();
  for (const WriteJournal* j : {&ls.translated, &ls.original})
    for (const auto& w : j->writes) spans.emplace_back(w.addr, w.addr + w.len);
  std::sort(spans.begin(), spans.end());
  size_t merged = 0;
  for (auto s : spans) {
    if (merged && s.first <= spans[merged - 1].second)
      spans[merged - 1].second = std::max(spans[merged - 1].second, s.second);
    else
      spans[merged++] = s;
  }
  spans.resize(merged);
  ls.originalFinals.clear();
  for (auto [from, to] : spans) ls.originalFinals.insert(ls.originalFinals.end(), vm.mem + from, vm.mem + to);
  undo(vm, ls.original);
  size_t k = 0;
  for (const auto& w : ls.translated.writes) {
    std::memcpy(vm.mem + w.addr, ls.finals.data() + k, w.len);
    k += w.len;
  }
  k = 0;
  for (auto [from, to] : spans) {
    const uint8_t* o = ls.originalFinals.data() + k;
    k += to - from;
    if (std::memcmp(vm.mem + from, o, to - from) == 0) continue;
    for (uint32_t a = from; a < to; a++, o++)
      if (!(a >= vm.stackLimit && a < vm.sp) && vm.mem[a] != *o)
        differs(vm, ls, strFormat("the byte at 0x%08X is 0x%02X translated, 0x%02X original", a, vm.mem[a], *o));
  }
}

}  // namespace

uint8_t* journalWrite(Vm& vm, uint8_t* p, uint32_t n) {
  LockstepState& ls = *vm.lockstep;
  auto& j = ls.intoOriginal ? ls.original : ls.translated;
  if (n == 0) return p;  // a block move of no bytes writes nothing
  j.writes.push_back({static_cast<uint32_t>(p - vm.mem), n, j.old.size()});
  j.old.insert(j.old.end(), p, p + n);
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
  for (const auto& w : ls.translated.writes)
    for (uint32_t i = 0; i < w.len; i++) {
      const uint32_t a = w.addr + i;
      if (!(a >= vm.stackLimit && a < vm.sp) && vm.mem[a] != ls.translated.old[w.at + i])
        differs(vm, ls, strFormat("it wrote the byte at 0x%08X before handing over", a));
    }
}

}  // namespace zelrun
