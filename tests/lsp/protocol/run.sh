#!/bin/sh
# Protocol tests of zells through the npm JSON-RPC client.
#   sh tests/lsp/protocol/run.sh ZELLS
set -e
here=$(cd "$(dirname "$0")" && pwd)
zells=$(realpath "$1")
cd "$here"
# One install at a time in the folder (CI tests several builds at once), and
# again only when the lock file has changed since the last one.
exec 9>"${TMPDIR:-/tmp}/zel-lsp-protocol-$(echo "$here" | cksum | cut -d' ' -f1).lock"
flock 9
if ! cmp -s package-lock.json node_modules/.zel-installed 2>/dev/null; then
  npm ci --no-audit --no-fund >/dev/null
  cp package-lock.json node_modules/.zel-installed
fi
exec 9>&-
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/../project/." "$work/"
ZELLS=$zells PROJECT=$work timeout 120 node "$here/protocol.js"
