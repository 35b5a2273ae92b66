#!/bin/sh
# msphost's main job (info on the bundled clips), the registration print, and the
# one-line errors and exit statuses for usage errors, clips a person may hand it and
# a plug-in library that cannot be loaded.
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

expect 0 registration plugin
grep -q '^plug-in MSP_CorvaneTelvioMP4_64bit$' "$tmp/registration.out" || { echo "FAIL registration: no plug-in line"; fail=1; }
[ "$(grep -c '^component [0-3] ' "$tmp/registration.out")" -eq 4 ] || { echo "FAIL registration: not four components"; fail=1; }
grep -q '^ACFCanUnloadNow: 0x00000000' "$tmp/registration.out" || { echo "FAIL registration: no unload report"; fail=1; }

expect 0 help --help
grep -q 'usage: msphost' "$tmp/help.out" || { echo "FAIL help: no usage"; fail=1; }
for word in info samples plugin --plugin --log --version --json --all; do
  grep -q -- "$word" "$tmp/help.out" || { echo "FAIL help: $word not listed"; fail=1; }
done

# "help" as many tools take it: the same text as --help, or one command's.
expect 0 help-word help
cmp -s "$tmp/help.out" "$tmp/help-word.out" || { echo "FAIL help-word: not --help's text"; fail=1; }
expect 0 help-command help samples
grep -q '^usage: msphost .*samples CLIP' "$tmp/help-command.out" || { echo "FAIL help-command: not samples' usage"; fail=1; }

expect 0 version --version
grep -q '^msphost [0-9]' "$tmp/version.out" || { echo "FAIL version: no msphost version"; fail=1; }
grep -q '^plug-in MSP_CorvaneTelvioMP4_64bit [0-9]*, [0-9]*' "$tmp/version.out" || { echo "FAIL version: no plug-in numbers"; fail=1; }

# The exit statuses: one table in --help, the same as the README's.
readme="$(dirname "$0")/../../README.md"
sed -n '/^exit status, the same in every command/,/^  5 /p' "$tmp/help.out" >"$tmp/help.table"
sed -n '/^exit status, the same in every command/,/^  5 /p' "$readme" >"$tmp/readme.table"
[ -s "$tmp/help.table" ] && cmp -s "$tmp/help.table" "$tmp/readme.table" \
  || { echo "FAIL exit table: --help and README differ"; diff "$tmp/help.table" "$tmp/readme.table"; fail=1; }

# Without a clip: info on the bundled clips, found from msphost's own directory
# whatever the working folder; no registration print. Both samples link.
(cd "$tmp" && "$msphost" >"$tmp/bundled.out" 2>"$tmp/bundled.err")
[ $? -eq 0 ] || { echo "FAIL bundled: exit status"; cat "$tmp/bundled.out" "$tmp/bundled.err"; fail=1; }
grep -q '^clip .*[/\\]telvio_sample.mp4: links$' "$tmp/bundled.out" || { echo "FAIL bundled: no sample clip"; fail=1; }
grep -q '^clip .*[/\\]telvio_sample_dv.avi: links$' "$tmp/bundled.out" || { echo "FAIL bundled: no DV sample clip"; fail=1; }
grep -q '^    stored   I0 ' "$tmp/bundled.out" || { echo "FAIL bundled: no GOP picture"; fail=1; }
grep -q '^plug-in \|^ACFCanUnloadNow' "$tmp/bundled.out" && { echo "FAIL bundled: registration or session lines"; fail=1; }

expect 2 unknown-option --frobnicate
expect 2 plugin-without-path --plugin

expect 5 missing-plugin --plugin /nonexistent
[ "$(wc -l <"$tmp/missing-plugin.err")" -eq 1 ] || { echo "FAIL missing-plugin: not one line"; cat "$tmp/missing-plugin.err"; fail=1; }
grep -q '/nonexistent' "$tmp/missing-plugin.err" || { echo "FAIL missing-plugin: path not named"; fail=1; }
grep -q -- '--plugin PATH' "$tmp/missing-plugin.err" || { echo "FAIL missing-plugin: --plugin not named"; fail=1; }
[ -s "$tmp/missing-plugin.out" ] && { echo "FAIL missing-plugin: output on stdout"; fail=1; }

# A copy of msphost elsewhere (a native one: a cross build's is a Wine wrapper) finds
# no plug-in beside it: the one line names the path it tried and --plugin.
if head -c 4 "$msphost" | grep -q ELF; then
  mkdir "$tmp/copied"
  cp "$msphost" "$tmp/copied/msphost"
  "$tmp/copied/msphost" "$tmp/none.mp4" >"$tmp/copied.out" 2>"$tmp/copied.err"
  status=$?
  [ "$status" -eq 5 ] && [ ! -s "$tmp/copied.out" ] && [ "$(wc -l <"$tmp/copied.err")" -eq 1 ] &&
    grep -q "^msphost: cannot load plug-in $tmp/copied/MSP_CorvaneTelvioMP4[^ ]*: .*--plugin PATH" "$tmp/copied.err" ||
    { echo "FAIL copied msphost: exit $status"; cat "$tmp/copied.out" "$tmp/copied.err"; fail=1; }
fi

printf 'not a library' >"$tmp/fake.so"
expect 5 not-a-library --plugin "$tmp/fake.so"

# Clips a person may hand over: one line each on stderr, naming the file, the reason
# and the plug-in's answer; nothing on stdout; status 3. An unreadable file is made so by the stand-in host's
# fault switch (the tests run as root, who reads every file).
: >"$tmp/empty.mp4"
printf 'RIFF....WAVEfmt not a clip at all, just words' >"$tmp/other.mp4"
head -c 4000 "$(dirname "$0")/../../samples/telvio_sample.mp4" >"$tmp/damaged.mp4"
cp "$(dirname "$0")/../../samples/telvio_sample.mp4" "$tmp/locked.mp4"
# one_line NAME STATUS WHAT FILE ARGS...
one_line() {
  name="$1"; want="$2"; what="$3"; file="$4"; shift 4
  expect "$want" "$name" "$@" "$file"
  [ "$(wc -l <"$tmp/$name.err")" -eq 1 ] || { echo "FAIL $name: not one line"; cat "$tmp/$name.err"; fail=1; }
  [ -s "$tmp/$name.out" ] && { echo "FAIL $name: output on stdout"; cat "$tmp/$name.out"; fail=1; }
  grep -q "^msphost: clip $file: does not link: $what; IsContainerSupported answered 0x0000000[01]" "$tmp/$name.err" \
    || { echo "FAIL $name: line"; cat "$tmp/$name.err"; fail=1; }
}
one_line missing-clip 3 'no such file' "$tmp/none.mp4"
one_line empty-clip 3 'an empty file (0 bytes)' "$tmp/empty.mp4"
one_line other-format 3 'neither MP4 nor AVI by its first bytes' "$tmp/other.mp4"
one_line damaged-clip 3 'an MP4 file cut short (its boxes need [0-9]* bytes, the file has 4000)' "$tmp/damaged.mp4"
MSPHOST_FAULT_UNREADABLE="$tmp/locked.mp4" one_line unreadable-clip 3 'no permission to read it' "$tmp/locked.mp4"
# The same lines from every command.
for command in samples aaf; do
  one_line "empty-$command" 3 'an empty file (0 bytes)' "$tmp/empty.mp4" "$command"
  one_line "other-$command" 3 'neither MP4 nor AVI by its first bytes' "$tmp/other.mp4" "$command"
done
# A folder is walked for clips; one without any says so in one line.
mkdir "$tmp/no-clips"
: >"$tmp/no-clips/notes.txt"
expect 3 folder-without-clips "$tmp/no-clips"
[ -s "$tmp/folder-without-clips.out" ] && { echo "FAIL folder-without-clips: output on stdout"; fail=1; }
[ "$(cat "$tmp/folder-without-clips.err")" = "msphost: folder $tmp/no-clips: no MP4 or AVI clip in it or its subfolders" ] \
  || { echo "FAIL folder-without-clips: line"; cat "$tmp/folder-without-clips.err"; fail=1; }
expect 0 readable-clip "$tmp/locked.mp4"
expect 3 missing-json info --json "$tmp/none.mp4"
grep -q "^{\"file\": \"$tmp/none.mp4\", \"verdict\": \"does not link\", \"problems\": \[{\"code\": \"not-a-file\", \"text\": \"no such file\"}\], \"result\": 0, \"log\": \[\]}$" "$tmp/missing-json.out" \
  || { echo "FAIL missing-json: document"; cat "$tmp/missing-json.out"; fail=1; }
[ "$(wc -l <"$tmp/missing-json.err")" -eq 1 ] || { echo "FAIL missing-json: not one line on stderr"; fail=1; }
expect 3 some-missing "$tmp/locked.mp4" "$tmp/none.mp4"
expect 5 clip-and-missing-plugin --plugin /nonexistent "$tmp/none.mp4"
expect 2 info-unknown-option info --bogus
expect 2 brief-and-json info --brief --json "$tmp/none.mp4"
expect 2 plugin-with-clip plugin "$tmp/none.mp4"

# samples: its own options, checked before the plug-in is loaded.
expect 2 samples-without-clip samples
expect 2 samples-bad-track samples --track x "$tmp/none.mp4"
expect 2 samples-track-too-big samples --track 4294967296 "$tmp/none.mp4"
expect 2 samples-unknown-option samples --bogus "$tmp/none.mp4"
expect 2 json-and-unknown --json --frobnicate "$tmp/none.mp4"
expect 5 samples-missing-plugin samples --plugin /nonexistent "$tmp/none.mp4"
# Clips that cannot be read (the second named like an option after --): not
# supported, each reported as a document on its own line, then the run's summary.
expect 3 samples-missing-clip --log samples --json "$tmp/none.mp4" -- --json
[ "$(wc -l <"$tmp/samples-missing-clip.out")" -eq 3 ] || { echo "FAIL samples-missing-clip: not three lines"; cat "$tmp/samples-missing-clip.out"; fail=1; }
tail -n 1 "$tmp/samples-missing-clip.out" | grep -q '^{"summary": {"clips": 2, "links": 0, "links_with_problems": 0, "does_not_link": 2, ' \
  || { echo "FAIL samples-missing-clip: no summary last"; fail=1; }
grep -q "^{\"file\": \"$tmp/none.mp4\", \"verdict\": \"does not link\", .*\"tracks\": \[\]}$" "$tmp/samples-missing-clip.out" || { echo "FAIL samples-missing-clip: no document"; fail=1; }
grep -q '^{"file": "--json", "verdict": "does not link"' "$tmp/samples-missing-clip.out" || { echo "FAIL samples-missing-clip: clip after --"; fail=1; }
grep -q '^ACFCanUnloadNow' "$tmp/samples-missing-clip.err" || { echo "FAIL samples-missing-clip: session lines not on stderr"; fail=1; }

# aaf: its own options, checked before the plug-in is loaded; a clip without clip XML
# has no master clip and does not link (status 3), as a missing clip.
expect 2 aaf-without-clip aaf
expect 2 aaf-bad-offset aaf --master-start-offset x "$tmp/none.mp4"
expect 2 aaf-unknown-option aaf --bogus "$tmp/none.mp4"
expect 3 aaf-missing-clip aaf --json "$tmp/none.mp4"
grep -q "^{\"file\": \"$tmp/none.mp4\", \"verdict\": \"does not link\", .*\"mobs\": \[\]}$" "$tmp/aaf-missing-clip.out" || { echo "FAIL aaf-missing-clip: no document"; fail=1; }
clips="$(dirname "$0")/../../mp4/tests/clips"
expect 3 aaf-no-xml aaf "$clips/telvio_xdv3_nosdtp.mp4"
grep -q 'result 0x00000001 (no master clip' "$tmp/aaf-no-xml.out" || { echo "FAIL aaf-no-xml: no result line"; fail=1; }
# Links with problems (a failed dependency call, through the host's fault switch): status 1.
MSPHOST_FAULT_SAMPLE_CALL=GetSampleDependency@1 expect 1 aaf-tree aaf --master-start-offset 0 "$clips/telvio_hdv2_closedgop.mp4"
grep -q 'timecode 01:00:00:00, start frame 108000' "$tmp/aaf-tree.out" || { echo "FAIL aaf-tree: no timecode"; fail=1; }
grep -q '^        filler (legacy_picture), length 108000$' "$tmp/aaf-tree.out" || { echo "FAIL aaf-tree: no filler"; fail=1; }

[ "$fail" -eq 0 ] && echo "msphost exit statuses as documented"
exit "$fail"
