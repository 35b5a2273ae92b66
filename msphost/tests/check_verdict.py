#!/usr/bin/env python3
"""msphost's verdict per clip, its problem codes, the reasons a file is not taken,
and the exit statuses, the same through info, samples, aaf and frames.

  check_verdict.py MSPHOST REPO

Makes damaged and foreign files from the committed clips (ffmpeg for the foreign
codecs; without ffmpeg those cases skip with one line), then runs each through every
command, as JSON Lines and as text. Python 3 standard library only.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from msphost_check import errors, expect, run

LINKS, PROBLEMS, NO = "links", "links with problems", "does not link"


def patch_second(data, box, field, value):
    """Sets a 32-bit field of the nth box of a kind (1: the second, the first audio track's)."""
    d = bytearray(data)
    at = d.find(box)
    at = d.find(box, at + 4)
    d[at + 4 + field:at + 8 + field] = struct.pack(">I", value)
    return bytes(d)


def make_fixtures(repo, tmp):
    """Each case: file, the verdict, the problem codes that must be there, the status,
    a text the reason must hold, and (optional) codes that must not be there."""
    sample = os.path.join(repo, "samples", "telvio_sample.mp4")
    clips = os.path.join(repo, "mp4", "tests", "clips")
    mp4tool = os.path.join(repo, "scripts", "mp4tool.py")
    data = open(sample, "rb").read()
    xml = open(os.path.join(clips, "telvio_xdv2_4ch.xml"), "rb").read()
    xml15 = os.path.join(tmp, "fifteen.xml")
    # The sample's own 15 pictures, so that only what the case changes disagrees.
    open(xml15, "wb").write(xml.replace(b'<Duration value="12"/>', b'<Duration value="15"/>'))

    def write(name, content):
        path = os.path.join(tmp, name)
        open(path, "wb").write(content)
        return path

    def tool(src, name, *args):
        out = os.path.join(tmp, name)
        subprocess.run([sys.executable, mp4tool, src, out] + list(args), check=True, capture_output=True)
        return out

    cases = []
    fifteen = tool(sample, "fifteen.mp4", "--xml", xml15)
    cases.append(("a clip that links", os.path.join(repo, "samples", "telvio_sample_dv.avi"), LINKS, [], 0, ""))
    # Found: a track that gives the editor 0 samples (the first audio track's time-to-sample table emptied).
    cases.append(("0 samples", write("nosamples.mp4", patch_second(open(fifteen, "rb").read(), b"stts", 4, 0)),
                  PROBLEMS, ["no-samples"], 1, "track 1 (audio) gives the editor 0 samples"))
    cases.append(("XML duration", write("twelve.mp4", data.replace(b'<Duration value="15"/>', b'<Duration value="12"/>')),
                  PROBLEMS, ["duration"], 1, "duration of 12 frames, the video track has 15"))
    cases.append(("empty", write("empty.mp4", b""), NO, ["empty"], 3, "an empty file (0 bytes)"))
    cases.append(("missing", os.path.join(tmp, "none.mp4"), NO, ["not-a-file"], 3, "no such file"))
    cases.append(("text named .mp4", write("text.mp4", b"hello, this is only text\n" * 4), NO, ["not-mp4-avi"], 3,
                  "neither MP4 nor AVI by its first bytes"))
    cases.append(("wrong extension", write("clip.mov", data), NO, ["extension"], 3, "named '.mov'"))
    cases.append(("cut short", write("cut.mp4", data[:4000]), NO, ["cut-short"], 3, "the file has 4000"))
    # A clip without clip XML: no master clip.
    cases.append(("no master clip", os.path.join(clips, "telvio_xdv3_nosdtp.mp4"), NO, ["no-master-clip"], 3,
                  "GetAAFMasterClips answered 0x00000001: no clip XML in the file"))
    # The clip XML msphost finds wrong itself: one that does not parse (a closing tag
    # that closes nothing, on line 4) and one larger than the readers take.
    broken = os.path.join(tmp, "broken.xml")
    open(broken, "wb").write(open(xml15, "rb").read().replace(b'<Duration value="15"/>', b'<Duration value="15"></Dur>'))
    cases.append(("clip XML that does not parse", tool(sample, "broken.mp4", "--xml", broken), NO, ["no-master-clip"], 3,
                  "the clip XML does not parse: 4:"))
    large = os.path.join(tmp, "large.xml")
    open(large, "wb").write(open(xml15, "rb").read().replace(b"<Duration", b"<!--" + b"x" * (4 << 20) + b"--><Duration"))
    cases.append(("clip XML over 4 MiB", tool(sample, "large.mp4", "--xml", large), NO, ["no-master-clip"], 3,
                  "the clip XML is larger than 4 MiB"))
    # A good clip named for the other reader.
    cases.append(("an AVI named .mp4", write("dv.mp4", open(os.path.join(repo, "samples", "telvio_sample_dv.avi"), "rb").read()),
                  NO, ["extension"], 3, "an AVI file named '.mp4': the plug-in chooses the reader by the extension"))
    cases.append(("an MP4 named .avi", write("mp4.avi", data), NO, ["extension"], 3,
                  "an MP4 file named '.avi': the plug-in chooses the reader by the extension"))
    # An mp4v track whose esds names MPEG-2 4:2:2 (0x65) is MPEG-2.
    esds = bytearray(open(os.path.join(clips, "mp4v_mpeg2_esds.mp4"), "rb").read())
    at = esds.find(b"esds")
    tag = esds.find(b"\x04", at + 8)
    assert esds[tag + 2] == 0x61 or esds[tag + 5] == 0x61, "no object type 0x61 after the esds"
    esds[tag + 2 if esds[tag + 2] == 0x61 else tag + 5] = 0x65
    cases.append(("mp4v MPEG-2 4:2:2", write("mp4v422.mp4", bytes(esds)), NO, ["no-master-clip"], 3, "no clip XML",
                  ["video-codec"]))
    # The master clip fails; its logged reason is in the verdict without --log.
    alaw = tool(os.path.join(clips, "telvio_xdv2_alaw.mp4"), "alaw.mp4", "--xml", xml15)
    cases.append(("master clip fails", alaw, NO, ["no-master-clip"], 3, "Unable to find the picture views of height 240"))
    if os.getuid() != 0:
        locked = os.path.join(tmp, "locked")
        os.mkdir(locked)
        shutil.copy(sample, os.path.join(locked, "clip.mp4"))
        os.chmod(locked, 0)
        cases.append(("folder without permission", os.path.join(locked, "clip.mp4"), NO, ["no-permission"], 3,
                      "no permission"))
    else:
        print("-- folder without permission: skipped (running as root, who reads every folder)")

    if shutil.which("ffmpeg") is None:
        print("-- foreign codecs and a second video track: skipped (no ffmpeg)")
        return cases

    def ff(name, *args):
        out = os.path.join(tmp, name)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y"] + list(args) + [out], check=True)
        return out

    src = ["-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=0.4"]
    h264 = ff("h264.mp4", *src, "-c:v", "libx264", "-f", "mp4")
    cases.append(("H.264 without audio", h264, NO, ["video-codec"], 3, "H.264 ('avc1')"))
    aac = ff("h264aac.mp4", *src, "-f", "lavfi", "-i", "sine=d=0.4", "-c:v", "libx264", "-c:a", "aac", "-f", "mp4")
    cases.append(("H.264 with AAC", aac, NO, ["other-codec"], 3, "H.264 video ('avc1'), AAC audio"))
    two = ff("two.mov", "-i", sample, "-map", "0:v", "-map", "0:v", "-map", "0:a", "-c", "copy", "-f", "mov")
    cases.append(("second video track", tool(two, "twovideo.mp4", "--xml", xml15), PROBLEMS, ["extra-video"], 1,
                  "2 video tracks; the plug-in offers 1"))
    # Found: a truncated clip whose XML gives more frames than the editor gets.
    moov_first = ff("front.mov", "-i", fifteen, "-map", "0", "-c", "copy", "-movflags", "+faststart", "-f", "mov")
    front = tool(moov_first, "front.mp4", "--xml", xml15)
    whole = open(front, "rb").read()
    # The index first, cut at half: the plug-in maps what is left.
    half = len(whole) // 2
    cases.append(("index first, cut short", write("half.mp4", whole[:half]), PROBLEMS, ["cut-short"], 1,
                  "cut short: the boxes need %d bytes, the file has %d; 8 of 15 pictures are present" % (len(whole), half)))
    cases.append(("truncated", write("truncated.mp4", whole[:len(whole) - 30000]), PROBLEMS, ["duration"], 1,
                  "duration of 15 frames, the video track has 14"))
    return cases


def check_case(msphost, name, path, verdict, codes, status, reason, absent=()):
    docs = {}
    for command in ("info", "samples", "aaf"):
        code, out, err = run(msphost, [command, "--json", path])
        lines = out.splitlines()
        if not expect(len(lines) == 1, "%s, %s --json: %d lines" % (name, command, len(lines))):
            continue
        doc = json.loads(lines[0])
        docs[command] = doc
        expect(code == status, "%s, %s --json: exit %d, expected %d" % (name, command, code, status))
        expect({"file", "verdict", "problems", "result", "log"} <= set(doc), "%s, %s: keys %s" % (name, command, sorted(doc)))
        expect(isinstance(doc["result"], int), "%s, %s: result %r" % (name, command, doc["result"]))
        got = [p["code"] for p in doc["problems"]]
        expect(doc["verdict"] == verdict and set(codes) <= set(got),
               "%s, %s: %r %s, expected %r with %s" % (name, command, doc["verdict"], got, verdict, codes))
        expect(not set(absent) & set(got), "%s, %s: %s among %s" % (name, command, list(absent), got))
        texts = " | ".join(p["text"] for p in doc["problems"])
        expect(reason in texts, "%s, %s: %r not in %r" % (name, command, reason, texts))
    # Every command finds the same verdict and problems.
    seen = {c: (d["verdict"], d["problems"]) for c, d in docs.items()}
    expect(len(set(json.dumps(v) for v in seen.values())) == 1, "%s: the commands differ: %s" % (name, seen))

    # Text: a clip that is not taken is one line on stderr, the same in every command.
    refusals = set()
    without_master = any(p["code"] == "no-master-clip" for d in docs.values() for p in d["problems"])
    for command in ("info", "samples", "aaf", "frames"):
        code, out, err = run(msphost, [command, path])
        if command == "frames" and "not in this build" in err:
            continue
        # frames adds its own finding: pictures the answers do not put in place (4).
        expect(code == status or (command == "frames" and code == 4 and (status < 3 or without_master)),
               "%s, %s: exit %d, expected %d" % (name, command, code, status))
        # A clip taken without a master clip has its facts shown.
        if status >= 3 and not without_master:
            expect(out == "" and err.count("\n") == 1 and err.startswith("msphost: clip ") and reason in err,
                   "%s, %s: stdout %r, stderr %r" % (name, command, out[:100], err))
            refusals.add(err)
        else:
            first = out.splitlines()[0] if out else ""
            expect(first == "clip %s: %s" % (path, verdict), "%s, %s: first line %r" % (name, command, first))
            for c in codes:
                expect("  problem %s: " % c in out, "%s, %s: no problem line %s" % (name, command, c))
    expect(len(refusals) <= 1, "%s: the commands word it differently: %s" % (name, refusals))
    print("ok   %s: %s %s" % (name, verdict, codes))


def main():
    msphost, repo = sys.argv[1], sys.argv[2]
    tmp = tempfile.mkdtemp()
    try:
        for case in make_fixtures(repo, tmp):
            check_case(msphost, *case)

        sample = os.path.join(repo, "samples", "telvio_sample.mp4")
        dv = os.path.join(repo, "samples", "telvio_sample_dv.avi")
        # Bytes that went missing after the plug-in mapped them, through the host's
        # fault switch: the host takes the file to be shorter than the samples reach.
        env = dict(os.environ, MSPHOST_FAULT_FILE_SIZE="200000")
        code, out, err = run(msphost, ["info", "--json", sample], env)
        doc = json.loads(out.splitlines()[0])
        past = [p["text"] for p in doc["problems"] if p["code"] == "past-end"]
        expect(code == 1 and past and "200000-byte file" in past[0], "past the end: %d %s" % (code, doc["problems"]))
        print("ok   samples past the end")

        # A per-sample call the plug-in fails, through the host's fault switch (no
        # committed clip fails one): every command counts it as a problem.
        env = dict(os.environ, MSPHOST_FAULT_SAMPLE_CALL="GetSampleSize")
        for command in ("info", "samples", "aaf"):
            code, out, err = run(msphost, [command, "--json", dv], env)
            doc = json.loads(out.splitlines()[0])
            failed = [p["text"] for p in doc["problems"] if p["code"] == "failed-calls"]
            expect(code == 1 and doc["verdict"] == PROBLEMS and failed and "GetSampleSize" in failed[0],
                   "failed calls, %s: %d %r %s" % (command, code, doc["verdict"], doc["problems"]))
        print("ok   failed calls")

        # The familiar facts: the picture shown beside the one stored, the rate as a
        # decimal, the audio format named.
        code, out, err = run(msphost, ["info", sample, dv])
        for fact in ("1920x1080 (stored 1920x544 per field)", "30000/1001 (29.97)", "48000 Hz, PCM 16-bit big-endian",
                     "720x480 (stored 720x240 per field)", "48000 Hz, PCM 16-bit little-endian"):
            expect(fact in out, "info: %r not shown" % fact)
        code, out, err = run(msphost, ["info", "--json", sample])
        doc = json.loads(out)
        expect(doc["master_clip"]["mobs"][0]["slots"][0]["edit_rate"] == {"num": 30000, "den": 1001},
               "edit rate %r" % doc["master_clip"]["mobs"][0]["slots"][0]["edit_rate"])
        print("ok   displayed size, decimal rate, audio format")

        # Rates as info shows them, on MPEG-2 clips made here with the clip XML's rate:
        # rate, ffmpeg's rate, the clip XML's captureFps, the time code's rate, shown.
        rates = [("23.976", "24000/1001", "23.98p", "24", "24000/1001 (23.976)")]
        if shutil.which("ffmpeg") is None:
            print("-- edit rates of generated clips: skipped (no ffmpeg)")
            rates = []
        clips = os.path.join(repo, "mp4", "tests", "clips")
        for name, rate, fps, tc, shown in rates:
            base = os.path.join(tmp, "rate" + name.replace(".", "_"))
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=%s:d=0.5" % rate,
                            "-f", "lavfi", "-i", "sine=r=48000:d=0.5", "-c:v", "mpeg2video", "-g", "12", "-bf", "2",
                            "-c:a", "pcm_s16be", "-f", "mov", base + ".mov"], check=True)
            xml = open(os.path.join(clips, "telvio_xdv2_4ch.xml"), encoding="utf-8").read()
            xml = xml.replace("29.97i", fps).replace('tcFps="30"', 'tcFps="%s"' % tc).replace('numOfChannel="4"', 'numOfChannel="1"')
            open(base + ".xml", "w", encoding="utf-8").write(xml)
            subprocess.run([sys.executable, os.path.join(repo, "scripts", "mp4tool.py"), base + ".mov", base + ".mp4",
                            "--xml", base + ".xml"], check=True, capture_output=True)
            code, out, err = run(msphost, ["info", base + ".mp4"])
            video = [l for l in out.splitlines() if l.startswith("  0     video")]
            expect(code == 0 and video and shown in video[0], "%s: %r (exit %d)" % (name, video, code))
            print("ok   edit rate %s" % name)

        # A track a clip does not have is a note for that clip, not a failed call.
        code, out, err = run(msphost, ["samples", "--json", "--track", "3", sample, dv])
        docs = [json.loads(l) for l in out.splitlines()]
        expect(code == 0 and docs[0]["tracks"] and "note" not in docs[0] and docs[1]["tracks"] == [] and
               docs[1]["note"].startswith("no track 3") and docs[1]["failed_calls"]["count"] == 0,
               "samples --track 3: exit %d, %s" % (code, [{k: d.get(k) for k in ("note", "failed_calls")} for d in docs]))
        code, out, err = run(msphost, ["samples", "--track", "3", dv])
        expect(code == 0 and "\n  no track 3 (the clip has 2 tracks)\n" in out and "0 failed calls" in out,
               "samples --track 3, text: exit %d, %r" % (code, out))
        print("ok   a track the clip does not have")

        # A failed dependency is its own field, not mixed into the list.
        env = dict(os.environ, MSPHOST_FAULT_SAMPLE_CALL="GetSampleDependency@1")
        code, out, err = run(msphost, ["samples", "--json", "--track", "0", sample], env)
        entries = json.loads(out)["tracks"][0]["entries"]
        failed = [e for e in entries if "failed_dependencies" in e]
        expect(failed and all(isinstance(d, int) for e in entries for d in e["dependencies"])
               and all(isinstance(f["error"], int) and isinstance(f["dependency"], int)
                       for e in failed for f in e["failed_dependencies"]), "dependencies: %s" % failed[:2])
        print("ok   failed dependencies apart")

        # The README's first screen is what info prints (but the fresh master mob ID
        # and the locator, which depend on the run and the folder), and its JSON key
        # table names the keys every document has.
        readme = open(os.path.join(repo, "README.md"), encoding="utf-8").read()
        start = readme.index("$ build/bin/msphost samples/telvio_sample.mp4\n")
        shown = readme[start:readme.index("```", start)].splitlines()[1:]
        p = subprocess.run([msphost, "samples/telvio_sample.mp4"], cwd=repo, capture_output=True, timeout=120)
        printed = p.stdout.decode().splitlines()
        varying = ("  master mob ", "  locator ")
        same = lambda lines: [l for l in lines if not l.startswith(varying)]
        expect(same(shown) == same(printed) and len(shown) == len(printed),
               "README's first screen differs: %s" % [(a, b) for a, b in zip(shown, printed) if a != b][:3])
        table = readme[readme.index("| key | value |"):].split("\n\n")[0]
        keys = [line.split("`")[1] for line in table.splitlines()[2:] if line.startswith("| `")]
        code, out, err = run(msphost, ["info", "--json", sample])
        expect(keys == list(json.loads(out))[:len(keys)], "README keys %s, document %s" % (keys, list(json.loads(out))))
        print("ok   README first screen and JSON keys")

        # Help per command, and a mistyped command word.
        for command in ("info", "samples", "aaf", "plugin"):
            code, out, err = run(msphost, [command, "--help"])
            others = [c for c in ("samples", "aaf", "plugin") if c != command and "msphost %s " % c in out]
            expect(code == 0 and "msphost [--plugin PATH] [--log] %s" % command in out and not others,
                   "%s --help: exit %d, names %s" % (command, code, others))
        for word in ("inof", "sample"):
            code, out, err = run(msphost, [word])
            expect(code == 2 and err.count("\n") == 1 and "info, samples" in err and word in err,
                   "%s: exit %d %r" % (word, code, err))
        print("ok   help per command, unknown words")
    finally:
        for root, dirs, _ in os.walk(tmp):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(tmp, ignore_errors=True)
    for e in errors:
        print("FAIL " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
