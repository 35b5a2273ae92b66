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
import json
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sdk", "aaf", "tests"))
import aaf_read  # noqa: E402

EXIT_NO_MASTER_CLIP, EXIT_USAGE, EXIT_CALL_FAILED = 1, 2, 4


class Failure(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failure(what)


def run(msphost, args):
    p = subprocess.run([msphost, "aaf", "--json"] + args, capture_output=True, text=True, timeout=120)
    docs = [json.loads(line) for line in p.stdout.splitlines() if line.strip()]
    return p.returncode, docs, p.stderr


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
                if doc["result"] == "0x00000001":
                    expect(code == EXIT_NO_MASTER_CLIP, "exit status %d without a master clip" % code)
                    expect(files_in(folder) == [], "files written without a master clip: %s" % files_in(folder))
                    expect("out" not in doc, '"out" without a master clip')
                    without_master.append(clip)
                    print("ok   %s (no master clip, nothing written)" % clip)
                    continue
                expect(code == 0, "exit status %d: %s" % (code, err.strip()))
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
            expect(code == (EXIT_NO_MASTER_CLIP if without_master else 0), "--out DIR/: exit status %d" % code)
            expect(files_in(folder) == sorted(name_of(c) + ".aaf" for c in with_master[:2]),
                   "--out DIR/ wrote %s" % files_in(folder))
            for doc in docs:
                if doc["mobs"]:
                    check_file(os.path.join(folder, name_of(doc["file"]) + ".aaf"), doc)
            print("ok   --out DIR/ with %d clips" % len(several))

            # A folder that does not exist: each save fails on one line naming its file.
            missing = os.path.join(tmp, "missing")
            for target, count in ((os.path.join(missing, "x.aaf"), 1), (missing + os.sep, 2)):
                code, docs, err = run(msphost, with_master[:count] + ["--out", target])
                expect(code == EXIT_CALL_FAILED, "--out %s: exit status %d" % (target, code))
                lines = [l for l in err.splitlines() if "saving the master clip" in l]
                expect(len(lines) == count, "--out %s: failure lines %s" % (target, lines))
                for line, clip in zip(lines, with_master):
                    want = target if count == 1 else os.path.join(missing, name_of(clip) + ".aaf")
                    expect(want in line and "0x80120026" in line and "failed" in line, "failure line: %s" % line)
                expect(all("out" not in d for d in docs), '"out" for a failed save')
                expect(not os.path.exists(missing), "the missing folder appeared")
            print("ok   missing folder fails and writes nothing")

            # --fixed-identity: two runs give the same bytes, and the values start again
            # for each clip (the same file after another clip).
            clip, other = with_master[0], with_master[1]
            alone = []
            for run_no in range(2):
                target = os.path.join(tmp, "fixed-%d.aaf" % run_no)
                code, _, err = run(msphost, [clip, "--fixed-identity", "--out", target])
                expect(code == 0, "--fixed-identity: exit status %d: %s" % (code, err.strip()))
                alone.append(read_bytes(target))
            expect(alone[0] == alone[1], "--fixed-identity: two runs wrote different bytes")
            folder = os.path.join(tmp, "fixed-several")
            os.mkdir(folder)
            code, _, err = run(msphost, [other, clip, "--fixed-identity", "--out", folder + os.sep])
            expect(code == 0, "--fixed-identity --out DIR/: exit status %d: %s" % (code, err.strip()))
            expect(read_bytes(os.path.join(folder, name_of(clip) + ".aaf")) == alone[0],
                   "--fixed-identity: the clip saved after another differs from the clip saved alone")
            platforms, stamps = fixed_values(os.path.join(tmp, "fixed-0.aaf"))
            expect(platforms == ["msphost --fixed-identity"], "--fixed-identity: platform %s" % platforms)
            expect(stamps == {struct.pack("<hBBBBBB", 2000, 1, 1, 0, 0, 0, 0)},
                   "--fixed-identity: time stamps %s" % sorted(s.hex() for s in stamps))
            print("ok   --fixed-identity gives the same bytes with the fixed values")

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
