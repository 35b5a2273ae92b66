#!/usr/bin/env bash
# Makes the small real clips the MP4 reader's tests and the demo read. The clips are
# committed; run this only to remake them (needs ffmpeg and python3).
#
# Debian's ffmpeg: its mp4 muxer refuses PCM, so QuickTime structure is written
# with -f mov to a .mp4 name, with 16-bit big-endian PCM (twos); it tags MPEG-2
# with codec tags the reader does not know (m2v1, xdvb, ...), so a tag from the
# reader's table is forced (-vtag); and it writes no sdtp table, so
# scripts/mp4tool.py adds one from the picture types, and inserts the clip XML
# as moov/meta/xml.
set -euo pipefail
cd "$(dirname "$0")/.."
clips=mp4/tests/clips
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
# 16-bit big-endian PCM tone of $2 seconds at $1 Hz sample rate
tone() { echo "-f lavfi -i sine=f=$3:r=$1:d=$2"; }
mpeg2() { echo "-c:v mpeg2video -flags +ildct+ilme -top 1 -g 12 -bf 2 -qmin 31 -q:v 31"; }

# 1. xdv2 1080i 29.97, open GOPs, four mono audio tracks, sdtp, XML; mdat before moov.
# shellcheck disable=SC2046
ff -f lavfi -i "testsrc2=s=1920x1080:r=30000/1001:d=0.4" \
   $(tone 48000 0.4 440) $(tone 48000 0.4 550) $(tone 48000 0.4 660) $(tone 48000 0.4 770) \
   -map 0 -map 1 -map 2 -map 3 -map 4 $(mpeg2) -vtag xdv2 -aspect 16:9 \
   -c:a pcm_s16be -ac 1 -f mov "$tmp/a.mp4"
python3 scripts/mp4tool.py "$tmp/a.mp4" "$clips/telvio_xdv2_4ch.mp4" --sdtp --xml "$clips/telvio_xdv2_4ch.xml"

# 2. hdv2 1440x1080i, closed GOPs, two stereo tracks, a timecode track, sdtp, XML;
#    moov before mdat (the chunk offsets move).
# shellcheck disable=SC2046
ff -f lavfi -i "testsrc2=s=1440x1080:r=30000/1001:d=0.4" \
   $(tone 48000 0.4 440) $(tone 48000 0.4 880) \
   -map 0 -map 1 -map 2 $(mpeg2) -flags +ildct+ilme+cgop -sc_threshold 1000000000 -vtag hdv2 -aspect 16:9 \
   -c:a pcm_s16be -ac 2 -timecode "01:00:00;00" -movflags +faststart -f mov "$tmp/b.mp4"
python3 scripts/mp4tool.py "$tmp/b.mp4" "$clips/telvio_hdv2_closedgop.mp4" --sdtp --xml "$clips/telvio_hdv2_closedgop.xml"

# 3. xdv3 1440x1080i 25 (at 1920 ffmpeg replaces the tag by xdvc) without sdtp and without XML; one stereo track at 96 kHz, which
#    ffmpeg describes with a version-2 sound description (lpcm).
# shellcheck disable=SC2046
ff -f lavfi -i "testsrc2=s=1440x1080:r=25:d=0.48" $(tone 96000 0.48 440) \
   -map 0 -map 1 $(mpeg2) -vtag xdv3 -aspect 16:9 -c:a pcm_s16be -ac 2 -f mov "$clips/telvio_xdv3_nosdtp.mp4"

# 4. ISO layout (-f mp4): MPEG-2 as mp4v whose esds names MPEG-2 (object type 0x61,
#    after descriptor lengths of four bytes); video only.
# shellcheck disable=SC2046
ff -f lavfi -i "testsrc2=s=720x480:r=30000/1001:d=0.2" $(mpeg2) -f mp4 "$clips/mp4v_mpeg2_esds.mp4"

# 5. A-law stereo beside a small xdv2 track, without sdtp and without XML: A-law
#    codes each value in one byte while the sound description gives 16 bits.
# shellcheck disable=SC2046
ff -f lavfi -i "testsrc2=s=320x240:r=30000/1001:d=0.2" $(tone 48000 0.2 440) \
   -map 0 -map 1 $(mpeg2) -vtag xdv2 -c:a pcm_alaw -ac 2 -f mov "$clips/telvio_xdv2_alaw.mp4"

# 6. Clips as ffmpeg writes them, without sdtp: the picture types come from the picture
#    headers. Video only, a few GOPs of flat-quantised test pictures each, codec tags
#    inside and outside the reader's MPEG-2 table (ffmpeg's own XDCAM tag where it
#    picks one, else forced with -vtag).
#    1080i 29.97, open GOPs, xdvb (outside the table):
# shellcheck disable=SC2046
ff -f lavfi -i "testsrc=s=1920x1080:r=30000/1001:d=0.8" $(mpeg2) -vtag xdvb -f mov "$clips/nosdtp_xdvb_1080i_open.mp4"
#    1080i 25 4:2:2, closed GOPs, xd5c (ffmpeg's tag, outside the table):
# shellcheck disable=SC2046
ff -f lavfi -i "testsrc=s=1920x1080:r=25:d=0.96" $(mpeg2) -flags +ildct+ilme+cgop -sc_threshold 1000000000 \
   -pix_fmt yuv422p -f mov "$clips/nosdtp_xd5c_1080i_closed.mp4"
#    1440x1080i 29.97, I- and P-pictures only, hdv2 (inside the table):
# shellcheck disable=SC2046
ff -f lavfi -i "testsrc=s=1440x1080:r=30000/1001:d=0.8" $(mpeg2) -bf 0 -vtag hdv2 -f mov "$clips/nosdtp_hdv2_1440_ip.mp4"
#    720p 59.94, open GOPs of 15 with three B-pictures, xdv9 (outside the table):
ff -f lavfi -i "testsrc=s=1280x720:r=60000/1001:d=0.75" -c:v mpeg2video -g 15 -bf 3 -qmin 31 -q:v 31 -vtag xdv9 \
   -f mov "$clips/nosdtp_xdv9_720p.mp4"
#    576p 25, open GOPs, m2v1 (ffmpeg's fallback tag):
ff -f lavfi -i "testsrc=s=720x576:r=25:d=1.44" -c:v mpeg2video -g 12 -bf 2 -qmin 31 -q:v 31 -f mov \
   "$clips/nosdtp_m2v1_576p.mp4"

# 7. xdv9 720p 59.94 with sdtp, one stereo track and clip XML without a material
#    identifier, whose start timecode 50D63412 carries the drop flag (4 in the frames'
#    tens digit) and the second frame of a pair (8 in the seconds' tens digit).
# shellcheck disable=SC2046
ff -f lavfi -i "testsrc2=s=1280x720:r=60000/1001:d=0.2" $(tone 48000 0.2 440) \
   -map 0 -map 1 -c:v mpeg2video -g 12 -bf 2 -qmin 31 -q:v 31 -vtag xdv9 -aspect 16:9 \
   -c:a pcm_s16be -ac 2 -f mov "$tmp/p.mp4"
python3 scripts/mp4tool.py "$tmp/p.mp4" "$clips/telvio_xdv9_5994p_pairtc.mp4" --sdtp \
   --xml "$clips/telvio_xdv9_5994p_pairtc.xml"

# The demo clip: like clip 1, half a second.
# shellcheck disable=SC2046
ff -f lavfi -i "testsrc2=s=1920x1080:r=30000/1001:d=0.5" \
   $(tone 48000 0.5 440) $(tone 48000 0.5 550) $(tone 48000 0.5 660) $(tone 48000 0.5 770) \
   -map 0 -map 1 -map 2 -map 3 -map 4 $(mpeg2) -vtag xdv2 -aspect 16:9 \
   -c:a pcm_s16be -ac 1 -f mov "$tmp/s.mp4"
mkdir -p samples
# Its XML is clip 1's with the 15 frames this clip has.
sed 's/<Duration value="12"\/>/<Duration value="15"\/>/' "$clips/telvio_xdv2_4ch.xml" > "$tmp/s.xml"
grep -q '<Duration value="15"/>' "$tmp/s.xml"
python3 scripts/mp4tool.py "$tmp/s.mp4" samples/telvio_sample.mp4 --sdtp --xml "$tmp/s.xml"

# Fuzzing seeds: the clips' structure without their media data.
seeds=mp4/fuzz/mp4/corpus
mkdir -p "$seeds"
for clip in "$clips"/*.mp4; do
  python3 scripts/mp4tool.py "$clip" "$seeds/$(basename "$clip" .mp4).seed" --strip-mdat
done

ls -l "$clips"/*.mp4 samples/telvio_sample.mp4 "$seeds"
