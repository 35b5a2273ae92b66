#!/usr/bin/env python3
"""Adds to a QuickTime-structured clip what the camera writes and ffmpeg does not.

  mp4tool.py IN OUT [--sdtp] [--xml FILE] [--strip-mdat] [--esds-object-type N]
                                            write OUT with the changes
  mp4tool.py IN --dump                      print the atom tree

--sdtp  adds a sample-dependency table (sdtp) to the video track, computed from the
        MPEG-2 picture types of its samples: I 0x26, P 0x16, B 0x1A (ISO/IEC 14496-12
        fields: depends on nothing / on others, depended on / not, no redundancy).
--xml   adds the clip XML as moov/meta/xml, with meta a plain container (QuickTime
        layout) and xml a full atom (version and flags, then the document).

--strip-mdat  empties the media data atom (small fuzzing seeds of a clip's structure).
--esds-object-type  sets the object type of the video track's esds (0x61 MPEG-2 4:2:2,
        as a camera's mp4v entry has it): GStreamer's qtmux takes MPEG video only as
        MPEG-4 (0x20). The byte is changed in place; no atom moves.

Chunk offsets of every track are moved when moov lies before mdat.
Python 3 standard library only.
"""
import argparse
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf", b"udta", b"meta", b"gmhd"}


class Atom:
    def __init__(self, kind, payload=b"", children=None):
        self.kind = kind
        self.payload = payload
        self.children = children

    def find(self, kind):
        return [c for c in (self.children or []) if c.kind == kind]

    def first(self, kind):
        found = self.find(kind)
        return found[0] if found else None

    def serialize(self):
        body = b"".join(c.serialize() for c in self.children) if self.children is not None else self.payload
        size = 8 + len(body)
        if size > 0xFFFFFFFF:
            return struct.pack(">I4sQ", 1, self.kind, size + 8) + body
        return struct.pack(">I4s", size, self.kind) + body


def parse(data, start, end, container_kinds):
    atoms = []
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            raise SystemExit("bad atom %r at %d" % (kind, pos))
        if kind in container_kinds:
            atoms.append(Atom(kind, children=parse(data, pos + header, pos + size, container_kinds)))
        else:
            atoms.append(Atom(kind, payload=data[pos + header:pos + size]))
        pos += size
    return atoms


def full_atom(kind, payload, version=0, flags=0):
    return Atom(kind, struct.pack(">I", (version << 24) | flags) + payload)


def table(atom, entry_format, count_offset=4):
    count = struct.unpack(">I", atom.payload[count_offset:count_offset + 4])[0]
    size = struct.calcsize(entry_format)
    start = count_offset + 4
    return [struct.unpack(entry_format, atom.payload[start + i * size:start + (i + 1) * size]) for i in range(count)]


def sample_ranges(stbl):
    """(position, size) of every sample of a track, from stsc, stco/co64 and stsz."""
    co64 = stbl.first(b"co64")
    offsets = [e[0] for e in (table(co64, ">Q") if co64 else table(stbl.first(b"stco"), ">I"))]
    stsc = table(stbl.first(b"stsc"), ">III")
    stsz = stbl.first(b"stsz")
    common, count = struct.unpack(">II", stsz.payload[4:12])
    sizes = [common] * count if common else [e[0] for e in table(stsz, ">I", 8)]
    ranges = []
    sample = 0
    for i, offset in enumerate(offsets):
        chunk = i + 1
        per_chunk = [e[1] for e in stsc if e[0] <= chunk][-1]
        pos = offset
        for _ in range(per_chunk):
            if sample >= len(sizes):
                break
            ranges.append((pos, sizes[sample]))
            pos += sizes[sample]
            sample += 1
    return ranges


def picture_type(sample):
    """MPEG-2 picture_coding_type of the first picture header: 1 I, 2 P, 3 B."""
    at = sample.find(b"\x00\x00\x01\x00")
    if at < 0 or at + 6 > len(sample):
        raise SystemExit("no picture header in a video sample")
    return (sample[at + 5] >> 3) & 7


def video_track(moov):
    for trak in moov.find(b"trak"):
        minf = trak.first(b"mdia").first(b"minf")
        if minf.first(b"vmhd"):
            return minf.first(b"stbl")
    raise SystemExit("no video track")


def add_sdtp(data, moov):
    stbl = video_track(moov)
    flags = {1: 0x26, 2: 0x16, 3: 0x1A}
    types = bytes(flags[picture_type(data[p:p + n])] for p, n in sample_ranges(stbl))
    stbl.children = [c for c in stbl.children if c.kind != b"sdtp"] + [full_atom(b"sdtp", types)]


def add_xml(moov, xml):
    moov.children = [c for c in moov.children if c.kind != b"meta"]
    moov.children.append(Atom(b"meta", children=[full_atom(b"xml ", xml)]))


def set_esds_object_type(moov, object_type):
    """Sets objectTypeIndication of the DecoderConfigDescriptor in the video esds."""
    stsd = video_track(moov).first(b"stsd")
    body = bytearray(stsd.payload)
    at = body.find(b"esds")
    if at < 0:
        raise SystemExit("no esds in the video sample description")
    pos = at + 8  # type, version and flags

    def descriptor(tag):
        nonlocal pos
        if body[pos] != tag:
            raise SystemExit("esds: descriptor 0x%02x expected" % tag)
        pos += 1
        while body[pos] & 0x80:
            pos += 1
        pos += 1

    descriptor(0x03)
    flags = body[pos + 2]
    pos += 3
    if flags & 0x80:
        pos += 2
    if flags & 0x40:
        pos += 1 + body[pos]
    if flags & 0x20:
        pos += 2
    descriptor(0x04)
    body[pos] = object_type
    stsd.payload = bytes(body)


def shift_chunk_offsets(moov, delta):
    for trak in moov.find(b"trak"):
        stbl = trak.first(b"mdia").first(b"minf").first(b"stbl")
        for kind, fmt in ((b"stco", ">I"), (b"co64", ">Q")):
            atom = stbl.first(kind)
            if atom:
                entries = [e[0] + delta for e in table(atom, fmt)]
                atom.payload = atom.payload[:8] + b"".join(struct.pack(fmt, e) for e in entries)


def dump(atoms, depth=0):
    for a in atoms:
        size = len(a.serialize())
        print("%s%s %d" % ("  " * depth, a.kind.decode("latin1"), size))
        if a.children is not None:
            dump(a.children, depth + 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("input")
    ap.add_argument("output", nargs="?")
    ap.add_argument("--sdtp", action="store_true")
    ap.add_argument("--xml")
    ap.add_argument("--strip-mdat", action="store_true")
    ap.add_argument("--esds-object-type", type=lambda v: int(v, 0))
    ap.add_argument("--dump", action="store_true")
    args = ap.parse_args()

    with open(args.input, "rb") as f:
        data = f.read()
    top = parse(data, 0, len(data), CONTAINERS - {b"meta"})
    if args.dump:
        dump(top)
        return
    if not args.output:
        ap.error("OUT is required")
    moov = next(a for a in top if a.kind == b"moov")
    old_size = len(moov.serialize())
    if args.sdtp:
        add_sdtp(data, moov)
    if args.esds_object_type is not None:
        set_esds_object_type(moov, args.esds_object_type)
    if args.xml:
        with open(args.xml, "rb") as f:
            add_xml(moov, f.read())
    delta = len(moov.serialize()) - old_size
    kinds = [a.kind for a in top]
    if b"mdat" in kinds and kinds.index(b"moov") < kinds.index(b"mdat"):
        shift_chunk_offsets(moov, delta)
    if args.strip_mdat:
        for a in top:
            if a.kind == b"mdat":
                a.payload = b""
    with open(args.output, "wb") as f:
        f.write(b"".join(a.serialize() for a in top))


if __name__ == "__main__":
    sys.exit(main())
