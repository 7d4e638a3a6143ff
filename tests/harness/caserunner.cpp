// Runs one end-to-end case file and compares what happened with what the case
// expects.  A case is plain text made of sections:
//
//   free text before the first section describes the case
//   --- file NAME        the lines that follow are written to NAME
//   --- run              a shell script, run in a fresh directory holding the
//                        files; the build's programs are on PATH and $SRC is
//                        the source tree
//   --- stdout           expected standard output (exact)
//   --- stderr           expected standard error (exact)
//   --- status           expected exit status (a number)
//   --- exists           files that must exist afterwards, one a line
//   --- absent           files that must not exist afterwards, one a line
//   --- zelrun [OPTIONS]  compiles every .zc file of the case with -g -gl and
//                        runs zelrun on the modules (in case order) with the
//                        options; the lines that follow, if any, are the
//                        debugger's command file (--commands)
//   --- requires PROG... the case is skipped (exit status 77) unless every
//                        program is on PATH
//
// A section header may end in "noeol": its last line has no newline.  An
// absent stdout/stderr/status section is not checked.  With
// ZEL_UPDATE_CASES=1 the expected stdout, stderr and status are rewritten
// from what the run produced.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Section {
  std::string kind, arg;
  std::vector<std::string> args;  // every word after the kind
  bool noeol = false;
  std::string body;
};

struct Case {
  std::string preamble;
  std::vector<Section> sections;
};

Case parseCase(const std::string& text) {
  Case c;
  std::istringstream in(text);
  std::string line;
  Section* cur = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("--- ", 0) == 0) {
      Section s;
      std::istringstream hs(line.substr(4));
      hs >> s.kind;
      std::string word;
      while (hs >> word) {
        if (word == "noeol") s.noeol = true;
        else s.arg = word, s.args.push_back(word);
      }
      c.sections.push_back(s);
      cur = &c.sections.back();
      continue;
    }
    if (cur) cur->body += line + "\n";
    else c.preamble += line + "\n";
  }
  for (Section& s : c.sections)
    if (s.noeol && !s.body.empty() && s.body.back() == '\n') s.body.pop_back();
  return c;
}

std::string readFile(const std::string& path, bool& ok) {
  std::ifstream f(path, std::ios::binary);
  ok = static_cast<bool>(f);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(s.substr(start) + "\\ (no newline)");
      break;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// A line diff (longest common subsequence), shown with a little context.
void printDiff(const std::string& what, const std::string& expected, const std::string& actual) {
  std::vector<std::string> a = splitLines(expected), b = splitLines(actual);
  size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> L(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
  std::cout << "--- " << what << " differs (- expected, + actual):\n";
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      std::cout << "  " << a[i] << "\n";
      ++i, ++j;
    } else if (j < m && (i == n || L[i][j + 1] >= L[i + 1][j])) {
      std::cout << "+ " << b[j++] << "\n";
    } else {
      std::cout << "- " << a[i++] << "\n";
    }
  }
}

struct RunResult {
  std::string out, err;
  int status = -1;
  bool timedOut = false;
};

RunResult runScript(const std::string& script, const std::string& dir, int timeoutSeconds) {
  RunResult r;
  int po[2], pe[2];
  if (pipe(po) != 0 || pipe(pe) != 0) {
    std::perror("pipe");
    std::exit(2);
  }
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(po[1], 1);
    dup2(pe[1], 2);
    close(po[0]), close(pe[0]), close(po[1]), close(pe[1]);
    int devnull = open("/dev/null", 0);
    if (devnull >= 0) dup2(devnull, 0);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  close(po[1]), close(pe[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{po[0], POLLIN, 0}, {pe[0], POLLIN, 0}};
  int live = 2;
  char buf[65536];
  while (live > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      r.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got <= 0) {
        close(fds[k].fd);
        fds[k].fd = -1;
        --live;
      } else {
        (k == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st)) r.status = 128 + WTERMSIG(st);
  return r;
}

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char ch : s) {
    if (ch == '\'') q += "'\\''";
    else q += ch;
  }
  return q + "'";
}

bool fileExists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

void writeUpdated(const std::string& path, Case& c, const RunResult& r) {
  auto set = [&](const std::string& kind, const std::string& body) {
    for (Section& s : c.sections)
      if (s.kind == kind) {
        s.body = body;
        s.noeol = !body.empty() && body.back() != '\n';
        return;
      }
    Section s;
    s.kind = kind;
    s.body = body;
    s.noeol = !body.empty() && body.back() != '\n';
    c.sections.push_back(s);
  };
  set("stdout", r.out);
  set("stderr", r.err);
  set("status", std::to_string(r.status) + "\n");
  std::ofstream f(path, std::ios::binary);
  f << c.preamble;
  for (const Section& s : c.sections) {
    f << "--- " << s.kind;
    if (!s.arg.empty()) f << " " << s.arg;
    if (s.noeol) f << " noeol";
    f << "\n" << s.body;
    if (s.noeol) f << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin, src, casePath;
  int timeout = 120;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--bin" && i + 1 < argc) bin = argv[++i];
    else if (a == "--src" && i + 1 < argc) src = argv[++i];
    else if (a == "--timeout" && i + 1 < argc) timeout = std::atoi(argv[++i]);
    else casePath = a;
  }
  if (casePath.empty()) {
    std::cerr << "usage: caserunner --bin DIR --src DIR [--timeout S] CASE\n";
    return 2;
  }
  bool ok;
  std::string text = readFile(casePath, ok);
  if (!ok) {
    std::cerr << "cannot read " << casePath << "\n";
    return 2;
  }
  Case c = parseCase(text);

  char tmpl[] = "/tmp/zelcase.XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 2;
  }
  std::string dir = tmpl;
  std::string script = "unset ZEL_COMP VADADERA_ERROR VADADERA_WARN TL TL_RTCONFIG TL_RSRCPATH\n";
  script += "PATH=" + shellQuote(bin) + ":\"$PATH\"; export PATH\n";
  script += "SRC=" + shellQuote(src) + "; export SRC\n";
  bool haveRun = false;
  std::vector<std::string> sources;  // .zc files, in case order
  for (const Section& s : c.sections)
    if (s.kind == "file" && s.arg.size() > 3 && s.arg.compare(s.arg.size() - 3, 3, ".zc") == 0) sources.push_back(s.arg);
  for (const Section& s : c.sections) {
    if (s.kind == "requires") {
      // A program the case needs: the case is skipped (status 77) without it.
      for (const std::string& prog : s.args) {
        std::string probe = "command -v " + shellQuote(prog) + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) {
          std::cout << "skipped: " << prog << " is not installed\n";
          return 77;
        }
      }
    } else if (s.kind == "file") {
      std::string p = dir + "/" + s.arg;
      for (size_t k = dir.size() + 1; (k = p.find('/', k)) != std::string::npos; ++k)
        mkdir(p.substr(0, k).c_str(), 0755);
      std::ofstream f(p, std::ios::binary);
      f << s.body;
    } else if (s.kind == "run") {
      script += s.body;
      haveRun = true;
    } else if (s.kind == "zelrun") {
      // Compiles every .zc file with -g -gl and runs zelrun on the modules
      // with the header's options; a body is the debugger's command file.
      for (const std::string& src : sources)
        script += "zelcc -g -gl -i \"$SRC/include\" " + shellQuote(src) + " > zelcc.out || { cat zelcc.out; exit 1; }\n";
      script += "zelrun";
      for (const std::string& src : sources) script += " " + shellQuote(src.substr(0, src.size() - 3) + ".zo");
      if (!s.body.empty()) {
        std::ofstream f(dir + "/zelrun.cmd", std::ios::binary);
        f << s.body;
        script += " --commands zelrun.cmd";
      }
      for (const std::string& a : s.args) script += " " + shellQuote(a);
      script += "\n";
      haveRun = true;
    }
  }
  if (!haveRun) {
    std::cerr << casePath << ": no run section\n";
    return 2;
  }
  RunResult r = runScript(script, dir, timeout);

  if (std::getenv("ZEL_UPDATE_CASES")) {
    writeUpdated(casePath, c, r);
    std::cout << "updated " << casePath << "\n";
    return 0;
  }

  bool pass = !r.timedOut;
  if (r.timedOut) std::cout << "timed out after " << timeout << " s\n";
  for (const Section& s : c.sections) {
    if (s.kind == "stdout" && s.body != r.out) {
      printDiff("stdout", s.body, r.out);
      pass = false;
    } else if (s.kind == "stderr" && s.body != r.err) {
      printDiff("stderr", s.body, r.err);
      pass = false;
    } else if (s.kind == "status") {
      int want = std::atoi(s.body.c_str());
      if (want != r.status) {
        std::cout << "--- status: expected " << want << ", got " << r.status << "\n";
        pass = false;
      }
    } else if (s.kind == "exists" || s.kind == "absent") {
      std::istringstream in(s.body);
      std::string name;
      while (in >> name) {
        bool there = fileExists(dir + "/" + name);
        if (there != (s.kind == "exists")) {
          std::cout << "--- " << name << (there ? " exists but must not\n" : " is missing\n");
          pass = false;
        }
      }
    }
  }
  if (!pass) {
    std::cout << "case: " << casePath << "\nwork directory kept: " << dir << "\n";
    if (r.out.size() < 4000) std::cout << "--- actual stdout:\n" << r.out;
    if (r.err.size() < 4000) std::cout << "--- actual stderr:\n" << r.err;
    return 1;
  }
  std::string rm = "rm -rf " + shellQuote(dir);
  if (std::system(rm.c_str()) != 0) return 1;
  return 0;
}
