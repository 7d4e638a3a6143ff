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
cmake --build --preset "$preset"
if [ "$preset" = mingw32 ]; then
  ls build/mingw32/bin
  exit 0
fi
if [ "$preset" = mingw64 ]; then
  # One wine server for the whole run, stopped at the end: no program waits
  # for a server to start, or meets one on its way out.
  server=/usr/lib/wine/wineserver64
  [ -x "$server" ] || server=wineserver
  WINEPREFIX="$PWD/build/mingw64/wineprefix"
  export WINEPREFIX
  "$server" -p </dev/null >/dev/null 2>&1
  trap '"$server" -k </dev/null >/dev/null 2>&1' EXIT
fi
ctest --preset "$preset" -j "$(nproc)"
