// Byte forms of the file encoding against bytes worked out by hand from the format:
// little-endian values, storage names, property streams, collection indexes and the
// compound-file layout of the smallest files; and compound files at the layout's
// boundaries (the mini-stream cutoff, a second FAT sector, the first DIFAT sector),
// each read back by aaf_read.py's structure checks and by python3-olefile.
#include "CompoundFile.h"
#include "StoredFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#endif

namespace {

using aaflayer::Bytes;

Bytes Of(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

std::string Ascii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

std::uint32_t U32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(StoredFormat, ValuesAreLittleEndianFieldByField) {
    Bytes b;
    aaflayer::PutAUID(b, aafUID_t{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}});
    EXPECT_EQ(Of({4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}), b);

    aafMobID_t id = {{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00}, 0x13, 0, 0, 1,
                     {0xAABBCCDD, 0x1122, 0x3344, {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80}}};
    b.clear();
    aaflayer::PutMobID(b, id);
    EXPECT_EQ(Of({0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00,  // label
                  0x13, 0x00, 0x00, 0x01,                                                  // length, instance
                  0xDD, 0xCC, 0xBB, 0xAA, 0x22, 0x11, 0x44, 0x33,                          // material Data1-3
                  0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80}),                        // Data4
              b);

    b.clear();
    aafTimeStamp_t ts{};
    ts.date = {2026, 12, 13};
    ts.time = {23, 59, 7, 0};
    aaflayer::PutTimeStamp(b, ts);
    EXPECT_EQ(Of({0xEA, 0x07, 12, 13, 23, 59, 7, 0}), b);

    // UTF-16LE with a terminating zero; U+1F3AC as a surrogate pair.
    b.clear();
    aaflayer::PutString(b, L"Ab\u00E9\U0001F3AC");
    EXPECT_EQ(Of({0x41, 0, 0x62, 0, 0xE9, 0, 0x3C, 0xD8, 0xAC, 0xDF, 0, 0}), b);
    b.clear();
    aaflayer::PutString(b, L"");
    EXPECT_EQ(Of({0, 0}), b);
}

TEST(StoredFormat, NamesCarryTheTagAndAreSqueezedToTheirLimit) {
    using aaflayer::kCollectionNameLimit;
    using aaflayer::kRefNameLimit;
    using aaflayer::StoredName;
    EXPECT_EQ("Header-2", Ascii(StoredName("Header", 0x0002, kRefNameLimit)));
    EXPECT_EQ("Content-3b03", Ascii(StoredName("Content", 0x3b03, kRefNameLimit)));
    EXPECT_EQ("Mobs-1901", Ascii(StoredName("Mobs", 0x1901, kCollectionNameLimit)));
    EXPECT_EQ("Identifi-ionList-3b06", Ascii(StoredName("IdentificationList", 0x3b06, kCollectionNameLimit)));
    EXPECT_EQ("Containe-nitions-2608", Ascii(StoredName("ContainerDefinitions", 0x2608, kCollectionNameLimit)));
    EXPECT_EQ("EssenceDescription-4701", Ascii(StoredName("EssenceDescription", 0x4701, kRefNameLimit)));
    EXPECT_EQ("ABCDEFGHIJKLM-UVWXYZabcdef-ffff",
              Ascii(StoredName("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", 0xffff, kRefNameLimit)));
    EXPECT_EQ("Mobs-1901{0}", Ascii(aaflayer::ElementName(u"Mobs-1901", 0)));
    EXPECT_EQ("Slots-4403{1a}", Ascii(aaflayer::ElementName(u"Slots-4403", 26)));
}

TEST(StoredFormat, PropertiesStreamHasIndexThenValues) {
    const Bytes b = aaflayer::PropertiesStream({
        {0x1502, aaflayer::kSFData, Of({0x19, 0x00})},
        {0x4803, aaflayer::kSFStrongRef, Of({'S', 0, 0, 0})},
    });
    EXPECT_EQ(Of({0x4C, 0x20, 2, 0,              // byte order 'L', version, count
                  0x02, 0x15, 0x82, 0, 2, 0,     // pid, stored form, length
                  0x03, 0x48, 0x22, 0, 4, 0,     //
                  0x19, 0x00, 'S', 0, 0, 0}),    // values
              b);
    EXPECT_THROW(aaflayer::PropertiesStream({{0x1502, aaflayer::kSFData, Bytes()}}), std::length_error);
    EXPECT_THROW(aaflayer::PropertiesStream({{0x4402, aaflayer::kSFData, Bytes(65536, 1)}}), std::length_error);
    EXPECT_NO_THROW(aaflayer::PropertiesStream({{0x4402, aaflayer::kSFData, Bytes(65535, 1)}}));
}

TEST(StoredFormat, CollectionIndexesAndReferences) {
    EXPECT_EQ(Of({2, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // count, first free, last free
                  0, 0, 0, 0, 1, 0, 0, 0}),                         // local keys
              aaflayer::VectorIndex(2));
    const Bytes key = Of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    Bytes set = Of({1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // count, first free, last free
                    0x01, 0x1B, 16,                                   // key pid, key size
                    0, 0, 0, 0, 1, 0, 0, 0});                         // local key, reference count
    set.insert(set.end(), key.begin(), key.end());
    EXPECT_EQ(set, aaflayer::SetIndex(0x1b01, {key}, 16));
    EXPECT_THROW(aaflayer::SetIndex(0x4401, {key}, 32), std::length_error);

    Bytes weak = Of({0, 0, 0x01, 0x1B, 16});  // tag, key pid, key size
    weak.insert(weak.end(), key.begin(), key.end());
    EXPECT_EQ(weak, aaflayer::WeakRef(0, 0x1b01, key));

    EXPECT_EQ(Of({0x4C, 2, 0, 7, 0, 0, 0,               // byte order, paths, pids with terminators
                  0x02, 0, 0x04, 0x3B, 0x05, 0x26, 0, 0,  //
                  0x01, 0, 0x03, 0, 0, 0}),
              aaflayer::ReferencedProperties({{0x0002, 0x3b04, 0x2605}, {0x0001, 0x0003}}));
}

TEST(CompoundFile, SmallestFileIsHeaderFatMiniFatDirectoryAndMiniStream) {
    aaflayer::CfbEntry root;
    root.storage = true;
    root.clsid[0] = 0xA5;
    aaflayer::CfbEntry a;
    a.name = u"a";
    a.data = Of({7, 8, 9});
    root.children.push_back(a);
    std::uint8_t sig[16];
    for (int i = 0; i < 16; ++i) sig[i] = static_cast<std::uint8_t>(0x40 + i);
    const Bytes f = aaflayer::BuildCompoundFile(root, sig);
    // Header, then FAT (0), MiniFAT (1), directory (2), mini stream (3).
    ASSERT_EQ(5u * 512, f.size());
    EXPECT_EQ(Of({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), Bytes(f.begin(), f.begin() + 8));
    EXPECT_EQ(Bytes(sig, sig + 16), Bytes(f.begin() + 8, f.begin() + 24));
    EXPECT_EQ(Of({0x3E, 0, 3, 0, 0xFE, 0xFF, 9, 0, 6, 0}), Bytes(f.begin() + 0x18, f.begin() + 0x22));
    EXPECT_EQ(1u, U32(f, 0x2C));           // FAT sectors
    EXPECT_EQ(2u, U32(f, 0x30));           // first directory sector
    EXPECT_EQ(4096u, U32(f, 0x38));        // mini-stream cutoff
    EXPECT_EQ(1u, U32(f, 0x3C));           // first MiniFAT sector
    EXPECT_EQ(1u, U32(f, 0x40));           // MiniFAT sectors
    EXPECT_EQ(0xFFFFFFFEu, U32(f, 0x44));  // no DIFAT
    EXPECT_EQ(0u, U32(f, 0x4C));           // the FAT is sector 0
    EXPECT_EQ(0xFFFFFFFFu, U32(f, 0x50));
    const size_t fat = 512, miniFat = 1024, dir = 1536, mini = 2048;
    EXPECT_EQ(0xFFFFFFFDu, U32(f, fat));
    EXPECT_EQ(0xFFFFFFFEu, U32(f, fat + 4));
    EXPECT_EQ(0xFFFFFFFEu, U32(f, fat + 8));
    EXPECT_EQ(0xFFFFFFFEu, U32(f, fat + 12));
    EXPECT_EQ(0xFFFFFFFFu, U32(f, fat + 16));
    EXPECT_EQ(0xFFFFFFFEu, U32(f, miniFat));
    EXPECT_EQ(0xFFFFFFFFu, U32(f, miniFat + 4));
    // Root entry: name, its length, type 5, black, child 1, mini stream at 3 of 64 bytes.
    EXPECT_EQ(Of({'R', 0, 'o', 0, 'o', 0, 't', 0, ' ', 0, 'E', 0}), Bytes(f.begin() + dir, f.begin() + dir + 12));
    EXPECT_EQ(22, f[dir + 0x40]);
    EXPECT_EQ(5, f[dir + 0x42]);
    EXPECT_EQ(1, f[dir + 0x43]);
    EXPECT_EQ(1u, U32(f, dir + 0x4C));
    EXPECT_EQ(0xA5, f[dir + 0x50]);
    EXPECT_EQ(3u, U32(f, dir + 0x74));
    EXPECT_EQ(64u, U32(f, dir + 0x78));
    // The stream "a": 3 bytes at mini sector 0.
    const size_t e = dir + 128;
    EXPECT_EQ(Of({'a', 0, 0, 0}), Bytes(f.begin() + e, f.begin() + e + 4));
    EXPECT_EQ(4, f[e + 0x40]);
    EXPECT_EQ(2, f[e + 0x42]);
    EXPECT_EQ(0xFFFFFFFFu, U32(f, e + 0x44));
    EXPECT_EQ(0xFFFFFFFFu, U32(f, e + 0x48));
    EXPECT_EQ(0u, U32(f, e + 0x74));
    EXPECT_EQ(3u, U32(f, e + 0x78));
    EXPECT_EQ(Of({7, 8, 9, 0}), Bytes(f.begin() + mini, f.begin() + mini + 4));
    // The two unused entries of the directory sector are empty.
    EXPECT_EQ(0, f[dir + 2 * 128 + 0x42]);
    EXPECT_EQ(0xFFFFFFFFu, U32(f, dir + 3 * 128 + 0x4C));
}

TEST(CompoundFile, SiblingsFormARedBlackSearchTree) {
    EXPECT_TRUE(aaflayer::CfbNameLess(u"z", u"bb"));  // shorter first
    EXPECT_TRUE(aaflayer::CfbNameLess(u"abc", u"ABD"));
    EXPECT_FALSE(aaflayer::CfbNameLess(u"ABC", u"abc"));

    aaflayer::CfbEntry root;
    root.storage = true;
    for (const char16_t* n : {u"d", u"b", u"a", u"c"}) {
        aaflayer::CfbEntry s;
        s.name = n;
        s.storage = true;
        root.children.push_back(s);
    }
    std::uint8_t sig[16] = {};
    const Bytes f = aaflayer::BuildCompoundFile(root, sig);
    const size_t dir = 512 * (U32(f, 0x30) + 1);
    // Entries 1..4 are a, b, c, d; c is the root, b and d its children, a the red leaf.
    auto entry = [&](int i) { return dir + 128 * static_cast<size_t>(i); };
    EXPECT_EQ(3u, U32(f, entry(0) + 0x4C));
    EXPECT_EQ(2u, U32(f, entry(3) + 0x44));
    EXPECT_EQ(4u, U32(f, entry(3) + 0x48));
    EXPECT_EQ(1u, U32(f, entry(2) + 0x44));
    EXPECT_EQ(0xFFFFFFFFu, U32(f, entry(2) + 0x48));
    EXPECT_EQ(0, f[entry(1) + 0x43]);
    EXPECT_EQ(1, f[entry(2) + 0x43]);
    EXPECT_EQ(1, f[entry(3) + 0x43]);
    EXPECT_EQ(1, f[entry(4) + 0x43]);

    // Names the directory cannot hold.
    root.children[0].name = std::u16string(32, u'x');
    EXPECT_THROW(aaflayer::BuildCompoundFile(root, sig), std::length_error);
    root.children[0].name = u"b";
    EXPECT_THROW(aaflayer::BuildCompoundFile(root, sig), std::length_error);  // twice the same
}

// ---------------------------------------------------------------------------
// Files at the layout's boundaries.

// Stream K_N: N bytes, byte i being (i + 7 * K) % 251 (what aaf_read.py --cfb expects).
aaflayer::CfbEntry PatternStream(int k, size_t n) {
    aaflayer::CfbEntry e;
    const std::string name = std::to_string(k) + "_" + std::to_string(n);
    e.name = std::u16string(name.begin(), name.end());
    e.data.resize(n);
    for (size_t i = 0; i < n; ++i) e.data[i] = static_cast<std::uint8_t>((i + 7 * static_cast<size_t>(k)) % 251);
    return e;
}

// The AAF signature, which aaf_read.py looks for.
const std::uint8_t kSig[16] = {0x41, 0x41, 0x46, 0x42, 0x0D, 0x00, 0x4F, 0x4D,
                               0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0xFF};

// Writes the file and has aaf_read.py --cfb check it; its output on failure.
::testing::AssertionResult ReadersAccept(const Bytes& file, const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / ("cfb-" + name + ".cfb");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) return ::testing::AssertionFailure() << "cannot write " << path.string();
    }
    const std::string cmd = std::string(KP_PYTHON3) + " " + AAF_READ_SCRIPT + " --cfb \"" + path.string() + "\" 2>&1";
    std::string output;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return ::testing::AssertionFailure() << "cannot run " << cmd;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    const int status = pclose(p);
    std::filesystem::remove(path);
    if (status != 0) return ::testing::AssertionFailure() << output;
    return ::testing::AssertionSuccess();
}

std::uint64_t Sectors(const Bytes& f) { return f.size() / 512 - 1; }

// Below the cutoff a stream lives in the mini stream; at it and above, in sectors.
TEST(CompoundFileBoundaries, OnlyStreamsBelowTheCutoffLiveInTheMiniStream) {
    aaflayer::CfbEntry root;
    root.storage = true;
    root.children = {PatternStream(0, 4095), PatternStream(1, 4096), PatternStream(2, 4097), PatternStream(3, 1)};
    const Bytes f = aaflayer::BuildCompoundFile(root, kSig);
    // Only the 4095 and 1-byte streams are in the mini stream: 64 + 1 mini sectors.
    const size_t dir = 512 * (U32(f, 0x30) + 1);
    EXPECT_EQ(65u * 64, U32(f, dir + 0x78));
    EXPECT_TRUE(ReadersAccept(f, "cutoff"));

    for (size_t n : {4095u, 4096u, 4097u}) {
        SCOPED_TRACE(n);
        root.children = {PatternStream(5, n)};
        EXPECT_TRUE(ReadersAccept(aaflayer::BuildCompoundFile(root, kSig), "one-" + std::to_string(n)));
    }
}

// The FAT covers every sector, its own included; then the DIFAT sectors too, once
// the header's 109 FAT slots are full. A file of one stream in sectors holds the
// stream's sectors, one directory sector, the FAT and the DIFAT sectors.
TEST(CompoundFileBoundaries, FatAndDifatCountTheirOwnSectors) {
    struct Case {
        std::uint64_t content;  // directory and stream sectors
        std::uint32_t fat, difat;
    };
    const Case cases[] = {
        {126, 1, 0},          // 127 sectors in all
        {127, 1, 0},          // 128: the one FAT sector is full
        {128, 2, 0},          // 129 would need its own FAT entry: a 2nd FAT sector
        {109 * 127, 109, 0},  // every FAT slot of the header used, each FAT sector full
        {109 * 127 + 1, 110, 1},
        {110 * 127, 111, 1},  // 110 FAT sectors would cover all but the DIFAT sector
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        aaflayer::CfbEntry root;
        root.storage = true;
        root.children = {PatternStream(1, static_cast<size_t>(c.content - 1) * 512)};
        const Bytes f = aaflayer::BuildCompoundFile(root, kSig);
        EXPECT_EQ(c.fat, U32(f, 0x2C));
        EXPECT_EQ(c.difat, U32(f, 0x48));
        EXPECT_EQ(c.content + c.fat + c.difat, Sectors(f));
        EXPECT_TRUE(ReadersAccept(f, "sectors-" + std::to_string(c.content)));
    }
}

}  // namespace
