// The debug adapter's requests and events (adapter.h).
#include "tools/zeldap/adapter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <new>

#include "isa/format.h"
#include "objfile/listing.h"
#include "objfile/objreader.h"
#include "support/json.h"
#include "support/le.h"
#include "support/strfmt.h"
#include "tools/zeldap/stdio.h"
#include "tools/zeldap/wire.h"
#include "tools/zelrun/backtrace.h"
#include "tools/zelrun/checkheap.h"
#include "tools/zelrun/debugger.h"
#include "tools/zelrun/loader.h"
#include "tools/zelrun/observer.h"
#include "tools/zelrun/srcmap.h"

namespace zeldap {

namespace {

using json::Value;
using zelrun::DebugCore;
using zelrun::DebugFrame;
using zelrun::Resume;
using zelrun::StopInfo;
using zelrun::VType;
namespace fs = std::filesystem;

// The program is shown to the client as a single thread. The threads answer and the stopped and
// continued events must all carry this same id.
constexpr int kThreadId = 1;

Value object() { return Value::object(); }

// Three bytes become four characters, and missing bytes of the last group become '='. The two
// bytes "Ma" give v = 0x4D6100, whose six-bit groups are 19, 22 and 4, so the result is "TWE=". No
// bytes give an empty string.
std::string base64(const uint8_t* p, size_t n) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    s += k[(v >> 18) & 63];
    s += k[(v >> 12) & 63];
    s += i + 1 < n ? k[(v >> 6) & 63] : '=';
    s += i + 2 < n ? k[v & 63] : '=';
  }
  return s;
}

// The statuses of the checked heap's errors.
bool isHeapStatus(int status) {
  return status == zelrun::kStatusHeap || status == zelrun::kStatusHeapAccess || status == zelrun::kStatusLeak ||
         status == zelrun::kStatusHeapErrors;
}

// The ten characters this makes fit the limit in parseAddress, so a reference sent to the client
// can be read when it comes back.
std::string hexAddress(uint32_t a) { return strFormat("0x%08X", a); }

// The expression of a part of a value: "[k]" an element, "*" what a
// pointer points to, else a member.
std::string childExpression(const std::string& parent, const std::string& part) {
  // A postfix operator binds tighter than a leading '*', so a parent that starts with one is put
  // in parentheses: "*p" with "x" gives "(*p).x", and with "[2]" it gives "(*p)[2]". A plain "a"
  // with "b" gives "a.b".
  std::string p = parent.rfind('*', 0) == 0 ? "(" + parent + ")" : parent;
  if (part.rfind('[', 0) == 0) return p + part;
  if (part == "*") return "*" + p;
  return p + "." + part;
}

// A memory reference the client hands back: "0x..." or decimal.
bool parseAddress(const std::string& s, uint32_t& out) {
  // Twelve characters cannot overflow the 64-bit parse. Base 0 also takes a leading 0 as octal, so
  // "010" is 8. Trailing characters are refused, and "-1" is too, since it wraps to a value above
  // 32 bits. On failure out is left alone.
  if (s.empty() || s.size() > 12) return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (*end || v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// A null value removes the variable. On Windows that is done by setting it to the empty string,
// which _putenv_s treats as removal. An empty name or one containing '=' cannot name a variable
// and is refused before the platform is asked.
bool setEnvironment(const std::string& name, const Value& v) {
  if (name.empty() || name.find('=') != std::string::npos) return false;
#ifdef _WIN32
  return _putenv_s(name.c_str(), v.isString() ? v.str().c_str() : "") == 0;
#else
  if (v.isNull()) return unsetenv(name.c_str()) == 0;
  return setenv(name.c_str(), v.str().c_str(), 1) == 0;
#endif
}

// The launch request's arguments.
struct LaunchConfig {
  // The entry of "program" comes first and those of "modules" follow. The first one also becomes
  // the program's argv[0].
  std::vector<std::string> modules, args;
  std::string cwd, stdinFile;
  bool stopOnEntry = false, checkHeap = false;
  bool noDebug = false;  // "run without debugging": nothing stops but a pause
};

// A loaded program and the tools that watch its run.
struct Session {
  // Must stay in the order of vm.modules and keep its bytes after loading, because view reads a
  // module's bytes by the same index when a disassembly first needs them.
  std::vector<zelrun::LoadInput> inputs;
  std::vector<ObjectModuleView> views;  // for the disassembly, read once asked for
  std::vector<bool> viewRead;
  // The members below are built on this Vm, so it is declared ahead of them. Members are destroyed
  // in reverse order, and the Vm therefore outlives the map, the core and the checked heap.
  std::unique_ptr<zelrun::Vm> vm;
  std::unique_ptr<zelrun::SourceMap> map;
  std::unique_ptr<DebugCore> core;
  std::unique_ptr<zelrun::CheckedHeap> heap;
  zelrun::Observers hub;
};

// A breakpoint as the client set it.
struct ClientBreakpoint {
  enum Kind { Line, Function, Data } kind = Line;
  // The client's number, which stays the same when the program is loaded again. The core's number
  // below belongs to one DebugCore and is given out anew with each load.
  int id = 0;
  int core = 0;  // the core's number, 0 when it has none
  std::string path, name;  // Line: the source; Function: the name; Data: the expression
  std::string file;        // Function: the source file of its first line
  int line = 0;
  std::string condition, hitCondition, logMessage;
  uint64_t hits = 0;
  std::string message;  // why it is not verified
};

// What a variables reference designates: a scope of a frame, or a value
// whose parts are its children.
struct VarRef {
  // An index into clientFrames, counted from 0. The frame ids the client sees are one higher.
  size_t frame = 0;
  int scope = -1;  // 0 locals, 1 arguments, 2 statics, 3 globals; -1 a value
  zelrun::Value value;
  std::string expr;
};

// A frame as the client sees it: a VM function, or a builtin that called
// back into the program (qsort).
struct ClientFrame {
  bool builtin = false;
  const char* builtinName = nullptr;
  DebugFrame f;
};

// Tells request which loop is serving it: Idle from serve with no program running, Running from
// attention in the middle of a run, Stopped from the loop in stopped.
enum class Mode { Idle, Running, Stopped };

// What the caller of dispatch has to do once the request is answered, since a handler cannot
// resume or end the program itself. The loop in stopped obeys kill and resume, attention obeys
// pause and kill, and serve ignores the result because nothing is running. The field how counts
// only when resume is set.
struct Action {
  bool resume = false, kill = false, pause = false;
  Resume how = Resume::Continue;
};

// Two threads meet in the queue. readerLoop parses the client's messages into it, and the thread
// that called serve takes them out, answers them and also runs the program. While the program
// runs, the reader wakes the core, which calls attention to serve what has arrived. At a stop the
// core calls stopped, which serves requests until one resumes or kills. Apart from the queue,
// inputEnded_ and the two atomics, the state is meant for the serving thread alone.
class Adapter : public zelrun::DebugFrontEnd {
 public:
  int serve();

  // DebugFrontEnd.
  bool beforeRun(DebugCore&) override { return true; }
  Resume stopped(DebugCore& core, const StopInfo& stop) override;
  void exited(DebugCore&, int status) override { exitStatus_ = status; }
  bool shouldStop(DebugCore& core, const StopInfo& stop) override;
  void watchDeleted(DebugCore&, int number) override;
  bool attention(DebugCore& core) override;

 private:
  // ---- messages ----
  void readerLoop();
  bool take(MessageReader::Item& out);  // blocking; false at the end of the input
  bool poll(MessageReader::Item& out);  // false when none is waiting
  void send(Value message);
  void event(const char* name, Value body = object());
  void respond(const Value& req, Value body = object());
  void fail(const Value& req, const std::string& message);
  void console(const std::string& text);

  Action dispatch(const MessageReader::Item& item, Mode mode);
  Action request(const Value& req, const std::string& cmd, const Value& args, Mode mode);

  // ---- requests ----
  void initialize(const Value& req);
  bool configure(const Value& args, std::string& error);
  void launch(const Value& req, const Value& args);
  bool load(std::string& error);
  void setBreakpoints(const Value& req, const Value& args);
  void setFunctionBreakpoints(const Value& req, const Value& args);
  void replaceBreakpoints(const Value& req, const Value& list, ClientBreakpoint::Kind kind, const std::string& path);
  void setDataBreakpoints(const Value& req, const Value& args);
  void dataBreakpointInfo(const Value& req, const Value& args);
  void setExceptionBreakpoints(const Value& req, const Value& args);
  void stackTrace(const Value& req, const Value& args);
  void scopes(const Value& req, const Value& args);
  bool refOf(const Value& req, const Value& args, VarRef& r, DebugFrame& f);
  void variables(const Value& req, const Value& args);
  void setVariable(const Value& req, const Value& args);
  void evaluate(const Value& req, const Value& args);
  void exceptionInfo(const Value& req);
  void disassemble(const Value& req, const Value& args);
  void readMemory(const Value& req, const Value& args);

  // ---- the run ----
  void run();
  void applyBreakpoint(ClientBreakpoint& b);
  void removeFromCore(ClientBreakpoint& b);
  Value breakpointBody(const ClientBreakpoint& b) const;
  std::vector<ClientFrame> clientFrames() const;
  bool frameOf(const Value& args, DebugFrame& out, size_t& index) const;
  std::string sourcePath(const std::string& file) const;
  Value variable(const std::string& name, const zelrun::Value& v, const std::string& expr, size_t frame);
  bool expandable(const zelrun::Value& v) const;
  std::vector<std::pair<std::string, zelrun::Value>> children(const zelrun::Value& v) const;
  bool truth(const DebugFrame& f, const std::string& expr, bool& out, std::string& error) const;
  std::string interpolate(const DebugFrame& f, const std::string& message) const;
  const ObjectModuleView* view(int module);

  Stdio io_;
  MessageReader reader_;
  Mutex queueMutex_;
  Condition queued_;
  std::deque<MessageReader::Item> queue_;
  bool inputEnded_ = false;
  // The core the reader may wake, set by run for the length of a run and null otherwise.
  std::atomic<DebugCore*> watching_{nullptr};
  std::atomic<int> seq_{1};

  // The program starts once it is both launched and configured, in whichever order the two
  // requests come. startRun_ then makes serve's inner loop call run, and quit_ ends both of its
  // loops.
  bool initialized_ = false, configured_ = false, quit_ = false, startRun_ = false;
  // restart_ asks run to load the modules again after the program has ended. killing_ makes
  // stopped answer Kill at once, and terminatedSent_ keeps the end of a run from sending a second
  // terminated event.
  bool restart_ = false, killing_ = false, terminatedSent_ = false;
  LaunchConfig config_;
  std::unique_ptr<Session> session_;
  std::vector<ClientBreakpoint> bps_;
  int nextBreakpointId_ = 1;
  bool breakOnFault_ = true, breakOnHeap_ = true;
  // The core's number for the one-time breakpoint on main that stopOnEntry asks for, or 0 when
  // there is none.
  int entryBreakpoint_ = 0;
  int exitStatus_ = 0;
  // While stopped.
  std::vector<VarRef> refs_;
  // lastFault_ and faultTrace_ describe the current stop only while this is set. They may
  // otherwise be left from an earlier one.
  bool stoppedByFault_ = false;
  StopInfo lastFault_;
  std::string faultTrace_;
};

// ---- messages ------------------------------------------------------------------

void Adapter::readerLoop() {
  char buf[65536];
  for (;;) {
    size_t n = io_.readProtocol(buf, sizeof buf);
    // The lock is taken after the blocking read, so the serving thread can use the queue while the
    // client is silent. It is then held through requestAttention, and run clears watching_ under
    // the same lock, so the core cannot go away between the load and the call.
    Lock lock(queueMutex_);
    if (n == 0) {
      inputEnded_ = true;
    } else {
      // A read need not match message boundaries: it may complete no message, or several, and the
      // rest waits in reader_ for the next read.
      reader_.feed(buf, n);
      MessageReader::Item item;
      while (reader_.next(item)) queue_.push_back(std::move(item));
    }
    // Waiters are woken at the end of the input too. Otherwise take would wait for ever, and a
    // running program would not learn that its client has gone.
    queued_.notifyAll();
    if (DebugCore* core = watching_.load()) core->requestAttention();
    if (n == 0) return;
  }
}

// Messages queued before the input ended are still handed out. The result is false only when the
// queue is empty and no more can come.
bool Adapter::take(MessageReader::Item& out) {
  Lock lock(queueMutex_);
  while (queue_.empty() && !inputEnded_) queued_.wait(queueMutex_);
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

// An empty queue looks the same here whether or not the input has ended, so attention tests
// inputEnded_ itself.
bool Adapter::poll(MessageReader::Item& out) {
  Lock lock(queueMutex_);
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

// Builds a new object so that seq comes first, ahead of the message's own members. The counter is
// atomic, which keeps the numbers distinct when messages are sent from more than one thread.
void Adapter::send(Value message) {
  Value m = object();
  m.set("seq", seq_.fetch_add(1));
  for (const auto& [k, v] : message.members()) m.set(k, v);
  io_.writeProtocol(frame(m));
}

void Adapter::event(const char* name, Value body) {
  Value m = object();
  m.set("type", "event");
  m.set("event", name);
  m.set("body", std::move(body));
  send(std::move(m));
}

void Adapter::respond(const Value& req, Value body) {
  Value m = object();
  m.set("type", "response");
  m.set("request_seq", req["seq"].integer(0));
  m.set("success", true);
  m.set("command", req["command"].str());
  m.set("body", std::move(body));
  send(std::move(m));
}

// The text goes out twice, as the short message of the response and as the structured error in its
// body. A message that could not be parsed is passed as an empty object, and request_seq is then
// 0.
void Adapter::fail(const Value& req, const std::string& message) {
  Value m = object();
  m.set("type", "response");
  m.set("request_seq", req["seq"].integer(0));
  m.set("success", false);
  m.set("command", req["command"].str());
  m.set("message", message);
  Value error = object();
  error.set("id", 1);
  error.set("format", message);
  error.set("showUser", false);
  Value body = object();
  body.set("error", std::move(error));
  m.set("body", std::move(body));
  send(std::move(m));
}

// The text is sent as it stands, so the caller supplies the newline.
void Adapter::console(const std::string& text) {
  Value body = object();
  body.set("category", "console");
  body.set("output", text);
  event("output", std::move(body));
}

// Lets only a well-formed request through to request, so the handlers can rely on a numeric seq, a
// string command and arguments that are an object or absent. Whatever is turned away here gives an
// empty action and leaves the program as it is.
Action Adapter::dispatch(const MessageReader::Item& item, Mode mode) {
  if (!item.ok) {
    Value none = object();
    fail(none, item.error);
    return {};
  }
  const Value& m = item.message;
  if (m["type"].str() != "request") {
    // Responses to requests this adapter never makes, events: not for it.
    if (m["type"].str() != "response" && m["type"].str() != "event")
      fail(m, "a message of type \"" + m["type"].str() + "\": only requests are served");
    return {};
  }
  if (!m["seq"].isNumber() || !m["command"].isString()) {
    fail(m, "a request needs a number seq and a string command");
    return {};
  }
  const Value& args = m["arguments"];
  if (!args.isNull() && !args.isObject()) {
    fail(m, "the arguments of a request are an object");
    return {};
  }
  return request(m, m["command"].str(), args, mode);
}

// ---- requests --------------------------------------------------------------------

Action Adapter::request(const Value& req, const std::string& cmd, const Value& args, Mode mode) {
  Action a;
  if (cmd == "initialize") {
    initialize(req);
    return a;
  }
  // A client may leave before it has introduced itself, so disconnect is exempt.
  if (!initialized_ && cmd != "disconnect") {
    fail(req, "the first request is initialize");
    return a;
  }
  bool stopped = mode == Mode::Stopped;
  // Sends the failure answer itself, so a caller that gets false must not answer again.
  auto needStopped = [&]() {
    if (stopped) return true;
    fail(req, mode == Mode::Running ? "the program is running" : "the program is not being run");
    return false;
  };
  if (cmd == "launch") {
    // session_ stays set after the program has ended, and a second launch is still refused then. A
    // launch that failed leaves it empty, so the client may try again.
    if (session_) fail(req, "a program has been launched already");
    else launch(req, args);
  } else if (cmd == "attach") {
    fail(req, "zeldap launches programs; it cannot attach to one");
  } else if (cmd == "configurationDone") {
    respond(req);
    configured_ = true;
    // With no program loaded yet, only configured_ is noted, and launch starts the run when it has
    // succeeded.
    if (session_ && mode == Mode::Idle) startRun_ = true;
  } else if (cmd == "setBreakpoints") {
    setBreakpoints(req, args);
  } else if (cmd == "setFunctionBreakpoints") {
    setFunctionBreakpoints(req, args);
  } else if (cmd == "setExceptionBreakpoints") {
    setExceptionBreakpoints(req, args);
  } else if (cmd == "dataBreakpointInfo") {
    dataBreakpointInfo(req, args);
  } else if (cmd == "setDataBreakpoints") {
    setDataBreakpoints(req, args);
  } else if (cmd == "threads") {
    Value t = object();
    t.set("id", kThreadId);
    t.set("name", "main");
    Value list = Value::array();
    list.push(std::move(t));
    Value body = object();
    body.set("threads", std::move(list));
    respond(req, std::move(body));
  } else if (cmd == "stackTrace") {
    if (needStopped()) stackTrace(req, args);
  } else if (cmd == "scopes") {
    if (needStopped()) scopes(req, args);
  } else if (cmd == "variables") {
    if (needStopped()) variables(req, args);
  } else if (cmd == "setVariable") {
    if (needStopped()) setVariable(req, args);
  } else if (cmd == "evaluate") {
    if (needStopped()) evaluate(req, args);
  } else if (cmd == "exceptionInfo") {
    if (needStopped()) exceptionInfo(req);
  } else if (cmd == "disassemble") {
    // Needs a loaded program but no stop, because it works from the module's bytes and the source
    // map rather than from the program's frames or data.
    if (session_) disassemble(req, args);
    else fail(req, "no program has been launched");
  } else if (cmd == "readMemory") {
    if (needStopped()) readMemory(req, args);
  } else if (cmd == "continue" || cmd == "next" || cmd == "stepIn" || cmd == "stepOut") {
    if (!needStopped()) return a;
    Value body = object();
    if (cmd == "continue") body.set("allThreadsContinued", true);
    // The answer goes out before the action reaches the loop in stopped, so the client gets it
    // ahead of the continued event.
    respond(req, std::move(body));
    bool instruction = args["granularity"].str() == "instruction";
    a.resume = true;
    // The order of the tests matters: continue and stepOut are settled before the granularity is
    // looked at, so "instruction" changes only next and stepIn, which both become a single
    // instruction.
    a.how = cmd == "continue" ? Resume::Continue
            : cmd == "stepOut" ? Resume::Finish
            : instruction      ? Resume::Instruction
            : cmd == "next"    ? Resume::Next
                               : Resume::Step;
  } else if (cmd == "pause") {
    respond(req);
    // In the other modes a pause is answered but has nothing to do.
    if (mode == Mode::Running) a.pause = true;
  } else if (cmd == "terminate" || cmd == "disconnect") {
    respond(req);
    // Only disconnect ends the adapter. After terminate it goes on serving requests.
    if (cmd == "disconnect") quit_ = true;
    // With a program under way, the terminated event is left to run, which sends it once the
    // program has unwound. Only the idle case sends it from here.
    if (mode != Mode::Idle) {
      a.kill = true;
      killing_ = true;
    } else if (cmd == "terminate" && !terminatedSent_) {
      terminatedSent_ = true;
      event("terminated");
    }
  } else if (cmd == "restart") {
    if (!session_) {
      fail(req, "no program has been launched");
      return a;
    }
    // New launch arguments replace the old ones.
    std::string error;
    if (args["arguments"].isObject() && !configure(args["arguments"], error)) {
      fail(req, error);
      return a;
    }
    respond(req);
    restart_ = true;
    // A program under way is killed first. run finds restart_ set after it has unwound and loads
    // the modules again.
    if (mode != Mode::Idle) {
      a.kill = true;
      killing_ = true;
    } else {
      startRun_ = true;
    }
  } else {
    fail(req, "unknown request \"" + cmd + "\"");
  }
  return a;
}

void Adapter::initialize(const Value& req) {
  if (initialized_) {
    fail(req, "initialize was sent already");
    return;
  }
  initialized_ = true;
  // These flags promise what request can serve, so the two must change together. Instruction
  // breakpoints and stepping back are false, and their requests would end in the "unknown request"
  // answer.
  Value c = object();
  c.set("supportsConfigurationDoneRequest", true);
  c.set("supportsFunctionBreakpoints", true);
  c.set("supportsConditionalBreakpoints", true);
  c.set("supportsHitConditionalBreakpoints", true);
  c.set("supportsLogPoints", true);
  c.set("supportsEvaluateForHovers", true);
  c.set("supportsSetVariable", true);
  c.set("supportsRestartRequest", true);
  c.set("supportsTerminateRequest", true);
  c.set("supportsExceptionInfoRequest", true);
  c.set("supportsDataBreakpoints", true);
  c.set("supportsDisassembleRequest", true);
  c.set("supportsReadMemoryRequest", true);
  c.set("supportsSteppingGranularity", true);
  c.set("supportsInstructionBreakpoints", false);
  c.set("supportsStepBack", false);
  // The filter ids are the strings setExceptionBreakpoints compares with, and the defaults agree
  // with the initial values of breakOnFault_ and breakOnHeap_.
  Value filters = Value::array();
  Value f1 = object();
  f1.set("filter", "fault");
  f1.set("label", "Faults");
  f1.set("description", "Stop where a fault ends the run (bad memory access, division by zero, abort)");
  f1.set("default", true);
  filters.push(std::move(f1));
  Value f2 = object();
  f2.set("filter", "heap");
  f2.set("label", "Checked heap errors");
  f2.set("description", "Stop where the checked heap finds an error (launch with checkHeap)");
  f2.set("default", true);
  filters.push(std::move(f2));
  c.set("exceptionBreakpointFilters", std::move(filters));
  respond(req, std::move(c));
}

// Reads launch arguments (of launch, or of restart) and sets up the working
// directory and environment they name; false with a message.
bool Adapter::configure(const Value& args, std::string& error) {
  // Collected aside and stored in config_ at the very end, so arguments that are refused leave the
  // previous configuration in force.
  LaunchConfig cfg;
  // Appends to out, so several arguments can fill one list. All items are checked before the first
  // is added, and an absent value adds nothing.
  auto strings = [&](const Value& v, std::vector<std::string>& out, const char* what) {
    bool ok = v.isNull() || v.isString() || v.isArray();
    for (const Value& item : v.items()) ok = ok && item.isString();
    if (!ok) {
      error = std::string(what) + " is a string or an array of strings";
      return false;
    }
    if (v.isString()) out.push_back(v.str());
    for (const Value& item : v.items()) out.push_back(item.str());
    return true;
  };
  // Program "a.zo" with modules ["b.zo", "c.zo"] gives the module list a.zo, b.zo, c.zo.
  if (!strings(args["program"], cfg.modules, "program") || !strings(args["modules"], cfg.modules, "modules") ||
      !strings(args["args"], cfg.args, "args"))
    return false;
  if (cfg.modules.empty()) {
    error = "launch needs the program's module: \"program\": \"prog.zo\"";
    return false;
  }
  cfg.cwd = args["cwd"].str();
  cfg.stdinFile = args["stdin"].str();
  cfg.stopOnEntry = args["stopOnEntry"].boolean();
  cfg.checkHeap = args["checkHeap"].boolean();
  cfg.noDebug = args["noDebug"].boolean();
  const Value& env = args["env"];
  if (!env.isNull() && !env.isObject()) {
    error = "env is an object of names and values";
    return false;
  }
  // The directory changes before load reads the modules, so relative module paths count from it.
  // sourcePath tries it first as well.
  if (!cfg.cwd.empty()) {
    std::error_code ec;
    fs::current_path(fs::path(cfg.cwd), ec);
    if (ec) {
      error = "cannot change to the directory " + cfg.cwd + ": " + ec.message();
      return false;
    }
  }
  // Null is accepted because it removes a variable. A number or a boolean is refused rather than
  // turned into text.
  for (const auto& [name, value] : env.members())
    if ((!value.isString() && !value.isNull()) || !setEnvironment(name, value)) {
      error = "cannot set the environment variable \"" + name + "\"";
      return false;
    }
  config_ = cfg;
  return true;
}

void Adapter::launch(const Value& req, const Value& args) {
  std::string error;
  if (!configure(args, error) || !load(error)) {
    fail(req, error);
    return;
  }
  respond(req);
  // Breakpoints are set once the program is loaded, so that they are
  // verified against its code.
  event("initialized");
  // The client may have sent configurationDone before launch. No further request would start the
  // program then, so it is started here.
  if (configured_) startRun_ = true;
}

// Builds the whole session aside and moves it into session_ only when every step has succeeded. A
// failure returns false with a message and leaves session_ as it was.
bool Adapter::load(std::string& error) {
  auto s = std::make_unique<Session>();
  for (const std::string& path : config_.modules) {
    zelrun::LoadInput in;
    in.path = path;
    std::string why;
    if (!zelrun::readInputFile(path, in.bytes, why)) {
      error = "cannot read " + path + ": " + why;
      return false;
    }
    s->inputs.push_back(std::move(in));
  }
  s->vm = std::make_unique<zelrun::Vm>();
  zelrun::Vm& vm = *s->vm;
  // The options are set before prepareRun is given the Vm, and the map, heap and core are made
  // after it, from the loaded program.
  vm.opt.debug = true;
  vm.opt.checkHeap = config_.checkHeap;
  std::vector<std::string> argv{config_.modules[0]};
  argv.insert(argv.end(), config_.args.begin(), config_.args.end());
  // A program too large for the host becomes an error answer instead of ending the adapter.
  try {
    if (!zelrun::prepareRun(vm, s->inputs, std::move(argv), error)) return false;
  } catch (const std::bad_alloc&) {
    error = "out of memory loading the program";
    return false;
  }
  s->map = std::make_unique<zelrun::SourceMap>(vm);
  if (config_.checkHeap) {
    s->heap = std::make_unique<zelrun::CheckedHeap>(vm);
    // The Vm and the hub keep plain pointers to objects the session owns, so these objects must
    // stay as long as the program can run.
    vm.checkedHeap = s->heap.get();
    s->hub.add(s->heap.get());
  }
  s->core = std::make_unique<DebugCore>(vm, *s->map);
  s->core->setFrontEnd(this);
  s->hub.add(s->core.get());
  vm.observers = &s->hub;
  s->views.resize(vm.modules.size());
  s->viewRead.assign(vm.modules.size(), false);
  for (size_t m = 0; m < vm.modules.size(); m++) {
    // Missing debug information does not stop the load. The message names the compiler options
    // that would supply it, for each module separately.
    bool symbols = s->core->program().hasSymbols(static_cast<int>(m));
    bool lines = s->map->moduleHasLines(static_cast<int>(m));
    if (!symbols || !lines)
      console(vm.modules[m].path + (!symbols && !lines ? ": no debug information: compile it with -g -gl\n"
                                   : !symbols         ? ": no debug symbols: compile it with -g\n"
                                                      : ": no source lines: compile it with -gl\n"));
  }
  // Must come before the breakpoints are placed, since applyBreakpoint works through session_. A
  // previous session is destroyed here, so references into it are no longer valid.
  session_ = std::move(s);
  entryBreakpoint_ = 0;
  // Breakpoints set before (or for the last run) are placed anew and the
  // client hears where they are.
  for (ClientBreakpoint& b : bps_) {
    // The old number belonged to the previous core and must not be used with the new one.
    b.core = 0;
    if (b.kind == ClientBreakpoint::Data) continue;
    applyBreakpoint(b);
    Value body = object();
    body.set("reason", "changed");
    body.set("breakpoint", breakpointBody(b));
    event("breakpoint", std::move(body));
  }
  // A data breakpoint can be placed only while the program runs, so those of an earlier run are
  // dropped rather than carried over.
  bps_.erase(std::remove_if(bps_.begin(), bps_.end(),
                            [](const ClientBreakpoint& b) { return b.kind == ClientBreakpoint::Data; }),
             bps_.end());
  return true;
}

// On success b.core holds the core's number. On failure it stays 0 and b.message says why, which
// breakpointBody reports as unverified. The breakpoint must not be in the core already, because an
// older number would be overwritten and never removed.
void Adapter::applyBreakpoint(ClientBreakpoint& b) {
  b.message.clear();
  if (!session_) {
    b.message = "the program is not loaded yet";
    return;
  }
  std::string error;
  const DebugCore::Breakpoint* cb = nullptr;
  if (b.kind == ClientBreakpoint::Line) {
    cb = session_->core->addBreakpoint(b.path + ":" + std::to_string(b.line), error);
  } else if (b.kind == ClientBreakpoint::Function) {
    cb = session_->core->addBreakpoint(b.name, error);
  } else {
    if (!session_->core->running()) error = "the program is not being run";
    else cb = session_->core->addWatchpoint(b.name, 0, error);
  }
  if (!cb) {
    b.message = error;
    return;
  }
  b.core = cb->number;
  // The core may choose another line than the one asked for. The client is told the chosen line,
  // and the next load asks for that one.
  if (b.kind != ClientBreakpoint::Data && cb->line >= 0) b.line = cb->line;
  if (b.kind == ClientBreakpoint::Function && cb->line >= 0) b.file = session_->map->fileName(cb->file);
}

// Does nothing in the core for a breakpoint that was never placed. Clearing the number keeps it
// from being removed twice.
void Adapter::removeFromCore(ClientBreakpoint& b) {
  if (session_ && b.core) session_->core->removeBreakpoint(b.core);
  b.core = 0;
}

// Verified means that the core holds the breakpoint. A data breakpoint has no line or source. A
// function breakpoint gets its source from the file the core found, resolved by sourcePath, while
// a line breakpoint returns the client's path unchanged.
Value Adapter::breakpointBody(const ClientBreakpoint& b) const {
  Value v = object();
  v.set("id", b.id);
  v.set("verified", b.core != 0);
  if (!b.message.empty()) v.set("message", b.message);
  if (b.kind != ClientBreakpoint::Data && b.line > 0) {
    v.set("line", b.line);
    Value src = object();
    std::string path = b.kind == ClientBreakpoint::Line ? b.path : sourcePath(b.file);
    if (!path.empty()) {
      src.set("name", fs::path(path).filename().string());
      src.set("path", path);
      v.set("source", std::move(src));
    }
  }
  return v;
}

namespace {

// The client's conditions of one breakpoint entry.
void readConditions(const Value& e, ClientBreakpoint& b) {
  b.condition = e["condition"].str();
  b.hitCondition = e["hitCondition"].str();
  b.logMessage = e["logMessage"].str();
}

}  // namespace

void Adapter::setBreakpoints(const Value& req, const Value& args) {
  std::string path = args["source"]["path"].str();
  if (path.empty()) {
    fail(req, "setBreakpoints needs source.path");
    return;
  }
  // An absent list is accepted and counts as empty, which clears the breakpoints of this source.
  const Value& list = args["breakpoints"];
  if (!list.isNull() && !list.isArray()) {
    fail(req, "breakpoints is an array");
    return;
  }
  replaceBreakpoints(req, list, ClientBreakpoint::Line, path);
}

void Adapter::setFunctionBreakpoints(const Value& req, const Value& args) {
  replaceBreakpoints(req, args["breakpoints"], ClientBreakpoint::Function, "");
}

// Each request replaces the breakpoints of its kind (of its source, for
// line breakpoints).
void Adapter::replaceBreakpoints(const Value& req, const Value& list, ClientBreakpoint::Kind kind,
                                 const std::string& path) {
  // Function and data breakpoints all have an empty path, so the whole kind matches. Line
  // breakpoints match only when the path is the same text.
  auto replaced = [&](const ClientBreakpoint& b) { return b.kind == kind && b.path == path; };
  // They leave the core before they leave bps_. shouldStop stops at any number it cannot find in
  // bps_, so one left in the core would go on stopping the program.
  for (ClientBreakpoint& b : bps_)
    if (replaced(b)) removeFromCore(b);
  bps_.erase(std::remove_if(bps_.begin(), bps_.end(), replaced), bps_.end());
  Value out = Value::array();
  for (const Value& e : list.items()) {
    ClientBreakpoint b;
    b.kind = kind;
    b.id = nextBreakpointId_++;
    b.path = path;
    readConditions(e, b);
    if (kind == ClientBreakpoint::Line) {
      long long line = e["line"].integer(0);
      // Zero, negative and too large lines become 0, which is refused with a message just below.
      b.line = line > 0 && line < INT32_MAX ? static_cast<int>(line) : 0;
      if (b.line <= 0) b.message = "a breakpoint needs a line";
    } else {
      b.name = e[kind == ClientBreakpoint::Function ? "name" : "dataId"].str();
      if (b.name.empty()) b.message = kind == ClientBreakpoint::Function ? "a function breakpoint needs a name"
                                                                         : "a data breakpoint needs a dataId";
    }
    // An entry that already has a message is not tried in the core. It still gets its place in the
    // answer, so the results stay in the order of the request.
    if (b.message.empty()) applyBreakpoint(b);
    out.push(breakpointBody(b));
    bps_.push_back(std::move(b));
  }
  Value body = object();
  body.set("breakpoints", std::move(out));
  respond(req, std::move(body));
}

void Adapter::dataBreakpointInfo(const Value& req, const Value& args) {
  Value body = object();
  std::string name = args["name"].str();
  long long ref = args["variablesReference"].integer(0);
  std::string expr = name;
  // When the reference is a value, the name is one of its parts and is joined to the parent: "x"
  // under "a" gives "a.x". When it is a scope, the name is an expression by itself.
  if (ref > 0 && static_cast<size_t>(ref) <= refs_.size()) {
    const VarRef& parent = refs_[static_cast<size_t>(ref) - 1];
    if (parent.scope < 0) {
      for (const auto& [childName, value] : children(parent.value))
        if (childName == name) {
          expr = childExpression(parent.expr, childName);
        }
    }
  }
  // A null dataId tells the client that no data breakpoint is possible here.
  if (expr.empty() || !session_ || !session_->core->running()) {
    body.set("dataId", Value());
    body.set("description", "a data breakpoint needs a variable of the stopped program");
  } else {
    // The expression itself serves as the id. setDataBreakpoints sends it back, and
    // applyBreakpoint hands it to the core as the thing to watch.
    body.set("dataId", expr);
    body.set("description", "when " + expr + " changes");
    Value access = Value::array();
    access.push("write");
    body.set("accessTypes", std::move(access));
    body.set("canPersist", false);
  }
  respond(req, std::move(body));
}

void Adapter::setDataBreakpoints(const Value& req, const Value& args) {
  replaceBreakpoints(req, args["breakpoints"], ClientBreakpoint::Data, "");
}

void Adapter::setExceptionBreakpoints(const Value& req, const Value& args) {
  // The request states the whole choice, so a filter it does not name is switched off. Both the
  // plain list and the one with options are read.
  bool fault = false, heap = false;
  for (const Value& f : args["filters"].items()) {
    if (f.str() == "fault") fault = true;
    else if (f.str() == "heap") heap = true;
  }
  for (const Value& f : args["filterOptions"].items()) {
    if (f["filterId"].str() == "fault") fault = true;
    else if (f["filterId"].str() == "heap") heap = true;
  }
  breakOnFault_ = fault;
  breakOnHeap_ = heap;
  respond(req);
}

// ---- frames and variables -------------------------------------------------------

std::vector<ClientFrame> Adapter::clientFrames() const {
  // Frames run from the innermost outwards. If a comparison function called by qsort stops, the
  // list is that function, qsort and main, with the ids 1, 2 and 3. It is empty when the program
  // is not running.
  std::vector<ClientFrame> out;
  if (!session_ || !session_->core->running()) return out;
  for (const zelrun::CodePlace& p : zelrun::callChain(*session_->vm)) {
    ClientFrame c;
    c.builtin = p.builtin != nullptr;
    c.builtinName = p.builtin;
    c.f = DebugFrame{p.func, p.at, p.fp};
    // The builtin running when the program stopped is not a place to show:
    // only one that called back into the program is.
    if (c.builtin && out.empty()) continue;
    out.push_back(c);
  }
  return out;
}

bool Adapter::frameOf(const Value& args, DebugFrame& out, size_t& index) const {
  std::vector<ClientFrame> fs = clientFrames();
  long long id = args["frameId"].integer(0);
  if (args["frameId"].isNull()) {
    // The innermost frame of the program.
    for (size_t i = 0; i < fs.size(); i++)
      if (!fs[i].builtin) {
        out = fs[i].f;
        index = i;
        return true;
      }
    return false;
  }
  // Ids count from 1. A builtin's frame is listed in the stack trace, but it has no variables of
  // the program, so its id is refused here.
  if (id < 1 || static_cast<size_t>(id) > fs.size() || fs[static_cast<size_t>(id) - 1].builtin) return false;
  index = static_cast<size_t>(id) - 1;
  out = fs[index].f;
  return true;
}

std::string Adapter::sourcePath(const std::string& file) const {
  if (file.empty()) return "";
  std::error_code ec;
  fs::path p(file);
  if (p.is_absolute()) return file;
  // A relative name is looked for under the current directory, then beside each module. For
  // "src/a.c" and the module "build/p.zo" these are src/a.c and build/src/a.c. If none exists, the
  // name is made absolute from the current directory, so the client still gets a full path. The
  // error_code forms keep file system trouble from throwing.
  std::vector<fs::path> tries;
  tries.push_back(fs::current_path(ec) / p);
  if (session_)
    for (const zelrun::Module& m : session_->vm->modules) tries.push_back(fs::path(m.path).parent_path() / p);
  for (const fs::path& t : tries)
    if (fs::exists(t, ec)) return fs::absolute(t, ec).lexically_normal().string();
  return fs::absolute(p, ec).lexically_normal().string();
}

void Adapter::stackTrace(const Value& req, const Value& args) {
  std::vector<ClientFrame> fs = clientFrames();
  // A negative start counts as 0, and levels of 0 or none means all frames. Start 1 with levels 2
  // lists the frames with ids 2 and 3, while totalFrames still gives the full number so that the
  // client can ask for more.
  long long start = std::max(0LL, args["startFrame"].integer(0));
  long long levels = args["levels"].integer(0);
  Value list = Value::array();
  const zelrun::Vm& vm = *session_->vm;
  for (size_t i = static_cast<size_t>(start); i < fs.size(); i++) {
    if (levels > 0 && static_cast<long long>(i) >= start + levels) break;
    const ClientFrame& c = fs[i];
    Value fr = object();
    fr.set("id", static_cast<unsigned long long>(i + 1));
    if (c.builtin) {
      fr.set("name", std::string(c.builtinName) + " (builtin)");
      fr.set("line", 0);
      fr.set("column", 0);
      fr.set("presentationHint", "label");
    } else {
      fr.set("name", zelrun::functionName(vm, c.f.func));
      zelrun::SourcePos pos = session_->core->framePosition(c.f);
      if (pos.line >= 0) {
        Value src = object();
        std::string path = sourcePath(pos.file);
        src.set("name", fs::path(pos.file).filename().string());
        src.set("path", path);
        fr.set("source", std::move(src));
        fr.set("line", static_cast<long long>(pos.line));
        fr.set("column", 1);
      } else {
        fr.set("line", 0);
        fr.set("column", 0);
      }
      // A code index plus kCodeBase is the address form that disassemble takes back as a
      // memoryReference.
      fr.set("instructionPointerReference", hexAddress(zelrun::kCodeBase + c.f.at));
    }
    list.push(std::move(fr));
  }
  Value body = object();
  body.set("stackFrames", std::move(list));
  body.set("totalFrames", static_cast<unsigned long long>(fs.size()));
  respond(req, std::move(body));
}

void Adapter::scopes(const Value& req, const Value& args) {
  DebugFrame f;
  size_t index;
  if (!frameOf(args, f, index)) {
    fail(req, "no such frame");
    return;
  }
  static const char* const kNames[] = {"Locals", "Arguments", "Statics", "Globals"};
  static const char* const kHints[] = {"locals", "arguments", nullptr, nullptr};
  Value list = Value::array();
  // Without symbols there is nothing to name, and the answer is an empty list rather than an
  // error.
  bool symbols = session_->core->program().hasSymbols(session_->vm->funcs[f.func].module);
  for (int s = 0; s < 4 && symbols; s++) {
    VarRef r;
    r.frame = index;
    // The position in kNames is also the scope number that variables computes for each symbol, so
    // the order of the names and that computation must change together.
    r.scope = s;
    refs_.push_back(r);
    Value sc = object();
    sc.set("name", kNames[s]);
    if (kHints[s]) sc.set("presentationHint", kHints[s]);
    // A reference is the position in refs_ counted from 1, taken just after the push. The protocol
    // reserves 0 for a value without children.
    sc.set("variablesReference", static_cast<unsigned long long>(refs_.size()));
    // Marks the globals as costly to fetch, so that the client can leave them closed until the
    // user opens them.
    sc.set("expensive", s == 3);
    list.push(std::move(sc));
  }
  Value body = object();
  body.set("scopes", std::move(list));
  respond(req, std::move(body));
}

// Decides whether a value gets a variables reference, and makes the checks children relies on.
// Structs, unions and arrays need an address, and structs and unions also a module whose debug
// information lists their members.
bool Adapter::expandable(const zelrun::Value& v) const {
  switch (v.type.kind) {
    case VType::Struct:
    case VType::Union: return v.lvalue && v.type.module >= 0;
    case VType::Array: return v.lvalue && v.type.elem && v.type.count > 0;
    case VType::Pointer: {
      if (!v.type.elem || v.type.elem->kind == VType::Void || v.type.elem->kind == VType::Function ||
          v.type.elem->kind == VType::Opaque)
        return false;
      // A pointer that is only a computed value carries its target in i. One that lies in memory
      // has it read from there, after a check that its four bytes are readable.
      uint32_t target = static_cast<uint32_t>(v.i);
      if (v.lvalue) {
        if (!session_->vm->readable(v.addr, 4)) return false;
        target = getLe32(session_->vm->mem + v.addr);
      }
      // A null pointer or an unreadable target cannot be opened. An element of size 0 is checked
      // as one byte, so that the address itself is still tested.
      return target != 0 && session_->vm->readable(target, std::max<uint32_t>(1, v.type.elem->size));
    }
    default: return false;
  }
}

std::vector<std::pair<std::string, zelrun::Value>> Adapter::children(const zelrun::Value& v) const {
  std::vector<std::pair<std::string, zelrun::Value>> out;
  // This also covers the memory read in the pointer case below, which makes no check of its own.
  if (!expandable(v)) return out;
  const zelrun::ProgramDebug& pd = session_->core->program();
  const VType& t = v.type;
  if (t.kind == VType::Struct || t.kind == VType::Union) {
    const zelrun::ModuleDebug& d = pd.module(t.module);
    uint16_t i = t.firstMember;
    // Members form a chain of indexes that ends at 0xFFFF. The guard allows no more steps than
    // there are members, so a chain that loops back on itself still ends.
    for (size_t guard = 0; i != 0xFFFF && i < d.members.size() && guard < d.members.size(); guard++) {
      const zelrun::DbgMember& m = d.members[i];
      zelrun::Value mv;
      mv.type = *pd.typeOf(t.module, m.type);
      mv.lvalue = true;
      mv.addr = v.addr + m.offset;
      out.emplace_back(m.name >= 0 ? d.str(static_cast<uint32_t>(m.name)) : std::string("(unnamed)"), mv);
      i = m.next;
    }
  } else if (t.kind == VType::Array) {
    // Long arrays show their first 1000 elements. variable announces the same limit in
    // indexedVariables, so the two must agree.
    uint32_t n = static_cast<uint32_t>(std::min(t.count, 1000));
    for (uint32_t k = 0; k < n; k++) {
      zelrun::Value e;
      e.type = *t.elem;
      e.lvalue = true;
      // With elements of 4 bytes, "[3]" lies 12 bytes after the start of the array.
      e.addr = v.addr + k * t.elem->size;
      out.emplace_back(strFormat("[%u]", k), e);
    }
  } else if (t.kind == VType::Pointer) {
    uint32_t target = v.lvalue ? getLe32(session_->vm->mem + v.addr) : static_cast<uint32_t>(v.i);
    zelrun::Value e;
    e.type = *t.elem;
    e.lvalue = true;
    e.addr = target;
    out.emplace_back("*", e);
  }
  return out;
}

Value Adapter::variable(const std::string& name, const zelrun::Value& v, const std::string& expr, size_t frame) {
  const zelrun::ProgramDebug& pd = session_->core->program();
  Value out = object();
  out.set("name", name);
  out.set("value", pd.format(v));
  out.set("type", pd.typeName(v.type));
  if (!expr.empty()) out.set("evaluateName", expr);
  if (v.lvalue) out.set("memoryReference", hexAddress(v.addr));
  unsigned long long ref = 0;
  if (expandable(v)) {
    VarRef r;
    r.frame = frame;
    r.value = v;
    r.expr = expr;
    // Keeps a copy of the value, its expression and its frame, so a later variables request can
    // list the children. The reference holds until refs_ is cleared, when the program resumes or
    // stops again.
    refs_.push_back(r);
    ref = refs_.size();
  }
  out.set("variablesReference", ref);
  if (ref && v.type.kind == VType::Array) out.set("indexedVariables", std::min(v.type.count, 1000));
  return out;
}

// The variables reference of a request and the frame it belongs to; false
// after an error answer.
bool Adapter::refOf(const Value& req, const Value& args, VarRef& r, DebugFrame& f) {
  long long id = args["variablesReference"].integer(0);
  if (id < 1 || static_cast<size_t>(id) > refs_.size()) {
    fail(req, "no such variables reference");
    return false;
  }
  // Copied out, because the callers go on to call variable, which adds to refs_ and may move its
  // elements.
  r = refs_[static_cast<size_t>(id) - 1];
  std::vector<ClientFrame> fs = clientFrames();
  if (r.frame >= fs.size()) {
    fail(req, "no such frame");
    return false;
  }
  f = fs[r.frame].f;
  return true;
}

void Adapter::variables(const Value& req, const Value& args) {
  VarRef r;
  DebugFrame f;
  if (!refOf(req, args, r, f)) return;
  const zelrun::ProgramDebug& pd = session_->core->program();
  Value list = Value::array();
  if (r.scope >= 0) {
    for (const zelrun::ProgramDebug::Variable& var : pd.visible(f)) {
      bool frameVar = (var.sym->flags & kSymStorageMask) == kSymStorageFrame;
      // A symbol that carries both flags counts as static to its file, not as public.
      bool isPublic = (var.sym->flags & (kSymPublic | kSymFileStatic)) == kSymPublic;
      // Parameters are settled first, so they never appear among the locals. A local that does not
      // live in the frame is a static, and so is a file-level symbol that is not public. What
      // remains is global.
      int scope = var.parameter                   ? 1
                  : var.local && frameVar         ? 0
                  : var.local || !isPublic        ? 2
                                                  : 3;
      if (scope != r.scope) continue;
      list.push(variable(var.name, pd.valueOf(f, var), var.name, r.frame));
    }
  } else {
    for (const auto& [name, value] : children(r.value)) {
      std::string expr = childExpression(r.expr, name);
      // The part a pointer leads to is shown as "*p" rather than a bare "*". setVariable accepts
      // that shown name as well.
      list.push(variable(name == "*" ? "*" + r.expr : name, value, expr, r.frame));
    }
  }
  // A page of them when the client asks for one.
  long long start = std::max(0LL, args["start"].integer(0)), count = args["count"].integer(0);
  // Start 100 with count 50 gives the entries 100 to 149. A count of 0 means all from the start
  // on.
  if (start > 0 || count > 0) {
    Value page = Value::array();
    for (size_t i = static_cast<size_t>(start); i < list.size(); i++) {
      if (count > 0 && static_cast<long long>(i) >= start + count) break;
      page.push(list[i]);
    }
    list = std::move(page);
  }
  Value body = object();
  body.set("variables", std::move(list));
  respond(req, std::move(body));
}

bool Adapter::truth(const DebugFrame& f, const std::string& expr, bool& out, std::string& error) const {
  zelrun::Value v;
  const zelrun::ProgramDebug& pd = session_->core->program();
  // False when the expression cannot be evaluated or its value cannot be tested, with the reason
  // in error. In that case out is not an answer to the condition.
  return pd.evaluate(f, expr, v, error) && pd.truth(v, out, error);
}

void Adapter::setVariable(const Value& req, const Value& args) {
  VarRef r;
  DebugFrame f;
  if (!refOf(req, args, r, f)) return;
  std::string name = args["name"].str(), text = args["value"].str();
  const zelrun::ProgramDebug& pd = session_->core->program();
  // The variable's own expression, assigned by the evaluator.
  std::string target;
  zelrun::Value now;
  if (r.scope >= 0) {
    zelrun::ProgramDebug::Variable var;
    if (pd.lookup(f, name, var)) target = name;
  } else {
    // The client sends back the name it was shown, so "*p" has to match the child that is called
    // "*" here.
    for (const auto& [childName, value] : children(r.value))
      if (childName == name || (childName == "*" && name == "*" + r.expr)) target = childExpression(r.expr, childName);
  }
  std::string error;
  zelrun::ProgramDebug::EvalOptions opt;
  // Gives the evaluator the Vm to write to, as the debug console does. The second evaluation below
  // goes without it and only reads.
  opt.writeTo = session_->vm.get();
  if (target.empty()) error = "no variable " + name;
  // The parentheses keep the user's text together as one value, whatever operators it holds. The
  // variable is then read again, so the answer shows what it now contains rather than what was
  // typed. With no target, the first test skips both evaluations and the message set above is
  // sent.
  if (target.empty() || !pd.evaluate(f, target + " = (" + text + ")", now, error, opt) ||
      !pd.evaluate(f, target, now, error)) {
    fail(req, error);
    return;
  }
  Value body = object();
  body.set("value", pd.format(now));
  body.set("type", pd.typeName(now.type));
  respond(req, std::move(body));
}

void Adapter::evaluate(const Value& req, const Value& args) {
  DebugFrame f;
  size_t index;
  if (!frameOf(args, f, index)) {
    fail(req, "no such frame");
    return;
  }
  std::string expr = args["expression"].str();
  const zelrun::ProgramDebug& pd = session_->core->program();
  if (!pd.hasSymbols(session_->vm->funcs[f.func].module)) {
    fail(req, "No symbol table is loaded for " + session_->vm->modules[session_->vm->funcs[f.func].module].path +
                  ": compile it with -g.");
    return;
  }
  // The debug console may change the program (an assignment); watches and
  // hovers only look.
  zelrun::ProgramDebug::EvalOptions opt;
  if (args["context"].str() == "repl") opt.writeTo = session_->vm.get();
  zelrun::Value v;
  std::string error;
  if (!pd.evaluate(f, expr, v, error, opt)) {
    fail(req, error);
    return;
  }
  // Goes through variable so that a struct, array or pointer result gets a reference and can be
  // opened like any other. Only the name of the value field differs in this answer.
  Value var = variable(expr, v, expr, index);
  Value body = object();
  body.set("result", var["value"]);
  body.set("type", var["type"]);
  body.set("variablesReference", var["variablesReference"]);
  if (var.has("memoryReference")) body.set("memoryReference", var["memoryReference"]);
  respond(req, std::move(body));
}

void Adapter::exceptionInfo(const Value& req) {
  if (!stoppedByFault_) {
    fail(req, "the program did not stop at a fault");
    return;
  }
  // The same rule as in stopped, so the exception is named after the filter that let it stop.
  bool heap = lastFault_.kind == StopInfo::HeapError || isHeapStatus(lastFault_.status);
  Value body = object();
  body.set("exceptionId", heap ? "heap" : "fault");
  body.set("description", lastFault_.message);
  body.set("breakMode", "always");
  Value details = object();
  details.set("message", lastFault_.message);
  details.set("typeName", heap ? "checked heap error" : "fault");
  details.set("stackTrace", faultTrace_);
  body.set("details", std::move(details));
  respond(req, std::move(body));
}

// ---- code and memory ------------------------------------------------------------

const ObjectModuleView* Adapter::view(int module) {
  Session& s = *session_;
  size_t m = static_cast<size_t>(module);
  if (!s.viewRead[m]) {
    // Marked as read before the attempt, so a module that cannot be read is not tried again with
    // each request. Its view stays empty, and the caller gets null.
    s.viewRead[m] = true;
    std::string error;
    if (!readObjectModule(s.inputs[m].bytes, s.views[m], error)) s.views[m] = ObjectModuleView();
  }
  return s.views[m].functions.empty() ? nullptr : &s.views[m];
}

void Adapter::disassemble(const Value& req, const Value& args) {
  uint32_t addr;
  if (!parseAddress(args["memoryReference"].str(), addr)) {
    fail(req, "disassemble needs a memoryReference (an address)");
    return;
  }
  // A missing count reads as -1 and is refused together with negative ones. The upper limit bounds
  // the size of the answer.
  long long count = args["instructionCount"].integer(-1);
  if (count < 0 || count > 100000) {
    fail(req, "instructionCount is a number from 0 to 100000");
    return;
  }
  // The addition wraps at 32 bits, which makes negative offsets work: -4 becomes 0xFFFFFFFC and
  // moves the address back by four.
  addr += static_cast<uint32_t>(args["offset"].integer(0));
  // Far beyond any module's code either way is the same as its end.
  long long instructionOffset = std::clamp(args["instructionOffset"].integer(0), -1000000000LL, 1000000000LL);
  const zelrun::Vm& vm = *session_->vm;
  // The module whose code holds the address, and its instructions in order.
  struct Ins {
    uint32_t addr;
    std::string text;
  };
  std::vector<Ins> code;
  int module = -1;
  for (size_t m = 0; m < vm.modules.size(); m++) {
    uint32_t lo = zelrun::kCodeBase + vm.modules[m].codeIndex;
    // The distance from the start is compared, not an end address, so a range near the top of the
    // address space cannot overflow. The address just past the last byte is outside.
    if (addr >= lo && addr - lo < vm.modules[m].codeSize) module = static_cast<int>(m);
  }
  const ObjectModuleView* v = module >= 0 ? view(module) : nullptr;
  if (v) {
    DumpOptions opt;
    uint32_t base = zelrun::kCodeBase + vm.modules[static_cast<size_t>(module)].codeIndex;
    for (const DecodedFunction& fn : v->functions)
      for (const ListedLine& l : listFunction(*v, fn, opt))
        if (l.at >= 0) code.push_back(Ins{base + static_cast<uint32_t>(l.at), l.text});
  }
  // The instruction at (or before) the address, then the window around it.
  long long at = 0;
  while (at + 1 < static_cast<long long>(code.size()) && code[static_cast<size_t>(at) + 1].addr <= addr) at++;
  Value list = Value::array();
  std::string lastPath;
  int32_t lastLine = -1;
  // With the address at instruction 10, an instructionOffset of -5 and a count of 20, the window
  // covers instructions 5 to 24.
  for (long long k = 0; k < count; k++) {
    long long i = at + instructionOffset + k;
    Value ins = object();
    if (code.empty() || i < 0 || i >= static_cast<long long>(code.size())) {
      // Outside the module's code: a placeholder, as the protocol wants
      // exactly the count asked for.
      long long d = code.empty() ? k : i < 0 ? i : i - static_cast<long long>(code.size()) + 1;
      // Placeholders count on by one from the nearest real address, so each has its own: the
      // second before the first instruction is at front - 2, and the first after the last is at
      // back + 1. With no code at all they count from the requested address.
      uint32_t edge = code.empty() ? addr : i < 0 ? code.front().addr : code.back().addr;
      ins.set("address", hexAddress(static_cast<uint32_t>(edge + d)));
      ins.set("instruction", "??");
      ins.set("presentationHint", "invalid");
      list.push(std::move(ins));
      continue;
    }
    const Ins& c = code[static_cast<size_t>(i)];
    ins.set("address", hexAddress(c.addr));
    std::string text = c.text;
    size_t start = text.find_first_not_of(' ');
    ins.set("instruction", start == std::string::npos ? text : text.substr(start));
    uint32_t index = c.addr - zelrun::kCodeBase;
    int32_t line = session_->map->line(index);
    if (line >= 0) {
      std::string path = sourcePath(session_->map->fileName(session_->map->file(index)));
      // The location is sent only where it differs from the last one known, which keeps the answer
      // short. lastPath and lastLine start with values no real position has, so the first
      // instruction with a line gets one.
      if (path != lastPath || line != lastLine) {
        Value src = object();
        src.set("name", fs::path(path).filename().string());
        src.set("path", path);
        ins.set("location", std::move(src));
        ins.set("line", line);
      }
      lastPath = path;
      lastLine = line;
    }
    // startOwner holds a function's index plus one, and 0 where there is none. The name is given
    // only on the first instruction of the function, where it marks the beginning.
    if (index < vm.funcAt.size() && vm.startOwner[index]) {
      const zelrun::Function& fn = vm.funcs[vm.startOwner[index] - 1];
      if (fn.codeStart == index) ins.set("symbol", zelrun::functionName(vm, vm.startOwner[index] - 1));
    }
    list.push(std::move(ins));
  }
  Value body = object();
  body.set("instructions", std::move(list));
  respond(req, std::move(body));
}

void Adapter::readMemory(const Value& req, const Value& args) {
  uint32_t addr;
  if (!parseAddress(args["memoryReference"].str(), addr)) {
    fail(req, "readMemory needs a memoryReference (an address)");
    return;
  }
  long long count = args["count"].integer(-1);
  // The limit is 1 << 24 bytes, and a missing count is refused as -1.
  if (count < 0 || count > (1 << 24)) {
    fail(req, "count is a number from 0 to 16777216");
    return;
  }
  addr += static_cast<uint32_t>(args["offset"].integer(0));
  const zelrun::Vm& vm = *session_->vm;
  // Counts the readable bytes up to the first one that is not. If 16 are asked for and 10 can be
  // read, the answer holds 10 bytes and an unreadableBytes of 6. With none readable the data is
  // empty, and the address is not touched.
  uint32_t n = 0;
  while (n < count && vm.readable(addr + n, 1)) n++;
  Value body = object();
  body.set("address", hexAddress(addr));
  if (n < count) body.set("unreadableBytes", static_cast<unsigned long long>(count - n));
  body.set("data", n ? base64(vm.mem + addr, n) : std::string());
  respond(req, std::move(body));
}

// ---- the run -----------------------------------------------------------------------

std::string Adapter::interpolate(const DebugFrame& f, const std::string& message) const {
  std::string out;
  for (size_t i = 0; i < message.size(); i++) {
    if (message[i] != '{') {
      out += message[i];
      continue;
    }
    // With i equal to 3, "i={i}" becomes "i=3". An expression ends at the first closing brace, and
    // an opening brace without one is copied as plain text along with all that follows.
    size_t close = message.find('}', i);
    if (close == std::string::npos) {
      out += message.substr(i);
      break;
    }
    zelrun::Value v;
    std::string error;
    std::string expr = message.substr(i + 1, close - i - 1);
    // An expression that cannot be evaluated shows its error in angle brackets, so the rest of the
    // message still appears.
    out += session_->core->program().evaluate(f, expr, v, error) ? session_->core->program().format(v) : "<" + error + ">";
    i = close;
  }
  return out + "\n";
}

bool Adapter::shouldStop(DebugCore& core, const StopInfo& stop) {
  // A heap error belongs to no breakpoint, so the client's filter decides alone.
  if (stop.kind == StopInfo::HeapError) return breakOnHeap_;
  if (stop.number == entryBreakpoint_) return true;
  ClientBreakpoint* b = nullptr;
  for (ClientBreakpoint& c : bps_)
    if (c.core == stop.number) b = &c;
  // A number that no client breakpoint carries leads to a stop, since no condition is known that
  // could rule it out.
  if (!b) return true;
  std::vector<DebugFrame> fs = core.frames();
  if (fs.empty()) return true;
  if (!b->condition.empty()) {
    bool holds = true;
    std::string error;
    if (!truth(fs[0], b->condition, holds, error)) {
      console("breakpoint condition " + b->condition + ": " + error + "\n");
      holds = true;  // shown to the user rather than passed over
    }
    if (!holds) return false;
  }
  // Counted only when the condition held, so the hit condition refers to hits that satisfied it.
  b->hits++;
  if (!b->hitCondition.empty()) {
    // "N" or ">= N": from the Nth hit on; "== N", "> N", "% N" as written.
    std::string h = b->hitCondition;
    std::string op;
    size_t p = h.find_first_not_of(" \t");
    if (p != std::string::npos && h.compare(p, 2, ">=") == 0) op = ">=", p += 2;
    else if (p != std::string::npos && h.compare(p, 2, "==") == 0) op = "==", p += 2;
    else if (p != std::string::npos && (h[p] == '>' || h[p] == '%' || h[p] == '=')) op = h.substr(p, 1), p++;
    else op = ">=";
    char* end = nullptr;
    // Text without a number reads as 0. "abc" therefore means >= 0 and stops each time, while "%
    // 0" never stops. "% 3" stops at hits 3, 6 and 9.
    long long n = std::strtoll(h.c_str() + std::min(p, h.size()), &end, 10);
    bool ok = op == ">=" ? static_cast<long long>(b->hits) >= n
              : op == ">" ? static_cast<long long>(b->hits) > n
              : op == "%" ? n > 0 && b->hits % static_cast<uint64_t>(n) == 0
                          : static_cast<long long>(b->hits) == n;
    if (!ok) return false;
  }
  if (!b->logMessage.empty()) {
    // The program's output is synced first, so the log line comes after what was printed before
    // it. A log message never stops the program, but it is written only for hits that passed both
    // conditions.
    io_.syncOutput();
    console(interpolate(fs[0], b->logMessage));
    return false;
  }
  return true;
}

// The watch is already gone in the core, so its number is just forgotten here. The client keeps
// the entry and is told that it is no longer verified, and why.
void Adapter::watchDeleted(DebugCore&, int number) {
  for (ClientBreakpoint& b : bps_)
    if (b.core == number) {
      b.core = 0;
      b.message = "the variable's block has ended";
      Value body = object();
      body.set("reason", "changed");
      body.set("breakpoint", breakpointBody(b));
      event("breakpoint", std::move(body));
    }
}

bool Adapter::attention(DebugCore&) {
  bool stop = false;
  MessageReader::Item item;
  while (poll(item)) {
    // Serves requests in the middle of a run, on the thread that runs the program, so a handler
    // can change the core's breakpoints without a lock. The loop goes on after a pause, and the
    // messages behind it are answered too.
    Action a = dispatch(item, Mode::Running);
    if (a.pause || a.kill) stop = true;
  }
  {
    Lock lock(queueMutex_);
    // A client that has gone counts as a kill, or the program would run on with nobody to stop it.
    // quit_ ends serve once the run has unwound.
    if (inputEnded_ && queue_.empty()) {
      quit_ = killing_ = stop = true;
    }
  }
  return stop;
}

Resume Adapter::stopped(DebugCore& core, const StopInfo& stop) {
  // Comes first, because the stop that follows a kill request from attention must end the program
  // and not be shown to the client.
  if (killing_) return Resume::Kill;
  if (config_.noDebug && stop.kind != StopInfo::Pause) return Resume::Continue;
  // References from an earlier stop describe frames and values that may have changed, so they are
  // not kept.
  refs_.clear();
  stoppedByFault_ = false;
  const char* reason = "step";
  std::string description;
  Value hit = Value::array();
  switch (stop.kind) {
    case StopInfo::Fault:
    case StopInfo::HeapError: {
      bool heap = stop.kind == StopInfo::HeapError || isHeapStatus(stop.status);
      // With its filter off, the fault is not shown, and the run goes on to whatever the fault
      // leads to.
      if (!(heap ? breakOnHeap_ : breakOnFault_)) return Resume::Continue;
      stoppedByFault_ = true;
      lastFault_ = stop;
      faultTrace_.clear();
      // The call chain is written down now, while the frames still exist. exceptionInfo hands it
      // out later.
      for (const zelrun::CodePlace& p : zelrun::callChain(core.vm()))
        faultTrace_ += "    " + zelrun::placeText(core.vm(), p) + "\n";
      reason = "exception";
      description = stop.message;
      break;
    }
    case StopInfo::Breakpoint:
      // The entry breakpoint serves once. It is removed here, so later calls of main do not stop
      // because of it.
      if (stop.number == entryBreakpoint_) {
        core.removeBreakpoint(entryBreakpoint_);
        entryBreakpoint_ = 0;
        reason = "entry";
        break;
      }
      reason = "breakpoint";
      for (const ClientBreakpoint& b : bps_)
        if (b.core == stop.number) {
          hit.push(b.id);
          if (b.kind == ClientBreakpoint::Function) reason = "function breakpoint";
        }
      break;
    case StopInfo::Watch:
      reason = "data breakpoint";
      for (const ClientBreakpoint& b : bps_)
        if (b.core == stop.number) hit.push(b.id);
      description = "Old value = " + stop.oldValue + ", new value = " + stop.newValue;
      break;
    case StopInfo::Pause: reason = "pause"; break;
    case StopInfo::Step:
    case StopInfo::Finish: reason = "step"; break;
  }
  // What the program has printed so far is synced before the event, so the client sees it ahead of
  // the stop.
  io_.syncOutput();
  Value body = object();
  body.set("reason", reason);
  body.set("threadId", kThreadId);
  body.set("allThreadsStopped", true);
  if (!description.empty()) {
    body.set("description", description);
    body.set("text", description);
  }
  if (hit.size()) body.set("hitBreakpointIds", std::move(hit));
  event("stopped", std::move(body));
  // The core is waiting inside this call, so the program stands still for as long as the loop
  // serves requests.
  for (;;) {
    MessageReader::Item item;
    if (!take(item)) {
      quit_ = killing_ = true;
      return Resume::Kill;
    }
    Action a = dispatch(item, Mode::Stopped);
    if (a.kill) return Resume::Kill;
    if (a.resume) {
      // From here the old references are refused as unknown instead of being read in a program
      // that has moved on.
      refs_.clear();
      event("continued", [] {
        Value b = object();
        b.set("threadId", kThreadId);
        b.set("allThreadsContinued", true);
        return b;
      }());
      return a.how;
    }
  }
}

void Adapter::run() {
  Session& s = *session_;
  zelrun::Vm& vm = *s.vm;
  std::string error;
  // The program's input is set up before anything runs. If that fails, the client is told why and
  // the run counts as ended without an exit code.
  if (!io_.setProgramInput(config_.stdinFile, error)) {
    console(error + "\n");
    event("terminated");
    terminatedSent_ = true;
    return;
  }
  killing_ = false;
  exitStatus_ = 0;
  if (config_.stopOnEntry && !config_.noDebug) {
    std::string ignored;
    const DebugCore::Breakpoint* b = s.core->addBreakpoint("main", ignored);
    // If main has no place for a breakpoint, the number stays 0 and the program runs without an
    // entry stop.
    entryBreakpoint_ = b ? b->number : 0;
  }
  watching_.store(s.core.get());
  s.core->requestAttention();  // requests that came before the run
  int status;
  // The program ends by returning from main, by a stop thrown as VmStop, or because the host runs
  // out of memory. All three give a status, so the clean-up below runs in each case.
  try {
    status = zelrun::runMain(vm, static_cast<uint32_t>(vm.entry));
  } catch (const zelrun::VmStop& stop) {
    status = stop.status;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "zeldap: out of host memory\n");
    status = zelrun::kStatusMemory;
  }
  // finish may replace the status, and its result is what the exited event reports. A killed run
  // passes it no checked heap.
  status = s.hub.finish(vm, status, killing_ ? nullptr : s.heap.get());
  {
    // The reader asks the core for attention under this lock: after it,
    // the core may go.
    Lock lock(queueMutex_);
    watching_.store(nullptr);
  }
  zelrun::libFinish(vm);
  // Comes after libFinish, so output released by it still reaches the client before the exited and
  // terminated events.
  io_.syncOutput();
  // Remembered before the reset, because the choice of events below depends on it.
  bool killed = killing_;
  killing_ = false;
  refs_.clear();
  if (restart_ && !quit_) {
    restart_ = false;
    std::string loadError;
    // load replaces the session, so s and vm must not be used from here on. When it succeeds,
    // startRun_ sends control back to the inner loop in serve, which calls run again without
    // nesting the calls.
    if (load(loadError)) {
      startRun_ = true;
      return;
    }
    console(loadError + "\n");
    session_.reset();
  }
  // A killed program has no exit code of its own to report, so the client gets only terminated.
  if (!killed) {
    Value body = object();
    body.set("exitCode", status);
    event("exited", std::move(body));
  }
  if (!terminatedSent_) {
    terminatedSent_ = true;
    event("terminated");
  }
}

int Adapter::serve() {
  std::string error;
  // Output caught by io_ is passed on as output events under the category it is given.
  if (!io_.setUp([this](const char* category, const std::string& text) {
        Value body = object();
        body.set("category", category);
        body.set("output", text);
        event("output", std::move(body));
      },
                 error)) {
    std::fprintf(stderr, "zeldap: %s\n", error.c_str());
    return 1;
  }
  // Started only after io_ is set up, since the reader begins with a read from it.
  startThread([this] { readerLoop(); });
  while (!quit_) {
    MessageReader::Item item;
    if (!take(item)) break;
    // The returned action is dropped, because with no program running there is nothing to resume,
    // pause or kill.
    dispatch(item, Mode::Idle);
    // A loop and not a single test, because run sets startRun_ again when a restart has loaded the
    // program anew.
    while (startRun_ && !quit_ && session_) {
      startRun_ = false;
      run();
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int serve() {
  // The adapter lives as long as the process: its reader threads may still
  // be blocked in a read when serve returns.
  static Adapter* adapter = new Adapter;
  return adapter->serve();
}

}  // namespace zeldap
