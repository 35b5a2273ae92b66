"""msphost under injected read errors: no answer the plug-in gives may differ from
the clean run's unless a failure is reported.

Runs `msphost samples --json` and `msphost aaf --json --fixed-identity` on committed
clips of each kind, first cleanly, then a fixed number of times under fiu-run with
the read-side fault points failing at random (read, pread, fread, open). Of each
run only the plug-in's answers are compared (the tracks with their entries and
runs, the mobs); a run whose answers differ must report a failure (an error value,
a read-error problem, a non-zero exit status). Each clip must have had runs that a
fault reached (a read-error reported), or the check did not test it. A crash or a
hang fails the check whatever the answers.

Usage: check_read_faults.py MSPHOST PROJECT_ROOT
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from msphost_check import errors, expect  # noqa: E402

RUNS = 4  # per clip and command
POINTS = ["posix/io/rw/read", "posix/io/rw/pread", "posix/stdio/rw/fread", "posix/io/oc/open"]
PROBABILITY = "0.08"

CLIPS = [
    "mp4/tests/clips/telvio_xdv9_5994p_pairtc.mp4",  # sdtp, clip XML, movie atom last
    "mp4/tests/clips/telvio_hdv2_closedgop.mp4",  # sdtp, movie atom first
    "mp4/tests/clips/nosdtp_xdvb_1080i_open.mp4",  # no sdtp: types read from the pictures
    "avi/tests/clips/telvio_dv25_ntsc.avi",  # DV with OpenDML indexes and clip XML
    "avi/tests/clips/telvio_dv25_pal.avi",  # DV with idx1, no clip XML
    "avi/fuzz/avi/corpus/crafted_idx1_relative.avi",  # idx1 only
]

COMMANDS = {
    "samples": (["samples", "--json"], "tracks"),
    "aaf": (["aaf", "--json", "--fixed-identity"], "mobs"),
}


def run(args, faults):
    cmd = list(args)
    if faults:
        prefix = ["fiu-run", "-x"]
        for point in POINTS:
            prefix += ["-c", "enable_random name=%s,probability=%s" % (point, PROBABILITY)]
        cmd = prefix + cmd
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return None, None, "timed out (a hang)"
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def documents(out):
    """The JSON documents msphost printed, one per line that holds one."""
    docs = []
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("{"):
            try:
                docs.append(json.loads(line))
            except ValueError:
                return None
    return docs


def has_error(value):
    if isinstance(value, dict):
        return "error" in value or any(has_error(v) for v in value.values())
    if isinstance(value, list):
        return any(has_error(v) for v in value)
    return False


def read_errors(doc):
    """The failed reads the verdict reports, and those of the samples walk after it."""
    return ([p.get("text", "") for p in doc.get("problems", []) if p.get("code") == "read-error"],
            [p.get("text", "") for p in doc.get("read_errors", [])])


def main():
    msphost, root = sys.argv[1], sys.argv[2]
    if not shutil.which("fiu-run"):
        print("fiu-run not found: install fiu-utils (scripts/deps.sh)")
        return 1
    for clip in CLIPS:
        path = os.path.join(root, clip)
        name = os.path.basename(clip)
        reached = 0
        for command, (args, key) in COMMANDS.items():
            code, out, err = run([msphost] + args + [path], False)
            docs = documents(out or "")
            # A clip without clip XML has no master clip: it does not link (status 3), and
            # its parse is still what a fault can reach.
            if not expect(code in (0, 1, 3) and docs, "%s %s: the clean run failed (%s): %s" %
                          (name, command, code, (err or "").strip()[:300])):
                continue
            if key not in docs[0]:
                continue
            clean, clean_code = docs[0][key], code
            for k in range(RUNS):
                what = "%s %s, run %d" % (name, command, k + 1)
                code, out, err = run([msphost] + args + [path], True)
                if not expect(code is not None, "%s: %s" % (what, err)):
                    continue
                if not expect(code >= 0, "%s: msphost ended by signal %d" % (what, -code)):
                    continue
                docs = documents(out)
                got = docs[0] if docs else None
                answers = got.get(key) if got else None
                in_verdict, in_walk = read_errors(got) if got else ([], [])
                reported = code != clean_code or bool(in_verdict or in_walk) or has_error(answers)
                for line in in_verdict + in_walk:
                    expect(line.startswith("Unable to read ") and " bytes at offset " in line and
                           os.path.basename(path) in line,
                           "%s: the read-error problem does not quote the log line: %r" % (what, line))
                if in_verdict:
                    expect(got.get("verdict") != "links", "%s: a clip with a failed read links" % what)
                if in_verdict or in_walk:
                    reached += 1
                    expect(code == 4, "%s: a failed read exits %d, not 4" % (what, code))
                if answers != clean:
                    expect(reported, "%s: the answers differ from the clean run's and no failure was reported" % what)
        expect(reached > 0, "%s: no run was reached by a fault; the check tests nothing of it" % name)
    for e in errors:
        print("FAIL:", e)
    print("%d clips, %d runs each per command: %s" % (len(CLIPS), RUNS, "ok" if not errors else "%d failures" % len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
