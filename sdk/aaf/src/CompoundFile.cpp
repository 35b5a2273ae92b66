// Layout: header, then the FAT sectors, the DIFAT sectors (the FAT sectors past the
// header's 109), the MiniFAT, the directory, the mini stream and the streams of 4096
// bytes or more, each as one run of sectors. Sibling
// entries form a balanced binary search tree coloured red-black: nodes on an
// incomplete bottom level are red, all others black.
#include "CompoundFile.h"

#include <algorithm>
#include <stdexcept>

namespace aaflayer {

namespace {

// Sector sizes in bytes; a stream shorter than kMiniCutoff is stored in 64-byte mini sectors
// inside the mini stream, and any longer stream gets a run of 512-byte sectors.
constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kMiniSector = 64;
constexpr std::uint32_t kMiniCutoff = 4096;
// FAT markers: kFree for unused slots, kEndOfChain ends a chain, and kFatSect and kDifSect tag the
// sectors that hold the FAT and the DIFAT themselves.
constexpr std::uint32_t kFree = 0xFFFFFFFFu;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kFatSect = 0xFFFFFFFDu;
constexpr std::uint32_t kDifSect = 0xFFFFFFFCu;
// The sector count must stay below this so every sector id written is a real position, not a
// marker.
constexpr std::uint32_t kMaxSector = 0xFFFFFFFAu;  // ids above are markers
constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;
// The header's DIFAT array lists the first 109 FAT sectors; any more are listed in DIFAT sectors.
constexpr std::uint32_t kHeaderFatSlots = 109;
// 128 four-byte sector ids fit in one 512-byte sector.
constexpr std::uint32_t kIdsPerSector = kSector / 4;

// Little-endian writers; Put16 keeps only the low 16 bits of v.
void Put16(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::vector<std::uint8_t>& b, size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Folds only ASCII a-z and Latin-1 0xE0–0xFE except 0xF7 down by 32 (0xE9 becomes 0xC9); every
// other unit is returned unchanged.
char16_t Upper(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    return c;
}

// One directory entry as laid out.
struct DirEntry {
    // Points into the caller's CfbEntry tree, so that tree must not change while BuildCompoundFile
    // runs.
    const CfbEntry* src;
    std::uint8_t type;  // 1 storage, 2 stream, 5 root
    // Indices into Layout::dir; kNoStream marks a missing link.
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    // 1 is black and 0 is red, as Build assigns them.
    std::uint8_t colour = 1;  // black
    // start and size stay at these defaults for storages and empty streams; BuildCompoundFile
    // fills them for the rest.
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

// Flattens the CfbEntry tree into dir: each storage's children are appended as one contiguous,
// sorted block, then each child storage is expanded in turn.
class Layout {
public:
    // Index 0 is the root entry pushed by BuildCompoundFile before AddChildren(0).
    std::vector<DirEntry> dir;

    // Adds the children of entry `parent` (already in dir) and their subtrees.
    void AddChildren(std::uint32_t parent) {
        // e refers to the caller's CfbEntry, not to a dir element, so it stays valid while dir
        // reallocates during the push_backs below.
        const CfbEntry& e = *dir[parent].src;
        std::vector<const CfbEntry*> kids;
        for (const CfbEntry& c : e.children) kids.push_back(&c);
        // Sorting by CfbNameLess makes an in-order walk of the tree Build makes from these ids
        // follow directory order.
        std::sort(kids.begin(), kids.end(),
                  [](const CfbEntry* a, const CfbEntry* b) { return CfbNameLess(a->name, b->name); });
        // After sorting, two equal names end up adjacent, so one pass finds every duplicate,
        // including names that differ only in case within the folded ranges.
        for (size_t i = 1; i < kids.size(); ++i) {
            if (!CfbNameLess(kids[i - 1]->name, kids[i]->name)) throw std::length_error("duplicate entry name");
        }
        std::vector<std::uint32_t> ids;
        for (const CfbEntry* k : kids) {
            // 31 units plus a terminating zero fill the 64-byte name field written at offset 0 of
            // the entry.
            if (k->name.empty() || k->name.size() > 31) throw std::length_error("entry name length");
            // Keeps every entry index below the kNoStream marker used for empty links.
            if (dir.size() >= 0xFFFFFFF0u) throw std::length_error("too many entries");
            ids.push_back(static_cast<std::uint32_t>(dir.size()));
            DirEntry d;
            d.src = k;
            d.type = k->storage ? 1 : 2;
            dir.push_back(d);
        }
        if (!ids.empty()) {
            // height is the smallest h with 2^h − 1 ≥ n; for 5 children h = 3, the tree is not
            // perfect, and its depth-2 nodes are red.
            int height = 0;
            Depth(kids.size(), &height);
            const bool perfect = kids.size() == (size_t(1) << height) - 1;
            // The parent's child link points at the tree's root, the median child.
            dir[parent].child = Build(ids, 0, ids.size(), 0, height, perfect);
        }
        // Recursing only after every sibling is appended keeps this sibling block's ids
        // contiguous; recursion goes as deep as the storages nest.
        for (std::uint32_t id : ids) {
            if (dir[id].type == 1) AddChildren(id);
        }
    }

private:
    static void Depth(size_t n, int* height) {
        *height = 0;
        while ((size_t(1) << *height) - 1 < n) ++*height;
    }

    // Median split: subtree sizes differ by at most one, so every empty link lies on
    // the last two levels and the bottom-level red nodes keep black heights equal.
    std::uint32_t Build(const std::vector<std::uint32_t>& ids, size_t lo, size_t hi, int depth, int height,
                        bool perfect) {
        if (lo >= hi) return kNoStream;
        // Tracing 5 ids: the root is ids[2], its left subtree holds ids[0..1] with root ids[1],
        // its right holds ids[3..4] with root ids[4]; ids[0] and ids[3] sit at depth 2 and are
        // coloured red.
        const size_t mid = lo + (hi - lo) / 2;
        const std::uint32_t id = ids[mid];
        dir[id].left = Build(ids, lo, mid, depth + 1, height, perfect);
        dir[id].right = Build(ids, mid + 1, hi, depth + 1, height, perfect);
        // A perfect tree has no incomplete level, so all its nodes stay black.
        dir[id].colour = (!perfect && depth == height - 1) ? 0 : 1;
        return id;
    }
};

// Rounds up: CeilDiv(100, 64) is 2.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace

// A shorter name sorts first ("B" before "AA"); same-length names compare unit by unit after
// Upper, and equal names return false, giving a strict ordering.
bool CfbNameLess(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = Upper(a[i]), y = Upper(b[i]);
        if (x != y) return x < y;
    }
    return false;
}

// Lays out the directory, sizes every region, computes how many FAT and DIFAT sectors cover them,
// then fills the FAT, MiniFAT, stream data, header, DIFAT and directory into one zeroed buffer.
std::vector<std::uint8_t> BuildCompoundFile(const CfbEntry& root, const std::uint8_t headerClsid[16]) {
    Layout lay;
    DirEntry r;
    r.src = &root;
    r.type = 5;
    lay.dir.push_back(r);
    lay.AddChildren(0);

    // Streams: small ones go to the mini stream, the others get sector runs.
    std::uint64_t miniSectors = 0, bigSectors = 0;
    // First pass: small streams get consecutive mini-sector starts here; large streams are only
    // counted, and their sector starts are given in the second pass.
    for (DirEntry& d : lay.dir) {
        if (d.type != 2) continue;
        d.size = d.src->data.size();
        // Empty streams keep start kEndOfChain and size 0 and take no space in either stream area.
        if (d.size == 0) continue;
        // A 100-byte stream takes 2 mini sectors (128 bytes); a 4096-byte stream goes to ordinary
        // sectors.
        if (d.size < kMiniCutoff) {
            d.start = static_cast<std::uint32_t>(miniSectors);
            miniSectors += CeilDiv(d.size, kMiniSector);
        } else {
            bigSectors += CeilDiv(d.size, kSector);
        }
    }
    const std::uint64_t miniStreamBytes = miniSectors * kMiniSector;
    // The mini stream is itself stored in ordinary sectors.
    const std::uint64_t miniStreamSectors = CeilDiv(miniStreamBytes, kSector);
    // One 4-byte MiniFAT entry per mini sector.
    const std::uint64_t miniFatSectors = CeilDiv(miniSectors * 4, kSector);
    // Each directory entry takes 128 bytes, so four fit in a sector.
    const std::uint64_t dirSectors = CeilDiv(lay.dir.size() * 128, kSector);
    const std::uint64_t content = miniFatSectors + dirSectors + miniStreamSectors + bigSectors;
    // The FAT covers every sector, its own and the DIFAT's included; each DIFAT sector
    // lists 127 FAT sectors and links to the next.
    std::uint64_t fatSectors = std::max<std::uint64_t>(1, CeilDiv(content, kIdsPerSector - 1));
    std::uint64_t difatSectors = 0;
    // Grows the FAT until it has a slot for every content, FAT and DIFAT sector: for 300 content
    // sectors, fatSectors starts at 3, difatSectors is 0, and 3 × 128 = 384 ≥ 303 stops the loop.
    for (;;) {
        difatSectors = fatSectors > kHeaderFatSlots ? CeilDiv(fatSectors - kHeaderFatSlots, kIdsPerSector - 1) : 0;
        if (fatSectors * kIdsPerSector >= content + fatSectors + difatSectors) break;
        ++fatSectors;
    }
    const std::uint64_t total = fatSectors + difatSectors + content;
    // Checked before the narrowing casts below, which assume every sector index fits 32 bits.
    if (total >= kMaxSector) throw std::length_error("file too large for 32-bit sector numbers");

    // Sector order: FAT from 0, then DIFAT, MiniFAT, directory, mini stream, and large streams
    // from next onward.
    const std::uint32_t firstDifat = static_cast<std::uint32_t>(fatSectors);
    const std::uint32_t firstMiniFat = static_cast<std::uint32_t>(fatSectors + difatSectors);
    const std::uint32_t firstDir = static_cast<std::uint32_t>(firstMiniFat + miniFatSectors);
    const std::uint32_t firstMiniStream = static_cast<std::uint32_t>(firstDir + dirSectors);
    std::uint32_t next = static_cast<std::uint32_t>(firstMiniStream + miniStreamSectors);

    // One extra sector for the header; the buffer starts zeroed, so padding and unwritten fields
    // are zero.
    std::vector<std::uint8_t> out((total + 1) * kSector, 0);
    std::vector<std::uint32_t> fat(fatSectors * kIdsPerSector, kFree);
    // Links count consecutive sectors starting at first; a count of 0 writes nothing.
    auto chain = [&fat](std::uint32_t first, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            fat[first + i] = i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : kEndOfChain;
        }
    };
    for (std::uint32_t i = 0; i < fatSectors; ++i) fat[i] = kFatSect;
    for (std::uint32_t i = 0; i < difatSectors; ++i) fat[firstDifat + i] = kDifSect;
    chain(firstMiniFat, miniFatSectors);
    chain(firstDir, dirSectors);
    chain(firstMiniStream, miniStreamSectors);

    std::vector<std::uint32_t> miniFat(miniFatSectors * kIdsPerSector, kFree);
    // The header fills bytes 0–511, so sector s begins at (s + 1) × 512; sector 0 begins at byte
    // 512.
    auto sectorAt = [](std::uint32_t s) { return (static_cast<size_t>(s) + 1) * kSector; };
    for (DirEntry& d : lay.dir) {
        if (d.type != 2 || d.size == 0) continue;
        const std::vector<std::uint8_t>& data = d.src->data;
        // This pass visits entries in the same order as the first, so each small stream's start
        // from that pass is reused here.
        if (d.size < kMiniCutoff) {
            const std::uint64_t n = CeilDiv(d.size, kMiniSector);
            for (std::uint64_t i = 0; i < n; ++i) {
                miniFat[d.start + i] = i + 1 < n ? static_cast<std::uint32_t>(d.start + i + 1) : kEndOfChain;
            }
            std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(
                                                                 sectorAt(firstMiniStream) + d.start * kMiniSector));
        } else {
            // Each large stream gets one contiguous run starting at next.
            d.start = next;
            const std::uint64_t n = CeilDiv(d.size, kSector);
            chain(next, n);
            std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(sectorAt(next)));
            next = static_cast<std::uint32_t>(next + n);
        }
    }
    // The root entry records where the mini stream starts and how many bytes it holds.
    lay.dir[0].start = miniSectors ? firstMiniStream : kEndOfChain;
    lay.dir[0].size = miniStreamBytes;

    // Header.
    static const std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(kSignature, kSignature + 8, out.begin());
    std::copy(headerClsid, headerClsid + 16, out.begin() + 8);
    Put16(out, 0x18, 0x003E);
    Put16(out, 0x1A, 0x0003);
    Put16(out, 0x1C, 0xFFFE);
    Put16(out, 0x1E, 9);
    Put16(out, 0x20, 6);
    Put32(out, 0x2C, static_cast<std::uint32_t>(fatSectors));
    Put32(out, 0x30, firstDir);
    Put32(out, 0x38, kMiniCutoff);
    // An empty MiniFAT or DIFAT is recorded with kEndOfChain as its start.
    Put32(out, 0x3C, miniFatSectors ? firstMiniFat : kEndOfChain);
    Put32(out, 0x40, static_cast<std::uint32_t>(miniFatSectors));
    Put32(out, 0x44, difatSectors ? firstDifat : kEndOfChain);
    Put32(out, 0x48, static_cast<std::uint32_t>(difatSectors));
    // FAT sectors are numbered from 0, so header slot i names sector i while i < fatSectors and is
    // kFree otherwise.
    for (std::uint32_t i = 0; i < kHeaderFatSlots; ++i) Put32(out, 0x4C + 4 * i, i < fatSectors ? i : kFree);
    // DIFAT sector k lists FAT ids 109 + 127k onward, with its last slot linking to the next DIFAT
    // sector; with 240 FAT sectors there are 2 DIFAT sectors, the first listing 109–235 and the
    // second 236–239 followed by kFree.
    for (std::uint32_t k = 0; k < difatSectors; ++k) {
        const size_t at = sectorAt(firstDifat + k);
        for (std::uint32_t j = 0; j + 1 < kIdsPerSector; ++j) {
            const std::uint64_t fatId = kHeaderFatSlots + std::uint64_t(k) * (kIdsPerSector - 1) + j;
            Put32(out, at + 4 * j, fatId < fatSectors ? static_cast<std::uint32_t>(fatId) : kFree);
        }
        Put32(out, at + 4 * (kIdsPerSector - 1), k + 1 < difatSectors ? firstDifat + k + 1 : kEndOfChain);
    }

    // The FAT occupies sectors 0 onward, so its entries are written contiguously from the first
    // sector.
    for (size_t i = 0; i < fat.size(); ++i) Put32(out, sectorAt(0) + 4 * i, fat[i]);
    for (size_t i = 0; i < miniFat.size(); ++i) Put32(out, sectorAt(firstMiniFat) + 4 * i, miniFat[i]);

    // Directory; unused slots of the last sector stay empty entries.
    const size_t dirAt = sectorAt(firstDir);
    // Every slot in the directory sectors gets kNoStream links, so trailing unused slots read as
    // empty entries.
    for (size_t i = 0; i < dirSectors * (kSector / 128); ++i) {
        const size_t at = dirAt + i * 128;
        Put32(out, at + 0x44, kNoStream);
        Put32(out, at + 0x48, kNoStream);
        Put32(out, at + 0x4C, kNoStream);
        if (i >= lay.dir.size()) continue;
        const DirEntry& d = lay.dir[i];
        const std::u16string name = d.type == 5 ? std::u16string(u"Root Entry") : d.src->name;
        for (size_t k = 0; k < name.size(); ++k) Put16(out, at + 2 * k, name[k]);
        // The byte length counts the terminating zero already present in the buffer: "Root Entry"
        // is 10 units, giving 22.
        Put16(out, at + 0x40, static_cast<std::uint32_t>((name.size() + 1) * 2));
        out[at + 0x42] = d.type;
        out[at + 0x43] = d.colour;
        Put32(out, at + 0x44, d.left);
        Put32(out, at + 0x48, d.right);
        Put32(out, at + 0x4C, d.child);
        // Streams leave the CLSID field zero.
        if (d.type != 2) std::copy(d.src->clsid, d.src->clsid + 16, out.begin() + static_cast<std::ptrdiff_t>(at + 0x50));
        // Storages record start 0 and size 0.
        Put32(out, at + 0x74, d.type == 1 ? 0 : d.start);
        Put64(out, at + 0x78, d.type == 1 ? 0 : d.size);
    }
    return out;
}

}  // namespace aaflayer
