#!/usr/bin/env python3
"""Independent checks of AAF files the layer writes.

For each FILE: python3-olefile opens it and must report no defect other than the
AAF signature in the header's class ID; the compound-file structure is checked
(header fields, FAT and MiniFAT chains, sibling order and red-black colouring); and
the object graph is read back through the stored-object encoding into the layer's
JSON dump form. Every object must hold the properties its class requires (by the
object model and by the file's own class definitions); every property definition's
type must be defined in the file or be a type of the model, and a file-local
property's type must be defined in the file, as the model defines it, with the types
and classes it refers to; file-local properties are read through those definitions. With EXPECTED.json beside a file (FILE + '.json'), the two dumps
must be equal, mobs compared by ID.

With --cfb, each FILE is a compound file of test streams (see check_streams).

usage: aaf_read.py FILE.aaf... ; aaf_read.py --dump FILE.aaf ; aaf_read.py --cfb FILE...
"""
import json
import struct
import sys

import olefile

ENDOFCHAIN, FREESECT, FATSECT, DIFSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFC, 0xFFFFFFFF
AAF_SIGNATURE = bytes.fromhex('414146420D004F4D060E2B34010101FF')
ROOT_CLSID = 'B3B398A5-1C90-11D4-8053-080036210804'


class Bad(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Bad(what)


# ---------------------------------------------------------------------------
# Compound file structure.

def check_compound_file(data):
    check(len(data) % 512 == 0 and len(data) >= 1024, 'file size is not whole sectors')
    h = data[:512]
    check(h[:8] == bytes.fromhex('D0CF11E0A1B11AE1'), 'signature')
    check(h[8:24] == AAF_SIGNATURE, 'AAF signature at offset 8')
    minor, major, order, sshift, mshift = struct.unpack_from('<HHHHH', h, 0x18)
    check((minor, major, order, sshift, mshift) == (0x3E, 3, 0xFFFE, 9, 6), 'version and shifts')
    ndir, nfat, firstdir, _, cutoff, firstmini, nmini, firstdifat, ndifat = struct.unpack_from('<IIIIIIIII', h, 0x28)
    check(ndir == 0 and cutoff == 4096, 'header counts')
    check((ndifat == 0) == (firstdifat == ENDOFCHAIN) and (ndifat == 0) == (nfat <= 109), 'DIFAT start and count')
    nsect = len(data) // 512 - 1
    sector = lambda s: data[(s + 1) * 512:(s + 2) * 512]
    # The FAT sectors: 109 in the header, 127 in each DIFAT sector, which links to the next.
    fat_ids = list(struct.unpack_from('<109I', h, 0x4C))
    difat_chain, s = [], firstdifat
    while s != ENDOFCHAIN:
        check(s < nsect and s not in difat_chain and len(difat_chain) < ndifat, 'DIFAT chain')
        difat_chain.append(s)
        ids = struct.unpack('<128I', sector(s))
        fat_ids += ids[:127]
        s = ids[127]
    check(len(difat_chain) == ndifat, 'DIFAT sector count')
    check(all(i == FREESECT for i in fat_ids[nfat:]), 'unused FAT slots')
    check(nfat * 128 >= nsect, 'the FAT does not cover the file')
    fat = []
    for s in fat_ids[:nfat]:
        check(s < nsect, 'FAT sector id')
        fat += struct.unpack('<128I', sector(s))
    for s in fat_ids[:nfat]:
        check(fat[s] == FATSECT, 'FAT sector not marked')
    for s in difat_chain:
        check(fat[s] == DIFSECT, 'DIFAT sector not marked')
    check(sum(1 for v in fat if v == FATSECT) == nfat and sum(1 for v in fat if v == DIFSECT) == ndifat,
          'FAT and DIFAT markers')
    check(all(v == FREESECT for v in fat[nsect:]), 'FAT entries beyond the file')
    owner = {}

    def walk(first, what, table, limit):
        out, s = [], first
        while s != ENDOFCHAIN:
            check(s < limit, what + ': sector beyond the file')
            check(s not in owner.setdefault(id(table), set()), what + ': sector used twice')
            owner[id(table)].add(s)
            out.append(s)
            s = table[s]
        return out

    dir_chain = walk(firstdir, 'directory', fat, nsect)
    dirbytes = b''.join(sector(s) for s in dir_chain)
    mini_chain = walk(firstmini, 'MiniFAT', fat, nsect) if nmini else []
    check(len(mini_chain) == nmini, 'MiniFAT sector count')
    minifat = []
    for s in mini_chain:
        minifat += struct.unpack('<128I', sector(s))
    entries = []
    for i in range(len(dirbytes) // 128):
        e = dirbytes[i * 128:(i + 1) * 128]
        nlen = struct.unpack_from('<H', e, 0x40)[0]
        name = e[:max(nlen - 2, 0)].decode('utf-16-le')
        typ, colour = e[0x42], e[0x43]
        left, right, child = struct.unpack_from('<III', e, 0x44)
        start, size = struct.unpack_from('<IQ', e, 0x74)
        entries.append(dict(name=name, type=typ, colour=colour, left=left, right=right, child=child,
                            start=start, size=size))
    root = entries[0]
    check(root['type'] == 5 and root['name'] == 'Root Entry', 'root entry')
    mini_stream = walk(root['start'], 'mini stream', fat, nsect) if root['size'] else []
    check(len(mini_stream) * 512 >= root['size'], 'mini stream size')
    for e in entries[1:]:
        if e['type'] != 2 or e['size'] == 0:
            continue
        if e['size'] < 4096:
            chain = walk(e['start'], 'mini stream of ' + e['name'], minifat, len(minifat))
            check(len(chain) == (e['size'] + 63) // 64, 'mini chain length of ' + e['name'])
            check(max(chain) * 64 + 64 <= root['size'], 'mini sector beyond the mini stream')
        else:
            chain = walk(e['start'], 'stream ' + e['name'], fat, nsect)
            check(len(chain) == (e['size'] + 511) // 512, 'chain length of ' + e['name'])
    # Every used sector is reached: nothing in the FAT is used and unowned.
    used = set(s for s, v in enumerate(fat[:nsect]) if v not in (FREESECT, FATSECT, DIFSECT))
    check(used == owner.get(id(fat), set()), 'FAT chains and streams disagree')
    used_mini = set(s for s, v in enumerate(minifat) if v != FREESECT)
    check(used_mini == owner.get(id(minifat), set()), 'MiniFAT chains and streams disagree')

    def key(name):
        return (len(name), name.upper())

    seen = set()

    def tree(i, lo, hi):
        """Black height of the subtree at i; checks order and colours."""
        if i == NOSTREAM:
            return 1
        check(i < len(entries) and i not in seen, 'sibling tree link')
        seen.add(i)
        e = entries[i]
        check(e['type'] in (1, 2), 'sibling type')
        k = key(e['name'])
        check((lo is None or lo < k) and (hi is None or k < hi), 'sibling order at ' + e['name'])
        for c in (e['left'], e['right']):
            if c != NOSTREAM and e['colour'] == 0:
                check(entries[c]['colour'] == 1, 'red node with a red child: ' + e['name'])
        bl = tree(e['left'], lo, k)
        br = tree(e['right'], k, hi)
        check(bl == br, 'black heights differ under ' + e['name'])
        if e['type'] == 1 and e['child'] != NOSTREAM:
            check(entries[e['child']]['colour'] == 1, 'red tree root')
            tree(e['child'], None, None)
        return bl + (1 if e['colour'] == 1 else 0)

    seen.add(0)
    if root['child'] != NOSTREAM:
        check(entries[root['child']]['colour'] == 1, 'red tree root')
        tree(root['child'], None, None)
    check(len(seen) == sum(1 for e in entries if e['type'] != 0), 'entries outside the tree')


# ---------------------------------------------------------------------------
# Stored objects.

def uid(b):
    d1, d2, d3 = struct.unpack_from('<IHH', b)
    return '%08x-%04x-%04x-%s-%s' % (d1, d2, d3, b[8:10].hex(), b[10:16].hex())


def uid_text(b):
    return '{' + uid(b).upper() + '}'


def mobid_text(b):
    label = b[:16]
    d1, d2, d3 = struct.unpack_from('<IHH', b, 16)
    d4 = b[24:32]
    if b[11] == 0 and d4[:6] == bytes.fromhex('060E2B347F7F'):
        mat = d4 + struct.pack('>IHH', d1, d2, d3)
    else:
        mat = struct.pack('>IHH', d1, d2, d3) + d4
    return (label + mat).hex().upper()


CLASSES = {  # class AUIDs of the facts: 0d010101-0101-XX00-...
    0x02: 'Component', 0x03: 'Segment', 0x09: 'Filler', 0x0f: 'Sequence', 0x10: 'SourceReference',
    0x11: 'SourceClip', 0x14: 'Timecode', 0x18: 'ContentStorage', 0x1a: 'DefinitionObject', 0x1b: 'DataDefinition',
    0x22: 'Dictionary', 0x24: 'EssenceDescriptor', 0x25: 'FileDescriptor', 0x27: 'DigitalImageDescriptor',
    0x28: 'CDCIDescriptor', 0x2f: 'Header', 0x30: 'Identification', 0x31: 'Locator', 0x32: 'NetworkLocator',
    0x34: 'Mob', 0x36: 'MasterMob', 0x37: 'SourceMob', 0x38: 'MobSlot', 0x3b: 'TimelineMobSlot',
    0x42: 'SoundDescriptor', 0x44: 'MultipleDescriptor', 0x48: 'PCMDescriptor', 0x51: 'MPEGVideoDescriptor',
    0x01: 'InterchangeObject', 0x59: 'SubDescriptor',
}
META_CLASSES = {  # 0d010101-XXXX-0000-...
    '0201': 'ClassDefinition', '0202': 'PropertyDefinition', '0203': 'TypeDefinition',
    '0204': 'TypeDefinitionInteger', '0205': 'TypeDefinitionStrongObjectReference',
    '0206': 'TypeDefinitionWeakObjectReference', '0207': 'TypeDefinitionEnumeration',
    '0208': 'TypeDefinitionFixedArray', '0209': 'TypeDefinitionVariableArray', '020a': 'TypeDefinitionSet',
    '020b': 'TypeDefinitionString', '020c': 'TypeDefinitionStream', '020d': 'TypeDefinitionRecord',
    '020e': 'TypeDefinitionRename', '0220': 'TypeDefinitionExtendibleEnumeration', '0224': 'MetaDefinition',
    '0225': 'MetaDictionary',
}

# The object model's classes: parent and the properties an object must hold (ObjClass
# is never stored). ContentStorage.EssenceData is required by the model even where
# a file holds no essence. The optional properties strict readers warn about when
# absent count as required here.
MODEL_CLASSES = {
    'InterchangeObject': (None, ()),
    'Header': ('InterchangeObject', (0x3b01, 0x3b02, 0x3b03, 0x3b04, 0x3b05, 0x3b06, 0x3b09)),
    'Identification': ('InterchangeObject', (0x3c01, 0x3c02, 0x3c04, 0x3c05, 0x3c06, 0x3c07, 0x3c09)),
    'ContentStorage': ('InterchangeObject', (0x1901, 0x1902)),
    'Dictionary': ('InterchangeObject', ()),
    'DefinitionObject': ('InterchangeObject', (0x1b01, 0x1b02)),
    'DataDefinition': ('DefinitionObject', ()),
    'Mob': ('InterchangeObject', (0x4401, 0x4403, 0x4404, 0x4405)),
    'MasterMob': ('Mob', ()),
    'SourceMob': ('Mob', (0x4701,)),
    'MobSlot': ('InterchangeObject', (0x4801, 0x4803)),
    'TimelineMobSlot': ('MobSlot', (0x4b01, 0x4b02)),
    'Component': ('InterchangeObject', (0x0201,)),
    'Segment': ('Component', ()),
    'Sequence': ('Segment', (0x1001,)),
    'Filler': ('Segment', ()),
    'SourceReference': ('Segment', (0x1102,)),
    'SourceClip': ('SourceReference', ()),
    'Timecode': ('Segment', (0x1501, 0x1502, 0x1503)),
    'EssenceDescriptor': ('InterchangeObject', ()),
    'FileDescriptor': ('EssenceDescriptor', (0x3001, 0x3002)),
    'MultipleDescriptor': ('FileDescriptor', (0x3f01,)),
    'DigitalImageDescriptor': ('FileDescriptor', (0x3202, 0x3203, 0x320c, 0x320d, 0x320e)),
    'CDCIDescriptor': ('DigitalImageDescriptor', (0x3301, 0x3302)),
    'MPEGVideoDescriptor': ('CDCIDescriptor', ()),
    'SoundDescriptor': ('FileDescriptor', (0x3d01, 0x3d03, 0x3d07)),
    'PCMDescriptor': ('SoundDescriptor', (0x3d09, 0x3d0a)),
    'Locator': ('InterchangeObject', ()),
    'NetworkLocator': ('Locator', (0x4001,)),
    'SubDescriptor': ('InterchangeObject', ()),
    'MetaDefinition': (None, (0x0005, 0x0006)),
    'ClassDefinition': ('MetaDefinition', (0x0008, 0x000a)),
    'PropertyDefinition': ('MetaDefinition', (0x000b, 0x000c, 0x000d)),
    'TypeDefinition': ('MetaDefinition', ()),
    'TypeDefinitionInteger': ('TypeDefinition', (0x000f, 0x0010)),
    'TypeDefinitionStrongObjectReference': ('TypeDefinition', (0x0011,)),
    'TypeDefinitionEnumeration': ('TypeDefinition', (0x0014, 0x0015, 0x0016)),
    'TypeDefinitionVariableArray': ('TypeDefinition', (0x0019,)),
    'MetaDictionary': (None, ()),
}

# The object model's types that the properties of those classes name: name and kind.
MODEL_TYPES = {k + '-0000-0000-060e-2b3401040101': v for k, v in {
    '01010100': ('aafUInt8', 'Integer'), '01010200': ('aafUInt16', 'Integer'),
    '01010300': ('aafUInt32', 'Integer'), '01010500': ('aafInt8', 'Integer'),
    '01010600': ('aafInt16', 'Integer'), '01010700': ('aafInt32', 'Integer'),
    '01012001': ('aafPositionType', 'Rename'), '01012002': ('aafLengthType', 'Rename'),
    '01030100': ('AUID', 'Record'), '01030200': ('MobIDType', 'Record'),
    '01040100': ('Boolean', 'Enumeration'), '01100200': ('aafString', 'String'),
    '02010105': ('ColorSitingType', 'Enumeration'), '02010107': ('FadeType', 'Enumeration'),
    '02010108': ('LayoutType', 'Enumeration'), '02010120': ('AlphaTransparencyType', 'Enumeration'),
    '02010121': ('FieldNumber', 'Enumeration'), '02010122': ('ElectroSpatialFormulation', 'Enumeration'),
    '02010127': ('SignalStandardType', 'Enumeration'), '0201012a': ('ContentScanningType', 'Enumeration'),
    '02020102': ('TransferCharacteristicType', 'ExtendibleEnumeration'),
    '02020104': ('UsageType', 'ExtendibleEnumeration'),
    '02020105': ('ColorPrimariesType', 'ExtendibleEnumeration'),
    '02020106': ('CodingEquationsType', 'ExtendibleEnumeration'),
    '03010100': ('Rational', 'Record'), '03010200': ('ProductVersion', 'Record'),
    '03010300': ('VersionType', 'Record'), '03010700': ('TimeStamp', 'Record'),
    '04010300': ('aafInt32Array', 'VariableArray'), '04010400': ('aafInt64Array', 'VariableArray'),
    '04010500': ('aafStringArray', 'VariableArray'), '04010900': ('aafUInt32Array', 'VariableArray'),
    '04030100': ('AUIDSet', 'Set'), '04100200': ('Stream', 'Stream'),
    '05010100': ('ClassDefinitionWeakReference', 'WeakObjectReference'),
    '05010200': ('ContainerDefinitionWeakReference', 'WeakObjectReference'),
    '05010300': ('DataDefinitionWeakReference', 'WeakObjectReference'),
    '05010600': ('MobWeakReference', 'WeakObjectReference'),
    '05010900': ('TypeDefinitionWeakReference', 'WeakObjectReference'),
    '05010b00': ('CodecDefinitionWeakReference', 'WeakObjectReference'),
    '05020100': ('kAAFTypeID_ContentStorageStrongReference', 'StrongObjectReference'),
    '05020200': ('kAAFTypeID_DictionaryStrongReference', 'StrongObjectReference'),
    '05020300': ('kAAFTypeID_EssenceDescriptorStrongReference', 'StrongObjectReference'),
    '05020600': ('kAAFTypeID_SegmentStrongReference', 'StrongObjectReference'),
    '05022600': ('kAAFTypeID_SubDescriptorStrongReference', 'StrongObjectReference'),
    '05050100': ('kAAFTypeID_ClassDefinitionStrongReferenceSet', 'Set'),
    '05050200': ('kAAFTypeID_CodecDefinitionStrongReferenceSet', 'Set'),
    '05050300': ('kAAFTypeID_ContainerDefinitionStrongReferenceSet', 'Set'),
    '05050400': ('kAAFTypeID_DataDefinitionStrongReferenceSet', 'Set'),
    '05050500': ('kAAFTypeID_EssenceDataStrongReferenceSet', 'Set'),
    '05050600': ('kAAFTypeID_InterpolationDefinitionStrongReferenceSet', 'Set'),
    '05050700': ('kAAFTypeID_MobStrongReferenceSet', 'Set'),
    '05050800': ('kAAFTypeID_OperationDefinitionStrongReferenceSet', 'Set'),
    '05050900': ('kAAFTypeID_ParameterDefinitionStrongReferenceSet', 'Set'),
    '05050a00': ('kAAFTypeID_PluginDefinitionStrongReferenceSet', 'Set'),
    '05050b00': ('kAAFTypeID_PropertyDefinitionStrongReferenceSet', 'Set'),
    '05050c00': ('kAAFTypeID_TypeDefinitionStrongReferenceSet', 'Set'),
    '05050d00': ('kAAFTypeID_KLVDataDefinitionStrongReferenceSet', 'Set'),
    '05050e00': ('kAAFTypeID_TaggedValueDefinitionStrongReferenceSet', 'Set'),
    '05060100': ('kAAFTypeID_ComponentStrongReferenceVector', 'VariableArray'),
    '05060300': ('kAAFTypeID_IdentificationStrongReferenceVector', 'VariableArray'),
    '05060400': ('kAAFTypeID_LocatorStrongReferenceVector', 'VariableArray'),
    '05060500': ('kAAFTypeID_MobSlotStrongReferenceVector', 'VariableArray'),
    '05060800': ('kAAFTypeID_TaggedValueStrongReferenceVector', 'VariableArray'),
    '05060900': ('kAAFTypeID_KLVDataStrongReferenceVector', 'VariableArray'),
    '05060b00': ('kAAFTypeID_FileDescriptorStrongReferenceVector', 'VariableArray'),
    '05060e00': ('kAAFTypeID_SubDescriptorStrongReferenceVector', 'VariableArray'),
}.items()}

# The fields of the model's types a file may define (element types by name).
MODEL_TYPE_FIELDS = {
    'aafUInt8': {'size': 1, 'signed': False}, 'aafUInt16': {'size': 2, 'signed': False},
    'aafUInt32': {'size': 4, 'signed': False}, 'aafInt8': {'size': 1, 'signed': True},
    'aafInt16': {'size': 2, 'signed': True}, 'aafInt32': {'size': 4, 'signed': True},
    'Boolean': {'element': 'aafUInt8', 'elements': [(0, 'False'), (1, 'True')]},
    'ContentScanningType': {'element': 'aafUInt8', 'elements': [
        (0, 'ContentScanning_NotKnown'), (1, 'ContentScanning_Progressive'), (2, 'ContentScanning_Interlace'),
        (3, 'ContentScanning_Mixed')]},
    'kAAFTypeID_SubDescriptorStrongReference': {'target': '0d010101-0101-5900-060e-2b3402060101'},
    'kAAFTypeID_SubDescriptorStrongReferenceVector': {'element': 'kAAFTypeID_SubDescriptorStrongReference'},
}

CLASSES_PATH, TYPES_PATH = (0x0001, 0x0003), (0x0001, 0x0004)  # MetaDictionary's two sets
EDIT_PROTOCOL = '0d011201-0100-0000-060e-2b3404010105'


def class_of(clsid):
    """olefile's CLSID text (GUID order) to a class name."""
    c = clsid.upper()
    if c.startswith('0D010101-0101-') and c.endswith('-060E-2B3402060101'):
        return CLASSES.get(int(c[14:16], 16), c)
    if c.startswith('0D010101-') and c.endswith('-0000-060E-2B3402060101'):
        return META_CLASSES.get(c[9:13].lower(), c)
    return c


class Obj:
    """An object's storage; path is the list of storage names from the root."""

    def __init__(self, f, names):
        self.f, self.names = f, names
        self.path = '/' + '/'.join(names)
        self.cls = class_of(f.getclsid(names) if names else f.root.clsid)
        raw = f.openstream(names + ['properties']).read()
        check(raw[0] == 0x4C and raw[1] == 0x20, self.path + ': properties header')
        n = struct.unpack_from('<H', raw, 2)[0]
        pos = 4 + 6 * n
        self.props = {}
        for i in range(n):
            pid, form, size = struct.unpack_from('<HHH', raw, 4 + 6 * i)
            check(size > 0 and pid not in self.props, self.path + ': property entry')
            self.props[pid] = (form, raw[pos:pos + size])
            pos += size
        check(pos == len(raw), self.path + ': properties stream length')

    def has(self, pid):
        return pid in self.props

    def data(self, pid):
        form, b = self.props[pid]
        check(form == 0x82, '%s: %04x is not data' % (self.path, pid))
        return b

    def u(self, pid, fmt):
        return struct.unpack('<' + fmt, self.data(pid))[0]

    def string(self, pid):
        b = self.data(pid)
        check(b[-2:] == b'\0\0', self.path + ': string end')
        return b[:-2].decode('utf-16-le', errors='replace')

    def name_of(self, pid, form):
        f, b = self.props[pid]
        check(f == form, '%s: %04x stored form %02x' % (self.path, pid, f))
        return b[:-2].decode('utf-16-le')

    def ref(self, pid):
        return Obj(self.f, self.names + [self.name_of(pid, 0x22)])

    def refs(self, pid, form=0x32):
        if pid not in self.props:
            return []
        coll = self.name_of(pid, form)
        idx = self.f.openstream(self.names + [coll + ' index']).read()
        n, first_free, last_free = struct.unpack_from('<III', idx)
        check(last_free == 0xFFFFFFFF and first_free == n, coll + ': index free keys')
        out = []
        if form == 0x32:
            check(len(idx) == 12 + 4 * n, coll + ': vector index size')
            keys = struct.unpack_from('<%dI' % n, idx, 12)
            check(list(keys) == list(range(n)), coll + ': local keys')
        else:
            key_pid, key_size = struct.unpack_from('<HB', idx, 12)
            check(len(idx) == 15 + n * (8 + key_size), coll + ': set index size')
            keys = []
            for i in range(n):
                local, count = struct.unpack_from('<II', idx, 15 + i * (8 + key_size))
                check(count == 1, coll + ': reference count')
                keys.append((local, idx[23 + i * (8 + key_size):23 + (i + 1) * (8 + key_size) - 8]))
        for i in range(n):
            k = keys[i] if form == 0x32 else keys[i][0]
            o = Obj(self.f, self.names + ['%s{%x}' % (coll, k)])
            if form == 0x3A:
                check(o.data(key_pid) == keys[i][1], coll + ': set key differs from the element')
            out.append(o)
        return out

    def weak(self, pid):
        form, b = self.props[pid]
        check(form == 0x02 and len(b) in (21, 37), self.path + ': weak reference')
        tag, key_pid, size = struct.unpack_from('<HHB', b)
        return tag, key_pid, b[5:5 + size]


DATADEFS = {
    '01030202-0100-0000-060e-2b3404010101': 'picture', '01030202-0200-0000-060e-2b3404010101': 'sound',
    '01030201-0100-0000-060e-2b3404010101': 'timecode', '6f3c8ce1-6cef-11d2-807d-006008143e6f': 'legacy_picture',
    '78e1ebe1-6cef-11d2-807d-006008143e6f': 'legacy_sound', '7f275e81-77e5-11d2-807f-006008143e6f': 'legacy_timecode',
}
MPEG = {'04010602-0108-0000-060e-2b3401010105': 'max_gop', '04010602-010b-0000-060e-2b3401010105': 'bit_rate',
        '04010602-010a-0000-060e-2b3401010105': 'profile_and_level'}


class Reader:
    def __init__(self, f):
        self.f = f
        root = Obj(f, [])  # the root storage's own properties
        check(f.root.clsid.upper() == ROOT_CLSID, 'root class')
        check(root.name_of(0x0002, 0x22) == 'Header-2' and root.name_of(0x0001, 0x22) == 'MetaDictionary-1',
              'root references')
        refs = f.openstream('referenced properties').read()
        check(refs[0] == 0x4C, 'referenced properties byte order')
        npaths, total = struct.unpack_from('<HI', refs, 1)
        pids = struct.unpack_from('<%dH' % total, refs, 7)
        check(len(refs) == 7 + 2 * total, 'referenced properties size')
        self.paths, cur = [], []
        for p in pids:
            if p == 0:
                self.paths.append(tuple(cur))
                cur = []
            else:
                cur.append(p)
        check(len(self.paths) == npaths, 'path count')
        self.header = root.ref(0x0002)
        check(self.header.cls == 'Header', 'header class')
        check(self.header.u(0x3b01, 'h') == 0x4949, 'byte order')
        check(self.header.u(0x3b07, 'I') == 1, 'object model version')
        ids = self.header.refs(0x3b06)
        check(len(ids) >= 1, 'identification list')
        for i in ids:
            for pid in (0x3c01, 0x3c02, 0x3c04, 0x3c05, 0x3c06, 0x3c09):
                check(i.has(pid), 'identification property %04x' % pid)
        self.meta = root.ref(0x0001)
        self.read_types()
        # The classes the meta-dictionary describes (name: AUID, parent AUID, tags of the
        # required properties) and the file-local tags (tag: property AUID, type AUID).
        self.dynamic, self.described = {}, {}
        for cd in self.meta.refs(0x0003, 0x3A):
            name = cd.string(0x0006)
            required = set()
            for pd in cd.refs(0x0009, 0x3A):
                local = pd.u(0x000d, 'H')
                prop_type = uid(pd.data(0x000b))
                what = '%s.%s' % (name, pd.string(0x0006))
                check(prop_type in self.types or prop_type in MODEL_TYPES,
                      '%s: its type %s is neither defined in the file nor a type of the model' % (what, prop_type))
                if local >= 0x8000:
                    check(prop_type in self.types,
                          '%s: its type %s is not defined in the file (the property is tagged in the file alone)'
                          % (what, prop_type))
                    self.dynamic[local] = (uid(pd.data(0x0005)), prop_type)
                if pd.u(0x000c, 'B') == 0 and local != 0x0101:  # ObjClass is never stored
                    required.add(local)
            self.described[name] = (uid(cd.data(0x0005)), self.meta_ref(cd, 0x0008, CLASSES_PATH), required)
        self.class_names = {auid: name for name, (auid, _, _) in self.described.items()}
        for name, (auid, parent, _) in self.described.items():
            check(parent in self.class_names, '%s: its parent class %s is not defined in the file' % (name, parent))
        self.check_types()
        dictionary = self.header.ref(0x3b04)
        self.datadefs = set(uid(d.data(0x1b01)) for d in dictionary.refs(0x2605, 0x3A))

    # -- the meta-dictionary ---------------------------------------------------

    def meta_ref(self, o, pid, path):
        """The AUID a weak reference to a class or type definition holds."""
        tag, key_pid, key = o.weak(pid)
        check(tag < len(self.paths) and self.paths[tag] == path and key_pid == 0x0005,
              '%s: %04x is not a reference to a %s definition' % (o.path, pid, 'class' if path == CLASSES_PATH
                                                                    else 'type'))
        return uid(key)

    def read_types(self):
        """The file's type definitions: AUID -> (name, kind, fields); types and classes
        they refer to by AUID."""
        self.types = {}
        for td in self.meta.refs(0x0004, 0x3A):
            kind = td.cls[len('TypeDefinition'):] if td.cls.startswith('TypeDefinition') else td.cls
            if kind == 'Integer':
                f = {'size': td.u(0x000f, 'B'), 'signed': td.u(0x0010, 'B') == 1}
            elif kind == 'Enumeration':
                text = td.data(0x0015)
                check(len(text) % 2 == 0 and text.endswith(b'\0\0'), td.path + ': enumeration names')
                names = text[:-2].decode('utf-16-le').split('\0')
                values = td.data(0x0016)
                check(len(values) == 8 * len(names), td.path + ': enumeration values and names differ in number')
                f = {'element': self.meta_ref(td, 0x0014, TYPES_PATH),
                     'elements': list(zip(struct.unpack('<%dq' % len(names), values), names))}
            elif kind == 'VariableArray':
                f = {'element': self.meta_ref(td, 0x0019, TYPES_PATH)}
            elif kind == 'StrongObjectReference':
                f = {'target': self.meta_ref(td, 0x0011, CLASSES_PATH)}
            else:
                raise Bad('%s: a type definition of class %s' % (td.path, td.cls))
            auid = uid(td.data(0x0005))
            check(auid not in self.types, 'type %s defined twice' % auid)
            self.types[auid] = (td.string(0x0006), kind, f)

    def check_types(self):
        """Each type the file defines is the model's, and what it refers to is defined in
        the file too."""
        for auid, (name, kind, f) in self.types.items():
            check(MODEL_TYPES.get(auid) == (name, kind),
                  'type %s is the %s %s, the model has %s' % (auid, kind, name, MODEL_TYPES.get(auid)))
            check(name in MODEL_TYPE_FIELDS, 'type %s: the reader knows no fields of it to compare' % name)
            got = dict(f)
            if 'element' in got:
                check(got['element'] in self.types, '%s: its element type %s is not defined in the file'
                      % (name, got['element']))
                got['element'] = self.types[got['element']][0]
            if 'target' in got:
                check(got['target'] in self.class_names, '%s: its class %s is not defined in the file'
                      % (name, got['target']))
            check(got == MODEL_TYPE_FIELDS[name], 'type %s: the file has %s, the model %s'
                  % (name, got, MODEL_TYPE_FIELDS[name]))

    def file_required(self, name):
        """Tags of the properties the file's own class definitions require of a class."""
        out = set()
        auid, parent, required = self.described[name]
        while True:
            out |= required
            if parent == auid:
                return out
            auid, parent, required = self.described[self.class_names[parent]]

    def dynamic_value(self, o, pid):
        """A property with a file-local tag, read through the file's own definitions:
        an integer for integer and enumeration types, None for object references."""
        check(pid in self.dynamic, '%s: tag %04x is declared by no property definition' % (o.path, pid))
        form, b = o.props[pid]
        name, kind, f = self.types[self.dynamic[pid][1]]
        if form != 0x82:
            check(kind == 'VariableArray' and self.types[f['element']][1] == 'StrongObjectReference',
                  '%s: %04x of type %s stored as %02x' % (o.path, pid, name, form))
            return None
        values = None
        if kind == 'Enumeration':
            values = [v for v, _ in f['elements']]
            name, kind, f = self.types[f['element']]
        check(kind == 'Integer' and len(b) == f['size'], '%s: %04x does not read as a %s' % (o.path, pid, name))
        n = int.from_bytes(b, 'little', signed=f['signed'])
        check(values is None or n in values, '%s: %04x holds %d, not an element of its type' % (o.path, pid, n))
        return n

    def objects(self, o):
        """o and every object it holds by strong reference."""
        yield o
        for pid, (form, _) in sorted(o.props.items()):
            if form == 0x22:
                yield from self.objects(o.ref(pid))
            elif form in (0x32, 0x3A):
                for child in o.refs(pid, form):
                    yield from self.objects(child)

    def check_objects(self):
        """Every object holds the properties its class requires, by the model and by the
        file's own class definitions; the classes under the header are described in the
        file; every property with a file-local tag reads through the file's types."""
        for top, in_file in ((self.header, True), (self.meta, False)):
            for o in self.objects(top):
                check(o.cls in MODEL_CLASSES, o.path + ': class ' + o.cls + ' is not one the reader knows')
                want, c = set(), o.cls
                while c:
                    want |= set(MODEL_CLASSES[c][1])
                    c = MODEL_CLASSES[c][0]
                if in_file:
                    check(o.cls in self.described, o.path + ': class ' + o.cls + ' is not described in the file')
                    want |= self.file_required(o.cls)
                missing = sorted(want - set(o.props))
                check(not missing, '%s: the %s lacks its required %s' % (o.path, o.cls,
                                                                        ', '.join('%04x' % p for p in missing)))
                for pid in o.props:
                    if pid >= 0x8000:
                        self.dynamic_value(o, pid)
        check(uid(self.header.data(0x3b09)) == EDIT_PROTOCOL, 'the operational pattern is not the Edit Protocol')

    def data_def(self, o):
        tag, key_pid, key = o.weak(0x0201)
        check(self.paths[tag] == (0x0002, 0x3b04, 0x2605) and key_pid == 0x1b01, 'data definition reference')
        u = uid(key)
        check(u in self.datadefs, 'data definition missing from the dictionary: ' + u)
        return DATADEFS.get(u, uid_text(key))

    # -- dump ---------------------------------------------------------------

    def dump(self):
        content = self.header.ref(0x3b03)
        return {'mobs': [self.mob(m) for m in content.refs(0x1901, 0x3A)]}

    def mob(self, m):
        check(m.cls in ('MasterMob', 'SourceMob'), 'mob class ' + m.cls)
        for pid in (0x4404, 0x4405):
            check(len(m.data(pid)) == 8, 'mob time stamps')
        j = {'kind': 'master' if m.cls == 'MasterMob' else 'source'}
        if m.has(0x4402):
            j['name'] = m.string(0x4402)
        j['mob_id'] = mobid_text(m.data(0x4401))
        if m.cls == 'SourceMob':
            j['descriptor'] = self.descriptor(m.ref(0x4701))
        slots = []
        for i, s in enumerate(m.refs(0x4403)):
            check(s.cls == 'TimelineMobSlot', 'slot class')
            sj = {'index': i, 'slot_id': s.u(0x4801, 'I')}
            if s.has(0x4802):
                sj['name'] = s.string(0x4802)
            if s.has(0x4804):
                sj['physical_number'] = s.u(0x4804, 'I')
            sj['edit_rate'] = list(struct.unpack('<ii', s.data(0x4b01)))
            sj['origin'] = s.u(0x4b02, 'q')
            sj['segment'] = self.component(s.ref(0x4803))
            slots.append(sj)
        j['slots'] = slots
        return j

    def component(self, c):
        kinds = {'Sequence': 'sequence', 'Filler': 'filler', 'SourceClip': 'source_clip', 'Timecode': 'timecode'}
        check(c.cls in kinds, 'component class ' + c.cls)
        j = {'kind': kinds[c.cls]}
        dd = self.data_def(c)
        if c.cls != 'Timecode':
            j['data_def'] = dd
        if c.has(0x0202):
            j['length'] = c.u(0x0202, 'q')
        if c.cls == 'Sequence':
            j['components'] = [self.component(x) for x in c.refs(0x1001)]
        elif c.cls == 'SourceClip':
            if c.has(0x1101):
                j['source_mob_id'] = mobid_text(c.data(0x1101))
            j['source_slot_id'] = c.u(0x1102, 'I')
            if c.has(0x1201):
                j['start_time'] = c.u(0x1201, 'q')
        elif c.cls == 'Timecode':
            j['start'] = c.u(0x1501, 'q')
            j['fps'] = c.u(0x1502, 'H')
            drop = c.u(0x1503, 'B')
            check(drop in (0, 1), 'drop flag')
            j['drop'] = drop == 1
        return j

    def descriptor(self, d):
        j = {}
        rational = lambda pid: list(struct.unpack('<ii', d.data(pid)))
        locators = []
        for loc in d.refs(0x2f01):
            check(loc.cls == 'NetworkLocator', 'locator class')
            locators.append(loc.string(0x4001))
        file_part = [('sample_rate', rational(0x3001)), ('length', d.u(0x3002, 'q'))]
        if d.cls == 'MultipleDescriptor':
            j['kind'] = 'multiple'
            j['length'] = d.u(0x3002, 'q')
            j['sample_rate'] = rational(0x3001)
            if locators:
                j['locators'] = locators
            j['sub'] = [self.descriptor(x) for x in d.refs(0x3f01)]
            return j
        if d.cls in ('CDCIDescriptor', 'MPEGVideoDescriptor'):
            j['kind'] = 'cdci'
            if d.cls == 'MPEGVideoDescriptor':
                j['kind'] = 'mpeg_video'
                found = {}
                for local, (auid, _) in self.dynamic.items():
                    if d.has(local) and auid in MPEG:
                        found[MPEG[auid]] = self.dynamic_value(d, local)
                for k in ('max_gop', 'bit_rate', 'profile_and_level'):
                    if k in found:
                        j[k] = found[k]
            j['horizontal_subsampling'] = d.u(0x3302, 'I')
            if d.has(0x3308):
                j['vertical_subsampling'] = d.u(0x3308, 'I')
            if d.has(0x3303):
                j['color_siting'] = d.u(0x3303, 'B')
            j['component_width'] = d.u(0x3301, 'I')
            if d.has(0x3201):
                j['compression'] = uid_text(d.data(0x3201))
            j['image_aspect_ratio'] = rational(0x320e)
            for key, pids in (('displayed_view', (0x3208, 0x3209, 0x320a, 0x320b)),
                              ('sampled_view', (0x3204, 0x3205, 0x3206, 0x3207))):
                if d.has(pids[0]):
                    j[key] = {'height': d.u(pids[0], 'I'), 'width': d.u(pids[1], 'I'),
                              'x_offset': d.u(pids[2], 'i'), 'y_offset': d.u(pids[3], 'i')}
            j['stored_view'] = {'height': d.u(0x3202, 'I'), 'width': d.u(0x3203, 'I')}
            j['frame_layout'] = d.u(0x320c, 'B')
            lines = d.data(0x320d)
            j['video_line_map'] = list(struct.unpack('<%di' % (len(lines) // 4), lines))
        elif d.cls in ('SoundDescriptor', 'PCMDescriptor'):
            j['kind'] = 'pcm' if d.cls == 'PCMDescriptor' else 'sound'
            if d.cls == 'PCMDescriptor':
                j['average_bps'] = d.u(0x3d09, 'I')
                j['block_align'] = d.u(0x3d0a, 'H')
            j['channel_count'] = d.u(0x3d07, 'I')
            j['audio_sampling_rate'] = rational(0x3d03)
            j['quantization_bits'] = d.u(0x3d01, 'I')
            if d.has(0x3d06):
                j['compression'] = uid_text(d.data(0x3d06))
        else:
            raise Bad('descriptor class ' + d.cls)
        j.update(file_part)
        if locators:
            j['locators'] = locators
        return j


def read_file(path):
    with open(path, 'rb') as fh:
        data = fh.read()
    check_compound_file(data)
    f = olefile.OleFileIO(path)
    try:
        issues = [str(msg) for _, msg in f.parsing_issues]
        check(issues == ['incorrect CLSID in OLE header'], 'olefile defects: %r' % issues)
        r = Reader(f)
        r.check_objects()
        return r.dump()
    finally:
        f.close()


def check_streams(path):
    """A compound file of test streams (--cfb): the structure checks, olefile's reading,
    and each stream named K_N holds N bytes, byte i being (i + 7 * K) % 251."""
    with open(path, 'rb') as fh:
        check_compound_file(fh.read())
    f = olefile.OleFileIO(path)
    try:
        issues = [str(msg) for _, msg in f.parsing_issues]
        check(issues == ['incorrect CLSID in OLE header'], 'olefile defects: %r' % issues)
        names = f.listdir()
        check(names, 'no streams')
        for entry in names:
            k, n = (int(x) for x in entry[-1].split('_'))
            got = f.openstream(entry).read()
            check(len(got) == n, '%s: %d bytes read' % ('/'.join(entry), len(got)))
            pattern = bytes(range(251))
            pattern = pattern[7 * k % 251:] + pattern[:7 * k % 251]
            check(got == (pattern * (n // 251 + 1))[:n], '%s: content differs' % '/'.join(entry))
        return len(names)
    finally:
        f.close()


def by_id(dump):
    return {m['mob_id']: m for m in dump['mobs']}


def main(argv):
    if argv[:1] == ['--dump']:
        for p in argv[1:]:
            print(json.dumps(read_file(p), indent=2, ensure_ascii=False))
        return 0
    if argv[:1] == ['--cfb']:
        failed = 0
        for p in argv[1:]:
            try:
                print('%s: %d streams' % (p, check_streams(p)))
            except (Bad, OSError, ValueError, struct.error, IndexError) as e:
                failed += 1
                print('%s: %s: %s' % (p, type(e).__name__, e))
        return 1 if failed else 0
    failed = 0
    for p in argv:
        try:
            got = read_file(p)
            with open(p + '.json', encoding='utf-8') as fh:
                want = json.load(fh)
            check(len(got['mobs']) == len(want['mobs']), 'mob count')
            if by_id(got) != by_id(want):
                raise Bad('dump differs:\nfile:   %s\nmemory: %s' % (json.dumps(by_id(got), sort_keys=True),
                                                                      json.dumps(by_id(want), sort_keys=True)))
        except (Bad, OSError, KeyError, struct.error, IndexError) as e:
            failed += 1
            print('%s: %s: %s' % (p, type(e).__name__, e))
    print('%d file(s), %d failed' % (len(argv), failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
