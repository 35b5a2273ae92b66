#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build, then the same suite under
# ASan+UBSan (LeakSanitizer on), the two-thread test under ThreadSanitizer, then the
# fuzz targets replaying their corpora. One line per phase with its time; each
# phase's whole output is in build/logs/. Every build is warnings-as-errors.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
source scripts/phases.sh
jobs=$(nproc)
echo "test.sh: logs in $(kp_show_path "$kp_log_dir")/"

phase "installing packages" packages bash scripts/deps.sh

# The same tree and flags as demo.sh: what it built is not built again.
phase --no-warnings "configuring (plain)" plain-configure cmake -S . -B build -G Ninja -DKP_WERROR=ON
phase --no-warnings "building (plain)" plain-build cmake --build build -j "$jobs"
phase "testing (plain)" plain-test ctest --test-dir build -j "$jobs" --output-on-failure
# The Linux archive (build/packages), unpacked and its msphost run on the bundled clips.
phase "packaging (Linux archive)" package-linux bash scripts/check-package.sh build

phase --no-warnings "configuring (ASan+UBSan)" asan-configure \
  cmake -S . -B build-asan -G Ninja -DKP_WERROR=ON -DKP_SANITIZE=ON -DKP_BENCHMARKS=OFF
phase --no-warnings "building (ASan+UBSan)" asan-build cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
phase "testing (ASan+UBSan)" asan-test ctest --test-dir build-asan -j "$jobs" --output-on-failure
unset ASAN_OPTIONS UBSAN_OPTIONS

# ThreadSanitizer: the plug-in, the stand-in host and the two-thread test alone
# (not the whole suite): two containers mapped and walked at once must share
# nothing unguarded. Any report fails the phase.
phase --no-warnings "configuring (TSan)" tsan-configure \
  cmake -S . -B build-tsan -G Ninja -DKP_WERROR=ON -DKP_TSAN=ON -DKP_BENCHMARKS=OFF -DKP_FRAMES=OFF
phase --no-warnings "building (TSan)" tsan-build cmake --build build-tsan -j "$jobs" --target host_concurrency_tests
TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
  phase "testing (TSan, two threads)" tsan-test \
  ctest --test-dir build-tsan -R '^TwoThreads\.' --no-tests=error --output-on-failure

bash scripts/fuzz-replay.sh

echo "test.sh: all phases passed in $(kp_duration $((SECONDS - start)))"
