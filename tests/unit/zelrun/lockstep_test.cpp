// The tests' checks of the translated code: an op made wrong on purpose is
// caught by the lockstep comparison, and an op that hands over without a
// fault is noted as a fallback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/unit/zelrun/compile.h"
#include "isa/typecodes.h"
#include "tools/zelrun/loader.h"
#include "tools/zelrun/lockstep.h"
#include "tools/zelrun/xcode.h"

namespace zelrun {
namespace {

// Traced by hand, s goes 2, 7, 17, 34 over the four turns, because step(i) gives 1, 4, 7, 10 and
// the doubled w gives 1, 1, 3, 7. The tests look up ops by kind in this program's translation, so
// an edit here must keep those kinds present and kExpected in agreement.
const char kSource[] = R"(struct pt { long x, y; double w; };
struct pt pts[4];
long step(long v) { return v * 3 + 1; }
int main()
{
    long i, s;
    struct pt a;
    double d;
    s = 0;
    d = 0.5;
    for (i = 0; i < 4; i++) {
        a.x = i; a.y = step(i); a.w = d;
        pts[i] = a;
        d = d + i;
        s = s + pts[i].y + (long)(pts[i].w * 2.0);
    }
    return s;
}
)";

std::vector<uint8_t> compile() {
  return compileModule(kSource, std::string("lockstep_") + testing::UnitTest::GetInstance()->current_test_info()->name());
}

// The text behind fallback is read after run has destroyed its Vm, so it has to outlive the Vm.
struct Outcome {
  int status = -1;
  std::string stderrText;
  const char* fallback = nullptr;
};

// Loads the program, changes its translated code with `mutate`, runs main.
Outcome run(const RunOptions& opt, const std::function<void(Vm&)>& mutate) {
  // The module is compiled once per process, under the name of whichever test gets here first.
  // Each call still loads it into a new Vm, so one case's changes never reach the next.
  static const std::vector<uint8_t> bytes = compile();
  Vm vm;
  vm.opt = opt;
  std::string error;
  std::vector<LoadInput> in{LoadInput{"p.zo", bytes}};
  EXPECT_TRUE(prepareRun(vm, in, {"p.zo"}, error)) << error;
  // The change has to come between prepareRun, after which the translated ops are there to search,
  // and runMain, which executes them.
  mutate(vm);
  Outcome o;
  testing::internal::CaptureStderr();
  try {
    o.status = runMain(vm, static_cast<uint32_t>(vm.entry));
  } catch (const VmStop& stop) {
    o.status = stop.status;
  }
  o.stderrText = testing::internal::GetCapturedStderr();
  o.fallback = vm.fallbackWhy;
  libFinish(vm);
  return o;
}

// Returns the first op of the kind in translation order, or null when the translation has none.
XOp* firstOf(Vm& vm, uint16_t kind) {
  for (XOp& op : vm.xops)
    if (op.kind == kind) return &op;
  return nullptr;
}

constexpr int kExpected = 22 + 12;  // the step(i) and twice the doubles 0.5 0.5 1.5 3.5

TEST(Lockstep, TheUnchangedProgramPasses) {
  RunOptions opt;
  opt.lockstep = true;
  Outcome o = run(opt, [](Vm&) {});
  EXPECT_EQ(o.status, kExpected) << o.stderrText;
  EXPECT_EQ(o.stderrText, "");
  EXPECT_EQ(o.fallback, nullptr);
}

TEST(Lockstep, AWrongOpIsCaught) {
  struct Case {
    const char* what;
    uint16_t kind;
    std::function<void(XOp&)> change;
    const char* expect;  // part of the message
  } cases[] = {
      {"a constant", XK_PUSHK2, [](XOp& op) { op.b += 1; }, "PUSHK2"},
      {"an operation", XK_K_MUL_D, [](XOp& op) { op.kind = XK_K_ADD_D; }, "the byte at"},
      {"a block store's size", XK_STBLK, [](XOp& op) { op.a -= 4; }, "STBLK"},
      {"a conversion", XK_F_CVT_LD, [](XOp& op) { op.kind = XK_NOP; }, "sp is"},
      {"a frame slot", XK_ADD_D_STF, [](XOp& op) { op.a -= 8; }, "ADD_D_STF"},
      {"a branch target", XK_INCF_F_K_J_GE, [](XOp& op) { op.c += 1; }, "the next instruction"},
  };
  for (const Case& c : cases) {
    RunOptions opt;
    opt.lockstep = true;
    bool found = false;
    Outcome o = run(opt, [&](Vm& vm) {
      XOp* op = firstOf(vm, c.kind);
      found = op != nullptr;
      if (op) {
        c.change(*op);
        vm.xopHandlers = nullptr;  // the handlers are looked up again
      }
    });
    // Without this check, a kind gone from the translation would leave the program unchanged, and
    // the failure would look like a missed comparison.
    ASSERT_TRUE(found) << c.what;
    EXPECT_EQ(o.status, kStatusCheck) << c.what << "\n" << o.stderrText;
    EXPECT_NE(o.stderrText.find("lockstep"), std::string::npos) << c.what << "\n" << o.stderrText;
    EXPECT_NE(o.stderrText.find(c.expect), std::string::npos) << c.what << "\n" << o.stderrText;
  }
}

TEST(Lockstep, AHandoverWithoutAFaultIsNoted) {
  RunOptions plain;
  // Lockstep is off here. The replaced op hands its instruction over, and the program must still
  // end with the normal result while vm.fallbackWhy keeps the reason.
  Outcome o = run(plain, [](Vm& vm) { firstOf(vm, XK_ADD)->kind = XK_FAULT; });
  EXPECT_EQ(o.status, kExpected) << o.stderrText;
  ASSERT_NE(o.fallback, nullptr);
  EXPECT_STREQ(o.fallback, "an instruction that faults here");
  // The same options with no change must leave no reason behind, which ties the note above to the
  // replaced op.
  Outcome clean = run(plain, [](Vm&) {});
  EXPECT_EQ(clean.fallback, nullptr);
}

}  // namespace
}  // namespace zelrun
