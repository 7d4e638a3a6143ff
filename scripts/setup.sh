#!/bin/sh
# Installs what a fresh Debian machine may lack for building and testing.
#
#   sh scripts/setup.sh [preset...] [tool:COMMAND...]
#
# Every preset needs cmake, ninja, g++ and GoogleTest; the native ones
# (default, asan, release) lintian and dpkg-dev for the package's test, and
# Neovim, node, npm and Chromium for the tests with real clients; linux32
# also needs the 32-bit libraries (multilib) and GoogleTest's source,
# mingw64 and mingw32 the MinGW-w64 cross compilers, and mingw64 wine64 to
# run its tests; wasm needs emscripten and node, and web (the browser tests
# of scripts/web.sh) npm and chromium besides.  Only what is missing for the
# presets named (default: default) is installed, after one apt-get update,
# with each tool:COMMAND (the benchmarks' peers) that is not there.
set -e
[ $# -gt 0 ] || set -- default
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
command -v g++ >/dev/null 2>&1 || need="$need g++"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
# genhtml renders the coverage tracefiles of zelrun --coverage in a test.
command -v genhtml >/dev/null 2>&1 || need="$need lcov"
# The editor settings are tested with real Vim.
command -v vim >/dev/null 2>&1 || need="$need vim"
for preset in "$@"; do
  case "$preset" in
    default|asan|release)
      # The Debian package's test: lintian checks what cpack makes, whose
      # dependencies dpkg-shlibdeps finds.
      command -v lintian >/dev/null 2>&1 || need="$need lintian"
      command -v dpkg-shlibdeps >/dev/null 2>&1 || need="$need dpkg-dev"
      # They test with real clients: the language server with Neovim's and
      # with the protocol client and the extension packer from npm, the
      # debug adapter with the protocol's test client (npm), and zelrun's
      # flame graph in headless Chromium.
      command -v nvim >/dev/null 2>&1 || need="$need neovim"
      command -v node >/dev/null 2>&1 || need="$need nodejs"
      command -v npm >/dev/null 2>&1 || need="$need npm"
      command -v chromium >/dev/null 2>&1 || need="$need chromium"
      ;;
    linux32)
      [ -e /usr/lib/gcc/x86_64-linux-gnu/"$(gcc -dumpversion 2>/dev/null)"/32/libstdc++.so ] &&
        [ -f /usr/include/x86_64-linux-gnu/gnu/stubs-32.h ] ||
        need="$need gcc-multilib g++-multilib"
      [ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
      ;;
    mingw64|mingw32)
      triple=x86_64-w64-mingw32
      [ "$preset" = mingw32 ] && triple=i686-w64-mingw32
      command -v $triple-g++-posix >/dev/null 2>&1 || need="$need g++-mingw-w64"
      if [ "$preset" = mingw64 ]; then
        [ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
        [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || need="$need wine64"
      fi
      ;;
    wasm|web)
      command -v emcc >/dev/null 2>&1 || need="$need emscripten"
      command -v node >/dev/null 2>&1 || need="$need nodejs"
      if [ "$preset" = web ]; then
        command -v npm >/dev/null 2>&1 || need="$need npm"
        command -v chromium >/dev/null 2>&1 || need="$need chromium"
      fi
      ;;
    tool:*)
      # A benchmark's peer whose Debian package is named as its command.
      tool=${preset#tool:}
      command -v "$tool" >/dev/null 2>&1 || need="$need $tool"
      ;;
  esac
done
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
fi
