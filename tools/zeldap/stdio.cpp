// The adapter's standard streams and threads (stdio.h).
#include "tools/zeldap/stdio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace zeldap {

// ---- threads ------------------------------------------------------------------

#ifdef _WIN32
struct Mutex::Impl {
  CRITICAL_SECTION cs;
};
Mutex::Mutex() : impl_(std::make_unique<Impl>()) { InitializeCriticalSection(&impl_->cs); }
Mutex::~Mutex() { DeleteCriticalSection(&impl_->cs); }
// A thread that holds a critical section may enter it again, but std::mutex in the other branch
// forbids that. Callers must therefore never lock a Mutex twice on one thread.
void Mutex::lock() { EnterCriticalSection(&impl_->cs); }
void Mutex::unlock() { LeaveCriticalSection(&impl_->cs); }

struct Condition::Impl {
  CONDITION_VARIABLE cv;
};
Condition::Condition() : impl_(std::make_unique<Impl>()) { InitializeConditionVariable(&impl_->cv); }
Condition::~Condition() = default;
// The section is released while the thread sleeps and taken again before the return. A wait may
// end without a notification, so callers test their condition in a loop.
void Condition::wait(Mutex& m) { SleepConditionVariableCS(&impl_->cv, &m.impl_->cs, INFINITE); }
void Condition::notifyAll() { WakeAllConditionVariable(&impl_->cv); }

namespace {
unsigned __stdcall threadMain(void* p) {
  // The new thread owns the heap copy made by startThread and frees it once fn has returned.
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
  (*fn)();
  return 0;
}
}  // namespace

void startThread(std::function<void()> fn) {
  auto* p = new std::function<void()>(std::move(fn));
  uintptr_t h = _beginthreadex(nullptr, 0, threadMain, p, 0, nullptr);
  // Closing the handle does not stop the thread. When no thread was started, nobody took p over,
  // so it is freed here.
  if (h) CloseHandle(reinterpret_cast<HANDLE>(h));
  else delete p;
}
#else
struct Mutex::Impl {
  std::mutex m;
};
Mutex::Mutex() : impl_(std::make_unique<Impl>()) {}
Mutex::~Mutex() = default;
void Mutex::lock() { impl_->m.lock(); }
void Mutex::unlock() { impl_->m.unlock(); }

struct Condition::Impl {
  // The _any kind can wait on a bare std::mutex; std::condition_variable would demand a
  // std::unique_lock.
  std::condition_variable_any cv;
};
Condition::Condition() : impl_(std::make_unique<Impl>()) {}
Condition::~Condition() = default;
void Condition::wait(Mutex& m) { impl_->cv.wait(m.impl_->m); }
void Condition::notifyAll() { impl_->cv.notify_all(); }

void startThread(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }
#endif

// ---- descriptors ----------------------------------------------------------------

namespace {

#ifdef _WIN32
int dupFd(int fd) { return _dup(fd); }
int dup2Fd(int from, int to) { return _dup2(from, to); }
int closeFd(int fd) { return _close(fd); }
long readFd(int fd, char* buf, size_t n) { return _read(fd, buf, static_cast<unsigned>(n)); }
long writeFd(int fd, const char* buf, size_t n) { return _write(fd, buf, static_cast<unsigned>(n)); }
bool makePipe(int fds[2]) { return _pipe(fds, 65536, _O_BINARY) == 0; }
int openRead(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
const char kNullDevice[] = "NUL";
#else
// Takes the lowest free descriptor from 3 up, so the copy cannot land on 0, 1 or 2 even if one of
// them was closed. Programs started with exec do not inherit it.
int dupFd(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }
int dup2Fd(int from, int to) { return dup2(from, to); }
int closeFd(int fd) { return close(fd); }
long readFd(int fd, char* buf, size_t n) {
  for (;;) {
    ssize_t r = read(fd, buf, n);
    // A signal that interrupts the call is not an end of input, so the read is repeated.
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}
long writeFd(int fd, const char* buf, size_t n) {
  for (;;) {
    ssize_t r = write(fd, buf, n);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}
bool makePipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  return true;
}
int openRead(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }
const char kNullDevice[] = "/dev/null";
#endif

// A pipe may take only part of the bytes, so writing goes on from where it stopped. A result of 0
// counts as failure, which keeps the loop from running forever.
bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    long w = writeFd(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Written into the program's streams to mark how far their readers have got;
// never passed on as output.
const char kMark[] = "\x1b\x01zeldap-sync\x01";
// Leaves out the terminating NUL: the mark is 14 bytes long.
constexpr size_t kMarkLength = sizeof kMark - 1;

}  // namespace

bool Stdio::setUp(OutputFn onOutput, std::string& error) {
  onOutput_ = std::move(onOutput);
  // Text still buffered must leave while descriptor 1 is the original one; later it would come out
  // of the pipe as program output.
  std::fflush(stdout);
  protoIn_ = dupFd(0);
  protoOut_ = dupFd(1);
  if (protoIn_ < 0 || protoOut_ < 0) {
    error = std::string("cannot take over the standard streams: ") + std::strerror(errno);
    return false;
  }
#ifdef _WIN32
  // Text mode would turn the "\r\n" of a header into "\r\r\n" on the way out and alter the byte
  // counts on the way in.
  _setmode(protoIn_, _O_BINARY);
  _setmode(protoOut_, _O_BINARY);
#endif
  for (int k = 0; k < 2; k++) {
    int fds[2];
    if (!makePipe(fds) || dup2Fd(fds[1], k + 1) < 0) {
      error = std::string("cannot make the program's output pipes: ") + std::strerror(errno);
      return false;
    }
    // The pipe's write end now lives on as descriptor k + 1, that is 1 for stdout and 2 for
    // stderr.
    closeFd(fds[1]);
    // Must be set before the thread starts, because readOutput reads it without a lock. The thread
    // also keeps this, so the Stdio has to outlive it.
    readEnd_[k] = fds[0];
    startThread([this, k] { readOutput(k); });
  }
  // Each line of the program's output reaches the client as it is written.
  std::setvbuf(stdout, nullptr, _IOLBF, 4096);
  std::string ignored;
  return setProgramInput("", ignored);
}

size_t Stdio::readProtocol(char* buf, size_t size) {
  long n = readFd(protoIn_, buf, size);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void Stdio::writeProtocol(const std::string& bytes) {
  // Held for the whole message, so that the parts of two messages cannot mix when a write is
  // split.
  Lock lock(writeMutex_);
  writeAll(protoOut_, bytes.data(), bytes.size());
}

bool Stdio::setProgramInput(const std::string& file, std::string& error) {
  const char* path = file.empty() ? kNullDevice : file.c_str();
  int fd = openRead(path);
  if (fd < 0) {
    error = "cannot read " + file + ": " + std::strerror(errno);
    return false;
  }
  // An end of file met on the earlier input would otherwise stay set in stdin and hide the new
  // one.
  std::clearerr(stdin);
  dup2Fd(fd, 0);
  closeFd(fd);
  return true;
}

// Sends a mark down each pipe behind the program's text and waits until the reader has met it. A
// pipe keeps its order, so by then the text before the mark has been handed on.
void Stdio::syncOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (int k = 0; k < 2; k++) {
    if (readEnd_[k] < 0) continue;
    unsigned long want;
    {
      Lock lock(syncMutex_);
      // The lock is given up again before the mark is written. If the pipe is full the write waits
      // for readOutput, which itself needs syncMutex_ to count a mark.
      want = ++sent_[k];
    }
    if (!writeAll(k + 1, kMark, kMarkLength)) continue;
    Lock lock(syncMutex_);
    while (seen_[k] < want) synced_.wait(syncMutex_);
  }
}

void Stdio::readOutput(int k) {
  const char* category = k == 0 ? "stdout" : "stderr";
  std::string pending;
  char buf[4096];
  for (;;) {
    long n = readFd(readEnd_[k], buf, sizeof buf);
    if (n <= 0) return;
    pending.append(buf, static_cast<size_t>(n));
    for (;;) {
      size_t mark = pending.find(kMark, 0, kMarkLength);
      if (mark == std::string::npos) break;
      // The text goes out before the mark is counted; the other way round syncOutput could return
      // too early.
      if (mark > 0) onOutput_(category, pending.substr(0, mark));
      pending.erase(0, mark + kMarkLength);
      Lock lock(syncMutex_);
      seen_[k]++;
      synced_.notifyAll();
    }
    // Hold back an end that may be the start of a mark.
    size_t keep = 0;
    // The longest match is tried first, up to 13 bytes, since a whole mark was removed above. If a
    // read ends in "ab\x1b", "ab" is handed on and the last byte waits for the next read.
    for (size_t len = std::min(pending.size(), kMarkLength - 1); len > 0; len--)
      if (pending.compare(pending.size() - len, len, kMark, len) == 0) {
        keep = len;
        break;
      }
    if (pending.size() > keep) {
      onOutput_(category, pending.substr(0, pending.size() - keep));
      pending.erase(0, pending.size() - keep);
    }
  }
}

}  // namespace zeldap
