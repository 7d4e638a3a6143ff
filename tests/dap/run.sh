#!/bin/sh
# The debug adapter's scenarios under the protocol's test client:
#   sh tests/dap/run.sh ZELDAP ZELCC INCLUDE WORK
# The client's npm packages are installed (npm ci, from package-lock.json)
# into WORK, beside a copy of the scenarios, so the source tree stays clean.
set -e
[ $# -eq 4 ] || { echo "usage: sh tests/dap/run.sh ZELDAP ZELCC INCLUDE WORK" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$4/client"
cp "$here/package.json" "$here/package-lock.json" "$here/dap.test.js" "$4/client/"
cd "$4/client"
npm ci --no-audit --no-fund --loglevel=error
ZELDAP=$1 ZELCC=$2 INCLUDE=$3 WORK=$4/scenes PROGRAMS=$here/programs \
  VSCODE_MANIFEST=$here/../../editors/vscode/package.json exec node --test dap.test.js
