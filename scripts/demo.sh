#!/usr/bin/env bash
# Builds msphost and the plug-in, then shows what the editor gets from the plug-in:
#   bash scripts/demo.sh                  the bundled sample clips (msphost info)
#   bash scripts/demo.sh CLIP...          your own clips instead
#   bash scripts/demo.sh COMMAND ARGS...  any msphost command, e.g. samples, aaf, plugin
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Clips given relative to where the script was started.
start="$PWD"
cd "$root"
bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target msphost MSP_CorvaneTelvioMP4 >/dev/null
cd "$start"
exec "$root/build/bin/msphost" "$@"
