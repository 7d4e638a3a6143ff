#!/bin/sh
# The playground and the dialect's reference as a static site, from the
# WebAssembly build of the programs (the wasm preset):
#
#   sh scripts/web.sh             builds the site in build/web
#   sh scripts/web.sh test        builds it and runs the browser tests
#                                 (headless Chromium; artifacts in build/web-test)
#   sh scripts/web.sh serve [PORT]  builds it and serves it on 127.0.0.1
#                                 (default port 8080)
#   sh scripts/web.sh bench       builds it and the release programs, then
#                                 measures the page against them (bench/web.mjs)
#
# It installs what a fresh Debian machine lacks (scripts/setup.sh wasm, or
# web for the tests, and release too for the benchmark), in one setup run.
# Any static file server serves build/web, e.g. "python3 -m http.server -d
# build/web".
set -e
cd "$(dirname "$0")/.."
what=${1:-build}
case "$what" in
  build|serve) sh scripts/setup.sh wasm ;;
  test) sh scripts/setup.sh wasm web ;;
  bench) sh scripts/setup.sh wasm web release ;;
  *) echo "usage: sh scripts/web.sh [build|test|serve [PORT]|bench]" >&2; exit 2 ;;
esac
cmake --preset wasm >/dev/null
cmake --build --preset wasm
node web/build.mjs --root . --wasm build/wasm/bin --out build/web
case "$what" in
  serve)
    exec node web/serve.mjs build/web "${2:-8080}"
    ;;
  test)
    sh scripts/npm-ci.sh tests/web
    ZEL_WEB_SITE="$PWD/build/web" ZEL_WEB_ARTIFACTS="$PWD/build/web-test" \
      node --test tests/web/*.test.mjs
    ;;
  bench)
    sh scripts/npm-ci.sh tests/web
    cmake --preset release >/dev/null
    cmake --build --preset release
    node bench/web.mjs --site build/web --native build/release/bin --include include
    ;;
esac
