#!/usr/bin/env python3
"""msphost on a folder as on a camera card: the walk (order, extensions in any case,
nested folders, links to files followed, a link to a folder not, other files left),
the summary after more than one clip, --problems, a folder without clips, info
--fixed-identity, and the progress line (on a terminal only, never with --json).

  check_folders.py MSPHOST REPO

Builds the card from committed clips and files made here (an empty file, a copy cut
short, and with ffmpeg an H.264 clip). POSIX only (links, a pseudo-terminal).
Python 3 standard library only.
"""
import json
import os
import pty
import shutil
import subprocess
import sys
import tempfile

from msphost_check import errors, expect, run


def make_card(repo, tmp):
    """The card and, per clip in walk order, its name below the card, its verdict, and
    whether the plug-in takes the file (a clip not taken has only its stderr line in
    text)."""
    card = os.path.join(tmp, "card")
    sub = os.path.join(card, "sub")
    os.makedirs(os.path.join(sub, "deeper"))
    os.makedirs(os.path.join(card, "empty"))
    outside = os.path.join(tmp, "outside")
    os.makedirs(outside)
    sample = os.path.join(repo, "samples", "telvio_sample.mp4")
    dv = os.path.join(repo, "samples", "telvio_sample_dv.avi")
    data = open(sample, "rb").read()
    shutil.copy(sample, os.path.join(card, "A001.MP4"))
    shutil.copy(dv, os.path.join(card, "b.avi"))
    # Without clip XML: the plug-in takes it and gives no master clip.
    shutil.copy(os.path.join(repo, "avi", "tests", "clips", "telvio_dv25_pal.avi"), os.path.join(sub, "deeper", "D.Avi"))
    shutil.copy(os.path.join(repo, "mp4", "tests", "clips", "telvio_hdv2_closedgop.mp4"), os.path.join(sub, "C.Mp4"))
    open(os.path.join(card, "e.mp4"), "wb").close()
    open(os.path.join(sub, "cut.mp4"), "wb").write(data[:len(data) // 2])
    open(os.path.join(card, "notes.txt"), "w").write("not a clip\n")
    shutil.copy(sample, os.path.join(card, "copy.mp4.bak"))
    shutil.copy(sample, os.path.join(outside, "linked.mp4"))
    os.symlink(os.path.join(outside, "linked.mp4"), os.path.join(card, "link.MP4"))
    os.symlink(card, os.path.join(card, "loop"))       # a loop, not followed
    os.symlink(outside, os.path.join(sub, "out.mp4"))  # a folder named like a clip, not followed
    expected = [("A001.MP4", "links", True), ("b.avi", "links", True)]
    if shutil.which("ffmpeg"):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                        "-t", "0.4", "-c:v", "libx264", "-pix_fmt", "yuv420p", os.path.join(card, "c264.mp4")],
                       check=True)
        expected.append(("c264.mp4", "does not link", True))  # no clip XML, no master clip
    else:
        print("-- an H.264 clip made by ffmpeg: skipped (no ffmpeg)")
    expected += [("e.mp4", "does not link", False), ("link.MP4", "links", True), ("sub/C.Mp4", "links", True),
                 ("sub/cut.mp4", "does not link", False), ("sub/deeper/D.Avi", "does not link", True)]
    return card, expected


def rel(card, path):
    return os.path.relpath(path, card)


def split_docs(out):
    docs = [json.loads(line) for line in out.splitlines() if line.strip()]
    return [d for d in docs if "summary" not in d], [d["summary"] for d in docs if "summary" in d]


def master_seconds(doc):
    """The master mob's longest slot in seconds, from info's own JSON."""
    mobs = [m for m in doc["master_clip"].get("mobs", []) if m["kind"] == "master"]
    lengths = [s["length"] * s["edit_rate"]["den"] / s["edit_rate"]["num"] for m in mobs for s in m["slots"]
               if s["edit_rate"]["num"] > 0 and s["length"] >= 0]
    return max(lengths) if lengths else 0.0


def check_walk_and_summary(msphost, card, expected):
    taken = [(os.path.join(card, n), v) for n, v, t in expected if t]
    expected = [(n, v) for n, v, _ in expected]
    status, out, err = run(msphost, ["info", "--json", card])
    docs, summaries = split_docs(out)
    got = [(rel(card, d["file"]), d["verdict"]) for d in docs]
    expect(got == expected, "info --json on the card: %r, expected %r" % (got, expected))
    expect(status == 3, "info on the card: exit %d, expected 3 (clips not supported)" % status)
    if not expect(len(summaries) == 1 and out.splitlines()[-1].startswith('{"summary": '),
                  "one summary document, the last line: %r" % out.splitlines()[-1:]):
        return
    s = summaries[0]
    words = [v for _, v in expected]
    linked = [d for d in docs if d["verdict"] != "does not link"]
    want = {"clips": len(expected), "links": words.count("links"),
            "links_with_problems": words.count("links with problems"), "does_not_link": words.count("does not link")}
    expect({k: s[k] for k in want} == want, "summary %r, expected %r" % (s, want))
    expect([rel(card, f) for f in s["not_linked"]] == [n for n, v in expected if v == "does not link"],
           "summary's clips that do not link: %r" % s["not_linked"])
    seconds = sum(master_seconds(d) for d in linked)
    expect(seconds > 0 and abs(s["seconds"] - seconds) < 0.002,
           "summary duration %r, the clips' master clips %r" % (s["seconds"], seconds))

    # Text: the same verdicts, then the summary's lines; the refusals on stderr.
    status, text, err = run(msphost, ["info", card])
    lines = text.splitlines()
    # A clip the plug-in takes has its verdict on stdout; one it does not take only
    # its line on stderr.
    verdicts = [tuple(l[5:].rsplit(": ", 1)) for l in lines if l.startswith("clip ")]
    expect(verdicts == taken, "text verdict lines %r, expected %r" % (verdicts, taken))
    at = [i for i, l in enumerate(lines) if l.startswith("summary: ")]
    if expect(len(at) == 1, "one summary line in %r" % lines[-6:]):
        tail = lines[at[0]:]
        expect(tail[0] == "summary: %d clips; links %d, links with problems %d, does not link %d"
               % (len(expected), want["links"], want["links_with_problems"], want["does_not_link"]),
               "summary line %r" % tail[0])
        expect(tail[1].startswith("  duration of the clips that link 0:00:"), "duration line %r" % tail[1])
        # Each clip that does not link with its reason, the one its stderr line gives.
        listed = [l.split("does not link: ", 1)[1].split(": ", 1) for l in tail[2:]]
        expect([f for f, _ in listed] == [os.path.join(card, n) for n, v in expected if v == "does not link"],
               "summary's lines of the clips that do not link: %r" % tail[2:])
        for f, why in listed:
            expect(why and ("msphost: clip %s: does not link: %s" % (f, why)) in err,
                   "summary's reason for %s: %r, not its stderr line" % (f, why))
    expect(err.count("does not link") == want["does_not_link"], "stderr: %r" % err)

    # --problems: only the clips with a problem; the summary unchanged.
    status2, out2, _ = run(msphost, ["info", "--json", "--problems", card])
    docs2, summaries2 = split_docs(out2)
    expect([rel(card, d["file"]) for d in docs2] == [n for n, v in expected if v != "links"],
           "--problems shows %r" % [d["file"] for d in docs2])
    expect(summaries2 == summaries and status2 == status, "--problems changes the summary or status: %r" % summaries2)

    # Every command walks the folder alike and ends with the same summary.
    commands = [["samples", "--json"], ["aaf", "--json"]]
    status, help_text, _ = run(msphost, ["--help"])
    if "msphost frames" in help_text:
        commands.append(["frames"])
    for command in commands:
        status, out, err = run(msphost, command + [card])
        if command[-1] == "--json":
            docs, summ = split_docs(out)
            expect([(rel(card, d["file"]), d["verdict"]) for d in docs] == expected and summ == summaries,
                   "%s on the card: %r, summary %r" % (command[0], [d["file"] for d in docs], summ))
        else:
            expect(("summary: %d clips;" % len(expected)) in out, "%s on the card: no summary in %r" % (command[0], out))
        # frames: 4 on the H.264 clip, whose pictures its decoder does not take.
        expect(status == 3 or (command[0] == "frames" and status == 4), "%s on the card: exit %d" % (command[0], status))


def check_edges(msphost, repo, tmp):
    empty = os.path.join(tmp, "nothing")
    os.makedirs(os.path.join(empty, "inner"))
    open(os.path.join(empty, "inner", "clip.mov"), "wb").close()
    status, out, err = run(msphost, ["info", empty])
    expect(status == 3 and out == "" and err.strip() ==
           "msphost: folder %s: no MP4 or AVI clip in it or its subfolders" % empty,
           "a folder without clips: exit %d, %r, %r" % (status, out, err))

    sample = os.path.join(repo, "samples", "telvio_sample.mp4")
    if os.getuid() != 0:
        locked = os.path.join(tmp, "locked")
        os.makedirs(os.path.join(locked, "inner"))
        shutil.copy(sample, os.path.join(locked, "a.mp4"))
        os.chmod(os.path.join(locked, "inner"), 0)
        status, out, err = run(msphost, ["info", "--json", locked])
        docs, _ = split_docs(out)
        expect(status == 3 and [d["file"] for d in docs] == [os.path.join(locked, "a.mp4")] and
               err.startswith("msphost: folder %s: cannot be read: " % os.path.join(locked, "inner")),
               "a subfolder without permission: exit %d, %r, %r" % (status, out, err))
        os.chmod(os.path.join(locked, "inner"), 0o755)
    else:
        print("-- a folder without permission: skipped (running as root, who reads every folder)")

    status, out, err = run(msphost, ["info", "--json", sample])
    expect(status == 0 and len(out.splitlines()) == 1 and "summary" not in out,
           "one clip gives no summary: %r" % out[-200:])
    # A file given is taken as given, whatever its name.
    other = os.path.join(tmp, "given.bin")
    shutil.copy(os.path.join(repo, "samples", "telvio_sample_dv.avi"), other)
    status, out, err = run(msphost, ["info", "--json", other, empty])
    docs, _ = split_docs(out)
    expect([d["file"] for d in docs] == [other] and status == 3, "a file given by name: %r, exit %d" % (out, status))

    # Two info runs print the same with --fixed-identity; without, the master mob differs.
    runs = [run(msphost, ["info", "--fixed-identity", sample, os.path.join(repo, "samples")]) for _ in range(2)]
    expect(runs[0] == runs[1] and runs[0][0] == 0, "two info --fixed-identity runs differ or fail")
    plain = [run(msphost, ["info", sample])[1] for _ in range(2)]
    expect(plain[0] != plain[1], "without --fixed-identity two runs print the same master mob ID (test shows nothing)")


def make_mac_card(repo, tmp):
    """A card copied through macOS: AppleDouble files beside the clips, its folders of
    its own, a link to a clip of the card, and a folder the fault switch can lock."""
    card = os.path.join(tmp, "maccard")
    for d in ("CLIP", "LOCKED", ".Trashes", ".Spotlight-V100"):
        os.makedirs(os.path.join(card, d))
    sample = os.path.join(repo, "samples", "telvio_sample.mp4")
    shutil.copy(sample, os.path.join(card, "CLIP", "A001.MP4"))
    shutil.copy(os.path.join(repo, "samples", "telvio_sample_dv.avi"), os.path.join(card, "CLIP", "A002.AVI"))
    shutil.copy(sample, os.path.join(card, "LOCKED", "L001.MP4"))
    shutil.copy(sample, os.path.join(card, ".Trashes", "OLD.MP4"))
    # AppleDouble: its magic, then the resource fork's header, named like the clip.
    for name in ("._A001.MP4", "._A002.AVI"):
        open(os.path.join(card, "CLIP", name), "wb").write(b"\x00\x05\x16\x07\x00\x02\x00\x00" + bytes(4088))
    open(os.path.join(card, ".DS_Store"), "wb").write(b"\x00\x00\x00\x01Bud1" + bytes(100))
    # The same file again through a link, after the clip itself in the walk.
    os.symlink("A001.MP4", os.path.join(card, "CLIP", "Z001.MP4"))
    return card


def check_mac_card(msphost, repo, tmp):
    """Rows: arguments, the fault switch's locked folder (below the card), the clips
    reported (below the card), hidden entries skipped, folders that could not be
    read, and the exit status."""
    card = make_mac_card(repo, tmp)
    clips = ["CLIP/A001.MP4", "CLIP/A002.AVI", "LOCKED/L001.MP4"]
    rows = [
        ("dot files and folders skipped", [card], None, clips, 5, [], 0),
        ("a folder that cannot be read", [card], "LOCKED", clips[:2], 5, ["LOCKED"], 3),
        ("the same files twice", [card, os.path.join(card, "CLIP"), os.path.join(card, "CLIP", "Z001.MP4")], None,
         clips, 7, [], 0),
        ("a dot file named on the command line", [os.path.join(card, "CLIP", "._A001.MP4"),
                                                   os.path.join(card, "CLIP", "A001.MP4")], None,
         ["CLIP/._A001.MP4", "CLIP/A001.MP4"], 0, [], 3),
    ]
    for name, args, locked, want, skipped, unreadable, want_status in rows:
        env = dict(os.environ)
        if locked:
            env["MSPHOST_FAULT_UNREADABLE"] = os.path.join(card, locked)
        status, out, err = run(msphost, ["info", "--json"] + args, env)
        docs, summaries = split_docs(out)
        got = [rel(card, d["file"]) for d in docs]
        expect(got == want, "%s: clips %r, expected %r" % (name, got, want))
        expect(status == want_status, "%s: exit %d, expected %d" % (name, status, want_status))
        if not expect(len(summaries) == 1, "%s: no summary in %r" % (name, out[-300:])):
            continue
        s = summaries[0]
        expect(s["clips"] == len(want) and s["skipped"] == skipped, "%s: summary %r" % (name, s))
        expect([rel(card, u["path"]) for u in s["unreadable"]] == unreadable and
               all("ermission" in u["reason"] for u in s["unreadable"]), "%s: unreadable %r" % (name, s["unreadable"]))
        seconds = sum(master_seconds(d) for d in docs if d["verdict"] != "does not link")
        expect(abs(s["seconds"] - seconds) < 0.002, "%s: %r seconds, expected %r" % (name, s["seconds"], seconds))
        # The text says the same.
        status, text, err = run(msphost, ["info"] + args, env)
        line = [l for l in text.splitlines() if l.startswith("summary: ")]
        more = ("; skipped %d hidden" % skipped if skipped else "") + \
               ("; could not read %d" % len(unreadable) if unreadable else "")
        expect(line and line[0].endswith("does not link %d%s" % (s["does_not_link"], more)), "%s: %r" % (name, line))
        for u in unreadable:
            expect("  could not read: %s: " % os.path.join(card, u) in text, "%s: %s not listed in text" % (name, u))
        print("ok   %s" % name)


def check_progress(msphost, card):
    env = dict(os.environ, MSPHOST_PROGRESS_AFTER="0")
    status, out, err = run(msphost, ["info", card], env)
    expect("clip 1 of" not in err and "\r" not in err, "progress on stderr that is no terminal: %r" % err[:200])

    def on_terminal(args):
        master, slave = pty.openpty()
        p = subprocess.Popen([msphost] + args, stdout=subprocess.DEVNULL, stderr=slave, env=env)
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        p.wait(timeout=300)
        os.close(master)
        return seen.decode("utf-8", "replace")

    shown = on_terminal(["info", card])
    expect("\rclip 1 of " in shown and "\rclip 2 of " in shown, "no progress on a terminal: %r" % shown[:300])
    # One clip: the samples walked.
    shown = on_terminal(["info", os.path.join(card, "A001.MP4")])
    expect("\rclip 1 of 1: " in shown and ", sample 0 of 15 (0%)" in shown,
           "no sample count from info on a terminal: %r" % shown[:300])
    shown = on_terminal(["info", "--json", card])
    expect("clip 1 of" not in shown, "progress with --json: %r" % shown[:300])
    status, help_text, _ = run(msphost, ["--help"])
    if "msphost frames" in help_text:
        shown = on_terminal(["frames", os.path.join(card, "A001.MP4")])
        expect("\rclip 1 of 1: " in shown and ", picture 1 of 15 (6%)" in shown,
               "no picture count from frames on a terminal: %r" % shown[:300])


def main():
    msphost, repo = sys.argv[1], sys.argv[2]
    tmp = tempfile.mkdtemp(prefix="msphost-folders-")
    try:
        card, expected = make_card(repo, tmp)
        check_walk_and_summary(msphost, card, expected)
        check_edges(msphost, repo, tmp)
        check_mac_card(msphost, repo, tmp)
        check_progress(msphost, card)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for e in errors:
        print("FAIL " + e)
    print("%d failures" % len(errors) if errors else "folders, summary, --problems and progress as expected")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
