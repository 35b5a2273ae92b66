#!/usr/bin/env bash
# Builds msphost and the plug-in, then runs msphost on the bundled sample clips.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target msphost MSP_CorvaneTelvioMP4
./build/bin/msphost "$@" samples/*.mp4
