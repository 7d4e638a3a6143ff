#!/bin/sh
# Builds one configuration and runs every test.
#
#   sh scripts/test.sh [preset]
#
# default, release, asan: the native builds.  linux32: the 32-bit build
# (-m32).  mingw64: the Windows x86_64 build, whose tests run the Windows
# programs under wine.  mingw32: the Windows i686 build, built only (wine64
# runs no 32-bit programs).
set -e
cd "$(dirname "$0")/.."
preset=${1:-default}
sh scripts/setup.sh "$preset"
cmake --preset "$preset" >/dev/null
if [ "$preset" = mingw64 ]; then
  # One wine server for the whole build and run, stopped at the end: no
  # program waits for a server to start, or meets one on its way out.  The
  # build already runs the unit tests' program (to list its tests), so
  # wine's prefix is made first.
  server=/usr/lib/wine/wineserver64
  [ -x "$server" ] || server=wineserver
  WINEPREFIX="$PWD/build/mingw64/wineprefix"
  export WINEPREFIX
  mkdir -p "$WINEPREFIX"
  "$server" -p </dev/null >/dev/null 2>&1
  trap '"$server" -k </dev/null >/dev/null 2>&1' EXIT
  build/mingw64/wine-run wineboot --init
fi
cmake --build --preset "$preset"
if [ "$preset" = mingw32 ]; then
  ls build/mingw32/bin
  exit 0
fi
# CI runs several builds at once and gives each its share of the
# processors (CTEST_PARALLEL_LEVEL, CMAKE_BUILD_PARALLEL_LEVEL).
ctest --preset "$preset" -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
