#!/usr/bin/env bash
# The archive a user installs, from a build tree:
#
#   scripts/package.sh BUILD_DIR OUT_DIR
#
# makes OUT_DIR/telvio-msp-VERSION-linux-x64.tar.gz from a native build, or
# OUT_DIR/telvio-msp-VERSION-windows-x64.zip from the mingw-w64 build (its
# msphost.exe run under Wine), VERSION being the plug-in's registered version as
# msphost --version reads it ("1, 5007" makes 1.5007). Inside, one folder of the
# archive's name:
#   plugin/                 the plug-in library alone, as an editor's plug-in folder holds it
#   bin/                    msphost with what it needs to run: the stand-ins for the
#                           editor's libraries (AMAUtil, the AAF layer) and, on Windows,
#                           every other DLL it or the plug-in loads that is not the system's
#   share/msphost/samples/  the bundled clips
#   README.md
# Prints the archive's path. The DLLs are looked for in BUILD_DIR/bin and in
# KP_WIN_DEPS/bin (the prefix scripts/windows-deps.sh fills).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: package.sh BUILD_DIR OUT_DIR}"
out="${2:?usage: package.sh BUILD_DIR OUT_DIR}"
build=$(cd "$build" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ -f "$build/bin/msphost.exe" ]; then
  platform=windows-x64
  exe=.exe
  run=("${KP_WINE:-wine}")
else
  platform=linux-x64
  exe=
  run=()
fi

stage=$(mktemp -d /tmp/kp-package.XXXXXX)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/root" --strip >"$stage/install.log" || { cat "$stage/install.log"; exit 1; }
root="$stage/root"
rm -rf "$root/lib"  # import libraries: nothing a user runs
cp README.md "$root/"

if [ "$platform" = windows-x64 ]; then
  # Every DLL that msphost.exe, the stand-ins or the plug-in import and that the
  # build or the dependency prefix holds, with the DLLs those import in turn; the
  # rest are Windows' own.
  objdump=x86_64-w64-mingw32-objdump
  search=("$build/bin")
  [ -n "${KP_WIN_DEPS:-}" ] && search+=("$KP_WIN_DEPS/bin")
  todo=("$root/bin/msphost.exe" "$root"/bin/*.dll "$root"/plugin/*.dll)
  while [ ${#todo[@]} -gt 0 ]; do
    file=${todo[0]}
    todo=("${todo[@]:1}")
    while read -r dll; do
      [ -e "$root/bin/$dll" ] || [ -e "$root/plugin/$dll" ] && continue
      for dir in "${search[@]}"; do
        found=$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null || true)
        if [ -n "$found" ]; then
          cp "$found" "$root/bin/$dll"
          todo+=("$root/bin/$dll")
          break
        fi
      done
    done < <("$objdump" -p "$file" | sed -n 's/^\tDLL Name: //p')
  done
fi

# The version as the plug-in registers it, read by the msphost being packaged: it
# must find the plug-in in ../plugin as a user's copy does.
version_line=$(cd "$stage" && "${run[@]}" "$root/bin/msphost$exe" --version | tr -d '\r' | grep '^plug-in ') ||
  { echo "package.sh: the packaged msphost cannot read the plug-in's registration"; exit 1; }
version=$(sed -n 's/^plug-in [^ ]* \([0-9]*\), \([0-9]*\) .*/\1.\2/p' <<<"$version_line")
[ -n "$version" ] || { echo "package.sh: no version in: $version_line"; exit 1; }

name="telvio-msp-$version-$platform"
mv "$root" "$stage/$name"
if [ "$platform" = windows-x64 ]; then
  archive="$out/$name.zip"
  rm -f "$archive"
  (cd "$stage" && zip -q -r -X "$archive" "$name")
else
  archive="$out/$name.tar.gz"
  tar -C "$stage" --owner=0 --group=0 --numeric-owner -czf "$archive" "$name"
fi
echo "$archive"
