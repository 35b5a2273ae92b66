#!/bin/sh
# msphost's main job and its exit statuses for usage errors, unreadable clips and a
# plug-in library that cannot be loaded.
set -u
msphost="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# expect STATUS NAME ARGS... : runs msphost, checks the status, keeps the output.
expect() {
  want="$1"; name="$2"; shift 2
  "$msphost" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err"
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL $name: exit $got, expected $want"
    cat "$tmp/$name.out" "$tmp/$name.err"
    fail=1
  fi
}

expect 0 registration
grep -q '^plug-in MSP_CorvaneTelvioMP4_64bit$' "$tmp/registration.out" || { echo "FAIL registration: no plug-in line"; fail=1; }
[ "$(grep -c '^component [0-3] ' "$tmp/registration.out")" -eq 4 ] || { echo "FAIL registration: not four components"; fail=1; }
grep -q '^ACFCanUnloadNow: 0x00000000' "$tmp/registration.out" || { echo "FAIL registration: no unload report"; fail=1; }

expect 0 help --help
grep -q 'usage: msphost' "$tmp/help.out" || { echo "FAIL help: no usage"; fail=1; }

expect 2 unknown-option --frobnicate
expect 2 plugin-without-path --plugin

expect 5 missing-plugin --plugin /nonexistent
[ "$(wc -l <"$tmp/missing-plugin.err")" -eq 1 ] || { echo "FAIL missing-plugin: not one line"; cat "$tmp/missing-plugin.err"; fail=1; }
grep -q '/nonexistent' "$tmp/missing-plugin.err" || { echo "FAIL missing-plugin: path not named"; fail=1; }
[ -s "$tmp/missing-plugin.out" ] && { echo "FAIL missing-plugin: output on stdout"; fail=1; }

printf 'not a library' >"$tmp/fake.so"
expect 5 not-a-library --plugin "$tmp/fake.so"

# Missing and unreadable clips are not supported; the highest status wins.
expect 3 missing-clip "$tmp/none.mp4"
grep -q "^clip $tmp/none.mp4: not supported" "$tmp/missing-clip.out" || { echo "FAIL missing-clip: no clip line"; fail=1; }
expect 3 directory-clip "$tmp"
expect 5 clip-and-missing-plugin --plugin /nonexistent "$tmp/none.mp4"

# samples: its own options, checked before the plug-in is loaded.
expect 2 samples-without-clip samples
expect 2 samples-bad-track samples --track x "$tmp/none.mp4"
expect 2 samples-track-too-big samples --track 4294967296 "$tmp/none.mp4"
expect 2 samples-unknown-option samples --bogus "$tmp/none.mp4"
expect 2 json-without-samples --json "$tmp/none.mp4"
expect 5 samples-missing-plugin samples --plugin /nonexistent "$tmp/none.mp4"
# Clips that cannot be read (the second named like an option after --): not
# supported, each reported as a document on its own line.
expect 3 samples-missing-clip samples --json "$tmp/none.mp4" -- --json
[ "$(wc -l <"$tmp/samples-missing-clip.out")" -eq 2 ] || { echo "FAIL samples-missing-clip: not two lines"; cat "$tmp/samples-missing-clip.out"; fail=1; }
grep -q "^{\"file\": \"$tmp/none.mp4\", \"supported\": false, \"tracks\": \[\]" "$tmp/samples-missing-clip.out" || { echo "FAIL samples-missing-clip: no document"; fail=1; }
grep -q '^{"file": "--json", "supported": false' "$tmp/samples-missing-clip.out" || { echo "FAIL samples-missing-clip: clip after --"; fail=1; }
grep -q '^ACFCanUnloadNow' "$tmp/samples-missing-clip.err" || { echo "FAIL samples-missing-clip: session lines not on stderr"; fail=1; }

# aaf: its own options, checked before the plug-in is loaded; a clip without clip XML
# has no master clip (status 1), a missing clip is not supported.
expect 2 aaf-without-clip aaf
expect 2 aaf-bad-offset aaf --master-start-offset x "$tmp/none.mp4"
expect 2 aaf-unknown-option aaf --bogus "$tmp/none.mp4"
expect 3 aaf-missing-clip aaf --json "$tmp/none.mp4"
grep -q "^{\"file\": \"$tmp/none.mp4\", \"result\": " "$tmp/aaf-missing-clip.out" || { echo "FAIL aaf-missing-clip: no document"; fail=1; }
clips="$(dirname "$0")/../../mp4/tests/clips"
expect 1 aaf-no-xml aaf "$clips/telvio_xdv3_nosdtp.mp4"
grep -q 'result 0x00000001 (no master clip' "$tmp/aaf-no-xml.out" || { echo "FAIL aaf-no-xml: no result line"; fail=1; }
expect 0 aaf-tree aaf --master-start-offset 0 "$clips/telvio_hdv2_closedgop.mp4"
grep -q 'timecode 01:00:00:00, start frame 108000' "$tmp/aaf-tree.out" || { echo "FAIL aaf-tree: no timecode"; fail=1; }
grep -q '^        filler (legacy_picture), length 108000$' "$tmp/aaf-tree.out" || { echo "FAIL aaf-tree: no filler"; fail=1; }

[ "$fail" -eq 0 ] && echo "msphost exit statuses as documented"
exit "$fail"
