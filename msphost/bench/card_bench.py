#!/usr/bin/env python3
"""msphost --json on a camera card against mediainfo and ffprobe, as whole processes.

Makes a card (a folder) of N copies of the committed clips, then in each round runs,
in turn: msphost --json CARD, mediainfo --Output=JSON CARD, and ffprobe -show_streams
on each file of the card in a loop. Each run's CPU (user + system of the process and
its children) and wall time are measured; the ratios are taken per round (paired: the
three runs of a round share the machine's state) and their medians reported.

usage: card_bench.py MSPHOST [--clips N] [--rounds R] [--card DIR]
Installs mediainfo with apt-get when it is not on PATH (not in scripts/deps.sh; CI
does not run this benchmark).
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLIP_DIRS = ["mp4/tests/clips", "avi/tests/clips", "samples"]


def committed_clips():
    clips = []
    for d in CLIP_DIRS:
        full = os.path.join(ROOT, d)
        clips += sorted(os.path.join(full, f) for f in os.listdir(full) if f.lower().endswith((".mp4", ".avi")))
    return clips


def make_card(card, n):
    clips = committed_clips()
    os.makedirs(card, exist_ok=True)
    for k in range(n):
        src = clips[k % len(clips)]
        base, ext = os.path.splitext(os.path.basename(src))
        shutil.copyfile(src, os.path.join(card, "%04d_%s%s" % (k, base, ext)))


def ensure_mediainfo():
    if shutil.which("mediainfo"):
        return
    print("mediainfo not found: installing it (apt-get install mediainfo)", file=sys.stderr)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", "--no-install-recommends", "mediainfo"], check=True,
                   stdout=subprocess.DEVNULL)


def timed(argv_list):
    """Runs the commands one after another; returns (cpu seconds, wall seconds)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    for argv in argv_list:
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("msphost")
    parser.add_argument("--clips", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--card", help="where to make the card (default: a temporary folder)")
    args = parser.parse_args()
    ensure_mediainfo()
    if not shutil.which("ffprobe"):
        sys.exit("card_bench.py: ffprobe not found")

    with tempfile.TemporaryDirectory() as tmp:
        card = args.card or os.path.join(tmp, "card")
        make_card(card, args.clips)
        files = sorted(os.path.join(card, f) for f in os.listdir(card))
        runs = {
            "msphost": [[args.msphost, "--json", card]],
            "mediainfo": [["mediainfo", "--Output=JSON", card]],
            "ffprobe": [["ffprobe", "-v", "quiet", "-show_streams", f] for f in files],
        }
        for argv in runs.values():  # warm the file cache and the libraries
            timed(argv[:1])
        results = {name: [] for name in runs}
        for _ in range(args.rounds):
            for name, argv in runs.items():
                results[name].append(timed(argv))

    print("%d clips, %d rounds (median; ratios per round, paired)" % (len(files), args.rounds))
    for name, rows in results.items():
        print("  %-10s CPU %6.3f s   wall %6.3f s" % (name, statistics.median(r[0] for r in rows),
                                                      statistics.median(r[1] for r in rows)))
    for other in ("mediainfo", "ffprobe"):
        cpu = statistics.median(m[0] / o[0] for m, o in zip(results["msphost"], results[other]))
        wall = statistics.median(m[1] / o[1] for m, o in zip(results["msphost"], results[other]))
        print("  msphost / %-9s CPU %.2fx   wall %.2fx" % (other, cpu, wall))


if __name__ == "__main__":
    main()
