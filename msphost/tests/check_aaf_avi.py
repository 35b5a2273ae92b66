#!/usr/bin/env python3
"""msphost aaf --json on the committed AVI clips that carry clip XML: the DV descriptor's
compression label and line map follow the clip's frame rate and DV bit rate, and the
timecode slots start at the clip XML's start timecode. The expected values are worked
out here from ffprobe's view of the clip (frame rate, frame size) and the XML text in
the file, not from the plug-in.

  check_aaf_avi.py MSPHOST CLIPS_DIR
"""
import json
import os
import re
import subprocess
import sys
from fractions import Fraction

# RP 224 labels as the AAF layer prints AUIDs (the label's second half first).
LABELS = {
    (25, False): "{04010202-0201-0200-060E-2B3404010101}",  # IEC DV 25 Mbit/s 625/50
    (25, True): "{04010202-0202-0400-060E-2B3404010101}",   # DV-based 50 Mbit/s 625/50
    (30, False): "{04010202-0202-0100-060E-2B3404010101}",  # DV-based 25 Mbit/s 525/60
    (30, True): "{04010202-0202-0300-060E-2B3404010101}",   # DV-based 50 Mbit/s 525/60
}
LINE_MAPS = {25: [23, 335], 30: [23, 285]}


def probe(path):
    rate, sizes = None, []
    for line in open(os.path.splitext(path)[0] + ".ffprobe.csv"):
        f = line.rstrip("\n").split(",")
        if f[0] == "stream" and f[2] == "video":
            index, rate = f[1], Fraction(int(f[7]), int(f[6]))
        elif f[0] == "packet" and rate is not None and f[1] == index:
            sizes.append(int(f[3]))
    return rate, sizes


def start_frame(data, fps):
    """Frames from midnight of the first LtcChange value (BCD, frames first)."""
    m = re.search(rb'<LtcChange[^>]*value="([0-9]{8})"', data)
    v = m.group(1).decode()
    frames = (int(v[0]) & 3) * 10 + int(v[1])
    seconds = (int(v[2]) & 7) * 10 + int(v[3])
    return ((int(v[6:8]) * 60 + int(v[4:6])) * 60 + seconds) * fps + frames


def main():
    msphost, folder = sys.argv[1], sys.argv[2]
    errors, checked = [], 0
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not name.endswith(".avi"):
            continue
        data = open(path, "rb").read()
        run = subprocess.run([msphost, "aaf", "--json", os.path.abspath(path)], capture_output=True, text=True)
        doc = json.loads(run.stdout.splitlines()[0])
        if b"<LtcChange" not in data:
            if doc["result"] != 1:
                errors.append("%s: no clip XML, result %s" % (name, doc["result"]))
            continue
        checked += 1
        if doc["result"] != 0:
            errors.append("%s: result %s %r" % (name, doc["result"], doc["log"]))
            continue
        rate, sizes = probe(path)
        fps = 25 if rate == 25 else 30
        dv50 = max(sizes) > 144000  # DV25 frames are 120000 or 144000 bytes
        source = [m for m in doc["mobs"] if m["kind"] == "source"][0]
        cdci = [d for d in source["descriptor"]["sub"] if d["kind"] == "cdci"]
        if len(cdci) != 1:
            errors.append("%s: %d CDCI descriptors" % (name, len(cdci)))
            continue
        if cdci[0]["compression"] != LABELS[(fps, dv50)]:
            errors.append("%s: label %s, expected %s" % (name, cdci[0]["compression"], LABELS[(fps, dv50)]))
        if cdci[0]["video_line_map"] != LINE_MAPS[fps]:
            errors.append("%s: line map %r, expected %r" % (name, cdci[0]["video_line_map"], LINE_MAPS[fps]))
        if cdci[0]["sample_rate"] != [rate.numerator, rate.denominator] or cdci[0]["length"] != len(sizes):
            errors.append("%s: rate %r length %r, ffprobe %s and %d" % (name, cdci[0]["sample_rate"], cdci[0]["length"], rate, len(sizes)))
        expected = start_frame(data, fps)
        for mob in doc["mobs"]:
            tc = mob["slots"][0]["segment"]["components"][0]
            if tc["kind"] != "timecode" or tc["start"] != expected or tc["fps"] != fps:
                errors.append("%s: %s mob timecode %r, clip XML start %d at %d fps" % (name, mob["kind"], tc, expected, fps))
        print("%s: %s" % (name, "as expected" if not errors else "checked"))
    for e in errors:
        print("FAIL " + e)
    if checked == 0:
        print("FAIL no AVI clip with clip XML in %s" % folder)
        return 1
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
