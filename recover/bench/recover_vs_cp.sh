#!/usr/bin/env bash
# telvio-recover against cp on a cut clip of about 1 GB, as whole processes, paired:
# each run times `cp CUT` and `telvio-recover CUT` one after the other (the order
# alternating), and the ratio of each pair is taken; the median ratio is printed.
# Both read the same file from the page cache after the first run. Not a test: run
# by hand (needs ffmpeg, python3 and /usr/bin/time; about 3 GB of free disk).
#
#   bash recover/bench/recover_vs_cp.sh build/bin/telvio-recover [WORKDIR] [RUNS]
set -euo pipefail
recover=$(realpath "${1:?telvio-recover path}")
work=${2:-/tmp/telvio-recover-bench}
runs=${3:-5}
src=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work/card"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
# A camera clip like the tests': 1080i 29.97, four mono 16-bit tracks, moov last,
# up to 50 Mbit/s (about 1 GB in 290 s of this test picture). Variable bit rate: with a constant one,
# ffmpeg pads each picture with zero bytes, and a picture followed by audio whose
# ends differ only by zero bytes cannot be told apart by decoding.
clip() {  # OUT SECONDS
  local a=()
  for f in 440 550 660 770; do a+=(-f lavfi -i "sine=f=$f:r=48000:d=$2"); done
  ff -f lavfi -i "testsrc2=s=1920x1080:r=30000/1001:d=$2" "${a[@]}" -map 0 -map 1 -map 2 -map 3 -map 4 \
     -c:v mpeg2video -flags +ildct+ilme -top 1 -g 12 -bf 2 -b:v 50M -maxrate 60M -bufsize 17M \
     -vtag xdv2 -aspect 16:9 -c:a pcm_s16be -ac 1 -f mov "$work/raw.mov"
  python3 "$src/scripts/mp4tool.py" "$work/raw.mov" "$1" --sdtp --xml "$src/mp4/tests/clips/telvio_xdv2_4ch.xml"
}
[ -f "$work/card/A001C001.MP4" ] || clip "$work/card/A001C001.MP4" 4
if [ ! -f "$work/whole.mp4" ]; then
  clip "$work/whole.mp4" 290
fi
size=$(stat -c %s "$work/whole.mp4")
# Cut inside the media data, 1 MB before the moov would have started.
cut=$((size - 1000000 - $(python3 "$src/scripts/mp4tool.py" "$work/whole.mp4" --dump | awk '$1=="moov"{print $2}')))
[ -f "$work/card/A001C002.MP4" ] && [ "$(stat -c %s "$work/card/A001C002.MP4")" -eq "$cut" ] ||
  head -c "$cut" "$work/whole.mp4" > "$work/card/A001C002.MP4"
echo "cut clip: $cut bytes"

ratios=()
for i in $(seq 1 "$runs"); do
  rm -f "$work/copy.mp4" "$work/rec.mp4"
  t() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
  if [ $((i % 2)) -eq 1 ]; then
    tc=$(t cp "$work/card/A001C002.MP4" "$work/copy.mp4")
    tr=$(t "$recover" "$work/card/A001C002.MP4" --out "$work/rec.mp4")
  else
    tr=$(t "$recover" "$work/card/A001C002.MP4" --out "$work/rec.mp4")
    tc=$(t cp "$work/card/A001C002.MP4" "$work/copy.mp4")
  fi
  r=$(python3 -c "print('%.2f' % ($tr / max($tc, 0.01)))")
  echo "run $i: cp ${tc}s, telvio-recover ${tr}s, ratio $r"
  ratios+=("$r")
done
rm -f "$work/copy.mp4" "$work/rec.mp4"
printf '%s\n' "${ratios[@]}" | sort -n | awk '{a[NR]=$1} END {print "median ratio (telvio-recover / cp): " a[int((NR+1)/2)]}'
