#!/usr/bin/env bash
# Byte-identity check for changes that must not change what the plug-in answers:
# msphost's output for every committed clip, from the code at BASE_REV and from the
# working tree, compared byte for byte: `info --fixed-identity`, `samples --json`,
# `aaf --json --fixed-identity` and the .aaf that aaf saves (stdout, stderr and exit
# status of each).
#
#   scripts/compare-outputs.sh [BASE_REV]
#
# BASE_REV defaults to the merge-base with main, or HEAD's parent when HEAD is on
# main. The "before" msphost is built in a worktree beside the repo
# (KP_COMPARE_BASE_DIR, default ../cmpbase: the same path depth), the "after" one in
# the repo's build tree (KP_COMPARE_BUILD, default build/); both with ccache when the
# machine has it. Both read the same clip files, given by the same relative paths
# from the repo's root, so that the paths in the output (the locator URL) agree.
# Exits 0 when every output is identical, 1 with the differing files listed.
set -euo pipefail

ROOT=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
cd "$ROOT"

BASE_REV=${1:-}
if [ -z "$BASE_REV" ]; then
  BASE_REV=$(git merge-base HEAD main 2>/dev/null || true)
  if [ -z "$BASE_REV" ] || [ "$BASE_REV" = "$(git rev-parse HEAD)" ]; then BASE_REV=HEAD^; fi
fi
BASE_SHA=$(git rev-parse --verify --quiet "$BASE_REV^{commit}") || { echo "compare-outputs: no commit $BASE_REV" >&2; exit 2; }
BASE_DIR=${KP_COMPARE_BASE_DIR:-$(dirname "$ROOT")/cmpbase}
AFTER_BUILD=${KP_COMPARE_BUILD:-$ROOT/build}
OUT=${KP_COMPARE_OUT:-$ROOT/build-compare}
JOBS=${KP_COMPARE_JOBS:-2}
# Objects compiled in another tree at the same depth come from the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$ROOT")}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

echo "compare-outputs: before $BASE_SHA ($BASE_REV) in $BASE_DIR, after: the working tree ($AFTER_BUILD)"

# The "before" tree: a detached worktree of this repo at BASE_SHA.
if [ -e "$BASE_DIR" ]; then
  if [ "$(git -C "$BASE_DIR" rev-parse --show-toplevel 2>/dev/null)" != "$BASE_DIR" ] ||
     [ "$(git -C "$BASE_DIR" rev-parse --git-common-dir)" != "$(cd "$(git rev-parse --git-common-dir)" && pwd)" ]; then
    echo "compare-outputs: $BASE_DIR is there and is no worktree of this repo" >&2
    exit 2
  fi
  git -C "$BASE_DIR" checkout -q --detach "$BASE_SHA"
else
  git worktree add -q --detach "$BASE_DIR" "$BASE_SHA"
fi

# msphost and the plug-in only; the same options in both trees.
build() {  # SOURCE BUILD
  if [ ! -f "$2/CMakeCache.txt" ]; then
    cmake -S "$1" -B "$2" -G Ninja -DKP_WERROR=ON >"$OUT/configure-$(basename "$1").log" 2>&1 ||
      { cat "$OUT/configure-$(basename "$1").log" >&2; exit 2; }
  fi
  cmake --build "$2" -j "$JOBS" --target msphost >"$OUT/build-$(basename "$1").log" 2>&1 ||
    { tail -n 40 "$OUT/build-$(basename "$1").log" >&2; exit 2; }
}
rm -rf "$OUT"
mkdir -p "$OUT/before" "$OUT/after"
echo "compare-outputs: building msphost at $BASE_SHA"
build "$BASE_DIR" "$BASE_DIR/build"
echo "compare-outputs: building msphost of the working tree"
build "$ROOT" "$AFTER_BUILD"

mapfile -t CLIPS < <(git ls-files '*.mp4' '*.avi' '*.MP4' '*.AVI')
[ "${#CLIPS[@]}" -gt 0 ] || { echo "compare-outputs: no committed clips" >&2; exit 2; }

# One command on one clip: stdout, stderr, exit status and the saved .aaf, under DIR.
run() {  # MSPHOST DIR NAME CLIP ARGS...
  local msphost=$1 dir=$2 name=$3 clip=$4
  shift 4
  local status=0
  "$msphost" "$@" "$clip" >"$dir/$name.out" 2>"$dir/$name.err" </dev/null || status=$?
  echo "$status" >"$dir/$name.status"
}

SAVED="$OUT/saved.aaf"  # one path for both, as it appears in the output
for side in before after; do
  if [ "$side" = before ]; then msphost="$BASE_DIR/build/bin/msphost"; else msphost="$AFTER_BUILD/bin/msphost"; fi
  for clip in "${CLIPS[@]}"; do
    name=${clip//\//__}
    run "$msphost" "$OUT/$side" "$name.info" "$clip" info --fixed-identity
    run "$msphost" "$OUT/$side" "$name.samples" "$clip" samples --json
    rm -f "$SAVED"
    run "$msphost" "$OUT/$side" "$name.aaf" "$clip" aaf --json --fixed-identity --out "$SAVED"
    if [ -f "$SAVED" ]; then mv "$SAVED" "$OUT/$side/$name.saved.aaf"; fi
  done
done

differ=0
while IFS= read -r file; do
  if ! cmp -s "$OUT/before/$file" "$OUT/after/$file"; then
    echo "differs: $file"
    differ=$((differ + 1))
  fi
done < <(cd "$OUT" && { ls before; ls after; } | sort -u)
files=$(ls "$OUT/after" | wc -l)
if [ "$differ" -ne 0 ]; then
  echo "compare-outputs: $differ of $files outputs differ for ${#CLIPS[@]} clips (before/after in $OUT)"
  exit 1
fi
echo "compare-outputs: all $files outputs identical for ${#CLIPS[@]} clips ($(ls "$OUT/after" | grep -c '\.saved\.aaf$') saved .aaf files)"
