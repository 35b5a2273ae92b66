#!/usr/bin/env bash
# Writes the crafted AVI files of avi/tests/CraftedClips.h (damaged and hostile
# indexes, each a few KB) and keeps what Debian's ffprobe reads from them beside
# the AVI reader's tests, so that the tests compare without ffmpeg at test time:
#   avi/tests/clips/crafted/NAME.ffprobe.csv   stream,INDEX,TYPE / packet,INDEX,POS,SIZE
# The files themselves join the AVI fuzz target's seed corpus (crafted_NAME.avi).
# Run it again whenever CraftedClips.h changes (needs a build in build/ and ffprobe).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target avi_crafted_clips >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build/bin/avi_crafted_clips "$tmp"
out=avi/tests/clips/crafted
seeds=avi/fuzz/avi/corpus
mkdir -p "$out" "$seeds"
for clip in "$tmp"/*.avi; do
  name=$(basename "$clip" .avi)
  cp "$clip" "$seeds/crafted_$name.avi"
  {
    echo "# ffprobe $(ffprobe -version | head -n 1 | cut -d' ' -f3) of $name.avi (scripts/make-avi-crafted-clips.sh)"
    ffprobe -v quiet -of csv=p=0 -show_entries stream=index,codec_type "$clip" | sed 's/^/stream,/'
    ffprobe -v quiet -of csv=p=0 -show_entries packet=stream_index,pos,size "$clip" |
      awk -F, '{ print "packet," $1 "," $3 "," $2 }'
  } >"$out/$name.ffprobe.csv"
done
ls "$out"
