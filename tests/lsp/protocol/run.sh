#!/bin/sh
# Protocol tests of zells through the npm JSON-RPC client.
#   sh tests/lsp/protocol/run.sh ZELLS
set -e
here=$(cd "$(dirname "$0")" && pwd)
zells=$(realpath "$1")
sh "$here/../../../scripts/npm-ci.sh" "$here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/../project/." "$work/"
ZELLS=$zells PROJECT=$work timeout 120 node "$here/protocol.js"
