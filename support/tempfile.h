// Temporary files: opened for update in binary, private to this process,
// and gone once closed (or when the process ends).
#pragma once
#include <cstdio>

// A new temporary file named "zel..." in the temporary-file directory:
// TMPDIR, else /tmp, where an open file can be removed (it is, at once);
// TMP, else TEMP, else the current directory on Windows, where the file is
// opened to be deleted when it is closed.  (The C library's tmpfile puts
// its files in the root of the drive on Windows, which a user may not be
// allowed to write.)  Null when it cannot be made.
std::FILE* openTemporaryFile();
