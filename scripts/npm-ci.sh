#!/bin/sh
# Installs the npm packages of a test's folder from its committed
# package-lock.json (npm ci), for the scripts that run those tests:
#   sh scripts/npm-ci.sh DIR
# One install at a time in the folder (CI tests several builds at once), and
# again only when the lock file has changed since the last one.  npm's output
# is shown only when it fails.
set -e
dir=$(cd "$1" && pwd)
cd "$dir"
exec 9>"${TMPDIR:-/tmp}/zel-npm-$(echo "$dir" | cksum | cut -d' ' -f1).lock"
flock 9
if ! cmp -s package-lock.json node_modules/.zel-installed 2>/dev/null; then
  log=$(mktemp)
  if ! npm ci --no-audit --no-fund >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  cp package-lock.json node_modules/.zel-installed
fi
