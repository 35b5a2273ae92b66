#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build, then the same suite under
# ASan+UBSan (LeakSanitizer on), the two-thread test under ThreadSanitizer, then the
# fuzz targets replaying their corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DKP_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

cmake -S . -B build-asan -G Ninja -DKP_WERROR=ON -DKP_SANITIZE=ON -DKP_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

# ThreadSanitizer: the plug-in, the stand-in host and the two-thread test alone
# (not the whole suite): two containers mapped and walked at once must share
# nothing unguarded. Any report fails the phase.
echo "== phase: thread-sanitizer"
tsan_start=$(date +%s)
cmake -S . -B build-tsan -G Ninja -DKP_WERROR=ON -DKP_TSAN=ON -DKP_BENCHMARKS=OFF -DKP_FRAMES=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target host_concurrency_tests
TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
  ctest --test-dir build-tsan -R '^TwoThreads\.' --no-tests=error --output-on-failure
echo "== phase: thread-sanitizer took $(( $(date +%s) - tsan_start )) s"

if [ -x scripts/fuzz-replay.sh ]; then
  bash scripts/fuzz-replay.sh
fi
