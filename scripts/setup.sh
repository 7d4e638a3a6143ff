#!/bin/sh
# Installs what a fresh Debian machine may lack for building and testing.
set -e
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
command -v g++ >/dev/null 2>&1 || need="$need g++"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
# genhtml renders the coverage tracefiles of zelrun --coverage in a test.
command -v genhtml >/dev/null 2>&1 || need="$need lcov"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq $need
fi
