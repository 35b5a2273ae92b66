#!/usr/bin/env bash
# Keeps what Debian's ffprobe reads from the committed test clips as test data beside
# them (mp4/tests/clips/NAME.ffprobe.csv, samples/NAME.ffprobe.csv), so that the tests can
# cross-check the plug-in against an independent reader without ffmpeg at test
# time. Run it again whenever the clips are remade (needs ffprobe and python3). The AVI
# clips (avi/tests/clips/NAME.avi) get the same data beside them.
#
# One record a line, comma-separated, '#' lines are comments:
#   clip,SDTP                        1 when the video track has an sdtp table
#   stream,INDEX,TYPE,CODEC,SAMPLE_RATE,CHANNELS,TB_NUM,TB_DEN
#   packet,INDEX,POS,SIZE,PTS,DTS,DURATION,KEY,PICT,GOP
# Packets are in file order (so in decode order within a stream). PICT is the
# picture type ffprobe's decoder gives the frame made from the packet (I, P, B;
# - for audio); GOP tells, for a video packet holding an MPEG-2 group-of-pictures
# header, whether that header says closed_gop without broken_link (closed) or not
# (open); - when the packet has none.
set -euo pipefail
cd "$(dirname "$0")/.."
for clip in mp4/tests/clips/*.mp4 avi/tests/clips/*.avi samples/*.mp4 samples/*.avi; do
  out="${clip%.*}.ffprobe.csv"
  ffprobe -v error -of json -show_streams -show_packets "$clip" >"$out.packets.json"
  ffprobe -v error -of json -select_streams v -show_entries frame=pkt_pos,pict_type -show_frames "$clip" \
    >"$out.frames.json"
  sdtp=0
  if [[ $clip == *.mp4 ]] && scripts/mp4tool.py "$clip" --dump | grep -q '^ *sdtp '; then sdtp=1; fi
  python3 - "$clip" "$out" "$sdtp" "$(ffprobe -version | head -n 1 | cut -d' ' -f3)" <<'EOF'
import json
import sys

clip, out, sdtp, version = sys.argv[1:5]
packets = json.load(open(out + ".packets.json"))
frames = json.load(open(out + ".frames.json")).get("frames", [])
pict = {int(f["pkt_pos"]): f["pict_type"] for f in frames if "pkt_pos" in f}
data = open(clip, "rb").read()


def gop(pos, size):
    """closed/open from the first GOP header (00 00 01 B8) in the packet, - without one."""
    body = data[pos:pos + size]
    at = body.find(b"\x00\x00\x01\xb8")
    if at < 0 or at + 8 > len(body):
        return "-"
    return "closed" if body[at + 7] & 0x60 == 0x40 else "open"


types = {}
lines = ["# ffprobe %s of %s (scripts/make-ffprobe-data.sh)" % (version, clip.rsplit("/", 1)[-1]),
         "clip,%s" % sdtp]
for s in packets["streams"]:
    num, den = s.get("time_base", "0/1").split("/")
    types[s["index"]] = s["codec_type"]
    lines.append("stream,%d,%s,%s,%s,%s,%s,%s" % (
        s["index"], s["codec_type"], s.get("codec_name", "-"), s.get("sample_rate", "0"),
        s.get("channels", 0), num, den))
for p in packets["packets"]:
    pos, size = int(p["pos"]), int(p["size"])
    video = types[p["stream_index"]] == "video"
    lines.append("packet,%d,%d,%d,%s,%s,%s,%d,%s,%s" % (
        p["stream_index"], pos, size, p.get("pts", "-"), p.get("dts", "-"), p.get("duration", "0"),
        1 if "K" in p.get("flags", "") else 0, pict.get(pos, "-") if video else "-",
        gop(pos, size) if video else "-"))
open(out, "w").write("\n".join(lines) + "\n")
EOF
  rm -f "$out.packets.json" "$out.frames.json"
  echo "$out: $(grep -c '^packet,' "$out") packets"
done

# Decoding data for the tests of msphost frames (needs ffmpeg), beside each clip and
# the bundled one:
#   NAME.framemd5  ffmpeg's framemd5 of the first video stream, as it prints it
#   NAME.audiomd5  per audio stream in order: audio,K,CODEC,BYTES,MD5 of the stream's
#                  bytes as ffmpeg copies them out (-c:a copy) to its codec's raw format
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
for clip in mp4/tests/clips/*.mp4 avi/tests/clips/*.avi samples/*.mp4 samples/*.avi; do
  [ -e "$clip" ] || continue
  base="${clip%.*}"
  ffmpeg -v error -i "$clip" -map 0:v:0 -f framemd5 - >"$base.framemd5"
  {
    echo "# ffmpeg $(ffmpeg -version | head -n 1 | cut -d' ' -f3) of $(basename "$clip") (scripts/make-ffprobe-data.sh)"
    k=0
    for codec in $(ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 "$clip"); do
      # The raw format of a PCM codec has the codec's name without its pcm_ prefix.
      ffmpeg -v error -i "$clip" -map "0:a:$k" -c:a copy -f "${codec#pcm_}" -y "$tmp"
      echo "audio,$k,$codec,$(wc -c <"$tmp"),$(md5sum "$tmp" | cut -d' ' -f1)"
      k=$((k + 1))
    done
  } >"$base.audiomd5"
  echo "$base.framemd5: $(grep -vc '^#' "$base.framemd5") pictures; $base.audiomd5: $k audio streams"
done
