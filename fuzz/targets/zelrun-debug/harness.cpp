// zelrun's debugger reading a command file, as `zelrun --commands FILE
// prog.zo` does: the command reader, locations, breakpoint conditions and
// the expressions of print, set var, display, ptype, whatis and x, over a
// fixed program (compiled with -g -gl once, in the scratch directory) with
// structures, arrays, pointers, strings, a recursion and a loop.  Every run
// must end with a status of zelrun's own, whatever the commands.
#include <fstream>
#include <string>

#include "driver/driver.h"
#include "fuzz/common/harness.h"
#include "tools/zelrun/loader.h"

namespace {

const char kProgram[] = R"(struct Pt { long x; long y; };
struct Node { long count; struct Pt pts[3]; char name[8]; struct Node *next; unsigned char flags; double w; };
static long counter;
char *label = "shape";
unsigned short small = 7;

long depth(struct Node *n, long d)
{
    if (n == 0 || d > 20)
        return d;
    return depth(n->next, d + 1);
}

long walk(struct Node *n)
{
    long i, s;
    s = 0;
    for (i = 0; i < n->count; i++)
        s = s + n->pts[i].x * n->pts[i].y;
    counter = counter + s;
    return s;
}

int main()
{
    struct Node a, b;
    long k;
    a.count = 3; b.count = 2;
    for (k = 0; k < 3; k++) {
        a.pts[k].x = k; a.pts[k].y = k + 1;
        b.pts[k].x = 2 * k; b.pts[k].y = 1;
    }
    a.name[0] = 'a'; a.name[1] = 0; b.name[0] = 'b'; b.name[1] = 0;
    a.next = &b; b.next = 0; a.flags = 200; a.w = 1.5;
    for (k = 0; k < 4; k++)
        walk(k % 2 ? &a : &b);
    return (int) depth(&a, 0) + (int) counter % 7;
}
)";

std::vector<zelrun::LoadInput> program() {
  static std::vector<zelrun::LoadInput> modules;
  if (!modules.empty()) return modules;
  std::string dir = zelfuzz::scratchDir();
  std::string src = dir + "/debugged.zc", out = dir + "/debugged.zo";
  std::ofstream(src) << kProgram;
  const char* args[] = {"zelcc", "-g", "-gl", "-o", out.c_str(), src.c_str()};
  if (runZelcc(6, args) != 0) std::abort();
  zelrun::LoadInput in;
  in.path = out;
  std::ifstream f(out, std::ios::binary);
  in.bytes.assign(std::istreambuf_iterator<char>(f), {});
  modules.push_back(std::move(in));
  return modules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<zelrun::LoadInput> modules = program();
  std::string commands = zelfuzz::scratchDir() + "/commands";
  if (!zelfuzz::writeFile(commands, data, size)) return 0;
  zelrun::RunOptions opt;
  opt.instructionLimit = 200000;
  opt.heapBytes = 64 * 1024;
  opt.stackBytes = 256 * 1024;
  opt.debug = true;
  opt.debugCommands = commands;
  zelrun::runProgram(modules, opt, {modules[0].path});
  return 0;
}
