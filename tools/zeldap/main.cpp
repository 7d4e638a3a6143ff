/*
 * Answers the options that only print something, refuses unknown arguments, and otherwise passes
 * control to zeldap::serve, whose result becomes the exit status.
 */
#include <cstdio>
#include <cstring>

#include "tools/version.h"
#include "tools/zeldap/adapter.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zeldap %s\n", zeltools::kVersion);
      return 0;
    }
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs("usage: zeldap [--stdio]\n"
                 "The debugger of ZEL programs for editors: speaks the Debug Adapter Protocol\n"
                 "on standard input and output.  The launch request names the modules.\n",
                 stdout);
      return 0;
    }
    // The clients that start adapters with a word for the channel.
    if (std::strcmp(argv[i], "--stdio") == 0) continue;
    // This goes to standard error with status 2, before serve has touched the standard streams.
    std::fprintf(stderr, "zeldap: unknown argument '%s'\nusage: zeldap\n", argv[i]);
    return 2;
  }
  return zeldap::serve();
}
