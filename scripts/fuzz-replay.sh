#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and replays every seed corpus and every
# saved crash input once (the CI gate). For real fuzzing run a target by hand:
#   build-fuzz/bin/fuzz_<name> -max_total_time=600 <folder>/fuzz/<name>/corpus
# One line per phase; the whole output is in build/logs/fuzz-*.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh

CC=clang CXX=clang++ phase --no-warnings "configuring (fuzz)" fuzz-configure \
  cmake -S . -B build-fuzz -G Ninja -DKP_FUZZ=ON -DKP_TESTS=OFF -DKP_BENCHMARKS=OFF -DKP_WERROR=ON
[ -s build-fuzz/fuzzers.txt ] || { echo "fuzz-replay.sh: no fuzz targets"; exit 0; }
read -r -a targets <<<"$(awk '{print $1}' build-fuzz/fuzzers.txt | tr '\n' ' ')"
phase --no-warnings "building (fuzz)" fuzz-build cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"

replay() {
  local exe dir seeds
  while read -r exe dir seeds; do
    [ -n "$exe" ] || continue
    echo "replaying $exe"
    if [ -d "$dir/corpus" ]; then
      "build-fuzz/bin/$exe" -runs=0 "$dir/corpus"
    fi
    if [ -n "$seeds" ]; then
      # shellcheck disable=SC2086  # one path per word (no path here has a space)
      "build-fuzz/bin/$exe" $seeds
    fi
    if [ -d "$dir/crashes" ] && [ -n "$(ls -A "$dir/crashes")" ]; then
      "build-fuzz/bin/$exe" "$dir"/crashes/*
    fi
  done <build-fuzz/fuzzers.txt
}
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  phase "replaying fuzz corpora" fuzz-replay replay
