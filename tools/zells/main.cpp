// zells: the language server of the ZEL tool chain, over standard input and
// output.
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "support/cli.h"
#include "tools/zells/frames.h"
#include "tools/zells/server.h"

namespace {

const char kHelp[] =
    "usage: zells [--stdio]\n"
    "The language server of the ZEL tool chain: the Language Server Protocol over\n"
    "standard input and output (an editor starts it).\n"
    "  --stdio      talk over standard input and output (the default, the only way)\n"
    "  -h, --help   this text\n"
    "  --version    the tool chain's version\n";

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
    StandardOption what = standardOption(argv[i]);
    if (what != StandardOption::None) return answerStandardOption(what, "zells", kHelp);
    if (std::strcmp(argv[i], "--stdio") != 0) {
      std::fprintf(stderr, "zells: unknown option '%s'\n%s", argv[i], kHelp);
      return 2;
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
