#!/usr/bin/env python3
"""The AAF files `msphost aaf --out` saves, opened and edited with pyaaf2.

  check_aaf_pyaaf2.py MSPHOST ORACLES CLIP...

ORACLES is the folder of the independent readers (../shared/oracles beside the
project); pyaaf2 is its pyaaf2/ (a test tool, never part of the project). Without it
the check skips with one line (exit status 77), unless KP_REQUIRE_ORACLES=1, which
makes that a failure.

The clip set: each CLIP with a master clip, and for each CLIP without one a copy
given a clip XML (scripts/mp4tool.py or avitool.py) whose start timecode is drop
frame for every other clip. Each is saved with `aaf --json --fixed-identity --out`
and read with the layer's own reader (sdk/aaf/tests/aaf_read.py: its structure,
required properties and type definitions); then, in pyaaf2:
- the file opens, and a walk over every object and property (the meta-dictionary's
  too) reads every value and resolves every weak reference, with no exception and
  no warning logged;
- every class definition in the file is the model's (pyaaf2's model tables): its
  AUID, parent and concreteness, and every property the model gives the class with
  its AUID, tag (dynamic ones excepted), type, optional and unique flags;
- the mobs, slots, segments, lengths, edit rates, origins, source references,
  descriptor fields, timecode and locator equal the --json document's "mobs";
- a copy opened read-write takes a new CompositionMob with UsageCode top-level whose
  picture and sound slots reference the master mob's; saved and reopened, both mobs
  are there, the new one top-level, its clips resolving to the master mob's slots.
Debian's python3 with python3-olefile (through aaf_read.py for the identifiers' text).
"""
import json
import logging
import os
import shutil
import subprocess
import sys
import tempfile
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "sdk", "aaf", "tests"))
import aaf_read  # noqa: E402

SKIP = 77
TOP_LEVEL = "Usage_TopLevel"


class Failure(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failure(what)


def load_pyaaf2(oracles):
    folder = os.path.join(oracles, "pyaaf2")
    if not os.path.isfile(os.path.join(folder, "aaf2", "__init__.py")):
        why = "pyaaf2 not found in %s" % oracles
        if os.environ.get("KP_REQUIRE_ORACLES") == "1":
            print("FAIL %s (KP_REQUIRE_ORACLES=1)" % why)
            sys.exit(1)
        print("SKIP %s: the saved AAF files are not checked with pyaaf2" % why)
        sys.exit(SKIP)
    sys.path.insert(0, folder)
    import aaf2  # noqa: F401
    return sys.modules["aaf2"]


class Warnings(logging.Handler):
    """Every record of WARNING and above that pyaaf2 logs."""

    def __init__(self):
        super().__init__(logging.WARNING)
        self.records = []

    def emit(self, record):
        self.records.append(record.getMessage())


# --- a clip XML for the clips without one ------------------------------------------

XML = """<?xml version="1.0" encoding="UTF-8"?>
<NonRealTimeMeta xmlns="urn:schemas-corvane:telvio:clipMeta:ver.1.0" lastUpdate="2026-12-01T10:00:00+01:00">
\t<TargetMaterial umidRef="060A2B340101010501010D4313000000%s"/>
\t<Duration value="1"/>
\t<LtcChangeTable tcFps="30" halfStep="false">
\t\t<LtcChange frameCount="0" value="%s" status="increment"/>
\t</LtcChangeTable>
\t<VideoFormat>
\t\t<VideoRecPort port="DIRECT"/>
\t\t<VideoFrame videoCodec="%s" captureFps="29.97i" formatFps="29.97i"/>
\t\t<VideoLayout pixel="720" numOfVerticalLine="480" aspectRatio="16:9"/>
\t</VideoFormat>
\t<AudioFormat numOfChannel="2">
\t\t<AudioRecPort port="DIRECT CH1" audioCodec="LPCM16" trackDst="CH1"/>
\t\t<AudioRecPort port="DIRECT CH2" audioCodec="LPCM16" trackDst="CH2"/>
\t</AudioFormat>
</NonRealTimeMeta>
"""


def with_xml(clip, drop, folder):
    """A copy of clip given a clip XML with a drop-frame start timecode (01:00:00;02)
    or a non-drop one (10:00:00:00)."""
    avi = clip.lower().endswith(".avi")
    umid = "%032X" % (0xC0FFEE0000000000 + abs(hash(clip)) % 0x10000)
    value = "42000001" if drop else "00000010"
    codec = "DV25_411" if avi else "MPEG2HD25_1440_1080_MPHL"
    xml = os.path.join(folder, "clip.xml")
    with open(xml, "w", encoding="utf-8") as f:
        f.write(XML % (umid, value, codec))
    out = os.path.join(folder, "%s-xml%s" % os.path.splitext(os.path.basename(clip)))
    tool = os.path.join(ROOT, "scripts", "avitool.py" if avi else "mp4tool.py")
    subprocess.run([sys.executable, tool, clip, out, "--xml", xml], check=True, capture_output=True, timeout=120)
    return out


def ntsc(doc):
    return any(s["edit_rate"] == [30000, 1001] for m in doc["mobs"] for s in m["slots"])


def run_aaf(msphost, clip, out):
    p = subprocess.run([msphost, "aaf", "--json", "--fixed-identity", clip, "--out", out],
                       capture_output=True, text=True, timeout=120)
    docs = [json.loads(line) for line in p.stdout.splitlines() if line.strip()]
    expect(len(docs) == 1, "%d documents; stderr: %s" % (len(docs), p.stderr.strip()))
    return p.returncode, docs[0], p.stderr


# --- pyaaf2 ------------------------------------------------------------------------

def walk(aaf2, f):
    """Reads every property of every object under the header and the meta-dictionary;
    resolves every weak reference. Returns the number of objects."""
    props = aaf2.properties
    seen = []

    def visit(obj, path):
        seen.append(path)
        for p in obj.properties():
            where = "%s.%s" % (path, p.name)
            v = p.value
            if isinstance(p, props.StrongRefProperty):
                expect(v is not None, where + ": no object")
                visit(v, where)
            elif isinstance(p, (props.StrongRefVectorProperty, props.StrongRefSetProperty)):
                for i, child in enumerate(v):
                    expect(child is not None, "%s[%d]: no object" % (where, i))
                    visit(child, "%s[%d]" % (where, i))
            elif isinstance(p, props.WeakRefArrayProperty):
                expect(all(x is not None for x in v), where + ": an unresolved weak reference")
            elif isinstance(p, props.WeakRefProperty):
                expect(v is not None, where + ": an unresolved weak reference")

    visit(f.header, "Header")
    visit(f.metadict, "MetaDictionary")
    return len(seen)


def check_class_definitions(aaf2, f):
    """Each class definition the file holds is the model's, property by property."""
    from aaf2.model import classdefs as model
    stored = f.metadict["ClassDefinitions"].value
    expect(stored, "no class definitions in the file")
    by_auid = {v[0]: (name, v) for name, v in model.classdefs.items() if isinstance(v, tuple)}
    for cd in stored:
        auid = str(cd["Identification"].value)
        expect(auid in by_auid, "class %s: not a class of the model" % auid)
        name, (_, parent, concrete, want) = by_auid[auid]
        expect(cd["Name"].value == name, "class %s is named %s" % (name, cd["Name"].value))
        got_parent = cd["ParentClass"].value
        if parent is None:
            expect(got_parent is None or str(got_parent.auid) == auid, "%s: parent %s" % (name, got_parent))
        else:
            expect(got_parent is not None and str(got_parent.auid) == parent, "%s: parent %s" % (name, got_parent))
        expect(bool(cd["IsConcrete"].value) == concrete, "%s: concrete %s" % (name, cd["IsConcrete"].value))
        got = {}
        for pd in (cd["Properties"].value if "Properties" in cd else []):
            got[pd["Name"].value] = (str(pd["Identification"].value), pd["LocalIdentification"].value,
                                     str(pd["Type"].value), bool(pd["IsOptional"].value),
                                     bool(pd["IsUniqueIdentifier"].value) if "IsUniqueIdentifier" in pd else False)
        expect(sorted(got) == sorted(want), "%s lists %s, the model %s" % (name, sorted(got), sorted(want)))
        for prop, (p_auid, pid, p_type, optional, unique) in want.items():
            g = got[prop]
            expect(g[0] == p_auid and (pid is None or g[1] == pid) and g[2] == p_type and g[3] == optional
                   and g[4] == unique, "%s.%s: file %s, model %s" % (name, prop, g, (p_auid, pid, p_type,
                                                                                    optional, unique)))
    return len(stored)


def raw(value):
    return bytes(value.bytes_le)


def data_def(c):
    """The data definition's name as the dump gives it, found through the weak
    reference (pyaaf2 resolves it in the file's dictionary)."""
    key = raw(c["DataDefinition"].value.auid)
    return aaf_read.DATADEFS.get(aaf_read.uid(key), aaf_read.uid_text(key))


def component(c):
    kinds = {"Sequence": "sequence", "Filler": "filler", "SourceClip": "source_clip", "Timecode": "timecode"}
    cls = c.classdef.class_name
    expect(cls in kinds, "component class " + cls)
    j = {"kind": kinds[cls]}
    if cls != "Timecode":
        j["data_def"] = data_def(c)
    else:
        expect(data_def(c) in ("timecode", "legacy_timecode"), "timecode component of kind " + data_def(c))
    if "Length" in c:
        j["length"] = c["Length"].value
    if cls == "Sequence":
        j["components"] = [component(x) for x in c["Components"].value]
    elif cls == "SourceClip":
        if "SourceID" in c:
            j["source_mob_id"] = aaf_read.mobid_text(raw(c["SourceID"].value))
        j["source_slot_id"] = c["SourceMobSlotID"].value
        if "StartTime" in c:
            j["start_time"] = c["StartTime"].value
    elif cls == "Timecode":
        j["start"] = c["Start"].value
        j["fps"] = c["FPS"].value
        j["drop"] = bool(c["Drop"].value)
    return j


def rational(r):
    return [r.numerator, r.denominator]


# The object model's ColorSitingType, which pyaaf2 gives by name.
SITINGS = {"CoSiting": 0, "Averaging": 1, "ThreeTap": 2, "Quincunx": 3, "Rec601": 4, "LineAlternating": 5,
           "VerticalMidpoint": 6, "UnknownSiting": 255}
MPEG = {"MaxGOP": "max_gop", "BitRate": "bit_rate", "ProfileAndLevel": "profile_and_level"}


def descriptor(d):
    cls = d.classdef.class_name
    j = {}
    locators = []
    for loc in (d["Locator"].value if "Locator" in d else []):
        expect(loc.classdef.class_name == "NetworkLocator", "locator class")
        locators.append(loc["URLString"].value)
    if cls == "MultipleDescriptor":
        j.update(kind="multiple", length=d["Length"].value, sample_rate=rational(d["SampleRate"].value))
        if locators:
            j["locators"] = locators
        j["sub"] = [descriptor(x) for x in d["FileDescriptors"].value]
        return j
    if cls in ("CDCIDescriptor", "MPEGVideoDescriptor"):
        j["kind"] = "cdci" if cls == "CDCIDescriptor" else "mpeg_video"
        for prop, key in MPEG.items():
            if prop in d:
                j[key] = d[prop].value
        j["horizontal_subsampling"] = d["HorizontalSubsampling"].value
        if "VerticalSubsampling" in d:
            j["vertical_subsampling"] = d["VerticalSubsampling"].value
        if "ColorSiting" in d:
            siting = d["ColorSiting"].value
            j["color_siting"] = SITINGS.get(siting, siting)
        j["component_width"] = d["ComponentWidth"].value
        if "Compression" in d:
            j["compression"] = aaf_read.uid_text(raw(d["Compression"].value))
        j["image_aspect_ratio"] = rational(d["ImageAspectRatio"].value)
        for key, prefix in (("displayed_view", "Display"), ("sampled_view", "Sampled")):
            if prefix + "Height" in d:
                j[key] = {"height": d[prefix + "Height"].value, "width": d[prefix + "Width"].value,
                          "x_offset": d[prefix + "XOffset"].value, "y_offset": d[prefix + "YOffset"].value}
        j["stored_view"] = {"height": d["StoredHeight"].value, "width": d["StoredWidth"].value}
        layouts = {"FullFrame": 0, "SeparateFields": 1, "OneField": 2, "MixedFields": 3, "SegmentedFrame": 4}
        layout = d["FrameLayout"].value
        j["frame_layout"] = layouts.get(layout, layout)
        j["video_line_map"] = list(d["VideoLineMap"].value)
    elif cls in ("SoundDescriptor", "PCMDescriptor"):
        j["kind"] = "pcm" if cls == "PCMDescriptor" else "sound"
        if cls == "PCMDescriptor":
            j["average_bps"] = d["AverageBPS"].value
            j["block_align"] = d["BlockAlign"].value
        j["channel_count"] = d["Channels"].value
        j["audio_sampling_rate"] = rational(d["AudioSamplingRate"].value)
        j["quantization_bits"] = d["QuantizationBits"].value
        if "Compression" in d:
            j["compression"] = aaf_read.uid_text(raw(d["Compression"].value))
    else:
        raise Failure("descriptor class " + cls)
    j["sample_rate"] = rational(d["SampleRate"].value)
    j["length"] = d["Length"].value
    if locators:
        j["locators"] = locators
    return j


def mob(m):
    cls = m.classdef.class_name
    expect(cls in ("MasterMob", "SourceMob"), "mob class " + cls)
    j = {"kind": "master" if cls == "MasterMob" else "source"}
    if "Name" in m:
        j["name"] = m["Name"].value
    j["mob_id"] = aaf_read.mobid_text(raw(m["MobID"].value))
    if cls == "SourceMob":
        j["descriptor"] = descriptor(m["EssenceDescription"].value)
    slots = []
    for i, s in enumerate(m["Slots"].value):
        expect(s.classdef.class_name == "TimelineMobSlot", "slot class")
        sj = {"index": i, "slot_id": s["SlotID"].value}
        if "SlotName" in s:
            sj["name"] = s["SlotName"].value
        if "PhysicalTrackNumber" in s:
            sj["physical_number"] = s["PhysicalTrackNumber"].value
        sj["edit_rate"] = rational(s["EditRate"].value)
        sj["origin"] = s["Origin"].value
        sj["segment"] = component(s["Segment"].value)
        slots.append(sj)
    j["slots"] = slots
    return j


def by_id(mobs):
    return {m["mob_id"]: m for m in mobs}


def normal(x):
    """Values as JSON has them (pyaaf2 gives some numbers as other types)."""
    return json.loads(json.dumps(x, default=int))


def check_file(aaf2, path, doc):
    with aaf2.open(path, "r") as f:
        objects = walk(aaf2, f)
        classes = check_class_definitions(aaf2, f)
        got = normal([mob(m) for m in f.content.mobs])
    want = doc["mobs"]
    expect(len(got) == len(want), "%d mobs in the file, %d in --json" % (len(got), len(want)))
    if by_id(got) != by_id(want):
        raise Failure("the file differs from --json\npyaaf2: %s\n--json: %s" % (
            json.dumps(by_id(got), sort_keys=True), json.dumps(by_id(want), sort_keys=True)))
    return objects, classes


def round_trip(aaf2, path, edited):
    """A composition over the master clip's picture and sound, saved and reopened."""
    shutil.copyfile(path, edited)
    with aaf2.open(edited, "rw") as f:
        masters = list(f.content.mastermobs())
        expect(len(masters) == 1, "%d master mobs" % len(masters))
        master = masters[0]
        comp = f.create.CompositionMob("kp edit")
        comp.usage = TOP_LEVEL
        used = []
        for kind in ("picture", "sound"):
            slots = [s for s in master.slots if s.segment.media_kind.lower().endswith(kind)]
            expect(slots or kind == "sound", "the master mob has no %s slot" % kind)
            if not slots:
                continue  # a clip without sound
            s = slots[0]
            slot = comp.create_timeline_slot(s.edit_rate)
            clip = master.create_source_clip(slot_id=s.slot_id, length=s.segment.length, media_kind=kind)
            slot.segment = clip
            used.append((kind, s.slot_id, slot.slot_id))
        f.content.mobs.append(comp)
        master_id = master.mob_id
    with aaf2.open(edited, "r") as f:
        walk(aaf2, f)
        mobs = {m.mob_id: m for m in f.content.mobs}
        expect(master_id in mobs, "the master mob is gone after the edit")
        comps = list(f.content.compositionmobs())
        expect(len(comps) == 1, "%d composition mobs after the edit" % len(comps))
        comp = comps[0]
        expect(comp.usage == TOP_LEVEL, "the composition's usage is %s" % comp.usage)
        for kind, master_slot, slot_id in used:
            seg = comp.slot_at(slot_id).segment
            expect(seg.mob is not None and seg.mob.mob_id == master_id, "%s clip resolves to %s" % (kind, seg.mob))
            expect(seg.slot is not None and seg.slot.slot_id == master_slot,
                   "%s clip resolves to slot %s, not %d" % (kind, seg.slot and seg.slot.slot_id, master_slot))
            expect(seg.slot.segment.media_kind.lower().endswith(kind), "%s clip resolves to a %s slot"
                   % (kind, seg.slot.segment.media_kind))


def main(argv):
    msphost, oracles, clips = argv[0], argv[1], argv[2:]
    aaf2 = load_pyaaf2(oracles)
    handler = Warnings()
    logging.getLogger().addHandler(handler)
    failures = []
    checked = []
    with tempfile.TemporaryDirectory() as tmp:
        copies = 0
        for clip in clips:
            name = os.path.basename(clip)
            try:
                folder = tempfile.mkdtemp(dir=tmp)
                out = os.path.join(folder, "out.aaf")
                code, doc, err = run_aaf(msphost, clip, out)
                if doc["result"] == 1:
                    # Drop frame for every other copy at 29.97 frames per second.
                    copies += 1
                    drop = copies % 2 == 1
                    copy = with_xml(clip, drop, folder)
                    code, doc, err = run_aaf(msphost, copy, out)
                    if drop and not ntsc(doc):
                        copies, drop = copies - 1, False
                        copy = with_xml(clip, drop, folder)
                        code, doc, err = run_aaf(msphost, copy, out)
                    name += " with a clip XML (%s timecode)" % ("drop" if drop else "non-drop")
                if not doc["mobs"] and doc["result"] != 0 and doc["log"]:
                    # Not a master clip the plug-in makes (its log says why): not in the set.
                    print("--   %s: no master clip: %s" % (name, doc["log"][0]["text"]))
                    continue
                expect(code == (0 if doc["verdict"] == "links" else 1) and doc["mobs"], "exit status %d, %d mobs: %s" % (code, len(doc["mobs"]),
                                                                                   err.strip()))
                aaf_read.read_file(out)
                handler.records.clear()
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    objects, classes = check_file(aaf2, out, doc)
                    round_trip(aaf2, out, os.path.join(folder, "edited.aaf"))
                expect(not caught, "warnings: %s" % [str(w.message) for w in caught])
                expect(not handler.records, "pyaaf2 logged: %s" % handler.records)
                checked.append(doc)
                print("ok   %s (%d objects, %d class definitions; round trip)" % (name, objects, classes))
            except Exception as e:  # anything pyaaf2 raises is a failure of the file
                failures.append("%s: %s: %s" % (name, type(e).__name__, e))
                print("FAIL %s: %s: %s" % (name, type(e).__name__, e))

    # The set covers what it is meant to: both containers, mono and stereo sound,
    # drop and non-drop timecode.
    def kinds(doc):
        out = set()
        for m in doc["mobs"]:
            for s in m["slots"]:
                seg = s["segment"]
                for c in seg.get("components", [seg]):
                    if c["kind"] == "timecode":
                        out.add("drop" if c["drop"] else "non-drop")
            d = m.get("descriptor")
            for sub in (d or {}).get("sub", []):
                if "channel_count" in sub:
                    out.add("mono" if sub["channel_count"] == 1 else "stereo")
        out.add("avi" if doc["file"].lower().endswith(".avi") else "mp4")
        return out

    covered = set().union(*(kinds(d) for d in checked)) if checked else set()
    wanted = {"avi", "mp4", "mono", "stereo", "drop", "non-drop"}
    if not wanted <= covered:
        failures.append("the clip set lacks %s" % sorted(wanted - covered))
        print("FAIL the clip set lacks %s" % sorted(wanted - covered))
    print("%d clip(s) checked with pyaaf2, %d failure(s)" % (len(checked), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
