#!/usr/bin/env python3
"""Cross-checks `msphost aaf --json` against values read independently from each clip.

  check_aaf.py MSPHOST CLIPS_DIR

For every NAME.mp4 in CLIPS_DIR, the expected master clip is derived from the clip's
own bytes (an atom walk with scripts/mp4tool.py: track kinds, picture size and
depth, time scales, sample counts, edit lists, the moov/meta/xml document), its
clip XML (read with xml.etree) and NAME.ffprobe.csv when present, and compared with
what msphost reports: the result (1 for a clip without clip XML), the mobs, their
names and identifiers, every slot (ID, name, physical number, edit rate, origin,
segment), both timecodes, the descriptors and the locator. The video origin (the
first edit's media time in frames) may also be 0 for a clip with composition
offsets, as long as every value that depends on it follows it.
Python 3 standard library only. Prints one line per clip; exits 1 on any mismatch.
"""
import hashlib
import json
import math
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import mp4tool  # noqa: E402

KINDS = mp4tool.CONTAINERS | {b"meta"}
RASTER = {240: (240, 0, 240), 288: (288, 0, 288), 480: (480, 0, 480), 540: (540, 4, 544), 576: (576, 0, 576),
          720: (720, 0, 720), 1080: (1080, 8, 1088)}
MPEG_LABELS = {0x44: "{04010202-0103-0300-060E-2B3404010103}", 0x46: "{04010202-0105-0300-060E-2B3404010108}",
               0x82: "{04010202-0104-0300-060E-2B3404010103}"}
PCM_LABEL = "{0F020202-0301-0100-060E-2B3404010101}"


STANDARD_RATES = [(24000, 1001), (24, 1), (25, 1), (30000, 1001), (30, 1), (50, 1), (60000, 1001), (60, 1)]


def video_rate(timescale, stts):
    """A video track's edit rate: with durations that are not all equal, the standard
    rate within 0.01% of their mean rate when there is one; else the time scale over
    the first duration (every committed clip's dominant one)."""
    deltas = {d for n, d in stts if n}
    total = sum(n * d for n, d in stts)
    if len(deltas) > 1 and total and timescale:
        mean = timescale * sum(n for n, _ in stts) / total
        for num, den in STANDARD_RATES:
            if abs(mean - num / den) <= num / den * 1e-4:
                return [num, den]
    return [timescale, stts[0][1] if stts else 0]


def read_clip(path):
    data = open(path, "rb").read()
    top = mp4tool.parse(data, 0, len(data), KINDS)
    moov = [a for a in top if a.kind == b"moov"][0]
    clip = {"xml": None, "tracks": []}
    meta = moov.first(b"meta")
    if meta and meta.first(b"xml "):
        clip["xml"] = meta.first(b"xml ").payload[4:].split(b"\0")[0].decode("utf-8")  # after version and flags
    for trak in moov.find(b"trak"):
        mdia = trak.first(b"mdia")
        handler = mdia.first(b"hdlr").payload[8:12]
        mdhd = mdia.first(b"mdhd").payload
        timescale = struct.unpack(">I", mdhd[12:16] if mdhd[0] == 0 else mdhd[20:24])[0]
        stbl = mdia.first(b"minf").first(b"stbl")
        stsd = stbl.first(b"stsd").payload
        entry = stsd[8:]
        stts = mp4tool.table(stbl.first(b"stts"), ">II")
        media_time = None
        edts = trak.first(b"edts")
        if edts and edts.first(b"elst"):
            elst = edts.first(b"elst").payload
            count = struct.unpack(">I", elst[4:8])[0]
            if count:
                media_time = struct.unpack(">i", elst[12:16])[0] if elst[0] == 0 else struct.unpack(">q", elst[16:24])[0]
        t = {"handler": handler, "timescale": timescale, "samples": sum(n for n, _ in stts),
             "delta": stts[0][1] if stts else 0, "media_time": media_time or 0, "ctts": stbl.first(b"ctts") is not None,
             "edit_rate": video_rate(timescale, stts)}
        if handler == b"vide":
            t["width"], t["height"] = struct.unpack(">HH", entry[32:36])
            clip.setdefault("first_video_sample", mp4tool.sample_ranges(stbl)[0])
            t["depth"] = struct.unpack(">H", entry[82:84])[0]
        elif handler == b"soun":
            version = struct.unpack(">H", entry[16:18])[0]
            t["channels"], t["bits"] = struct.unpack(">HH", entry[24:28])
            t["rate"] = struct.unpack(">I", entry[32:36])[0] >> 16
            if version == 2:
                t["rate"] = int(struct.unpack(">d", entry[40:48])[0])
                t["channels"] = struct.unpack(">I", entry[48:52])[0]
                t["bits"] = struct.unpack(">I", entry[56:60])[0]
        if handler in (b"vide", b"soun"):
            clip["tracks"].append(t)
    return clip


def audio_totals(csv_path):
    """Samples per audio stream from ffprobe's packet durations (time base 1/rate)."""
    totals, kinds = {}, {}
    if not os.path.exists(csv_path):
        return None
    for line in open(csv_path):
        f = line.strip().split(",")
        if f[0] == "stream":
            kinds[int(f[1])] = f[2]
        elif f[0] == "packet" and kinds.get(int(f[1])) == "audio":
            totals[int(f[1])] = totals.get(int(f[1]), 0) + int(f[6])
    return [totals[k] for k in sorted(totals)]


def convert_tc(h, m, s, f, drop, fps):
    halved = fps in (60, 50, 48)
    r = fps // 2 if halved else fps
    per_min = 60 * r - 2 if drop else 60 * r
    per_ten = 10 * per_min + 2 if drop else 10 * per_min
    n = (r * s + f + per_min * (m % 10) + per_ten * (m // 10) + 6 * per_ten * h) & 0xFFFFFFFF
    return (2 * n) & 0xFFFFFFFF if halved else n


def start_timecode(text, fps):
    """Frames, seconds, minutes, hours as hexadecimal digit pairs; flags 4 (drop) and 8
    in the frames' tens digit, 8 (second frame of a pair) in the seconds'; every digit
    left must be decimal."""
    if text is None or len(text) < 8 or any(c not in "0123456789abcdefABCDEF" for c in text[:8]):
        return 0, False
    d = [int(c, 16) for c in text[:8]]
    drop, pair = bool(d[0] & 4), bool(d[2] & 8)
    d[0] &= ~12
    d[2] &= ~8
    if any(x > 9 for x in d):
        return 0, False
    n = convert_tc(10 * d[6] + d[7], 10 * d[4] + d[5], 10 * d[2] + d[3], 10 * d[0] + d[1], drop, fps)
    return n + (1 if pair else 0), drop


def derived_mob_id(clip_path):
    """The file source mob ID of a clip without a material identifier: the AAF layer's
    UMID label with the first 16 bytes of SHA-1(file size, 8 bytes big-endian, then
    the whole moov atom) as its material number."""
    data = open(clip_path, "rb").read()
    pos, moov_bytes = 0, b""
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
        elif size == 0:
            size = len(data) - pos
        if kind == b"moov":
            moov_bytes = data[pos:pos + size]
            break
        pos += max(size, 8)
    digest = hashlib.sha1(struct.pack(">Q", len(data)) + moov_bytes).digest()
    return "060A2B340101010101010F0013000000" + digest[:16].hex().upper()


def sequence_aspect(clip_path, clip):
    """aspect_ratio_information of the sequence header the first video sample opens with."""
    data = open(clip_path, "rb").read()
    pos, size = clip["first_video_sample"]
    head = data[pos:pos + min(size, 4096)]
    at = head.find(b"\x00\x00\x01\xb3")
    return head[at + 7] >> 4 if at >= 0 and at + 12 <= len(head) else 0


def expected_aspect(xml_aspect, code, width, height):
    if xml_aspect[0] > 0 and xml_aspect[1] > 0:
        return list(xml_aspect)
    if code == 1:
        g = math.gcd(width, height)
        return [width // g, height // g] if g else list(xml_aspect)
    return {2: [4, 3], 3: [16, 9], 4: [221, 100]}.get(code, list(xml_aspect))


def expected_values(xml_text, file_type_mp4=True):
    root = ET.fromstring(xml_text)
    v = {"umid": None, "tc": None, "aspect": (0, 0), "progressive": False, "bits": -1, "profile": "", "bitrate": -1}
    for el in root.iter():
        tag = el.tag.split("}")[-1]
        if tag == "TargetMaterial" and "umidRef" in el.attrib:
            v["umid"] = el.attrib["umidRef"].upper()
        elif tag == "LtcChange" and v["tc"] is None and "value" in el.attrib:
            v["tc"] = el.attrib["value"]
        elif tag == "VideoLayout" and "aspectRatio" in el.attrib:
            a, colon, b = el.attrib["aspectRatio"].partition(":")
            lead = lambda t: int(re.match(r"\s*[-+]?[0-9]*", t).group().strip() or "0")  # noqa: E731
            v["aspect"] = (lead(a), lead(b)) if colon else (0, lead(a))
        elif tag == "VideoFrame":
            fps = el.attrib.get("formatFps" if file_type_mp4 else "captureFps", "")
            if fps[-1:] in ("p", "P"):
                v["progressive"] = True
            codec = el.attrib.get("videoCodec")
            if codec is not None:
                v["profile"] = codec.rsplit("_", 1)[-1]
                head = codec.split("_", 1)[0] if "_" in codec else ""
                digits = head.rstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
                run = ""
                while digits and not digits[-1].isalpha():
                    run = digits[-1] + run
                    digits = digits[:-1]
                if run:
                    v["bitrate"] = int(run) * 1000000
        elif tag == "AudioRecPort" and v["bits"] == -1 and "audioCodec" in el.attrib:
            digits = re.search(r"[0-9]+", el.attrib["audioCodec"])
            if digits:
                v["bits"] = int(digits.group())
    return v


class Checker:
    def __init__(self, name):
        self.name, self.errors = name, []

    def eq(self, what, got, want):
        if got != want:
            self.errors.append("%s: got %r, expected %r" % (what, got, want))


def check_clip(c, doc, clip_path, clip):
    base = os.path.basename(clip_path)
    if clip["xml"] is None:
        c.eq("result", doc["result"], 1)
        c.eq("mobs", doc["mobs"], [])
        return
    c.eq("result", doc["result"], 0)
    c.eq("level-1 log", [m for m in doc["log"] if m["level"] == 1], [])
    if len(doc["mobs"]) != 2:
        c.errors.append("%d mobs" % len(doc["mobs"]))
        return
    x = expected_values(clip["xml"])
    video = [t for t in clip["tracks"] if t["handler"] == b"vide"][0]
    audio = [t for t in clip["tracks"] if t["handler"] == b"soun"]
    rate = video["edit_rate"]
    duration = video["samples"]
    q = rate[0] // rate[1]
    fps = {29: 30, 23: 24, 59: 60, 47: 48}.get(q, q)
    start, drop = start_timecode(x["tc"], fps)
    master = [m for m in doc["mobs"] if m["kind"] == "master"][0]
    source = [m for m in doc["mobs"] if m["kind"] == "source"][0]
    c.eq("master name", master.get("name"), os.path.splitext(base)[0])
    c.eq("source name", source.get("name"), base)
    umid = x["umid"] if x["umid"] and x["umid"].strip("0") else derived_mob_id(clip_path)
    c.eq("source mob id", source["mob_id"], umid)

    # The video origin as the reader reports it: the first edit's start in frames, or
    # 0 for a clip with composition offsets.
    origin = source["slots"][1].get("origin")
    # (in frames of the edit rate, to the nearest for a standard rate the durations round to)
    if rate != [video["timescale"], video["delta"]]:
        elst_frames = (video["media_time"] * rate[0] * 2 + video["timescale"] * rate[1]) // (2 * video["timescale"] * rate[1])
    else:
        elst_frames = video["media_time"] // video["delta"] if video["delta"] else 0
    if origin != elst_frames and not (origin == 0 and video["ctts"]):
        c.errors.append("video origin %r, expected %d" % (origin, elst_frames))

    names, channels = ["TC1", "V1"], []
    for i, t in enumerate(audio):
        for _ in range(2 if t["channels"] >= 2 else 1):
            names.append("A%d" % (len(names) - 1))
            channels.append(i)
    totals = audio_totals(os.path.splitext(clip_path)[0] + ".ffprobe.csv") or [t["samples"] for t in audio]
    for mob in (master, source):
        slots = mob["slots"]
        c.eq(mob["kind"] + " slot names", [s.get("name") for s in slots], names)
        c.eq(mob["kind"] + " slot ids", [s.get("slot_id") for s in slots], list(range(len(names))))
        c.eq(mob["kind"] + " physical", [s.get("physical_number") for s in slots],
             [1 if k <= 2 else k - 1 for k in range(len(names))])
        tc = slots[0]["segment"]["components"][0]
        c.eq(mob["kind"] + " timecode", (tc["start"], tc["fps"], tc["drop"], tc["length"]), (start, fps, drop, duration))
        c.eq(mob["kind"] + " timecode rate", slots[0]["edit_rate"], rate)
    c.eq("source timecode origin", source["slots"][0]["origin"], origin)
    for k in range(1, len(names)):
        seq = master["slots"][k]["segment"]
        kind = "legacy_picture" if k == 1 else "legacy_sound"
        c.eq("master slot %d" % k, (master["slots"][k]["edit_rate"], master["slots"][k]["origin"], seq["kind"],
                                    seq["data_def"], len(seq["components"])), (rate, 0, "sequence", kind, 1))
        clip_ref = seq["components"][0]
        c.eq("master clip %d" % k, (clip_ref["kind"], clip_ref["length"], clip_ref["source_mob_id"],
                                    clip_ref["source_slot_id"], clip_ref["start_time"]),
             ("source_clip", duration - origin, umid, k, origin))
        s = source["slots"][k]
        if k == 1:
            c.eq("source video slot", (s["edit_rate"], s["segment"]["length"]), (rate, duration))
        else:
            t = audio[channels[k - 2]]
            c.eq("source audio slot %d" % k, (s["edit_rate"], s["origin"], s["segment"]["length"]),
                 ([t["rate"], 1], t["media_time"], totals[channels[k - 2]]))

    d = source["descriptor"]
    c.eq("multiple", (d["kind"], d["length"], d["sample_rate"], len(d["sub"])), ("multiple", duration, rate, 1 + len(audio)))
    url = d.get("locators", [""])[0]
    if not (url.startswith("file:///") and url.endswith("/" + base)):
        c.errors.append("locator %r" % url)
    m = d["sub"][0]
    pl = {"MP@HL": 0x44, "MP@H-14": 0x46, "422P@HL": 0x82}.get(x["profile"], 0x44)
    h = video["height"] if video["height"] == 720 or x["progressive"] else video["height"] // 2
    shown, yoff, stored = RASTER[h]
    line_map = [26, 0] if video["height"] == 720 else [42, 0] if x["progressive"] else [21, 584]
    want = {"kind": "mpeg_video", "max_gop": 12 if q == 25 else 15, "profile_and_level": pl,
            "horizontal_subsampling": 2, "vertical_subsampling": 1 if pl == 0x82 else 2,
            "color_siting": 4 if pl == 0x82 else 255, "component_width": 8 if video["depth"] == 24 else 10,
            "compression": MPEG_LABELS[pl],
            "image_aspect_ratio": expected_aspect(x["aspect"], sequence_aspect(clip_path, clip), video["width"],
                                                  video["height"]),
            "displayed_view": {"height": shown, "width": video["width"], "x_offset": 0, "y_offset": yoff},
            "sampled_view": {"height": stored, "width": video["width"], "x_offset": 0, "y_offset": 0},
            "stored_view": {"height": stored, "width": video["width"]},
            "frame_layout": 0 if x["progressive"] else 1, "video_line_map": line_map,
            "sample_rate": rate, "length": duration}
    if x["bitrate"] >= 0:
        want["bit_rate"] = x["bitrate"]
    c.eq("mpeg descriptor", m, want)
    for i, t in enumerate(audio):
        block = t["channels"] * t["bits"] // 8
        c.eq("pcm descriptor %d" % i, d["sub"][1 + i],
             {"kind": "pcm", "average_bps": t["rate"] * block, "block_align": block, "channel_count": t["channels"],
              "audio_sampling_rate": [t["rate"], 1],
              "quantization_bits": x["bits"] if 1 <= x["bits"] <= t["bits"] else t["bits"],
              "compression": PCM_LABEL, "sample_rate": [t["rate"], 1], "length": totals[i]})


def main():
    msphost, clips_dir = sys.argv[1], sys.argv[2]
    clips = sorted(os.path.join(clips_dir, n) for n in os.listdir(clips_dir) if n.endswith(".mp4"))
    run = subprocess.run([msphost, "aaf", "--json"] + clips, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # The run's summary (after more than one clip) is checked by check_folders.py.
    docs = [json.loads(line) for line in run.stdout.decode("utf-8").splitlines() if line.strip()]
    docs = [d for d in docs if "summary" not in d]
    failed = len(docs) != len(clips)
    if failed:
        print("msphost gave %d documents for %d clips" % (len(docs), len(clips)))
    for clip_path, doc in zip(clips, docs):
        c = Checker(os.path.basename(clip_path))
        clip = read_clip(clip_path)
        c.eq("file", doc["file"], clip_path)
        try:
            check_clip(c, doc, clip_path, clip)
        except (KeyError, IndexError, TypeError) as e:
            c.errors.append("missing %r" % (e,))
        status = "ok" if not c.errors else "MISMATCH"
        print("%s: %s%s" % (c.name, status, "" if clip["xml"] else " (no clip XML: result 1)"))
        for e in c.errors:
            print("  " + e)
        failed = failed or bool(c.errors)
    no_xml = any(read_clip(p)["xml"] is None for p in clips)
    # 3: some clip does not link (no clip XML: no master clip); 1: links with problems.
    want_status = 3 if no_xml or any(d["verdict"] == "does not link" for d in docs) else \
        1 if any(d["verdict"] != "links" for d in docs) else 0
    if run.returncode != want_status:
        print("msphost exit status %d, expected %d" % (run.returncode, want_status))
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
