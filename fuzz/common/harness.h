// Shared by the fuzz harnesses.  Every harness defines the libFuzzer entry
// point LLVMFuzzerTestOneInput; the same file links either with libFuzzer
// (in-process) or with standalone.cpp's main (a plain program for AFL++ and
// for replaying saved inputs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace zelfuzz {

// A directory of this process's own for the files a run reads and writes
// (the programs take their input by name).  Made on first use, under
// $TMPDIR (or /tmp), and removed when the process ends.
const std::string& scratchDir();

// Writes bytes to a file, replacing it; false when it cannot be written.
bool writeFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace zelfuzz
