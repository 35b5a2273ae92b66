#!/usr/bin/env python3
"""Checks `msphost info --json` on the bundled sample clips against what is known of
them without the plug-in.

  check_info.py MSPHOST SAMPLES_DIR

Runs msphost with no clip (it must find the bundled clips itself, from its own
directory) and checks that it reports every clip of SAMPLES_DIR, then per clip:
  - the tracks against ffprobe's streams and packets (NAME.ffprobe.csv beside the
    clip, made by scripts/make-ffprobe-data.sh): video first, then audio in order;
  - the GOP picture: picture types against ffprobe's, and the display order
    against the order of ffprobe's presentation times;
  - no call of the walk failed (every dependency the count promises has an answer);
  - the master clip, when the plug-in gives one: the start timecode against the
    clip XML found in the clip's bytes, the mob names against the file name, the
    locator against the file's path.
Then `--brief` on the bundled clips, a copy of the DV one whose stream header says
60000/2002 and a missing file: one line per clip with info --json's facts (the rate
in lowest terms, the JSON keeping the plug-in's numbers), the summary after them.
Python 3 standard library only. Exits 1 on any mismatch.
"""
import fractions
import json
import os
import re
import struct
import subprocess
import sys
import tempfile


def load_ffprobe(path):
    clip = {"streams": [], "packets": []}
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        f = line.rstrip("\n").split(",")
        if f[0] == "stream":
            clip["streams"].append({"index": int(f[1]), "type": f[2], "channels": int(f[5]), "rate": int(f[4]),
                                    "tb": (int(f[6]), int(f[7]))})
        elif f[0] == "packet":
            clip["packets"].append({"stream": int(f[1]), "pts": int(f[4]), "duration": int(f[6]), "pict": f[8]})
    return clip


def xml_timecode(path):
    """hh:mm:ss:ff of the first LtcChange value in the clip XML inside the file."""
    data = open(path, "rb").read()
    m = re.search(rb'<LtcChange[^>]*value="([0-9]{8})"', data)
    if not m:
        return "00:00:00:00"
    v = m.group(1).decode()
    ff_t, ff_u, ss_t, ss_u = int(v[0]), int(v[1]), int(v[2]), int(v[3])
    drop = bool(ff_t & 4)
    frames = (ff_t & 3) * 10 + ff_u
    extra = 1 if ss_t & 8 else 0
    seconds = (ss_t & 7) * 10 + ss_u
    minutes, hours = int(v[4:6]), int(v[6:8])
    frames += extra
    return "%02d:%02d:%02d%s%02d" % (hours, minutes, seconds, ";" if drop else ":", frames)


def check(doc, path, errors):
    name = os.path.basename(path)

    def expect(cond, what):
        if not cond:
            errors.append("%s: %s" % (name, what))
        return cond

    if not expect(doc.get("verdict") in ("links", "links with problems"), "verdict %r" % doc.get("verdict")):
        return
    probe = load_ffprobe(os.path.splitext(path)[0] + ".ffprobe.csv")
    video = [s for s in probe["streams"] if s["type"] == "video"][0]
    audio = [s for s in probe["streams"] if s["type"] == "audio"]
    tracks = doc["tracks"]
    if not expect(len(tracks) == 1 + len(audio), "%d tracks, ffprobe %d streams" % (len(tracks), 1 + len(audio))):
        return
    packets = [p for p in probe["packets"] if p["stream"] == video["index"]]
    t0 = tracks[0]
    expect(t0["kind"] == "video" and t0["samples"] == len(packets) and t0["walked"] == len(packets),
           "track 0: %r, ffprobe %d pictures" % ({k: t0[k] for k in ("kind", "samples", "walked")}, len(packets)))
    for n, s in enumerate(audio, start=1):
        t = tracks[n]
        total = sum(p["duration"] for p in probe["packets"] if p["stream"] == s["index"]) * s["tb"][0] * s["rate"] // s["tb"][1]
        expect(t["kind"] == "audio" and t["samples"] == total and t["channels"] == s["channels"] and t["walked"] == total,
               "track %d: %r, ffprobe %d samples, %d channels" % (n, t, total, s["channels"]))

    failed = {t["kind"] + str(n): t["failed_calls"] for n, t in enumerate(tracks) if t.get("failed_calls")}
    expect(not failed, "failed calls %r" % failed)

    gop = t0.get("gop", [])
    if expect(len(gop) >= min(4, len(packets)), "no GOP picture"):
        expect([g["type"] for g in gop] == [p["pict"] for p in packets[:len(gop)]],
               "picture types %s, ffprobe %s" % ("".join(g["type"] for g in gop),
                                                 "".join(p["pict"] for p in packets[:len(gop)])))
        by_pts = sorted(range(len(packets)), key=lambda i: packets[i]["pts"])[:len(gop)]
        expect(t0["display_order"] == by_pts, "display order %r, ffprobe %r" % (t0["display_order"], by_pts))
        for g in gop:
            expect(g["display"] == by_pts.index(g["sample"]) if g["sample"] in by_pts else g["display"] == -1,
                   "sample %d shown at %r" % (g["sample"], g["display"]))

    master = doc["master_clip"]
    if master["result"] == 0x80000001:
        print("%s: this plug-in gives no master clip (0x80000001); its facts not checked" % name)
        return
    if not expect(master["result"] == 0, "master clip: %r" % master):
        return
    expect(master["timecode"] == xml_timecode(path),
           "timecode %r, clip XML %r" % (master["timecode"], xml_timecode(path)))
    names = {m["kind"]: m["name"] for m in master["mobs"]}
    expect(names.get("master") == os.path.splitext(name)[0] and names.get("source") == name, "mob names %r" % names)
    expect(master["locator"].endswith("/" + name), "locator %r" % master["locator"])
    expect(all(len(m["mob_id"]) == 64 for m in master["mobs"]), "mob IDs %r" % [m["mob_id"] for m in master["mobs"]])
    umid = re.search(rb'<TargetMaterial[^>]*umidRef="([0-9A-Fa-f]{64})"', open(path, "rb").read())
    source_id = [m["mob_id"] for m in master["mobs"] if m["kind"] == "source"]
    if umid:
        expect(source_id == [umid.group(1).decode().upper()], "source mob ID %r, clip XML %r" % (source_id, umid.group(1)))


def brief_facts(doc):
    """The --brief line's fields as info --json gives the clip's facts."""
    if doc["verdict"] == "does not link" and "master_clip" not in doc:
        return [doc["verdict"], "-", "-", "-", "-", doc["file"]]
    master = doc["master_clip"]
    source = [m for m in master.get("mobs", []) if m["kind"] == "source"]
    video = [t for t in doc["tracks"] if t["kind"] == "video"]
    slot = [s for s in source[0]["slots"] if s["slot_id"] == video[0]["track"] + 1][0] if source and video else None
    desc = master["descriptors"][video[0]["track"]] if video and master.get("descriptors") else None
    duration, shown = "-", "-"
    if slot:
        num, den = slot["edit_rate"]["num"], slot["edit_rate"]["den"]
        ms = (2000 * slot["length"] * den + num) // (2 * num)  # half a millisecond up
        duration = "%d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
    if desc:
        codec = {"MPEG-2": "MPEG-2", "DV 25": "DV25", "IEC DV 25": "DV25", "DV 50": "DV50"}[
            re.match(r"(MPEG-2|IEC DV 25|DV 25|DV 50)", desc["compression"]).group(1)]
        rate = fractions.Fraction(slot["edit_rate"]["num"], slot["edit_rate"]["den"])
        shown = "%dx%d %s %d/%d" % (desc["display_width"], desc["display_height"], codec, rate.numerator,
                                    rate.denominator)
    audio = [t["channels"] for t in doc["tracks"] if t["kind"] == "audio"]
    return [doc["verdict"], duration, shown, master.get("timecode", "-"), "%dch" % sum(audio) if audio else "-",
            doc["file"]]


def check_brief(msphost, samples, errors):
    clips = sorted(os.path.join(samples, n) for n in os.listdir(samples)
                   if os.path.splitext(n)[1].lower() in (".mp4", ".avi"))
    with tempfile.TemporaryDirectory() as tmp:
        # The DV sample's video stream header (strh: dwScale, dwRate) at 60000/2002.
        data = bytearray(open(os.path.join(samples, "telvio_sample_dv.avi"), "rb").read())
        at = data.find(b"strh")
        data[at + 28:at + 36] = struct.pack("<II", 2002, 60000)
        doubled = os.path.join(tmp, "doubled.avi")
        open(doubled, "wb").write(data)
        given = clips + [doubled, os.path.join(tmp, "none.mp4")]
        brief = subprocess.run([msphost, "--brief"] + given, capture_output=True, timeout=300)
        docs = subprocess.run([msphost, "info", "--json"] + given, capture_output=True, timeout=300)
    lines = brief.stdout.decode(errors="replace").splitlines()
    docs = [json.loads(l) for l in docs.stdout.decode().splitlines() if l.strip()]
    summary = [d["summary"] for d in docs if "summary" in d]
    docs = [d for d in docs if "summary" not in d]
    if brief.returncode != 3 or len(lines) < len(given) + 1:
        errors.append("--brief: exit %d, expected 3: %r %r" % (brief.returncode, lines, brief.stderr))
        return
    for line, doc in zip(lines, docs):
        if re.split(r"  +", line) != brief_facts(doc):
            errors.append("--brief line %r, info --json says %r" % (line, brief_facts(doc)))
    rates = {(s["edit_rate"]["num"], s["edit_rate"]["den"]) for s in docs[len(clips)]["master_clip"]["mobs"][0]["slots"]}
    if (60000, 2002) not in rates or "30000/1001" not in lines[len(clips)]:
        errors.append("the doubled rate: JSON %r, --brief %r" % (rates, lines[len(clips)]))
    s = summary[0] if summary else {}
    if lines[len(given)] != "summary: %d clips; links %d, links with problems %d, does not link %d" % (
            s.get("clips", -1), s.get("links", -1), s.get("links_with_problems", -1), s.get("does_not_link", -1)):
        errors.append("--brief: no summary after the clips: %r" % lines[len(given):])
    err = brief.stderr.decode(errors="replace").splitlines()
    if len(err) != 1 or "none.mp4: does not link: no such file" not in err[0]:
        errors.append("--brief: stderr %r, expected the missing clip's line" % err)


def main():
    msphost, samples = sys.argv[1], sys.argv[2]
    clips = sorted(n for n in os.listdir(samples) if os.path.splitext(n)[1].lower() in (".mp4", ".avi"))
    run = subprocess.run([msphost, "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    errors = []
    # The run's summary (the last line) is checked by check_folders.py.
    docs = [json.loads(line) for line in run.stdout.decode().splitlines() if line.strip()]
    docs = [d for d in docs if "summary" not in d]
    want = 0 if all(d.get("verdict") == "links" for d in docs) else 1
    if run.returncode != want:
        errors.append("msphost exit %d, expected %d: %s" % (run.returncode, want, run.stderr.decode(errors="replace")))
    # Under Wine the paths are the Windows program's.
    base = lambda p: re.split(r"[\\/]", p)[-1]
    reported = [base(d["file"]) for d in docs]
    if reported != clips:
        errors.append("bundled clips reported %r, %s holds %r" % (reported, samples, clips))
    for doc in docs:
        path = os.path.join(samples, base(doc["file"]))
        before = len(errors)
        if os.path.exists(path):
            check(doc, path, errors)
        print("%s: %s" % (os.path.basename(path), "as expected" if len(errors) == before else "MISMATCH"))
    before = len(errors)
    check_brief(msphost, samples, errors)
    print("--brief: %s" % ("as expected" if len(errors) == before else "MISMATCH"))
    for e in errors:
        print("FAIL " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
