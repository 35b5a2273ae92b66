#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine (as root).
set -euo pipefail
pkgs=(g++ cmake ninja-build clang libclang-rt-14-dev libgtest-dev libgmock-dev
      libbenchmark-dev libpugixml-dev liburiparser-dev pkg-config python3 python3-olefile
      libavcodec-dev libavutil-dev libswscale-dev fiu-utils ffmpeg)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
