#!/usr/bin/env bash
# Builds and runs the whole test suite: a normal build, then the same suite under
# ASan+UBSan (LeakSanitizer on), then the fuzz targets replaying their corpora.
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

if [ -x scripts/fuzz-replay.sh ]; then
  bash scripts/fuzz-replay.sh
fi
