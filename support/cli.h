// What every program of the tool chain answers to --help and --version, in
// one place so that the programs agree: the help text (all the program's
// options) and "NAME 05.07.00" go to standard output, and the run ends
// with status 0.
#pragma once

enum class StandardOption { None, Help, Version };

// What a command-line word asks for: "--help" (and "-h" when the program
// takes it so), "--version", or neither.
StandardOption standardOption(const char* word, bool dashH = true);

// Prints the help text or the version line (helpText may be null then);
// returns 0, the run's status.
int answerStandardOption(StandardOption what, const char* program, const char* helpText);
