#!/usr/bin/env bash
# What the Windows cross-build needs, on a Debian 12 machine (as root):
#   - mingw-w64 (posix threads), Wine, and zip and unzip (the Windows archive),
#     through apt-get;
#   - GoogleTest from Debian's source tree (/usr/src/googletest), and pugixml and
#     uriparser from their Debian source packages (apt-get source, the same versions
#     the native build links), built for the target and installed into PREFIX.
# When the archive does not serve uriparser's source, the utility library escapes
# file URLs itself (its tests check that against uriparser in the native build).
#
#   scripts/windows-deps.sh PREFIX
# PREFIX is reused while it holds the same versions.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="${1:?usage: windows-deps.sh PREFIX}"
bash scripts/deps.sh

SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
pkgs=(g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev zip unzip)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# name:version of each source package, as the native build has it
version_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }
sources=("$(version_of googletest)" "$(version_of libpugixml-dev)" "$(version_of liburiparser-dev)")
stamp="${sources[*]} $(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp" ]; then
  exit 0
fi

# Source packages of the same Debian release: a deb-src twin of each deb entry.
if ! apt-cache showsrc "${sources[1]%%=*}" 2>/dev/null | grep -q '^Package:'; then
  list=/etc/apt/sources.list.d/kp-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$list" >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee "${list%.sources}.list" >/dev/null
  fi
  $SUDO apt-get update -qq
fi

work="$prefix.work"
rm -rf "$prefix" "$work"
mkdir -p "$work/src" "$prefix"
(
  cd "$work/src"
  apt-get source -qq --only-source "${sources[1]}" >/dev/null 2>"$work/apt-source.log" ||
    { cat "$work/apt-source.log"; exit 1; }
  apt-get source -qq --only-source "${sources[2]}" >/dev/null 2>"$work/apt-source.log" ||
    echo "windows-deps: no source for ${sources[2]} in the archive; file URLs escaped by the utility library"
)
pugixml_src=$(find "$work/src" -maxdepth 1 -type d -name 'pugixml-*' | head -n1)
uriparser_src=$(find "$work/src" -maxdepth 1 -type d -name 'uriparser-*' | head -n1)
[ -n "$pugixml_src" ] || { echo "windows-deps: pugixml source missing"; exit 1; }

toolchain="$PWD/cmake/mingw-w64-x86_64.cmake"
build() {  # build NAME SOURCE_DIR CMAKE_ARGS...
  local name="$1" src="$2"; shift 2
  cmake -S "$src" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$work/build-$name" -j "$(nproc)" >/dev/null
  cmake --install "$work/build-$name" >/dev/null
}
build googletest /usr/src/googletest -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
build pugixml "$pugixml_src" -DPUGIXML_BUILD_TESTS=OFF
[ -z "$uriparser_src" ] || build uriparser "$uriparser_src" -DURIPARSER_BUILD_DOCS=OFF -DURIPARSER_BUILD_TESTS=OFF \
  -DURIPARSER_BUILD_TOOLS=OFF -DURIPARSER_BUILD_WCHAR_T=ON
rm -rf "$work"
echo "$stamp" >"$prefix/.stamp"
echo "windows-deps: ${sources[*]} built into $prefix"
