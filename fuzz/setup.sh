#!/bin/sh
# Installs what the fuzz builds need on a fresh Debian machine:
#   setup.sh libfuzzer     clang with its sanitizer and libFuzzer runtimes
#   setup.sh afl           afl++ as well
#   setup.sh diff          csmith, creduce and gcc-multilib (tests/diff)
set -e
need=""
case "${1:-libfuzzer}" in
  libfuzzer) ;;
  afl) command -v afl-fuzz >/dev/null 2>&1 || need="$need afl++" ;;
  diff)
    command -v csmith >/dev/null 2>&1 || need="$need csmith"
    command -v creduce >/dev/null 2>&1 || need="$need creduce"
    [ -d /usr/lib/gcc/x86_64-linux-gnu/12/32 ] || need="$need gcc-multilib"
    ;;
  *) echo "setup.sh: libfuzzer, afl or diff, not '$1'" >&2; exit 2 ;;
esac
if [ "${1:-libfuzzer}" != diff ]; then
  command -v clang++ >/dev/null 2>&1 || need="$need clang"
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need="$need libclang-rt-dev"
fi
sh "$(dirname "$0")/../scripts/setup.sh"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need
fi
