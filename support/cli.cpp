/*
 * Recognises the options shared by the tool chain by comparing whole words, and prints their
 * answers on standard output.
 */
#include "support/cli.h"

#include <cstdio>
#include <cstring>

#include "support/version.h"

StandardOption standardOption(const char* word, bool dashH) {
  if (std::strcmp(word, "--help") == 0 || (dashH && std::strcmp(word, "-h") == 0)) return StandardOption::Help;
  if (std::strcmp(word, "--version") == 0) return StandardOption::Version;
  return StandardOption::None;
}

int answerStandardOption(StandardOption what, const char* program, const char* helpText) {
  // None would print the version line too, so structgen's run tests for it first.
  if (what == StandardOption::Help) std::fputs(helpText, stdout);
  else std::printf("%s %s\n", program, zelversion::kRelease);
  std::fflush(stdout);
  return 0;
}
