#!/usr/bin/env python3
"""Each command opens each clip once: one container made (the host's trace) and one
parse of the file by the plug-in's readers (two for MP4, see parses_expected) (a byte stream of theirs reading from the
file's first byte, counted by the preloaded OpenCounter), for every committed clip,
all given in one run as from a card.

usage: check_one_open.py MSPHOST OPEN_COUNTER CLIP_DIR...
"""
import collections
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from msphost_check import errors, expect, run  # noqa: E402

msphost, counter, dirs = sys.argv[1], sys.argv[2], sys.argv[3:]
clips = sorted(os.path.abspath(os.path.join(d, f)) for d in dirs for f in os.listdir(d)
               if f.lower().endswith((".mp4", ".avi")))
expect(len(clips) >= 10, "fewer committed clips than expected: %d" % len(clips))

# The container parses an MP4 file a second time for the sample mapping (the first
# parse, for the support check and the master clip, builds no maps): one container,
# and that one extra parse, until it builds the maps from the reader it holds. An AVI
# reader builds its maps in its one parse.
def parses_expected(clip):
    return 2 if clip.lower().endswith(".mp4") else 1


# The picture typing may open the file again per batch (the readers' open and close
# rule): those streams read pictures, not the file from its start.
COMMANDS = [
    ["info", "--json"],
    ["info", "--fixed-identity"],
    ["samples", "--json"],
    ["aaf", "--json"],
    ["aaf", "--master-mob-id", "060a2b340101010501010f1013000000a1b2c3d4e5f6070881a2b3c4d5e6f708"],
    ["frames", "--md5"],
]


def counts(args):
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "opens.log")
        env = dict(os.environ, LD_PRELOAD=counter, KPHOST_TRACE_OPENS=log)
        run(msphost, args, env)
        lines = open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []
    tally = collections.Counter()
    for line in lines:
        kind, _, path = line.partition(" ")
        tally[(kind, os.path.abspath(path))] += 1
    return tally


for args in COMMANDS:
    if args[0] == "frames" and run(msphost, ["frames", "--help"])[0] != 0:
        continue
    # Every clip of the run at once, as from a card: each counted on its own.
    tally = counts(args + dirs)
    for clip in clips:
        name = " ".join(args) + " " + os.path.basename(clip)
        expect(tally[("container", clip)] == 1,
               "%s: %d containers made, not 1" % (name, tally[("container", clip)]))
        expect(tally[("parse", clip)] == parses_expected(clip),
               "%s: the plug-in parsed the file %d times, not %d" % (name, tally[("parse", clip)], parses_expected(clip)))

# A clip given twice, and through a link, is one file: opened once. The seam itself
# counts: two copies of the clip (two files) show one container each.
with tempfile.TemporaryDirectory() as tmp:
    copy = os.path.join(tmp, "copy" + os.path.splitext(clips[0])[1])
    link = os.path.join(tmp, "link" + os.path.splitext(clips[0])[1])
    open(copy, "wb").write(open(clips[0], "rb").read())
    os.symlink(clips[0], link)
    tally = counts(["info", "--json", clips[0], link, clips[0], copy])
    expect(tally[("container", clips[0])] == 1 and tally[("container", link)] == 0 and
           tally[("container", copy)] == 1 and
           tally[("parse", clips[0])] == tally[("parse", copy)] == parses_expected(clips[0]),
           "a clip given twice and through a link: %s, not 1 container and 1 for its copy" % dict(tally))

for e in errors:
    print("FAIL:", e)
sys.exit(1 if errors else 0)
