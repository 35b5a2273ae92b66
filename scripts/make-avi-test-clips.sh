#!/usr/bin/env bash
# Makes the small real AVI clips the AVI reader's tests read: DV in AVI with one
# 16-bit PCM stream, three frames each. The clips are committed; run this only to
# remake them (needs ffmpeg and python3), then scripts/make-ffprobe-data.sh.
#
# The first clip stays exactly as ffmpeg writes it below 1 GiB (legacy idx1 only,
# no clip XML). scripts/avitool.py gives the others OpenDML indexes as ffmpeg
# writes them past 1 GiB, and the clip XML in a root meta list.
set -euo pipefail
cd "$(dirname "$0")/.."
clips=avi/tests/clips
seeds=avi/fuzz/avi/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$clips" "$seeds"

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
# PICTURE RATE PIXFMT CHANNELS OUT: three frames of DV with a tone
dv() {
  ff -f lavfi -i "testsrc2=s=$1:r=$2:d=$(python3 -c "from fractions import Fraction as F; print(float(3 / F('$2')))")" \
     -f lavfi -i "sine=f=440:r=48000" -shortest -c:v dvvideo -pix_fmt "$3" -c:a pcm_s16le -ac "$4" "$5"
}

# 1. PAL DV25 (4:2:0), stereo: as ffmpeg writes it.
dv 720x576 25 yuv420p 2 "$clips/telvio_dv25_pal.avi"
# 2. NTSC DV25 (4:1:1), mono: OpenDML indexes and clip XML.
dv 720x480 30000/1001 yuv411p 1 "$tmp/ntsc.avi"
python3 scripts/avitool.py "$tmp/ntsc.avi" "$clips/telvio_dv25_ntsc.avi" --odml --xml "$clips/telvio_dv25_ntsc.xml"
# 3. PAL DV50 (4:2:2), stereo: OpenDML indexes and clip XML.
dv 720x576 25 yuv422p 2 "$tmp/dv50.avi"
python3 scripts/avitool.py "$tmp/dv50.avi" "$clips/telvio_dv50_pal.avi" --odml --xml "$clips/telvio_dv50_pal.xml"

# The bundled AVI sample clip (msphost shows it with no clip given): the NTSC clip, with
# its OpenDML indexes and clip XML.
cp "$clips/telvio_dv25_ntsc.avi" samples/telvio_sample_dv.avi

# Fuzzing seeds: the clips with their media chunks cut to a few bytes.
for clip in "$clips"/*.avi; do
  python3 scripts/avitool.py "$clip" "$seeds/$(basename "$clip" .avi).seed" --shrink 16
done

ls -l "$clips"/*.avi "$seeds"
