#!/usr/bin/env python3
"""Checks the AAF files `msphost aaf --out` writes.

  check_aaf_out.py MSPHOST CLIP...

Each clip with a master clip is saved with `--json --out FILE.aaf`; the file is read
back with sdk/aaf/tests/aaf_read.py (python3-olefile opens it with only the
documented defect, the compound-file invariants hold) and its dump must equal the
--json document's "mobs", mobs compared by ID. A clip without a master clip writes
nothing. Then `--out DIR/` with several clips writes one NAME.aaf per master clip,
and a missing folder fails with one line naming the file and leaves nothing behind.
With --fixed-identity a clip saves to the same bytes on every run, alone or after
another clip, and the file holds the fixed platform text and time stamps.
Needs Debian's python3-olefile (through aaf_read.py).
"""
import errno
import json
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sdk", "aaf", "tests"))
import aaf_read  # noqa: E402

EXIT_NO_MASTER_CLIP, EXIT_USAGE, EXIT_CALL_FAILED = 3, 2, 4


def verdict_status(docs):
    """The status the verdicts give: 0 when every clip links, 1 when one has problems."""
    return 0 if all(d.get("verdict") == "links" for d in docs) else 1


class Failure(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failure(what)


def run(msphost, args):
    p = subprocess.run([msphost, "aaf", "--json"] + args, capture_output=True, text=True, timeout=120)
    docs = [json.loads(line) for line in p.stdout.splitlines() if line.strip()]
    return p.returncode, [d for d in docs if "summary" not in d], p.stderr


def files_in(folder):
    return sorted(os.listdir(folder))


def check_file(path, doc):
    """The written file reads back as the clip's --json dump."""
    got = aaf_read.read_file(path)
    expect(len(got["mobs"]) == len(doc["mobs"]), "%s: %d mobs in the file, %d in --json"
           % (path, len(got["mobs"]), len(doc["mobs"])))
    want = {"mobs": doc["mobs"]}
    if aaf_read.by_id(got) != aaf_read.by_id(want):
        raise Failure("%s: dump differs\nfile:   %s\n--json: %s" % (
            path, json.dumps(aaf_read.by_id(got), sort_keys=True), json.dumps(aaf_read.by_id(want), sort_keys=True)))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def fixed_values(path):
    """The Identification's platform texts and the time stamps of the identifications,
    the header and the mobs, as the file holds them."""
    f = aaf_read.olefile.OleFileIO(path)
    try:
        r = aaf_read.Reader(f)
        ids = r.header.refs(0x3b06)
        mobs = r.header.ref(0x3b03).refs(0x1901, 0x3A)
        stamps = [i.data(0x3c06) for i in ids] + [r.header.data(0x3b02)]
        stamps += [m.data(pid) for m in mobs for pid in (0x4404, 0x4405)]
        return [i.string(0x3c08) for i in ids], set(stamps)
    finally:
        f.close()


def name_of(clip):
    return os.path.splitext(os.path.basename(clip))[0]


def shown(path):
    """A path as msphost shows it: UTF-8 as it is, other bytes as \\xNN."""
    raw = os.fsencode(path)
    out, i = "", 0
    while i < len(raw):
        for n in (4, 3, 2, 1):
            try:
                out += raw[i:i + n].decode("utf-8")
                i += n
                break
            except UnicodeDecodeError:
                continue
        else:
            out += "\\x%02x" % raw[i]
            i += 1
    return out


def check_paths(msphost, clip, other, tmp):
    """Paths reach the system as given (bytes on POSIX, not converted by a locale), a
    failed save says why and the run goes on, and long names save."""
    env = dict(os.environ, LC_ALL="C", LANG="C")  # no locale to convert with
    base = os.path.join(tmp, "paths")
    os.mkdir(base)

    def aaf(args):
        p = subprocess.run([msphost, "aaf", "--json"] + args, capture_output=True, env=env, timeout=120)
        docs = [json.loads(line) for line in p.stdout.decode("utf-8").splitlines() if line.strip()]
        return p.returncode, [d for d in docs if "summary" not in d], p.stderr.decode("utf-8")

    def copy(name):
        """The clip under another name (bytes or text)."""
        target = os.path.join(os.fsencode(base), os.fsencode(name))
        with open(target, "wb") as f:
            f.write(read_bytes(clip))
        return target

    # A non-ASCII file name, folder name, and clip name (saved as NAME.aaf in a folder);
    # a clip name that is not UTF-8 stays its bytes and is shown with \xNN.
    os.mkdir(os.path.join(base, "\u00f1ames"))
    out_dir = os.path.join(base, "out") + os.sep
    os.mkdir(out_dir)
    cases = [
        ([clip, "--out", os.path.join(base, "\u00e9.aaf")], os.path.join(base, "\u00e9.aaf")),
        ([clip, "--out", os.path.join(base, "\u00f1ames", "x.aaf")], os.path.join(base, "\u00f1ames", "x.aaf")),
        ([copy("\u65e5\u672c\u8a9e.mp4"), "--out", out_dir], os.path.join(out_dir, "\u65e5\u672c\u8a9e.aaf")),
        ([clip, "--out", os.path.join(os.fsencode(base), b"out\xe9\xff.aaf")],
         os.path.join(os.fsencode(base), b"out\xe9\xff.aaf")),
    ]
    for args, target in cases:
        code, docs, err = aaf(args)
        expect(code == verdict_status(docs), "--out %r: exit status %d: %s" % (target, code, err.strip()))
        expect(os.path.isfile(target), "--out %r: no file" % (target,))
        expect(len(docs) == 1 and docs[0].get("out") == shown(target),
               "--out %r: \"out\" is %r" % (target, docs and docs[0].get("out")))
        expect(docs[0]["file"] == shown(args[0]), "\"file\" is %r" % docs[0]["file"])
        check_file(target, docs[0])
    # A clip name that is not UTF-8 (which the plug-in's paths cannot carry) is shown
    # with \xNN, in the text as in JSON.
    odd = copy(b"clip\xe9\xff.mp4")
    code, docs, err = aaf([odd])
    expect(len(docs) == 1 and docs[0]["file"] == shown(odd), "\"file\" of %r: %s" % (odd, docs))
    p = subprocess.run([msphost, "aaf", odd], capture_output=True, env=env, timeout=120)
    # The plug-in cannot open it: one line on stderr, nothing on stdout.
    expect(p.stderr.decode("utf-8").startswith("msphost: clip %s: does not link: " % shown(odd)) and not p.stdout
           and p.returncode == EXIT_CALL_FAILED, "the text names the clip %r %r" % (p.stdout[:120], p.stderr[:160]))
    print("ok   non-ASCII and non-UTF-8 paths save as given")

    # Long names: the longest the file system takes saves (the temporary name beside it
    # is short); one byte more fails with the system's reason, and so does a missing
    # folder; each failed clip has its line and the run goes on with the next clip.
    limit = os.pathconf(base, "PC_NAME_MAX")
    longest = copy("n" * (limit - 4) + ".mp4")
    blocked = copy("blocked.mp4")
    os.mkdir(os.path.join(out_dir, "blocked.aaf"))  # a folder where the file would go
    code, docs, err = aaf([blocked, longest, other, "--out", out_dir])
    expect(code == EXIT_CALL_FAILED, "a failed save among others: exit status %d" % code)
    expect([d["file"] for d in docs] == [shown(blocked), shown(longest), shown(other)],
           "documents for %s" % [d["file"] for d in docs])
    expect(os.path.isfile(os.path.join(out_dir, "n" * (limit - 4) + ".aaf")), "the longest name was not saved")
    expect(os.path.isfile(os.path.join(out_dir, name_of(other) + ".aaf")), "the clip after the failure was not saved")
    lines = [l for l in err.splitlines() if "saving the master clip" in l]
    expect(len(lines) == 1 and os.strerror(errno.EISDIR) in lines[0], "failure lines %s" % lines)
    expect("out" not in docs[0] and "out" in docs[1] and "out" in docs[2], '"out" of the three documents')
    missing_first = os.path.join(base, "missing", "x.aaf")
    code, docs, err = aaf([clip, "--out", os.path.join(base, "m" * (limit - 3) + ".aaf")])
    expect(code == EXIT_CALL_FAILED and os.strerror(errno.ENAMETOOLONG) in err, "overlong name: %d %s" % (code, err))
    code, docs, err = aaf([clip, "--out", missing_first])
    expect(code == EXIT_CALL_FAILED and os.strerror(errno.ENOENT) in err, "missing folder: %d %s" % (code, err))
    if os.geteuid() != 0:  # root writes anywhere
        locked = os.path.join(base, "locked")
        os.mkdir(locked, 0o555)
        code, docs, err = aaf([clip, "--out", os.path.join(locked, "x.aaf")])
        os.chmod(locked, 0o755)
        expect(code == EXIT_CALL_FAILED and os.strerror(errno.EACCES) in err, "no permission: %d %s" % (code, err))
    leftovers = [n for n in os.listdir(out_dir) if n.startswith(".~")]
    expect(not leftovers, "temporary files left: %s" % leftovers)
    print("ok   long names save, failed saves give the system's reason and the run goes on")


def main(argv):
    msphost, clips = argv[0], argv[1:]
    failures = []
    with_master = []
    without_master = []
    with tempfile.TemporaryDirectory() as tmp:
        # One clip, one file.
        for clip in clips:
            try:
                folder = tempfile.mkdtemp(dir=tmp)
                out = os.path.join(folder, "out.aaf")
                code, docs, err = run(msphost, [clip, "--out", out])
                expect(len(docs) == 1, "%d documents" % len(docs))
                doc = docs[0]
                if doc["result"] == 1:
                    expect(code == EXIT_NO_MASTER_CLIP, "exit status %d without a master clip" % code)
                    expect(files_in(folder) == [], "files written without a master clip: %s" % files_in(folder))
                    expect("out" not in doc, '"out" without a master clip')
                    without_master.append(clip)
                    print("ok   %s (no master clip, nothing written)" % clip)
                    continue
                expect(code == verdict_status([doc]), "exit status %d: %s" % (code, err.strip()))
                expect(files_in(folder) == ["out.aaf"], "folder holds %s" % files_in(folder))
                expect(doc.get("out") == out, '"out" is %r' % doc.get("out"))
                check_file(out, doc)
                with_master.append(clip)
                print("ok   %s (%d mobs)" % (clip, len(doc["mobs"])))
            except (Failure, aaf_read.Bad, OSError, KeyError, ValueError) as e:
                failures.append("%s: %s" % (clip, e))
                print("FAIL %s: %s" % (clip, e))

        try:
            expect(len(with_master) >= 2, "fewer than two clips with a master clip: %s" % with_master)
            # Several clips into a folder: one NAME.aaf per master clip, none for the rest.
            several = with_master[:2] + without_master[:1]
            folder = os.path.join(tmp, "several")
            os.mkdir(folder)
            code, docs, err = run(msphost, several + ["--out", folder + os.sep])
            expect(code == (EXIT_NO_MASTER_CLIP if without_master else verdict_status(docs)), "--out DIR/: exit status %d" % code)
            expect(files_in(folder) == sorted(name_of(c) + ".aaf" for c in with_master[:2]),
                   "--out DIR/ wrote %s" % files_in(folder))
            for doc in docs:
                if doc["mobs"]:
                    check_file(os.path.join(folder, name_of(doc["file"]) + ".aaf"), doc)
            print("ok   --out DIR/ with %d clips" % len(several))

            # A file in a folder that does not exist: the save fails on one line naming
            # its file, and nothing is made.
            missing = os.path.join(tmp, "missing")
            target = os.path.join(missing, "x.aaf")
            code, docs, err = run(msphost, with_master[:1] + ["--out", target])
            lines = [l for l in err.splitlines() if "saving the master clip" in l]
            expect(code == EXIT_CALL_FAILED and len(lines) == 1 and target in lines[0] and "0x80120026" in lines[0],
                   "--out %s: exit status %d, %s" % (target, code, lines))
            expect(all("out" not in d for d in docs), '"out" for a failed save')
            expect(not os.path.exists(missing), "the missing folder appeared")
            # A folder named with a trailing separator is made when missing; each save
            # that fails is counted in the summary (a folder standing where the
            # first clip's file would go).
            made = os.path.join(tmp, "made", "deeper")
            blocked = os.path.join(tmp, "blocked")
            os.makedirs(os.path.join(blocked, name_of(with_master[0]) + ".aaf"))
            for folder, want_files, failed in ((made, 2, 0), (blocked, 1, 1)):
                p = subprocess.run([msphost, "aaf", "--json"] + with_master[:2] + ["--out", folder + os.sep],
                                   capture_output=True, text=True, timeout=120)
                docs = [json.loads(line) for line in p.stdout.splitlines() if line.strip()]
                summary = docs[-1].get("summary", {})
                saved = [d for d in docs if d.get("out")]
                expect(len(saved) == want_files and all(os.path.isfile(d["out"]) for d in saved),
                       "--out %s: saved %s" % (folder, [d.get("out") for d in saved]))
                expect(summary.get("failed_saves") == failed and
                       p.returncode == (EXIT_CALL_FAILED if failed else verdict_status(docs[:-1])),
                       "--out %s: exit status %d, summary %s" % (folder, p.returncode, summary))
                expect(not [f for f in os.listdir(folder) if f.startswith(".~aaf")], "a temporary file left in %s" % folder)
            print("ok   --out DIR/ made when missing, failed saves counted")

            # Interrupted in the middle of a save (the host's switch raises SIGINT once
            # the temporary file is written): nothing is left beside the target.
            folder = os.path.join(tmp, "interrupted")
            os.mkdir(folder)
            p = subprocess.run([msphost, "aaf", with_master[0], "--out", folder + os.sep], capture_output=True,
                               timeout=120, env=dict(os.environ, MSPHOST_FAULT_INTERRUPT_SAVE="1"))
            expect(p.returncode == 128 + 2 and os.listdir(folder) == [],
                   "an interrupted save: exit status %d, left %s" % (p.returncode, os.listdir(folder)))
            print("ok   an interrupted save leaves no file")

            # --fixed-identity: two runs give the same bytes, and the values start again
            # for each clip (the same file after another clip).
            clip, other = with_master[0], with_master[1]
            alone = []
            for run_no in range(2):
                target = os.path.join(tmp, "fixed-%d.aaf" % run_no)
                code, docs, err = run(msphost, [clip, "--fixed-identity", "--out", target])
                expect(code == verdict_status(docs), "--fixed-identity: exit status %d: %s" % (code, err.strip()))
                alone.append(read_bytes(target))
            expect(alone[0] == alone[1], "--fixed-identity: two runs wrote different bytes")
            folder = os.path.join(tmp, "fixed-several")
            os.mkdir(folder)
            code, docs, err = run(msphost, [other, clip, "--fixed-identity", "--out", folder + os.sep])
            expect(code == verdict_status(docs), "--fixed-identity --out DIR/: exit status %d: %s" % (code, err.strip()))
            expect(read_bytes(os.path.join(folder, name_of(clip) + ".aaf")) == alone[0],
                   "--fixed-identity: the clip saved after another differs from the clip saved alone")
            platforms, stamps = fixed_values(os.path.join(tmp, "fixed-0.aaf"))
            expect(platforms == ["msphost --fixed-identity"], "--fixed-identity: platform %s" % platforms)
            expect(stamps == {struct.pack("<hBBBBBB", 2000, 1, 1, 0, 0, 0, 0)},
                   "--fixed-identity: time stamps %s" % sorted(s.hex() for s in stamps))
            print("ok   --fixed-identity gives the same bytes with the fixed values")

            check_paths(msphost, with_master[0], with_master[1], tmp)

            # Several clips and one file name: a usage error before anything runs.
            target = os.path.join(tmp, "one.aaf")
            code, _, _ = run(msphost, with_master[:2] + ["--out", target])
            expect(code == EXIT_USAGE and not os.path.exists(target), "--out FILE with two clips: exit status %d" % code)
            print("ok   --out FILE with two clips is refused")
        except (Failure, aaf_read.Bad, OSError, KeyError, ValueError) as e:
            failures.append(str(e))
            print("FAIL %s" % e)

    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
