#!/usr/bin/env bash
# Packages a build tree (scripts/package.sh) and checks the archive as a user meets
# it: unpacked into an empty folder, the plug-in alone in plugin/, msphost with the
# stand-ins for the editor's libraries in bin/, the samples and the README; then
# msphost run from elsewhere (under Wine for the Windows archive) on the bundled clips,
# with the plug-in it finds in ../plugin.
#
#   scripts/check-package.sh BUILD_DIR
#
# The archive stays in BUILD_DIR/packages.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: check-package.sh BUILD_DIR}"
archive=$(bash scripts/package.sh "$build" "$build/packages" | tail -n 1)
echo "archive: $archive"

tmp=$(mktemp -d /tmp/kp-unpacked.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
name=$(basename "$archive")
case "$name" in
  *.zip)
    name=${name%.zip}
    unzip -q "$archive" -d "$tmp"
    exe=.exe ext=dll run=("${KP_WINE:-wine}")
    ;;
  *.tar.gz)
    name=${name%.tar.gz}
    tar -xzf "$archive" -C "$tmp"
    exe= ext=so run=(env -u LD_LIBRARY_PATH)
    ;;
  *) echo "check-package: not an archive: $archive"; exit 1 ;;
esac
dir="$tmp/$name"
fail=0
failed() { echo "FAIL $*"; fail=1; }

# The layout.
[ "$(ls -A "$tmp")" = "$name" ] || failed "the archive holds more than its folder $name: $(ls -A "$tmp")"
[ "$(ls -A "$dir/plugin" 2>/dev/null)" = "MSP_CorvaneTelvioMP4.$ext" ] ||
  failed "plugin/ holds $(ls -A "$dir/plugin" 2>/dev/null | tr '\n' ' '), not the plug-in alone"
for file in "bin/msphost$exe" share/msphost/samples/telvio_sample.mp4 share/msphost/samples/telvio_sample_dv.avi \
            README.md; do
  [ -f "$dir/$file" ] || failed "no $file"
done
for stand_in in AMAUtil aafcomapi; do
  ls "$dir"/bin/*"$stand_in.$ext" >/dev/null 2>&1 || failed "no $stand_in beside msphost"
done
if [ "$ext" = so ]; then
  # Nothing found through the build tree: no search path but msphost's own folder.
  for elf in "$dir"/bin/* "$dir"/plugin/*; do
    paths=$(readelf -d "$elf" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
    [ -z "$paths" ] || [ "$paths" = '$ORIGIN' ] || failed "$(basename "$elf") searches $paths"
  done
fi

# msphost from another folder: no clip, the bundled ones; --brief; the plug-in found.
cd "$tmp"
msphost=("${run[@]}" "$dir/bin/msphost$exe")
if "${msphost[@]}" >out.txt 2>err.txt; then
  for clip in telvio_sample.mp4 telvio_sample_dv.avi; do
    grep -q "^clip .*[/\\\\]$clip: links\$" out.txt || failed "msphost: $clip does not link"
  done
else
  failed "msphost on the bundled clips: exit $?"; cat out.txt err.txt
fi
"${msphost[@]}" --brief >brief.txt 2>&1 || failed "msphost --brief: exit $?"
[ "$(grep -c '^links  ' brief.txt)" -eq 2 ] || { failed "msphost --brief: not two clips that link"; cat brief.txt; }
"${msphost[@]}" plugin >plugin.txt 2>&1 || failed "msphost plugin: exit $?"
grep -q "^  library  .*[/\\\\]plugin[/\\\\]MSP_CorvaneTelvioMP4\.$ext\$" plugin.txt ||
  { failed "msphost plugin: not the packaged plug-in"; cat plugin.txt; }
version=${name#telvio-msp-}
version=${version%-*-x64}
"${msphost[@]}" --version >version.txt 2>&1 || failed "msphost --version: exit $?"
grep -q "^plug-in MSP_CorvaneTelvioMP4_64bit ${version%%.*}, ${version#*.} " version.txt ||
  { failed "msphost --version: not the plug-in's version $version"; cat version.txt; }

[ "$fail" -eq 0 ] && echo "$name: unpacked, msphost runs on the bundled clips with the packaged plug-in"
exit "$fail"
