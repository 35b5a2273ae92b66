#!/usr/bin/env python3
"""msphost aaf --json on the committed 59.94p clip whose clip XML has no material
identifier and the start timecode 50D63412 (drop frame, second frame of a pair):

- both timecode slots start at frame 2,715,065 (12:34:56;21) with drop at 60 fps;
- two separate runs give the file source mob the same ID, derived from the file;
- a copy with one changed stts byte gets another ID, and again the same one on a
  second run;
- an ID the host gives for the file (the attribute callback) comes first.

  check_aaf_identity.py MSPHOST CLIP
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HOST_ID = "060A2B340101010501010F2013000000AB2B3D4E5F60718293A4B5C6D7E8F901"


def run(msphost, clip, *options):
    out = subprocess.run([msphost, "aaf", "--json", clip] + list(options), capture_output=True, text=True)
    doc = json.loads(out.stdout.splitlines()[0])
    if doc["result"] != 0:
        raise SystemExit("FAIL %s: result %s, log %r" % (clip, doc["result"], doc["log"]))
    return doc


def source_of(doc):
    return [m for m in doc["mobs"] if m["kind"] == "source"][0]


def main():
    msphost, clip = sys.argv[1], os.path.abspath(sys.argv[2])
    errors = []
    first = run(msphost, clip)
    for mob in first["mobs"]:
        tc = mob["slots"][0]["segment"]["components"][0]
        got = (tc["kind"], tc["start"], tc["drop"], tc["fps"])
        if got != ("timecode", 2715065, True, 60):
            errors.append("%s mob timecode %r, expected frame 2715065 with drop at 60 fps" % (mob["kind"], got))
    ids = [source_of(first)["mob_id"], source_of(run(msphost, clip))["mob_id"]]
    if ids[0] != ids[1]:
        errors.append("two runs on the same file: %s and %s" % tuple(ids))

    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, os.path.basename(clip))
        shutil.copyfile(clip, copy)
        data = bytearray(open(copy, "rb").read())
        at = data.find(b"stts")
        data[at + 7] ^= 0x01  # the last flags byte of the first stts
        open(copy, "wb").write(bytes(data))
        changed = [source_of(run(msphost, copy))["mob_id"] for _ in range(2)]
        if changed[0] != changed[1]:
            errors.append("two runs on the changed copy: %s and %s" % tuple(changed))
        if changed[0] == ids[0]:
            errors.append("a copy with one changed stts byte keeps the ID %s" % ids[0])
        hosted = source_of(run(msphost, copy, "--source-mob-id", copy + "*" + HOST_ID))["mob_id"]
        if hosted != HOST_ID:
            errors.append("the host's ID %s, got %s" % (HOST_ID, hosted))

    print("%s: source mob %s, changed copy %s" % (os.path.basename(clip), ids[0], changed[0]))
    for e in errors:
        print("FAIL " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
