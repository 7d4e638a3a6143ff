#!/bin/sh
# Writes the files of every case below tests/cases into a folder per case:
#   extract-cases.sh SRC OUT      (OUT/<n>/<file name as in the case>)
set -e
src=$1
out=$2
mkdir -p "$out"
n=0
find "$src/tests/cases" -name '*.case' | sort | while read -r case; do
  n=$((n + 1))
  awk -v dir="$out/$n" '
    /^--- / {
      file = ""
      if ($2 == "file" && $3 !~ /\.\./ && $3 !~ /^\//) {
        file = dir "/" $3
        system("mkdir -p \"$(dirname \"" file "\")\"")
        printf "" > file
      }
      next
    }
    file != "" { print >> file }
  ' "$case"
done
