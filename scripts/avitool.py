#!/usr/bin/env python3
"""Rewrites an AVI file as the camera writes it, for the test clips.

  avitool.py IN OUT [--odml] [--xml FILE] [--shrink N]
  avitool.py IN --dump

--odml    gives every stream an OpenDML super index ("indx", in place of the JUNK
          chunk ffmpeg reserves for it in the stream list) whose dwChunkId is the
          stream's chunk id ("00dc", "01wb"), as ffmpeg writes past 1 GiB, pointing
          at one standard index per stream ("ix00", "ix01") at the end of "movi".
--xml     adds a root "meta" list (after "hdrl") holding an "xml " chunk with the
          file's text, whose size field counts 8 bytes more than the text; the 8
          bytes are written as zero padding inside the chunk, so the RIFF stays
          well-formed.
--shrink  cuts every media chunk in "movi" to at most N bytes (fuzzing seeds).
The legacy index ("idx1"), when there is one, is rebuilt for the chunks' new
places (offsets from the "movi" list type, as ffmpeg writes them).
--dump    prints the chunk tree.
Python 3 standard library only.
"""
import struct
import sys


class Node:
    def __init__(self, cid, data=b"", ltype=None, children=None):
        self.cid, self.data, self.ltype, self.children = cid, data, ltype, children
        self.pos = 0

    def is_list(self):
        return self.children is not None


def parse(data, off, end):
    nodes = []
    while off + 8 <= end:
        cid = data[off:off + 4]
        size = struct.unpack("<I", data[off + 4:off + 8])[0]
        if cid in (b"RIFF", b"LIST"):
            nodes.append(Node(cid, ltype=data[off + 8:off + 12], children=parse(data, off + 12, off + 8 + size)))
        else:
            nodes.append(Node(cid, data=data[off + 8:off + 8 + size]))
        off += 8 + size + (size & 1)
    return nodes


def serialize(nodes, out):
    for n in nodes:
        n.pos = len(out)
        if n.is_list():
            out += n.cid + b"\0\0\0\0" + n.ltype
            serialize(n.children, out)
            out[n.pos + 4:n.pos + 8] = struct.pack("<I", len(out) - n.pos - 8)
        else:
            out += n.cid + struct.pack("<I", len(n.data)) + n.data
            if len(n.data) & 1:
                out += b"\0"
    return out


def find(nodes, ltype):
    return next(n for n in nodes if n.is_list() and n.ltype == ltype)


def dump(nodes, depth=0):
    for n in nodes:
        if n.is_list():
            print("%s%s(%s) %d" % ("  " * depth, n.cid.decode(), n.ltype.decode(), n.pos))
            if n.ltype != b"movi":
                dump(n.children, depth + 1)
            else:
                print("%s  %d chunks" % ("  " * depth, len(n.children)))
        else:
            print("%s%s %d size %d" % ("  " * depth, n.cid.decode(errors="replace"), n.pos, len(n.data)))


def main():
    args = sys.argv[1:]
    src = args[0]
    data = open(src, "rb").read()
    riff = parse(data, 0, len(data))[0]
    if "--dump" in args:
        serialize([riff], bytearray())
        dump([riff])
        return 0
    dst = args[1]
    hdrl = find(riff.children, b"hdrl")
    movi = find(riff.children, b"movi")
    streams = [n for n in hdrl.children if n.is_list() and n.ltype == b"strl"]

    if "--shrink" in args:
        limit = int(args[args.index("--shrink") + 1])
        for c in movi.children:
            if not c.is_list():
                c.data = c.data[:limit]

    indexes = []
    if "--odml" in args:
        for number, strl in enumerate(streams):
            kind = strl.children[0].data[0:4]  # fccType of the stream header
            chunk_id = b"%02d" % number + (b"dc" if kind == b"vids" else b"wb")
            junk = next(i for i, c in enumerate(strl.children) if c.cid == b"JUNK")
            indx = Node(b"indx", bytes(len(strl.children[junk].data)))
            strl.children[junk] = indx
            chunks = [c for c in movi.children if c.cid == chunk_id]
            ix = Node(b"ix%02d" % number, bytes(24 + 8 * len(chunks)))
            movi.children.append(ix)
            indexes.append((chunk_id, indx, ix, chunks))

    if "--xml" in args:
        text = open(args[args.index("--xml") + 1], "rb").read()
        xml = Node(b"xml ", text + bytes(8))
        riff.children.insert(riff.children.index(hdrl) + 1, Node(b"LIST", ltype=b"meta", children=[xml]))

    idx1 = next((c for c in riff.children if c.cid == b"idx1"), None)
    flags = []
    if idx1 is not None:
        flags = [struct.unpack("<I", idx1.data[i + 4:i + 8])[0] for i in range(0, len(idx1.data), 16)]

    # Twice: the second pass writes the positions the first one found (sizes stay).
    for _ in range(2):
        out = serialize([riff], bytearray())
        for chunk_id, indx, ix, chunks in indexes:
            base = chunks[0].pos + 8 if chunks else 0
            body = struct.pack("<HBBI4sQI", 2, 0, 1, len(chunks), chunk_id, base, 0)
            for c in chunks:
                body += struct.pack("<II", c.pos + 8 - base, len(c.data))
            ix.data = body
            entry = struct.pack("<QII", ix.pos, 8 + len(ix.data), len(chunks))
            head = struct.pack("<HBBI4s12s", 4, 0, 0, 1, chunk_id, bytes(12))
            indx.data = (head + entry).ljust(len(indx.data), b"\0")
        if idx1 is not None:
            media = [c for c in movi.children if not c.is_list() and not c.cid.startswith(b"ix")]
            body = b""
            for i, c in enumerate(media):
                flag = flags[i] if i < len(flags) else 0x10
                body += struct.pack("<4sIII", c.cid, flag, c.pos - (movi.pos + 8), len(c.data))
            idx1.data = body
    open(dst, "wb").write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
