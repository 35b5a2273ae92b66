#!/usr/bin/env python3
"""aaf_read.py refuses what strict AAF readers report.

  aaf_read_rejects.py FILE.aaf

FILE is a saved master clip with an MPEG video descriptor, which aaf_read.py accepts.
Each case spoils a copy of it in place (a stream rewritten with as many bytes) the way
a writer could get it wrong; aaf_read.py must refuse each copy, saying why. Exit
status 0 when every case is refused as expected.
"""
import os
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import aaf_read  # noqa: E402

olefile = aaf_read.olefile


def entries(data):
    """(offset of the entry, pid, offset of the value, size) of each property."""
    n = struct.unpack_from('<H', data, 2)[0]
    out, pos = [], 4 + 6 * n
    for i in range(n):
        pid, _, size = struct.unpack_from('<HHH', data, 4 + 6 * i)
        out.append((4 + 6 * i, pid, pos, size))
        pos += size
    return out


def retag(old, new):
    """The property tagged old gets the tag new (the object no longer holds old)."""
    def spoil(data):
        for at, pid, _, _ in entries(data):
            if pid == old:
                return data[:at] + struct.pack('<H', new) + data[at + 2:]
        raise AssertionError('no property %04x' % old)
    return spoil


def revalue(pid, value):
    """The value of pid becomes value (as many bytes)."""
    def spoil(data):
        for _, p, at, size in entries(data):
            if p == pid:
                assert len(value) == size, 'value of %04x takes %d bytes' % (pid, size)
                return data[:at] + value + data[at + size:]
        raise AssertionError('no property %04x' % pid)
    return spoil


def auid(text):
    d1, d2, d3, d4a, d4b = text.split('-')
    return struct.pack('<IHH', int(d1, 16), int(d2, 16), int(d3, 16)) + bytes.fromhex(d4a + d4b)


def where(path):
    """Paths of the storages the cases spoil, found by reading the file."""
    f = olefile.OleFileIO(path)
    try:
        r = aaf_read.Reader(f)
        out = {'content': r.header.ref(0x3b03).names, 'identification': r.header.refs(0x3b06)[0].names}
        for cd in r.meta.refs(0x0003, 0x3A):
            for pd in cd.refs(0x0009, 0x3A):
                name = '%s.%s' % (cd.string(0x0006), pd.string(0x0006))
                if name in ('MPEGVideoDescriptor.MaxGOP', 'Mob.UsageCode'):
                    out[name] = pd.names
        for td in r.meta.refs(0x0004, 0x3A):
            out[td.string(0x0006)] = td.names
        return out
    finally:
        f.close()


def main(argv):
    original = argv[0]
    aaf_read.read_file(original)  # the file as saved is accepted
    at = where(original)
    int16 = auid('01010600-0000-0000-060e-2b3401040101')  # a model type the file does not define
    cases = [
        ('ContentStorage without EssenceData', 'content', retag(0x1902, 0x19ff), 'lacks its required 1902'),
        ('Identification without ToolkitVersion', 'identification', retag(0x3c07, 0x3cff),
         'lacks its required 3c07'),
        ('a file-local property of a type the file does not define', 'MPEGVideoDescriptor.MaxGOP',
         revalue(0x000b, int16), 'is not defined in the file (the property is tagged in the file alone)'),
        ('a property the file requires but the model does not', 'Mob.UsageCode', revalue(0x000c, b'\0'),
         'lacks its required 4408'),
        ('an enumeration with values other than the model\'s', 'Boolean',
         revalue(0x0016, struct.pack('<2q', 0, 2)), 'type Boolean: the file has'),
        ('an enumeration over a type the file does not define', 'ContentScanningType',
         revalue(0x0014, struct.pack('<HHB', 2, 0x0005, 16) + int16), 'its element type'),
        ('an integer type of another size', 'aafUInt16', revalue(0x000f, b'\4'), 'type aafUInt16: the file has'),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for i, (what, storage, spoil, message) in enumerate(cases):
            path = os.path.join(tmp, '%d.aaf' % i)
            shutil.copyfile(original, path)
            names = at[storage] + ['properties']
            f = olefile.OleFileIO(path, write_mode=True)
            try:
                f.write_stream(names, spoil(f.openstream(names).read()))
            finally:
                f.close()
            try:
                aaf_read.read_file(path)
                why = 'accepted'
            except aaf_read.Bad as e:
                why = None if message in str(e) else 'refused for another reason: %s' % e
            if why:
                failed += 1
                print('FAIL %s: %s' % (what, why))
            else:
                print('ok   %s' % what)
    print('%d case(s), %d failed' % (len(cases), failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
