// zells: the language server of the ZEL tool chain, over standard input and
// output.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "tools/zells/frames.h"
#include "tools/zells/server.h"

namespace {

// Whether more input arrives within ms milliseconds (the debounce of
// changes); without a way to wait, none is assumed.
bool inputWithin(int ms) {
#ifdef _WIN32
  (void)ms;
  return false;
#else
  pollfd p{0, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
#endif
}

size_t readInput(char* buf, size_t n) {
#ifdef _WIN32
  int got = _read(0, buf, static_cast<unsigned>(n));
#else
  ssize_t got = read(0, buf, n);
#endif
  return got > 0 ? static_cast<size_t>(got) : 0;
}

void writeMessage(const std::string& body) {
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::fwrite(frame.data(), 1, frame.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--version") {
      std::puts("zells 05.07.00");
      return 0;
    }
    if (a == "--help") {
      std::puts("usage: zells [--stdio]\nThe language server of the ZEL tool chain: the protocol over standard input and output.");
      return 0;
    }
  }
#ifdef _WIN32
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
#endif
  zells::Server server(writeMessage);
  FrameReader reader(readInput);
  // Changes are analysed once no message has come for the debounce time: a
  // burst of changes is one analysis.  Whatever has arrived is queued
  // first, so a cancellation behind its request is seen before the request
  // is run.
  bool ended = false;
  for (;;) {
    while (!ended && (reader.buffered() || inputWithin(0) || !server.queued())) {
      if (!reader.buffered() && !server.queued() && server.pending() && !inputWithin(server.debounceMs())) break;
      std::string body, error;
      FrameReader::Result r = reader.next(body, error);
      if (r == FrameReader::Result::End) ended = true;
      else if (r == FrameReader::Result::Malformed) server.malformed(error);
      else server.enqueue(body);
      if (!inputWithin(0) && !reader.buffered()) break;
    }
    if (server.queued()) {
      if (!server.handleNext()) return server.exitStatus();
      continue;
    }
    if (server.pending()) server.flush();
    if (ended) break;
  }
  server.flush();
  return server.exitStatus();
}
