// The debugger's core driven without the command reader, as an editor's
// debug adapter would: a scripted front end answers every stop and reads
// the program through the core's queries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/unit/zelrun/compile.h"
#include "support/strfmt.h"
#include "tools/zelrun/debugger.h"
#include "tools/zelrun/loader.h"

namespace zelrun {
namespace {

const char kSource[] = R"(long square(long v)
{
    long r;
    r = v * v;
    return r;
}

long total;

int main()
{
    long i;
    for (i = 1; i <= 3; i++)
        total = total + square(i);
    return total;
}
)";

std::vector<uint8_t> compile(const std::string& name) {
  // The name becomes part of the folder the module is built in, so each test needs its own: two
  // tests running at once would otherwise overwrite and remove each other's files.
  return compileModule(kSource, "debugcore_" + name, {"-g", "-gl"});
}

// Answers each stop with the next step of a script.
struct ScriptedFrontEnd : DebugFrontEnd {
  // One entry per expected stop, in order. Each checks the state it finds and says how the program
  // goes on.
  std::vector<std::function<Resume(DebugCore&, const StopInfo&)>> steps;
  size_t next = 0;
  // Stays -1 unless the core reports an exit, which tells a killed run from a finished one.
  int exitStatus = -1;
  bool beforeRun(DebugCore&) override { return true; }
  Resume stopped(DebugCore& core, const StopInfo& stop) override {
    // A stop beyond the end of the script kills the program, so an unexpected stop cannot keep the
    // test running. It shows in the status or in the list of stops.
    if (next >= steps.size()) return Resume::Kill;
    return steps[next++](core, stop);
  }
  void exited(DebugCore&, int status) override { exitStatus = status; }
};

// Runs the program with the core watching; returns the run's status.
int runWith(const std::vector<uint8_t>& bytes, const std::function<void(DebugCore&)>& setup,
            ScriptedFrontEnd& fe) {
  Vm vm;
  std::string error;
  std::vector<LoadInput> in{LoadInput{"p.zo", bytes}};
  EXPECT_TRUE(prepareRun(vm, in, {"p.zo"}, error)) << error;
  SourceMap map(vm);
  DebugCore core(vm, map);
  core.setFrontEnd(&fe);
  Observers hub;
  hub.add(&core);
  // The core is attached through the hub, which has to stay alive for as long as the program runs.
  // Both are locals of this function, declared after the machine they watch.
  vm.observers = &hub;
  // Breakpoints are set once the module is loaded and its source map exists, but before the first
  // instruction runs.
  setup(core);
  int status;
  try {
    status = runMain(vm, static_cast<uint32_t>(vm.entry));
  } catch (const VmStop& stop) {
    // A run that is ended early leaves runMain by this exception, which carries the status. Both
    // ways then meet in the closing calls below.
    status = stop.status;
  }
  hub.end(vm, status);
  libFinish(vm);
  return status;
}

// Evaluates in the given frame, where 0 is the innermost function and 1 its caller. Failures come
// back as text starting with "error: ", so a comparison with an expected value fails and shows the
// reason.
std::string valueOf(DebugCore& core, const std::string& expr, size_t frame = 0) {
  std::vector<DebugFrame> fs = core.frames();
  Value v;
  std::string error;
  // The range check comes first and keeps fs[frame] from being read when there is no such frame.
  // In that case the text after "error: " is empty.
  if (frame >= fs.size() || !core.program().evaluate(fs[frame], expr, v, error)) return "error: " + error;
  return core.program().format(v);
}

// Follows the first call of square from its breakpoint through one step and a finish back into
// main, then lets a watchpoint on total report the three additions.
TEST(DebugCore, BreakpointsFramesValuesAndStepping) {
  std::vector<uint8_t> bytes = compile("stepping");
  ScriptedFrontEnd fe;
  std::vector<std::string> seen;
  fe.steps = {
      [&](DebugCore& core, const StopInfo& stop) {
        EXPECT_EQ(stop.kind, StopInfo::Breakpoint);
        std::vector<DebugFrame> fs = core.frames();
        EXPECT_EQ(fs.size(), 2u);
        EXPECT_EQ(core.framePosition(fs[0]).line, 4);
        EXPECT_EQ(core.frameFunction(fs[0]), "square (v=1)");
        EXPECT_EQ(valueOf(core, "v * 10 + 2"), "12");
        EXPECT_EQ(valueOf(core, "i", 1), "1");  // the caller's local
        EXPECT_EQ(valueOf(core, "total"), "0");
        return Resume::Next;
      },
      [&](DebugCore& core, const StopInfo& stop) {
        EXPECT_EQ(stop.kind, StopInfo::Step);
        EXPECT_EQ(core.framePosition(core.frames()[0]).line, 5);
        EXPECT_EQ(valueOf(core, "r"), "1");
        return Resume::Finish;
      },
      [&](DebugCore& core, const StopInfo& stop) {
        EXPECT_EQ(stop.kind, StopInfo::Finish);
        EXPECT_EQ(stop.returned, "1");
        EXPECT_EQ(core.frames().size(), 1u);
        EXPECT_EQ(core.frameFunction(core.frames()[0]), "main ()");
        std::string error;
        // The watchpoint is set while total is still 0, so the first addition is seen as a change
        // as well.
        EXPECT_NE(core.addWatchpoint("total", 0, error), nullptr) << error;
        // Without this the second and third call of square would stop at the breakpoint and use up
        // the steps meant for the watchpoint.
        EXPECT_TRUE(core.removeBreakpoint(1));
        return Resume::Continue;
      },
      [&](DebugCore&, const StopInfo& stop) {
        EXPECT_EQ(stop.kind, StopInfo::Watch);
        seen.push_back(stop.oldValue + "->" + stop.newValue);
        return Resume::Continue;
      },
      [&](DebugCore&, const StopInfo& stop) {
        seen.push_back(stop.oldValue + "->" + stop.newValue);
        return Resume::Continue;
      },
      [&](DebugCore&, const StopInfo& stop) {
        seen.push_back(stop.oldValue + "->" + stop.newValue);
        return Resume::Continue;
      },
  };
  int status = runWith(bytes, [](DebugCore& core) {
    std::string error;
    ASSERT_NE(core.addBreakpoint("square", error), nullptr) << error;
    std::string bad;
    EXPECT_EQ(core.addBreakpoint("p.zc:400", bad), nullptr);
    EXPECT_FALSE(bad.empty());
  }, fe);
  EXPECT_EQ(status, 14);
  EXPECT_EQ(fe.exitStatus, 14);
    // The finish stopped before main stored square's result.
  EXPECT_EQ(seen, (std::vector<std::string>{"0->1", "1->5", "5->14"}));
}

TEST(DebugCore, ConditionsIgnoreCountsTemporaryBreakpointsAndWrites) {
  std::vector<uint8_t> bytes = compile("conditions");
  ScriptedFrontEnd fe;
  std::vector<std::string> stops;
  fe.steps = {
      [&](DebugCore& core, const StopInfo& stop) {
        stops.push_back(strFormat("%d%s v=", stop.number, stop.temporary ? " temporary" : "") + valueOf(core, "v"));
        // An evaluation that may not write leaves the program alone; one
        // that may, changes what it computes.
        Value v;
        std::string error;
        // The last argument says whether the expression may write. With false the assignment is
        // refused as a whole, and v keeps its 2.
        EXPECT_FALSE(core.evaluate(0, "v = 5", v, error, false));
        EXPECT_EQ(valueOf(core, "v"), "2");
        EXPECT_TRUE(core.evaluate(0, "v = 5", v, error, true)) << error;
        EXPECT_EQ(valueOf(core, "v"), "5");
        return Resume::Continue;
      },
      [&](DebugCore& core, const StopInfo& stop) {
        stops.push_back(strFormat("%d v=", stop.number) + valueOf(core, "v"));
        EXPECT_EQ(core.breakpoints().size(), 1u);  // the temporary one is gone
        // Ignored hits are counted too: two passed over and the one that stopped.
        EXPECT_EQ(core.breakpoints()[0].hits, 3u);
        return Resume::Continue;
      },
  };
  int status = runWith(bytes, [](DebugCore& core) {
    std::string error;
    ASSERT_NE(core.addBreakpoint("square", error, "v >= 2", true), nullptr) << error;
    ASSERT_NE(core.addBreakpoint("p.zc:5", error), nullptr) << error;
    // The first number names the breakpoint, the second says how many hits to pass over.
    EXPECT_TRUE(core.setIgnoreCount(2, 2, error));
    // Conditions are checked where the breakpoint is.
    EXPECT_FALSE(core.setCondition(2, "nosuch > 1", error));
    EXPECT_EQ(error, "In the condition \"nosuch > 1\": No symbol \"nosuch\" in the current context.");
    // An assignment is refused as a condition, and so is a condition for number 9, which does not
    // exist. Breakpoint 2 keeps stopping without a condition, as the second stop shows.
    EXPECT_FALSE(core.setCondition(2, "v = 1", error));
    EXPECT_FALSE(core.setCondition(9, "v", error));
  }, fe);
  EXPECT_EQ(stops, (std::vector<std::string>{"1 temporary v=2", "2 v=3"}));
  EXPECT_EQ(status, 35);  // 1 + 5 * 5 + 9
}

TEST(DebugCore, KillEndsTheRun) {
  std::vector<uint8_t> bytes = compile("kill");
  ScriptedFrontEnd fe;  // no steps: the first stop kills
  int status = runWith(bytes, [](DebugCore& core) {
    std::string error;
    ASSERT_NE(core.addBreakpoint("p.zc:14", error), nullptr) << error;
  }, fe);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fe.exitStatus, -1);  // a killed program does not exit by itself
}

// The hooks of a front end that keeps its own conditions and reads its
// input beside the run: attention (a pause between two instructions),
// passing over breakpoints, instruction steps, watchpoints of a local
// ending with its activation.
TEST(DebugCore, FrontEndHooks) {
  std::vector<uint8_t> bytes = compile("hooks");
  struct HookedFrontEnd : ScriptedFrontEnd {
    int attentions = 0;
    std::vector<std::string> passed, deleted;
    // Says yes to the first call only, which makes a single pause.
    bool attention(DebugCore&) override { return ++attentions == 1; }
    // Breakpoint stops are filtered by the value of v, and other kinds always go through. A stop
    // that is turned down never reaches stopped, so it uses up no step of the script.
    bool shouldStop(DebugCore& core, const StopInfo& stop) override {
      if (stop.kind != StopInfo::Breakpoint) return true;
      std::string v = valueOf(core, "v");
      if (v == "3") return true;
      passed.push_back(v);
      return false;
    }
    void watchDeleted(DebugCore&, int number) override { deleted.push_back(std::to_string(number)); }
  } fe;
  // Carries the address of the pause from the first step to the second, which compares it with the
  // place reached by one instruction.
  uint32_t pausedAt = 0;
  fe.steps = {
      [&](DebugCore& core, const StopInfo& stop) {
        EXPECT_EQ(stop.kind, StopInfo::Pause);
        EXPECT_EQ(core.frameFunction(core.frames()[0]), "main ()");
        pausedAt = core.frames()[0].at;
        return Resume::Instruction;
      },
      [&](DebugCore& core, const StopInfo& stop) {
        EXPECT_EQ(stop.kind, StopInfo::Step);
        uint32_t at = core.frames()[0].at;
        EXPECT_GT(at, pausedAt);
        // Both addresses belong to the same owner, so the single step did not leave the function.
        EXPECT_EQ(core.vm().startOwner[pausedAt], core.vm().startOwner[at]);
        // Only the next instruction start lies between the two.
        for (uint32_t k = pausedAt + 1; k < at; k++) EXPECT_EQ(core.vm().startOwner[k], 0u) << k;
        return Resume::Continue;
      },
      [&](DebugCore& core, const StopInfo& stop) {
        EXPECT_EQ(stop.kind, StopInfo::Breakpoint);
        EXPECT_EQ(valueOf(core, "v"), "3");
        std::string error;
        // Watches a local of the running call of square, so the watchpoint has to end when this
        // call returns.
        EXPECT_NE(core.addWatchpoint("r", 0, error), nullptr) << error;
        return Resume::Continue;
      },
      [&](DebugCore&, const StopInfo& stop) {
        EXPECT_EQ(stop.kind, StopInfo::Watch);
        // Only the new value is checked, because r has no defined value before the assignment.
        EXPECT_EQ(stop.newValue, "9");
        return Resume::Continue;
      },
  };
  int status = runWith(bytes, [](DebugCore& core) {
    std::string error;
    EXPECT_NE(core.addBreakpoint("square", error), nullptr) << error;
    // Asked for before the run starts, so the pause comes while main is still the only function on
    // the stack.
    core.requestAttention();
  }, fe);
  EXPECT_EQ(status, 14);
  // Shows that every step was used. A missing stop would leave steps over, while the program could
  // still return 14.
  EXPECT_EQ(fe.next, fe.steps.size());
  // One request leads to one question, not to one at every instruction.
  EXPECT_EQ(fe.attentions, 1);
  EXPECT_EQ(fe.passed, (std::vector<std::string>{"1", "2"}));
  // Breakpoints and watchpoints share one numbering: the breakpoint on square is 1, so the
  // watchpoint on r is 2.
  EXPECT_EQ(fe.deleted, (std::vector<std::string>{"2"}));
}

}  // namespace
}  // namespace zelrun
