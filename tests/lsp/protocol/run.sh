#!/bin/sh
# Protocol tests of zells through the npm JSON-RPC client.
#   sh tests/lsp/protocol/run.sh ZELLS
set -e
here=$(cd "$(dirname "$0")" && pwd)
zells=$(realpath "$1")
cd "$here"
[ -d node_modules/vscode-jsonrpc ] || npm ci --no-audit --no-fund >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/../project/." "$work/"
ZELLS=$zells PROJECT=$work timeout 120 node "$here/protocol.js"
