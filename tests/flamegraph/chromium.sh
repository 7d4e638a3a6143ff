#!/bin/sh
# The flame graph of zelrun --profile-svg as a browser draws it: headless
# Chromium opens the picture with check.js added at its end and prints the
# document, whose result says, frame by frame, that each is drawn, on top
# at its centre and wide enough for its label, and that the title and
# totals lie within the picture.
#
#   sh chromium.sh ZELCC ZELRUN SOURCE-TREE WORK-DIR
#
# Exits 77 (skipped) when Chromium is not installed, except under CI, where
# scripts/setup.sh installs it and its absence is a failure.
set -e
zelcc=$1 zelrun=$2 src=$3 work=$4
here=$src/tests/flamegraph
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "chromium is not installed (sh scripts/setup.sh installs it)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$here/flame.zc" .
"$zelcc" -gl -i "$src/include" flame.zc > zelcc.out || { cat zelcc.out; exit 1; }
"$zelrun" --profile-svg flame.svg flame.zo > run.out || { echo "zelrun failed"; exit 1; }
[ "$(cat run.out)" = "144 2016 2" ] || { echo "the program printed: $(cat run.out)"; exit 1; }
# The picture with the check before its closing tag.
{
  sed '$d' flame.svg
  echo '<script><![CDATA['
  cat "$here/check.js"
  echo ']]></script>'
  tail -1 flame.svg
} > page.svg
timeout 120 "$browser" --headless --no-sandbox --disable-gpu --user-data-dir="$work/profile" \
  --window-size=1200,1000 --dump-dom "file://$work/page.svg" > dom.txt 2> chromium.err || {
  echo "chromium failed:"
  cat chromium.err
  exit 1
}
grep -E '^(frame|title|totals)[|]' dom.txt > result.txt || true
status=0
frames=$(grep -c 'class="frame"' flame.svg)
drawn=$(grep -c '^frame|.*|drawn|on top|label fits$' result.txt || true)
if [ "$drawn" != "$frames" ] || [ "$frames" -lt 10 ]; then
  echo "$frames frames in the picture, $drawn drawn whole:"
  grep -v '|drawn|on top|label fits$' result.txt || cat dom.txt | head -20
  status=1
fi
# Every function has its frame, named with its file and line.
for name in "all" "main flame.zc:37" "fib flame.zc:7" "sortAndSum flame.zc:25" "byValue flame.zc:12" "tiny flame.zc:20"; do
  grep -q "^frame|$name|" result.txt || { echo "no frame named '$name'"; status=1; }
done
# qsort's comparison is drawn above the function that called qsort.
grep -q 'data-depth="3"[^>]*data-name="byValue' flame.svg || { echo "byValue is not above sortAndSum"; status=1; }
for t in title totals; do
  grep -q "^$t|within the picture|" result.txt || { echo "the $t is not within the picture"; status=1; }
done
grep '^title|' result.txt | grep -q 'zelrun profile of flame.zo' || { echo "the title does not name the module"; status=1; }
grep '^totals|' result.txt | grep -q '^totals|[^|]*|[0-9][0-9]* instructions' || { echo "no totals"; status=1; }
[ $status = 0 ] && echo "$frames frames drawn"
exit $status
