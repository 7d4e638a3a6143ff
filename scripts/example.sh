#!/bin/sh
# Builds the release configuration and compiles the bundled example.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
out=build/release/examples
mkdir -p "$out"
build/release/bin/zelcc -c -o "$out/hello.zo" examples/hello.zc
if [ -x build/release/bin/zeldump ]; then build/release/bin/zeldump "$out/hello.zo"; fi
if [ -x build/release/bin/zelrun ]; then build/release/bin/zelrun "$out/hello.zo"; fi
