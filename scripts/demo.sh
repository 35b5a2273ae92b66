#!/usr/bin/env bash
# Builds msphost and the plug-in, then shows what the editor gets from the plug-in:
#   bash scripts/demo.sh                  the bundled sample clips (msphost info)
#   bash scripts/demo.sh CLIP...          your own clips instead
#   bash scripts/demo.sh COMMAND ARGS...  any msphost command, e.g. samples, aaf, plugin
# The set-up phases print one line each on stderr (stdout is msphost's); their whole
# output is in build/logs/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Clips given relative to where the script was started.
start="$PWD"
cd "$root"
KP_PHASE_FD=2 source scripts/phases.sh

phase "installing packages" packages bash scripts/deps.sh
# The same tree and flags as test.sh (warnings as errors), so that neither builds
# again what the other built.
phase --no-warnings "configuring (plain)" plain-configure cmake -S . -B build -G Ninja -DKP_WERROR=ON
phase --no-warnings "building msphost and the plug-in" demo-build \
  cmake --build build -j "$(nproc)" --target msphost MSP_CorvaneTelvioMP4
cd "$start"
exec "$root/build/bin/msphost" "$@"
