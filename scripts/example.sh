#!/bin/sh
# Builds the release configuration, compiles the bundled example, shows its
# module listing and runs it.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
out=build/release/examples
mkdir -p "$out"
bin=build/release/bin
$bin/zelcc -c -i include -o "$out/hello.zo" examples/hello.zc
$bin/zeldump "$out/hello.zo"
echo "--- zelrun $out/hello.zo"
$bin/zelrun "$out/hello.zo"
