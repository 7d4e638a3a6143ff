#!/bin/sh
# The debug adapter's scenarios under the protocol's test client:
#   sh tests/dap/run.sh ZELDAP ZELCC INCLUDE WORK
# The client's npm packages are installed from the committed lock file
# (scripts/npm-ci.sh); the scenarios build their modules in WORK.
set -e
[ $# -eq 4 ] || { echo "usage: sh tests/dap/run.sh ZELDAP ZELCC INCLUDE WORK" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/../../scripts/npm-ci.sh" "$here"
ZELDAP=$1 ZELCC=$2 INCLUDE=$3 WORK=$4/scenes PROGRAMS=$here/programs \
  VSCODE_MANIFEST=$here/../../editors/vscode/package.json exec node --test "$here/dap.test.js"
