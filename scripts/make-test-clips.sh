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

# Clip 1's XML made over for a small progressive picture (a sed expression).
small='s/29.97i/29.97p/g; s/pixel="1920" numOfVerticalLine="1080" aspectRatio="16:9"/pixel="320" numOfVerticalLine="240" aspectRatio="4:3"/'

# 8. Clips from other muxers (needs GStreamer 1.22 from Debian: gstreamer1.0-tools,
#    -plugins-good, -plugins-base, -plugins-bad, -libav). Debian's qtmux takes MPEG
#    video only as MPEG-4, so its MPEG-2 is muxed with caps saying MPEG-4 and the esds
#    object type is then set to 0x61, as a camera's mp4v entry has it. Clips the plug-in
#    refuses go to $clips/refused (the clip checks expect each clip beside them to link).
if command -v gst-launch-1.0 >/dev/null; then
  gst() { gst-launch-1.0 -q "$@" >/dev/null; }
  # PICTURES WIDTH HEIGHT RATE: MPEG-2 from mpeg2enc, which writes one sequence header
  # (in the first picture), in caps qtmux takes.
  gmpeg2() {
    echo "videotestsrc num-buffers=$1 pattern=ball ! video/x-raw,width=$2,height=$3,framerate=$4,format=I420" \
         "! mpeg2enc format=3 quantisation=20 ! mpegvideoparse ! capssetter caps=video/mpeg,mpegversion=(int)4"
  }
  refused="$clips/refused"
  mkdir -p "$refused"
  # 8a. A sequence header only at the start: 60 pictures in GOPs of 12 (I, P and B).
  # shellcheck disable=SC2046
  gst qtmux name=m ! filesink location="$tmp/g.mp4" $(gmpeg2 60 352 288 25/1) ! m.
  python3 scripts/mp4tool.py "$tmp/g.mp4" "$clips/gst_mpeg2_sequence_once.mp4" --esds-object-type 0x61
  # 8b. Fragmented (qtmux fragment-duration=500): empty sample tables, mvex, moof/mdat pairs.
  # shellcheck disable=SC2046
  gst qtmux fragment-duration=500 name=m ! filesink location="$tmp/f.mp4" $(gmpeg2 30 320 240 30000/1001) ! m.
  python3 scripts/mp4tool.py "$tmp/f.mp4" "$refused/gst_fragmented.mp4" --esds-object-type 0x61
  # 8c. MPEG-4 Visual (esds object type 0x20) with B-pictures.
  gst qtmux name=m ! filesink location="$refused/gst_mpeg4_visual.mp4" \
    videotestsrc num-buffers=10 pattern=ball ! video/x-raw,width=320,height=240,framerate=30000/1001,format=I420 \
    ! avenc_mpeg4 max-bframes=2 bitrate=200000 ! m.
  # 8d. Little-endian PCM (sowt) beside MPEG-2, with clip XML: taken, no master clip.
  # shellcheck disable=SC2046
  gst qtmux name=m ! filesink location="$tmp/s.mp4" $(gmpeg2 6 320 240 30000/1001) ! m. \
    audiotestsrc num-buffers=5 samplesperbuffer=1601 ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! m.
  sed -e 's/<Duration value="12"\/>/<Duration value="6"\/>/' -e 's/frameCount="11" value="11001001"/frameCount="5" value="05001001"/' \
    -e 's/numOfChannel="4"/numOfChannel="1"/' -e '/trackDst="CH[234]"/d' -e "$small" "$clips/telvio_xdv2_4ch.xml" >"$tmp/s.xml"
  python3 scripts/mp4tool.py "$tmp/s.mp4" "$refused/gst_sowt.mp4" --esds-object-type 0x61 --xml "$tmp/s.xml"
  # 8e. DV in AVI from avimux, whose DV chunks are "00db" (in the chunks and idx1),
  #     with clip XML: DV25 PAL 4:2:0 with one stereo stream, DV50 NTSC with two mono.
  avi=avi/tests/clips
  gst avimux name=m ! filesink location="$tmp/p.avi" \
    videotestsrc num-buffers=2 pattern=smpte ! video/x-raw,width=720,height=576,framerate=25/1,format=I420,interlace-mode=interleaved,pixel-aspect-ratio=16/15 \
    ! avenc_dvvideo ! m. \
    audiotestsrc num-buffers=2 samplesperbuffer=1920 freq=440 ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! m.
  python3 scripts/avitool.py "$tmp/p.avi" "$avi/avimux_dv25_pal.avi" --xml "$avi/avimux_dv25_pal.xml"
  gst avimux name=m ! filesink location="$tmp/n.avi" \
    videotestsrc num-buffers=2 pattern=ball ! video/x-raw,width=720,height=480,framerate=30000/1001,format=Y42B,interlace-mode=interleaved \
    ! avenc_dvvideo ! m. \
    audiotestsrc num-buffers=2 samplesperbuffer=1601 freq=440 ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! m. \
    audiotestsrc num-buffers=2 samplesperbuffer=1601 freq=880 ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! m.
  python3 scripts/avitool.py "$tmp/n.avi" "$avi/avimux_dv50_ntsc.avi" --xml "$avi/avimux_dv50_ntsc.xml"
else
  echo "no gst-launch-1.0: the clips from other muxers are left as they are" >&2
fi

# 9. Alternating durations: 29.97 written with the time scale 10000, so that the
#    durations alternate 334/334/333 (two seconds, so that their mean lies within 0.01%
#    of 30000/1001); one B-picture's delay in the edit list; sdtp; clip XML.
ff -f lavfi -i "testsrc2=s=320x240:r=30000/1001:d=2" -c:v mpeg2video -g 12 -bf 2 -qmin 31 -q:v 31 -vtag xdv2 \
   -video_track_timescale 10000 -f mov "$tmp/t.mp4"
sed -e "$small" -e 's/<Duration value="12"\/>/<Duration value="60"\/>/' -e 's/frameCount="11" value="11001001"/frameCount="59" value="29011001"/' \
  -e 's/numOfChannel="4"/numOfChannel="0"/' -e '/trackDst="CH[1234]"/d' "$clips/telvio_xdv2_4ch.xml" >"$clips/alternating_durations_2997.xml"
python3 scripts/mp4tool.py "$tmp/t.mp4" "$clips/alternating_durations_2997.mp4" --sdtp --xml "$clips/alternating_durations_2997.xml"

# Fuzzing seeds: the clips' structure without their media data.
seeds=mp4/fuzz/mp4/corpus
mkdir -p "$seeds"
for clip in "$clips"/*.mp4 "$clips"/refused/*.mp4; do
  python3 scripts/mp4tool.py "$clip" "$seeds/$(basename "$clip" .mp4).seed" --strip-mdat
done

ls -l "$clips"/*.mp4 samples/telvio_sample.mp4 "$seeds"
