#!/bin/sh
# msphost built without the decoding libraries (as on Windows): frames is absent from
# --help and says so when called; the rest of the help is the full build's.
set -u
without="$1"; with="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

"$with" --help >"$tmp/with.help"
"$without" --help >"$tmp/without.help"
grep -q '^  msphost frames ' "$tmp/with.help" || { echo "FAIL: frames missing from the full build's help"; fail=1; }
# The full help less the frames entry (its line and the indented lines after it).
awk '/^  msphost frames /{skip=1; next} skip && /^      /{next} {skip=0; print}' "$tmp/with.help" >"$tmp/expected.help"
cmp -s "$tmp/expected.help" "$tmp/without.help" || { echo "FAIL: help differs beyond frames"; diff "$tmp/expected.help" "$tmp/without.help"; fail=1; }

"$without" frames "$tmp/none.mp4" >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -eq 2 ] || { echo "FAIL: frames exit $status, expected 2"; fail=1; }
grep -q '^msphost: frames is not in this build' "$tmp/err" || { echo "FAIL: no reason given"; cat "$tmp/err"; fail=1; }
[ -s "$tmp/out" ] && { echo "FAIL: output on stdout"; cat "$tmp/out"; fail=1; }

[ "$fail" -eq 0 ] && echo "msphost without the decoding libraries: frames absent and said so"
exit "$fail"
