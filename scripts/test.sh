#!/bin/sh
# Builds one configuration (default, release or asan) and runs every test.
set -e
cd "$(dirname "$0")/.."
preset=${1:-default}
sh scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
