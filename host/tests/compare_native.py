#!/usr/bin/env python3
"""Compares msphost's JSON output between two builds of it (the Windows build under
Wine against the native build) on the same clips.

  compare_native.py NATIVE_MSPHOST OTHER_MSPHOST CLIP...

OTHER_MSPHOST is a command (msphost.exe under Wine, say); it is given each clip by
its Windows path (winepath -w) when winepath is there. Every JSON command both
builds list in --help is run on every clip, and the documents are compared after
the differences the platforms are meant to have are set aside (see NORMALISE).
Python 3 standard library only. Prints one line per command and clip; exits 1 on
any difference.
"""
import json
import re
import shutil
import subprocess
import sys

# The JSON commands and their arguments before the clip. A command one of the two
# builds does not list is reported as skipped.
COMMANDS = {
    "samples": ["samples", "--json"],
    "info": ["info", "--json"],
    # The master mob's ID is made afresh on each run unless the host gives one.
    "aaf": ["aaf", "--json", "--master-mob-id",
            "060A2B340101010101010F0013000000060E2B347F7F2A80000000000000006B"],
}

# Values that differ between platforms by design: keys whose value is the platform
# name. Clip paths (and the file URLs made from them) are set aside separately.
PLATFORM_KEYS = {"platform"}


def listed_commands(cmd):
    out = subprocess.run(cmd + ["--help"], capture_output=True, text=True).stdout
    return set(re.findall(r"^  msphost (\w+) ", out, re.M))


def windows_path(path):
    if shutil.which("winepath") is None:
        return path
    out = subprocess.run(["winepath", "-w", path], capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 and out.stdout.strip() else path


def file_urls(path):
    """The file URL forms a path may take in the output, escaped or not."""
    p = path.replace("\\", "/")
    if not p.startswith("/"):
        p = "/" + p
    return ["file://" + p]


def normalise(value, path):
    """The document with the clip's path (and its URLs) as <clip> and platform names as
    <platform>."""
    if isinstance(value, dict):
        return {k: ("<platform>" if k in PLATFORM_KEYS else normalise(v, path)) for k, v in value.items()}
    if isinstance(value, list):
        return [normalise(v, path) for v in value]
    if isinstance(value, str):
        for form in file_urls(path) + [path]:
            value = value.replace(form, "<clip>")
        return value
    return value


def run(cmd, args, clip):
    proc = subprocess.run(cmd + args + [clip], capture_output=True, text=True)
    docs = [json.loads(line) for line in proc.stdout.splitlines() if line.strip()]
    return proc.returncode, docs


def first_difference(a, b, where="$"):
    if type(a) is not type(b):
        return f"{where}: {a!r} != {b!r}"
    if isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                return f"{where}.{k}: only in {'native' if k in a else 'other'}"
            d = first_difference(a[k], b[k], f"{where}.{k}")
            if d:
                return d
        return None
    if isinstance(a, list):
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, f"{where}[{i}]")
            if d:
                return d
        return None if len(a) == len(b) else f"{where}: {len(a)} items != {len(b)}"
    return None if a == b else f"{where}: {a!r} != {b!r}"


def fresh_ids(doc):
    """info asks for the master clip without an attribute callback: the master mob's ID
    is made afresh on each run."""
    if isinstance(doc, dict) and isinstance(doc.get("master_clip"), dict):
        for mob in doc["master_clip"].get("mobs", []):
            if mob.get("kind") == "master":
                mob["mob_id"] = "<fresh>"
    return doc


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    native, other, clips = [sys.argv[1]], [sys.argv[2]], sys.argv[3:]
    both = listed_commands(native) & listed_commands(other)
    failures = compared = 0
    for name, args in COMMANDS.items():
        if name not in both:
            print(f"skip {name}: not a command of both builds")
            continue
        for clip in clips:
            other_clip = windows_path(clip)
            n_status, n_docs = run(native, args, clip)
            o_status, o_docs = run(other, args, other_clip)
            n_docs = [normalise(fresh_ids(d), clip) for d in n_docs]
            o_docs = [normalise(fresh_ids(d), other_clip) for d in o_docs]
            compared += 1
            diff = None
            if n_status != o_status:
                diff = f"exit status {n_status} != {o_status}"
            elif not n_docs:
                diff = "no JSON document"
            else:
                diff = first_difference(n_docs, o_docs)
            if diff:
                failures += 1
                print(f"FAIL {name} {clip}: {diff}")
            else:
                print(f"ok {name} {clip}")
    if compared == 0:
        print("nothing compared")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
