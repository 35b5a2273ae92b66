#!/usr/bin/env python3
"""Proves the plug-in's answers by decoding: `msphost frames` against ffmpeg's decode.

  check_frames.py MSPHOST SHEET_CLIP CLIPS_DIR...

For every clip in the CLIPS_DIRs (each needs NAME.framemd5 and NAME.audiomd5 beside it,
made by scripts/make-ffprobe-data.sh), one run of `msphost frames --md5 --seek 0 ...
--seek N-1 CLIP`, checked as follows:
  - video: the pictures decoded through the plug-in's positions, sizes and temporal
    offsets came out stamped 0, 1, 2, ... and, in that order, have ffmpeg's sizes
    and MD5s; every display picture N sought alone has ffmpeg's MD5 for N, decoded
    from samples stored no later than its own, of which all but its own are
    pictures the decoder found to be I or P (a B-picture is nobody's reference);
  - audio: each track's bytes read through its contiguous runs have the length and
    MD5 of ffmpeg's copy of the stream;
  - no problem is reported (every dependency the count promises has an answer).
Then `--sheet` on SHEET_CLIP with a count above its length: every picture once, on a
PNG of the expected size whose thumbnails each show a picture (not one colour); a clip
named with diacritics headed as its base letters; and usage errors. Python 3
standard library only.
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

# Clips whose video answers are wrong today. Their video checks must fail (so an
# entry is removed as soon as the clip agrees); their audio checks must pass.
EXPECTED_TO_DIFFER = {}

# A clip without clip XML has no master clip: frames still decodes it as the answers say.
KNOWN_PROBLEM = re.compile(r"^msphost: clip .*: does not link: no master clip \(GetAAFMasterClips answered 0x00000001: .*\)$")



def verdict_status(verdict):
    """The exit status a clip's verdict line gives."""
    if verdict and verdict[0].endswith(": links"):
        return 0
    return 3 if verdict and verdict[0].endswith(": does not link") else 1


def load_framemd5(path):
    frames = []
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        f = [x.strip() for x in line.split(",")]
        frames.append({"pts": int(f[2]), "size": int(f[4]), "md5": f[5]})
    return frames


def load_audiomd5(path):
    audio = []
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        f = line.strip().split(",")
        audio.append({"stream": int(f[1]), "bytes": int(f[3]), "md5": f[4]})
    return audio


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def check_clip(msphost, clip, video_errors, audio_errors):
    base = os.path.splitext(clip)[0]
    want = load_framemd5(base + ".framemd5")
    want_audio = load_audiomd5(base + ".audiomd5")
    seeks = [a for n in range(len(want)) for a in ("--seek", str(n))]
    result = run([msphost, "frames", "--md5"] + seeks + [clip])
    out = result.stdout.decode(errors="replace").splitlines()
    err = result.stderr.decode(errors="replace").splitlines()

    # The verdict's status: 1 for a clip with problems, 3 for one without master clip
    # (no clip XML); decoding as the answers say adds nothing above it.
    verdict = [l for l in out if l.startswith("clip ")]
    want_status = verdict_status(verdict)
    if result.returncode != want_status:
        video_errors.append("exit %d, expected %d (%s)" % (result.returncode, want_status, verdict))
    for line in err:
        if line.startswith("msphost: ") and not KNOWN_PROBLEM.match(line):
            video_errors.append("reported: " + line)

    # Display order: stamps 0, 1, 2, ... with ffmpeg's pictures in ffmpeg's order.
    got = []
    for line in out:
        if line.startswith("0,"):
            f = [x.strip() for x in line.split(",")]
            got.append({"pts": int(f[2]), "size": int(f[4]), "md5": f[5]})
    stamps = [g["pts"] for g in got]
    if stamps != list(range(len(want))):
        video_errors.append("stamps %r, expected 0 to %d" % (stamps, len(want) - 1))
    if [w["pts"] for w in want] != list(range(len(want))):
        video_errors.append("ffmpeg's data is not stamped 0, 1, 2, ...: remake it")
    for n, (g, w) in enumerate(zip(got, want)):
        if (g["size"], g["md5"]) != (w["size"], w["md5"]):
            video_errors.append("picture %d: %d bytes md5 %s, ffmpeg %d bytes md5 %s" %
                                (n, g["size"], g["md5"], w["size"], w["md5"]))

    # Seeks: "seek N: sample S, decoded S1:T S2:T ..., md5 HASH" (or "no picture").
    seen = set()
    for line in out:
        m = re.match(r"^seek (\d+): sample (\d+), decoded ((?:\d+:[IPB?-] ?)+), (?:md5 ([0-9a-f]{32})|no picture)$", line)
        if not m:
            if line.startswith("seek "):
                video_errors.append("seek line %r" % line)
            continue
        n, sample, md5 = int(m.group(1)), int(m.group(2)), m.group(4)
        seen.add(n)
        decoded = [(int(s), t) for s, t in (x.split(":") for x in m.group(3).split())]
        if n < len(want) and md5 != want[n]["md5"]:
            video_errors.append("seek %d: md5 %s, ffmpeg %s" % (n, md5, want[n]["md5"]))
        if sample not in [s for s, _ in decoded]:
            video_errors.append("seek %d: sample %d itself not decoded" % (n, sample))
        for s, t in decoded:
            if s > sample:
                video_errors.append("seek %d: decoded sample %d, stored after sample %d" % (n, s, sample))
            elif s != sample and t not in ("I", "P"):
                video_errors.append("seek %d: decoded sample %d, a picture of type %s" % (n, s, t))
    if seen != set(range(len(want))):
        video_errors.append("seeks answered %r" % sorted(seen))

    # Audio: track K + 1 is the clip's audio stream K.
    for a in want_audio:
        track = a["stream"] + 1
        line = [x for x in out if x.startswith("audio track %d:" % track)]
        m = re.match(r"^audio track \d+: (\d+) bytes in \d+ runs?, md5 ([0-9a-f]{32})$", line[0]) if line else None
        if not m:
            audio_errors.append("audio track %d: %r" % (track, line))
        elif (int(m.group(1)), m.group(2)) != (a["bytes"], a["md5"]):
            audio_errors.append("audio track %d: %s bytes md5 %s, ffmpeg %d bytes md5 %s" %
                                (track, m.group(1), m.group(2), a["bytes"], a["md5"]))
    if len([x for x in out if x.startswith("audio track")]) != len(want_audio):
        audio_errors.append("audio lines %r for %d streams" % ([x for x in out if x.startswith("audio")],
                                                               len(want_audio)))


def png_pixels(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB PNG; raises on a bad file."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in %r" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    if (depth, colour) != (8, 2):
        raise ValueError("not 8-bit RGB: depth %d colour %d" % (depth, colour))
    raw, stride, bpp = zlib.decompress(idat), width * 3, 3
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prior[i], prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prior = line
    return width, height, rows


def check_sheet(msphost, clip, errors):
    # --count above the clip's 15 pictures: all 15, four to a row of 192-pixel
    # thumbnails (16:9, so 108 high) with a 20-pixel label under each, 6 pixels apart
    # and from the edges, below a header of two 20-pixel lines; no legend line (no
    # label is red).
    # The clip named from its folder: the labels' start timecode is info's (the master
    # clip found from a relative name too).
    count, thumb_w, thumb_h, line_h, margin = 15, 192, 108, 20, 6
    header = margin + 2 * line_h
    info = json.loads(run([msphost, "info", "--json", clip]).stdout)
    start = info.get("master_clip", {}).get("timecode")
    if not start:
        errors.append("sheet: info gives %s no timecode" % clip)
    with tempfile.TemporaryDirectory() as tmp:
        sheet = os.path.join(tmp, "sheet.png")
        result = subprocess.run([msphost, "frames", "--sheet", sheet, "--count", "1000", os.path.basename(clip)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                                cwd=os.path.dirname(os.path.abspath(clip)))
        out = result.stdout.decode(errors="replace").splitlines()
        verdict = [l for l in out if l.startswith("clip ") and ": sheet " not in l]
        want_status = verdict_status(verdict)
        if result.returncode != want_status or not os.path.exists(sheet):
            errors.append("sheet: exit %d %s" % (result.returncode, result.stderr.decode(errors="replace")))
            return
        if not any(l.endswith(", start %s, %d of %d pictures: %s" % (start, count, count, " ".join(map(str, range(count)))))
                   for l in out):
            errors.append("sheet: not every picture of the clip once: %r" % out)
        try:
            width, height, rows = png_pixels(sheet)
        except (ValueError, zlib.error, struct.error) as e:
            errors.append("sheet: not a PNG to read: %s" % e)
            return
    want = (margin + 4 * (thumb_w + margin), header + 4 * (thumb_h + line_h + margin))
    if (width, height) != want:
        errors.append("sheet: %dx%d, expected %dx%d" % (width, height, want[0], want[1]))
        return
    for n in range(count):
        x = margin + (n % 4) * (thumb_w + margin)
        y = header + (n // 4) * (thumb_h + line_h + margin)
        colours = {rows[y + dy][3 * (x + dx):3 * (x + dx) + 3] for dy in range(0, thumb_h, 4)
                   for dx in range(0, thumb_w, 4)}
        if len(colours) < 16:
            errors.append("sheet: thumbnail %d has %d colours" % (n, len(colours)))


def check_sheet_name(msphost, clip, errors):
    # The clip's name heads the sheet: letters with diacritics drawn as their base
    # letters (the header's pixels those of the plain name), not as '?'.
    header = 6 + 2 * 20
    heads = {}
    with tempfile.TemporaryDirectory() as tmp:
        for key, name in (("marks", "SZENE 1 \u00dcBERGANG CAF\u00c9"), ("plain", "SZENE 1 UBERGANG CAFE"),
                          ("unknown", "SZENE 1 ?BERGANG CAF?")):
            copy = os.path.join(tmp, name + ".mp4")
            with open(clip, "rb") as src, open(copy, "wb") as dst:
                dst.write(src.read())
            sheet = os.path.join(tmp, key + ".png")
            result = run([msphost, "frames", "--sheet", sheet, "--count", "1", copy])
            try:
                heads[key] = png_pixels(sheet)[2][:header]
            except (OSError, ValueError, zlib.error, struct.error) as e:
                errors.append("sheet of %r: exit %d, %s" % (name, result.returncode, e))
                return
    if heads["marks"] != heads["plain"] or heads["marks"] == heads["unknown"]:
        errors.append("sheet: the name with diacritics is not drawn as its base letters")


def check_usage(msphost, clip, errors):
    for args in (["frames"], ["frames", "--seek", "x", clip], ["frames", "--count", "3", clip],
                 ["frames", "--sheet", "a.png", clip, os.path.join(os.path.dirname(clip), "telvio_sample_dv.avi")], ["frames", "--bogus", clip]):
        result = run([msphost] + args)
        if result.returncode != 2:
            errors.append("usage %r: exit %d" % (args, result.returncode))
    result = run([msphost, "frames", "--md5", clip + ".none"])
    if result.returncode != 3 or b"does not link: no such file" not in result.stderr or result.stdout:
        errors.append("missing clip: exit %d %r %r" % (result.returncode, result.stdout, result.stderr))
    # Errors go to stderr, one line naming the clip; stdout keeps the verdict alone.
    with tempfile.TemporaryDirectory() as tmp:
        missing_dir = os.path.join(tmp, "none", "x.png")
        for args, status, line in (
                (["--sheet", missing_dir], 4, "msphost: clip %s: sheet %s: " % (clip, missing_dir)),
                (["--seek", "1000"], 2, "msphost: clip %s: seek 1000: beyond the clip's " % clip),
                (["--seek", "0", "--seek", "1000"], 2, "msphost: clip %s: seek 1000: beyond the clip's " % clip)):
            result = run([msphost, "frames"] + args + [clip])
            out = result.stdout.decode(errors="replace").splitlines()
            err = result.stderr.decode(errors="replace").splitlines()
            others = [l for l in out if not l.startswith(("clip %s: links" % clip, "seek 0: "))]
            if result.returncode != status or [l for l in err if l.startswith(line)] != err or len(err) != 1 or others:
                errors.append("error %r: exit %d, stdout %r, stderr %r" % (args, result.returncode, out, err))


def main():
    msphost, sheet_clip, dirs = sys.argv[1], sys.argv[2], sys.argv[3:]
    if os.sep in msphost:
        msphost = os.path.abspath(msphost)  # the sheet is made from the clip's folder
    clips = sorted(os.path.join(d, n) for d in dirs for n in os.listdir(d) if os.path.splitext(n)[1] in (".mp4", ".avi"))
    if not clips:
        print("no clips in %s" % dirs)
        return 1
    failed = False
    # Every clip is checked: one without decoding data fails until the data is made.
    for clip in [c for c in clips if not all(os.path.exists(os.path.splitext(c)[0] + e)
                                             for e in (".framemd5", ".audiomd5"))]:
        print("FAIL %s: no decoding data beside it: run scripts/make-ffprobe-data.sh" % os.path.basename(clip))
        clips.remove(clip)
        failed = True
    for clip in clips:
        name = os.path.basename(clip)
        video, audio = [], []
        check_clip(msphost, clip, video, audio)
        reason = EXPECTED_TO_DIFFER.get(name)
        if reason and not video:
            print("FAIL %s: video agrees with ffmpeg now; take it out of EXPECTED_TO_DIFFER" % name)
            failed = True
        elif reason:
            print("%s: video differs as expected (%s): %d mismatches, the first: %s" %
                  (name, reason, len(video), video[0]))
        elif video:
            failed = True
            for e in video:
                print("FAIL %s: %s" % (name, e))
        for e in audio:
            print("FAIL %s: %s" % (name, e))
        failed = failed or bool(audio)
        if not video and not audio:
            print("%s: decodes as ffmpeg does" % name)
    others = []
    check_sheet(msphost, sheet_clip, others)
    check_sheet_name(msphost, sheet_clip, others)
    check_usage(msphost, sheet_clip, others)
    for e in others:
        print("FAIL " + e)
    return 1 if failed or others else 0


if __name__ == "__main__":
    sys.exit(main())
