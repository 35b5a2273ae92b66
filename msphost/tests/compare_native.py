#!/usr/bin/env python3
"""Compares msphost's output between two builds of it (the Windows build under Wine
against the native build) on the same clips.

  compare_native.py NATIVE_MSPHOST OTHER_MSPHOST CLIP...

OTHER_MSPHOST is a command (msphost.exe under Wine, say); it is given each clip by
its Windows path (winepath -w) when winepath is there. Every JSON command both
builds list in --help is run on every clip, and the documents are compared after
the differences the platforms are meant to have are set aside (see normalise).
Then both builds save each clip's master clip with `aaf --fixed-identity --out`,
and the two files must be the same bytes (see compare_saved).
Python 3 standard library only. Prints one line per command and clip; exits 1 on
any difference.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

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


def help_text(cmd):
    return subprocess.run(cmd + ["--help"], capture_output=True, text=True).stdout


def listed_commands(cmd):
    return set(re.findall(r"^  msphost (\w+) ", help_text(cmd), re.M))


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


def locator_urls(docs):
    """The locator URLs of the dump's descriptors."""
    urls = []

    def walk(value, key=None):
        if isinstance(value, dict):
            for k, v in value.items():
                walk(v, k)
        elif isinstance(value, list):
            for v in value:
                if key == "locators" and isinstance(v, str):
                    urls.append(v)
                else:
                    walk(v, key)

    for doc in docs:
        walk(doc.get("mobs", []))
    return urls


def save(cmd, clip, out, to_path):
    """Runs aaf --fixed-identity --out on the clip; the exit status, the locator URLs
    of its dump and the file's bytes (None when nothing was written)."""
    proc = subprocess.run(cmd + ["aaf", "--json", "--fixed-identity", "--out", to_path(out), to_path(clip)],
                          capture_output=True, text=True)
    docs = [json.loads(line) for line in proc.stdout.splitlines() if line.strip()]
    data = None
    if os.path.exists(out):
        with open(out, "rb") as f:
            data = f.read()
    return proc.returncode, locator_urls(docs), data


def set_aside(data, urls):
    """The bytes with each locator URL (UTF-16LE) replaced by as many 'x'; None when
    a URL is not in the file."""
    for url in urls:
        raw = url.encode("utf-16-le")
        if raw not in data:
            return None
        data = data.replace(raw, "x".encode("utf-16-le") * len(url))
    return data


def compare_saved(native, other, clip):
    """The master clip saved by both builds with the same fixed identity: the same
    graph must give the same bytes. The one value the platforms give differently by
    design is the locator, the clip's URL as each names the clip's path
    (file:///tmp/... natively, file:///Z:/tmp/... under Wine). Each build reaches the
    clip through a link to its folder, the native one through a link whose name makes
    both URLs equally long; the URLs' bytes are then set aside and every other byte
    must be equal. Returns the difference (None when there is none) and whether
    both wrote a file."""
    folder = os.path.dirname(os.path.abspath(clip))
    name = os.path.basename(clip)
    with tempfile.TemporaryDirectory() as tmp:
        os.symlink(folder, os.path.join(tmp, "w"))
        o_status, o_urls, o_data = save(other, os.path.join(tmp, "w", name), os.path.join(tmp, "other.aaf"),
                                        windows_path)
        n_status = n_urls = n_data = None
        link = "n"
        for _ in range(2):  # the second pass with the link's length corrected
            if not os.path.lexists(os.path.join(tmp, link)):
                os.symlink(folder, os.path.join(tmp, link))
            out = os.path.join(tmp, "native-%s.aaf" % len(link))
            n_status, n_urls, n_data = save(native, os.path.join(tmp, link, name), out, lambda p: p)
            if len(n_urls) != 1 or len(o_urls) != 1:
                break
            extra = len(o_urls[0]) - len(n_urls[0])
            if extra == 0 or len(link) + extra < 1:
                break
            link = "n" * (len(link) + extra)
    if n_status != o_status:
        return f"exit status {n_status} != {o_status}", False
    if n_data is None and o_data is None:
        # Exit status 3: the clip has no master clip.
        return (None if n_status == 3 else f"exit status {n_status} and no file"), False
    if n_data is None or o_data is None:
        return f"only {'native' if n_data is not None else 'other'} wrote a file", False
    if len(n_urls) != 1 or len(o_urls) != 1 or len(n_urls[0]) != len(o_urls[0]):
        return f"locators {n_urls} and {o_urls} not one of equal length each", True
    n_kept, o_kept = set_aside(n_data, n_urls), set_aside(o_data, o_urls)
    if n_kept is None or o_kept is None:
        return "a locator of the dump is not in the file", True
    if n_kept != o_kept:
        at = next((i for i, (x, y) in enumerate(zip(n_kept, o_kept)) if x != y), min(len(n_kept), len(o_kept)))
        return f"files differ first at byte {at} (sizes {len(n_kept)} and {len(o_kept)})", True
    return None, True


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
    if "--fixed-identity" in help_text(native) and "--fixed-identity" in help_text(other):
        saved = 0
        for clip in clips:
            diff, wrote = compare_saved(native, other, clip)
            saved += wrote
            if diff:
                failures += 1
                print(f"FAIL saved bytes {clip}: {diff}")
            else:
                print(f"ok saved bytes {clip}" + ("" if wrote else " (no master clip)"))
        compared += saved
        if saved == 0:
            failures += 1
            print("FAIL saved bytes: no clip has a master clip to save")
    else:
        print("skip saved bytes: aaf --fixed-identity is not an option of both builds")
    if compared == 0:
        print("nothing compared")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
