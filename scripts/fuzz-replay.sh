#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and replays every seed corpus and every
# saved crash input once (the CI gate). For real fuzzing run a target by hand:
#   build-fuzz/bin/fuzz_<name> -max_total_time=600 <folder>/fuzz/<name>/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKP_FUZZ=ON -DKP_TESTS=OFF -DKP_BENCHMARKS=OFF >/dev/null
[ -s build-fuzz/fuzzers.txt ] || { echo "no fuzz targets"; exit 0; }
targets=$(awk '{print $1}' build-fuzz/fuzzers.txt)
cmake --build build-fuzz -j "$(nproc)" --target $targets
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
while read -r exe dir; do
  [ -n "$exe" ] || continue
  inputs=()
  [ -d "$dir/corpus" ] && inputs+=("$dir/corpus")
  echo "replaying $exe"
  if [ ${#inputs[@]} -gt 0 ]; then
    "build-fuzz/bin/$exe" -runs=0 "${inputs[@]}" 2>&1 | tail -n 3
  fi
  if [ -d "$dir/crashes" ] && [ -n "$(ls -A "$dir/crashes")" ]; then
    "build-fuzz/bin/$exe" "$dir"/crashes/* 2>&1 | tail -n 3
  fi
done < build-fuzz/fuzzers.txt
echo "fuzz replay: all inputs ran clean"
