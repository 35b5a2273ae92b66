#!/usr/bin/env python3
"""Cross-checks `msphost samples --json` against ffprobe's view of the same clips.

  check_samples.py MSPHOST CLIPS_DIR

Runs msphost once over every clip (NAME.mp4 or NAME.avi) in CLIPS_DIR that has a NAME.ffprobe.csv beside it
(made by scripts/make-ffprobe-data.sh) and checks, per clip:
  - the tracks: the video stream as track 0, the audio streams after it in order;
  - every video sample's position and size against ffprobe's packet in the same
    (decode) order;
  - MPEG-2 clips, with an sdtp table or without one (the types then come from the
    picture headers): picture types against ffprobe's, and the display order the
    temporal offsets imply (display position n shows stored sample n + offset(n))
    against the order of ffprobe's presentation times;
  - every clip: properties, dependencies and temporal offsets as the frame map's
    rules derive them from the picture types (B-pictures after a sync I-picture of
    a closed GOP refer to that I-picture alone; other video without sdtp is typed
    from the sync samples alone: sync samples are I, every other sample P);
  - the audio runs: contiguous in sample numbering, covering exactly the bytes of
    ffprobe's packets and their total sample count;
  - no call fails: every dependency the count promises has an answer.
Python 3 standard library only. Prints one line per clip; exits 1 on any mismatch.
"""
import json
import os
import subprocess
import sys

PROPS = {"I": 0x500401, "P": 0x700801, "B": 0x301001, "Bc": 0x302001}
LETTER = {v: k[0] for k, v in PROPS.items()}


def load_ffprobe(path):
    clip = {"sdtp": False, "streams": [], "packets": []}
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        f = line.rstrip("\n").split(",")
        if f[0] == "clip":
            clip["sdtp"] = f[1] == "1"
        elif f[0] == "stream":
            clip["streams"].append({"index": int(f[1]), "type": f[2], "codec": f[3], "rate": int(f[4]),
                                    "channels": int(f[5]), "tb": (int(f[6]), int(f[7]))})
        elif f[0] == "packet":
            clip["packets"].append({"stream": int(f[1]), "pos": int(f[2]), "size": int(f[3]), "pts": int(f[4]),
                                    "dts": int(f[5]), "duration": int(f[6]), "key": f[7] == "1", "pict": f[8],
                                    "gop": f[9]})
    return clip


def frame_types(video, sdtp, mpeg2):
    """Per stored sample: I, P, B or Bc (closed-GOP B), by the frame map's rules."""
    types = []
    after_sync_i = None  # the GOP state of the sync I-picture a run of B-pictures follows
    for p in video:
        if sdtp or mpeg2:
            letter = p["pict"]
        else:
            letter = "I" if p["key"] else "P"
        if letter == "I":
            after_sync_i = p["gop"] if p["key"] else None
            types.append("I")
        elif letter == "P":
            after_sync_i = None
            types.append("P")
        else:
            # An I-picture without a GOP header resolves its B-pictures as closed.
            types.append("Bc" if after_sync_i in ("closed", "-") else "B")
    return types


def dependencies(types, n):
    anchors = [i for i in range(n - 1, -1, -1) if types[i] in ("I", "P")]
    t = types[n]
    if t == "I":
        return []
    if t == "P":
        return anchors[:1]
    if t == "Bc":
        return [i for i in range(n - 1, -1, -1) if types[i] == "I"][:1]
    deps = anchors[:1]
    # A leading picture of an open GOP, and any B-picture among the first three
    # samples, also lists the anchor before its nearest one.
    if deps and (types[deps[0]] == "I" or n < 3) and len(anchors) > 1:
        deps = [anchors[1], deps[0]]
    return deps


def temporal_offset(types, n):
    if n + 1 < len(types) and types[n + 1] not in ("I", "P"):
        return 1
    if types[n] in ("I", "P"):
        return 0
    count = 0
    for i in range(n - 1, -1, -1):
        count += 1
        if types[i] in ("I", "P"):
            return -count
    return -n


def spans(ranges):
    merged = []
    for start, end in sorted(ranges):
        if merged and start <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], end)
        else:
            merged.append([start, end])
    return merged


def check_clip(doc, probe, errors):
    name = os.path.basename(doc["file"])

    def expect(cond, what):
        if not cond:
            errors.append("%s: %s" % (name, what))
        return cond

    # Every committed clip is taken; a clip without clip XML has no master clip.
    if not expect(doc["verdict"] in ("links", "links with problems", "does not link") and doc["tracks"],
                  "not taken: %r %r" % (doc["verdict"], doc["problems"])):
        return
    codes = [p["code"] for p in doc["problems"]]
    expect((doc["verdict"] == "links") == (codes == []), "verdict %r with problems %r" % (doc["verdict"], codes))
    tracks = doc["tracks"]
    video_streams = [s for s in probe["streams"] if s["type"] == "video"]
    audio_streams = [s for s in probe["streams"] if s["type"] == "audio"]
    if not expect(isinstance(tracks, list) and len(tracks) == 1 + len(audio_streams),
                  "tracks: %r" % (tracks if not isinstance(tracks, list) else len(tracks))):
        return

    # Video: track 0.
    vs = video_streams[0]
    video = [p for p in probe["packets"] if p["stream"] == vs["index"]]
    t0 = tracks[0]
    expect(t0["kind"] == "video" and t0["channels"] == 1, "track 0: %s, %r channels" % (t0["kind"], t0["channels"]))
    expect(t0["samples"] == len(video), "video samples %r, ffprobe %d" % (t0["samples"], len(video)))
    entries = t0.get("entries", [])
    expect(len(entries) == len(video), "video entries %d" % len(entries))
    mpeg2 = vs["codec"] == "mpeg2video"
    types = frame_types(video, probe["sdtp"], mpeg2)
    for n, (e, p) in enumerate(zip(entries, video)):
        expect(e["sample"] == n, "entry %d numbered %r" % (n, e["sample"]))
        expect((e["position"], e["size"]) == (p["pos"], p["size"]),
               "sample %d at %r size %r, ffprobe %d size %d" % (n, e["position"], e["size"], p["pos"], p["size"]))
        expect(e["properties"] == PROPS[types[n]],
               "sample %d properties %r, expected %#x (%s)" % (n, e["properties"], PROPS[types[n]], types[n]))
        deps = dependencies(types, n)
        got = e["dependencies"]
        expect(got == deps, "sample %d dependencies %r, expected %r" % (n, got, deps))
        expect(e.get("failed_dependencies", []) == [], "sample %d failed dependencies %r" % (n, e.get("failed_dependencies")))
        if probe["sdtp"] or mpeg2:
            expect(LETTER.get(e["properties"]) == p["pict"],
                   "sample %d type %r, ffprobe %s" % (n, LETTER.get(e["properties"]), p["pict"]))
        expect(e["temporal_offset"] == temporal_offset(types, n),
               "sample %d offset %r, rule %d" % (n, e["temporal_offset"], temporal_offset(types, n)))
    if (probe["sdtp"] or mpeg2) and len(entries) == len(video):
        shown = [n + e["temporal_offset"] for n, e in enumerate(entries)]
        by_pts = sorted(range(len(video)), key=lambda i: video[i]["pts"])
        expect(shown == by_pts, "display order %r, ffprobe %r" % (shown, by_pts))

    # Audio: tracks 1, 2, ... in stream order.
    for number, s in enumerate(audio_streams, start=1):
        t = tracks[number]
        packets = [p for p in probe["packets"] if p["stream"] == s["index"]]
        what = "track %d" % number
        if not expect(t["kind"] == "audio", "%s kind %r" % (what, t["kind"])):
            continue
        total = sum(p["duration"] for p in packets) * s["tb"][0] * s["rate"] // s["tb"][1]
        expect(t["samples"] == total, "%s samples %r, ffprobe %d" % (what, t["samples"], total))
        expect(t["channels"] == s["channels"], "%s channels %r, ffprobe %d" % (what, t["channels"], s["channels"]))
        stride = s["channels"] * 2 if s["codec"] in ("pcm_s16be", "pcm_s16le") else None
        if stride is not None:
            expect(t["stride"] == stride, "%s stride %r, expected %d" % (what, t["stride"], stride))
        runs = t.get("runs", [])
        following = 0
        for r in runs:
            if not expect(all(isinstance(r[k], int) for k in r), "%s run %r" % (what, r)):
                break
            expect(r["sample"] == following and r["contiguous_samples"] > 0, "%s run %r after %d" % (what, r, following))
            expect(r["size"] == t["stride"] and r["contiguous_bytes"] == r["contiguous_samples"] * t["stride"],
                   "%s run %r" % (what, r))
            following = r["sample"] + r["contiguous_samples"]
        expect(following == total, "%s runs cover %d samples of %d" % (what, following, total))
        got = spans((r["position"], r["position"] + r["contiguous_bytes"]) for r in runs if isinstance(r["position"], int))
        want = spans((p["pos"], p["pos"] + p["size"]) for p in packets)
        expect(got == want, "%s byte ranges %r, ffprobe %r" % (what, got[:4], want[:4]))

    failed = doc["failed_calls"]
    expect(failed["count"] == 0, "failed calls %r" % (failed,))
    expect("failed-calls" not in codes, "problems %r" % (codes,))


def main():
    msphost, clips = sys.argv[1], sys.argv[2]
    names = sorted(n[:-len(".ffprobe.csv")] for n in os.listdir(clips) if n.endswith(".ffprobe.csv"))
    paths = [next(p for p in (os.path.join(clips, n + e) for e in (".mp4", ".avi")) if os.path.exists(p))
             for n in names]
    if not paths:
        print("no clips with ffprobe data in %s" % clips)
        return 1
    run = subprocess.run([msphost, "samples", "--json"] + paths, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=300)
    errors = []
    # The run's summary (the last line) is checked by check_folders.py.
    lines = [line for line in run.stdout.decode().splitlines() if '"summary"' not in line[:12]]
    docs = [json.loads(line) for line in lines if line.strip()]
    # 3 when some clip does not link (no master clip), 1 when one links with problems,
    # 0 when every clip links.
    verdicts = [d.get("verdict") for d in docs]
    want = 3 if "does not link" in verdicts else 0 if all(v == "links" for v in verdicts) else 1
    if run.returncode != want:
        errors.append("msphost exit %d, expected %d: %s" % (run.returncode, want, run.stderr.decode(errors="replace")))
    if len(lines) != len(paths):
        errors.append("%d documents for %d clips" % (len(lines), len(paths)))
    for path, line in zip(paths, lines):
        doc = json.loads(line)
        if doc["file"] != path:
            errors.append("document for %s where %s was expected" % (doc["file"], path))
            continue
        before = len(errors)
        check_clip(doc, load_ffprobe(os.path.splitext(path)[0] + ".ffprobe.csv"), errors)
        print("%s: %s" % (os.path.basename(path), "agrees with ffprobe" if len(errors) == before else "MISMATCH"))
    for e in errors:
        print("FAIL " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
