#!/usr/bin/env python3
"""telvio-recover on clips cut short, against the same clips whole.

  check_recover.py TELVIO_RECOVER MSPHOST SOURCE_DIR

For each of three camera clips (moov last): 1080i 29.97 with four mono tracks and
open GOPs, 1440x1080 25 with two stereo tracks and closed GOPs, 720p 59.94 with one
stereo track; made with ffmpeg as scripts/make-test-clips.sh makes the committed
ones, in a card folder beside a healthy sibling made the same way. Each is cut at
20 points (inside a picture, inside an audio chunk, on a chunk boundary, inside the
moov) and recovered with the sibling as the pattern (found in the folder, or named
with --like); some with the mdat size field 0, as a camera that never wrote it. Every picture and audio chunk wholly before the cut must come back
with the position, size, picture type, sync flags and display order the whole
clip's tables give it, nothing more; msphost must say "links", show the start
timecode of the first GOP, and decode the recovered pictures to the whole clip's
hashes (msphost frames --md5). The damaged file must be left as it was.
Needs ffmpeg (scripts/deps.sh installs it); exits 77 (skipped) without it.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

RECOVER, MSPHOST, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import mp4tool  # noqa: E402

CLIPS_XML = os.path.join(SOURCE, "mp4", "tests", "clips")
failures = []
checked = [0]


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def ff(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


# name, size, rate, tag, extra video flags, audio tracks, channels, timecode, xml
KINDS = [
    ("1080i2997_4mono_open", "1920x1080", "30000/1001", "xdv2", ["-flags", "+ildct+ilme", "-top", "1"],
     4, 1, "01:10:00:00", "telvio_xdv2_4ch.xml"),
    ("1440x1080_25_2stereo_closed", "1440x1080", "25", "xdv3",
     ["-flags", "+ildct+ilme+cgop", "-top", "1", "-sc_threshold", "1000000000"], 2, 2, None, "telvio_hdv2_closedgop.xml"),
    ("720p5994_1stereo_open", "1280x720", "60000/1001", "xdv9", [], 1, 2, "00:59:59;58", "telvio_xdv9_5994p_pairtc.xml"),
]


def make_clip(kind, out, seconds, tone_base, work):
    name, size, rate, tag, vflags, tracks, channels, timecode, xml = kind
    args = ["-f", "lavfi", "-i", "testsrc2=s=%s:r=%s:d=%s" % (size, rate, seconds)]
    for t in range(tracks):
        args += ["-f", "lavfi", "-i", "sine=f=%d:r=48000:d=%s" % (tone_base + 110 * t, seconds)]
    for t in range(tracks + 1):
        args += ["-map", str(t)]
    args += ["-c:v", "mpeg2video", *vflags, "-g", "12", "-bf", "2", "-qmin", "31", "-q:v", "31", "-vtag", tag,
             "-aspect", "16:9", "-c:a", "pcm_s16be", "-ac", str(channels)]
    if timecode:
        args += ["-timecode", timecode]
    raw = os.path.join(work, "raw.mov")
    ff(*args, "-f", "mov", raw)
    # The clip XML with the clip's own duration, as the camera writes it.
    frames = len(next(t for t in tables(raw) if t["kind"] == "video")["samples"])
    with open(os.path.join(CLIPS_XML, xml), encoding="utf-8") as f:
        text = re.sub(r'<Duration value="\d+"/>', '<Duration value="%d"/>' % frames, f.read())
    xml_path = os.path.join(work, "clip.xml")
    with open(xml_path, "w", encoding="utf-8") as f:
        f.write(text)
    subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "mp4tool.py"), raw, out, "--sdtp", "--xml",
                    xml_path], check=True)


# --- the whole clip's tables ---------------------------------------------------------

def tables(path):
    """Per track: kind, samples [(pos, size)], chunks [(pos, samples)]; video also
    types, sync, partial sync and display positions."""
    with open(path, "rb") as f:
        data = f.read()
    top = mp4tool.parse(data, 0, len(data), mp4tool.CONTAINERS - {b"meta"})
    moov = next(a for a in top if a.kind == b"moov")
    out = []
    for trak in moov.find(b"trak"):
        minf = trak.first(b"mdia").first(b"minf")
        stbl = minf.first(b"stbl")
        kind = "video" if minf.first(b"vmhd") else "audio" if minf.first(b"smhd") else None
        if kind is None:
            continue
        co64 = stbl.first(b"co64")
        offsets = [e[0] for e in (mp4tool.table(co64, ">Q") if co64 else mp4tool.table(stbl.first(b"stco"), ">I"))]
        stsc = mp4tool.table(stbl.first(b"stsc"), ">III")
        chunks = [(o, [e[1] for e in stsc if e[0] <= i + 1][-1]) for i, o in enumerate(offsets)]
        t = {"kind": kind, "chunks": chunks, "samples": mp4tool.sample_ranges(stbl)}
        if kind == "video":
            n = len(t["samples"])
            sdtp = stbl.first(b"sdtp")
            t["types"] = list(sdtp.payload[4:4 + n]) if sdtp else []
            t["sync"] = {e[0] - 1 for e in mp4tool.table(stbl.first(b"stss"), ">I")} if stbl.first(b"stss") else set()
            t["partial"] = {e[0] - 1 for e in mp4tool.table(stbl.first(b"stps"), ">I")} if stbl.first(b"stps") else set()
            delta = mp4tool.table(stbl.first(b"stts"), ">II")[0][1]
            ctts = [v for c, v in mp4tool.table(stbl.first(b"ctts"), ">II") for _ in range(c)] if stbl.first(b"ctts") else [0] * n
            elst = trak.first(b"edts").first(b"elst") if trak.first(b"edts") else None
            media_time = struct.unpack(">i", elst.payload[12:16])[0] if elst else 0
            t["display"] = [(i * delta + ctts[i] - media_time) // delta for i in range(n)]
        out.append(t)
    return out


def frame_hashes(path):
    r = subprocess.run([MSPHOST, "frames", "--md5", path], capture_output=True, text=True)
    hashes = {}
    for line in r.stdout.splitlines():
        parts = [p.strip() for p in line.split(",")]
        if len(parts) == 6 and parts[0] == "0":
            hashes[int(parts[2])] = parts[5]
    return r.returncode, hashes


def cut_points(whole, mdat_end, size, moov_size):
    """20 cut points: inside pictures, inside audio chunks, on chunk boundaries, inside the moov."""
    video = next(t for t in whole if t["kind"] == "video")
    audio = [t for t in whole if t["kind"] == "audio"]
    pics = video["samples"]
    n = len(pics)
    points = []
    for k in (1, n // 5, n // 3, n // 2, (2 * n) // 3, n - 2):  # inside a picture
        pos, sz = pics[k]
        points.append(("inside picture %d" % k, pos + sz // 2))
    points.append(("inside the headers of picture %d" % (n // 4), pics[n // 4][0] + 20))
    # Audio chunks before the last video chunk (the flush after it holds chunks of
    # sizes no pattern gives).
    last_video = video["chunks"][-1][0]
    achunks = sorted((pos, samples, ti) for ti, t in enumerate(audio) for pos, samples in t["chunks"] if pos < last_video)
    for k in (0, len(achunks) // 4, len(achunks) // 2, (3 * len(achunks)) // 4, len(achunks) - 2):  # inside audio
        pos, samples, ti = achunks[k]
        points.append(("inside audio chunk at %d" % pos, pos + 2 + (samples // 3) * 2))
    vchunks = [pos for pos, _ in video["chunks"]]
    for k in (1, len(vchunks) // 2, len(vchunks) - 1):  # where a video chunk starts
        points.append(("at the video chunk at %d" % vchunks[k], vchunks[k]))
    for k in (len(achunks) // 3, len(achunks) - 1):  # where an audio chunk starts
        points.append(("at the audio chunk at %d" % achunks[k][0], achunks[k][0]))
    points.append(("at the moov", mdat_end + 8))
    points.append(("inside the moov", mdat_end + moov_size // 2))
    points.append(("one byte short", size - 1))
    assert len(points) == 20, len(points)
    return points


def check_cut(label, whole, whole_hashes, cut, rec, cut_at, expect_all, expected_tc):
    before = open(cut, "rb").read()
    r = subprocess.run([RECOVER, cut, "--out", rec] if "like" not in label else
                       [RECOVER, cut, "--like", label.split("like ")[1], "--out", rec], capture_output=True, text=True)
    if open(cut, "rb").read() != before:
        fail("%s: the damaged file changed" % label)
    if r.returncode != 0:
        fail("%s: telvio-recover failed (%d): %s" % (label, r.returncode, r.stderr.strip()))
        return
    lines = r.stdout.strip().splitlines()
    if not lines or not lines[0].startswith("clip "):
        fail("%s: no report line: %r" % (label, r.stdout))
    got = tables(rec)
    # One shortfall is allowed, and must be reported: the last picture before the
    # cut, when the bytes after its end begin with zeros (its stuffing or audio:
    # with no picture after it, nothing tells).
    video = next(t for t in whole if t["kind"] == "video")
    wholly = [i for i, (p, s) in enumerate(video["samples"]) if expect_all or p + s <= cut_at]
    n_got = len(next(t for t in got if t["kind"] == "video")["samples"])
    audio_before = cut_at
    if n_got == len(wholly) - 1 and not expect_all:
        p, s = video["samples"][n_got]
        if "begin with zeros" in r.stdout and data_at(cut, p + s) == 0:
            wholly = wholly[:-1]
            audio_before = p
    # Audio tracks with no chunk wholly before the cut are left out of the new clip.
    def expected_chunks(w):
        bps = w["samples"][0][1]
        return merged([c for c in w["chunks"] if expect_all or c[0] + c[1] * bps <= audio_before], bps)
    kept = [w for w in whole if w["kind"] == "video" or expected_chunks(w)]
    if len(got) != len(kept):
        fail("%s: %d tracks, %d expected" % (label, len(got), len(kept)))
        return
    for w, g in zip(kept, got):
        if w["kind"] != g["kind"]:
            fail("%s: track kinds differ" % label)
            return
        # Wholly before the cut (all of them when the media data is whole).
        if w["kind"] == "video":
            want = wholly
            n = len(g["samples"])
            if n != len(want) or g["samples"] != w["samples"][:n]:
                fail("%s: %d of %d pictures recovered, or at other places" % (label, n, len(want)))
                continue
            for name in ("types", "display"):
                if g[name] != w[name][:n]:
                    fail("%s: picture %s differ: %s / %s" % (label, name, g[name][:16], w[name][:16]))
            for name in ("sync", "partial"):
                if g[name] != {i for i in w[name] if i < n}:
                    fail("%s: %s samples differ" % (label, name))
        else:
            want = expected_chunks(w)
            have = merged(g["chunks"], w["samples"][0][1])
            if have != want:
                fail("%s: audio chunks %d recovered, %d wholly before the cut (first difference at %s)" % (
                    label, len(have), len(want),
                    next((i for i, (a, b) in enumerate(zip(have, want)) if a != b), min(len(have), len(want)))))
    info = subprocess.run([MSPHOST, "info", rec], capture_output=True, text=True)
    first = info.stdout.splitlines()[0] if info.stdout else info.stderr
    if not first.endswith(": links"):
        fail("%s: msphost says %r" % (label, first))
    if expected_tc and ("timecode " + expected_tc) not in info.stdout:
        fail("%s: start timecode is not %s: %s" % (label, expected_tc,
                                                    [l for l in info.stdout.splitlines() if "timecode" in l]))
    # The recovered pictures in display order against the same pictures of the whole
    # clip (a GOP cut after its anchor shows fewer pictures, so positions close up).
    status, hashes = frame_hashes(rec)
    if status != 0 or not hashes:
        fail("%s: msphost frames --md5 status %d" % (label, status))
    video = next(t for t in whole if t["kind"] == "video")
    n = len(next(t for t in got if t["kind"] == "video")["samples"])
    want = [whole_hashes.get(d) for d in sorted(video["display"][:n])]
    have = [hashes[p] for p in sorted(hashes)]
    if have != want:
        first = next((i for i, (a, b) in enumerate(zip(have, want)) if a != b), min(len(have), len(want)))
        fail("%s: %d pictures decoded, %d expected; display position %d differs from the whole clip's" % (
            label, len(have), len(want), first))


def main():
    if shutil.which("ffmpeg") is None:
        print("check_recover: skipped: ffmpeg is not installed (scripts/deps.sh installs it)")
        return 77
    work = tempfile.mkdtemp(prefix="telvio-recover-test-")
    try:
        for kind in KINDS:
            name, timecode = kind[0], kind[7]
            card = os.path.join(work, name, "CARD")
            outs = os.path.join(work, name, "out")
            os.makedirs(card)
            os.makedirs(outs)
            sibling = os.path.join(card, "A001C001.MP4")
            make_clip(kind, sibling, "0.6", 300, work)
            whole_path = os.path.join(work, name, "whole.mp4")
            make_clip(kind, whole_path, "1.2", 440, work)
            whole = tables(whole_path)
            size = os.path.getsize(whole_path)
            with open(whole_path, "rb") as f:
                data = f.read()
            top = [(k, s) for k, s in walk_top(data)]
            mdat_index = [k for k, _ in top].index(b"mdat")
            mdat_pos = sum(s for k, s in top[:mdat_index])
            mdat_end = mdat_pos + top[mdat_index][1]
            moov_size = dict(top)[b"moov"]
            status, whole_hashes = frame_hashes(whole_path)
            if status != 0:
                checked[0] += 1
                fail("%s: the whole clip does not decode in msphost" % name)
                continue
            expected_tc = (timecode or "00:00:00:00")
            for i, (what, at) in enumerate(cut_points(whole, mdat_end, size, moov_size)):
                cut = os.path.join(card, "A001C002.MP4")
                with open(cut, "wb") as f:
                    f.write(data[:at])
                    if i % 5 == 1 and at < mdat_end:
                        # A camera that never wrote the media data's size.
                        f.seek(mdat_pos)
                        f.write(b"\0\0\0\0")
                rec = os.path.join(outs, "R%02d.mp4" % i)
                label = "%s cut %s (%d)%s" % (name, what, at, ", mdat size 0" if i % 5 == 1 and at < mdat_end else "")
                if i % 4 == 3:
                    label += " like " + sibling
                checked[0] += 1
                check_cut(label, whole, whole_hashes, cut, rec, at, at > mdat_end, expected_tc)
                os.remove(cut)
            print("%s: 20 cuts checked" % name)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    failed = len({f.split(":")[0] for f in failures})
    print("%d passed, %d failed" % (checked[0] - failed, failed))
    return 1 if failures else 0


def merged(chunks, bytes_per_sample):
    """Audio chunks as runs of samples contiguous in the file (a muxer may write
    two runs where another writes one chunk)."""
    runs = []
    for pos, samples in chunks:
        if runs and runs[-1][0] + runs[-1][1] * bytes_per_sample == pos:
            runs[-1] = (runs[-1][0], runs[-1][1] + samples)
        else:
            runs.append((pos, samples))
    return runs


def data_at(path, pos):
    with open(path, "rb") as f:
        f.seek(pos)
        b = f.read(1)
    return b[0] if b else None


def walk_top(data):
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
        if size < 8:
            break
        yield kind, size
        pos += size


if __name__ == "__main__":
    sys.exit(main())
