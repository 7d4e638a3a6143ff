// The adapter's standard streams.  The protocol owns standard input and
// output, and so does the program being debugged: at start-up the protocol
// moves to descriptors of its own, the program's output and error go to
// pipes whose readers (threads of their own) hand the text on as output,
// and the program's input is a file or the null device.
//
// Threads, locks and condition variables come from here too: the Windows
// builds' C++ library has none.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zeldap {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  friend class Condition;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Lock {
 public:
  explicit Lock(Mutex& m) : m_(m) { m_.lock(); }
  ~Lock() { m_.unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  Mutex& m_;
};

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  void wait(Mutex& m);  // m is held
  void notifyAll();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs fn on a new thread, which is never joined (it ends with the process).
void startThread(std::function<void()> fn);

class Stdio {
 public:
  // The text of the program's output: category "stdout" or "stderr".
  using OutputFn = std::function<void(const char* category, const std::string& text)>;
  // Moves the protocol off the standard descriptors and starts the output
  // readers.  False with a message.
  bool setUp(OutputFn onOutput, std::string& error);
  // A blocking read of protocol input: the bytes read, 0 at its end.
  size_t readProtocol(char* buf, size_t size);
  // Writes a whole protocol message (several threads may call it).
  void writeProtocol(const std::string& bytes);
  // The program's standard input: the file, or the null device for "".
  bool setProgramInput(const std::string& file, std::string& error);
  // Returns once everything the program has written so far has been handed
  // to onOutput.
  void syncOutput();

 private:
  void readOutput(int stream);
  int protoIn_ = -1, protoOut_ = -1;
  int readEnd_[2] = {-1, -1};
  unsigned long sent_[2] = {0, 0}, seen_[2] = {0, 0};
  OutputFn onOutput_;
  Mutex writeMutex_, syncMutex_;
  Condition synced_;
};

}  // namespace zeldap
