// The lazy atom tree: child scan, leaf fallback, tail child, xml payloads, and the
// hostile sizes and nests that must neither crash, loop nor over-allocate.
#include <gtest/gtest.h>

#include <string>

#include "KpQTFile.h"
#include "Mp4Builder.h"

using namespace mp4test;

namespace {

std::string Narrow(const CKpString& s) { return std::string(s.Str().begin(), s.Str().end()); }

// A file holding the given top-level bytes after an ftyp; returns the element of
// the type found at the top level.
struct Tree {
    // The ftyp in front gives each tree a plausible first top-level atom. The reader is built over
    // a recorded source, so every read it makes lands in log and the tests can bound how much of
    // the file was touched.
    explicit Tree(Bytes topLevel) : file(Recorded(Cat({Atom("ftyp", BE32(0)), topLevel}), log)) {}
    // Looks only among the file's own children; deep is passed straight to ChildOfType.
    CKpQTFileElement* Top(const char* type, bool deep = false) { return file.ChildOfType(KpFourCC4(type), deep); }
    // Packs exactly four bytes big-endian, NULs included, so "moov" gives 0x6D6F6F76 and "\0abc"
    // gives 0x00616263. The uint8_t casts keep a byte such as 0x80 from sign-extending over the
    // higher bytes.
    static uint32_t KpFourCC4(const char* t) {
        return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
               uint8_t(t[3]);
    }
    // Declared before file on purpose: members are built in declaration order, so log already
    // exists when the file's constructor hands it to Recorded.
    ReadLog log;
    CKpQTFile file;
};

}  // namespace

TEST(QTFileElementScan, SizeZeroChildExtendsToTheEndOfItsParent) {
    // moov { free(8), udta with size 0 and 20 payload bytes }
    Bytes payload(20, 0x11);
    // moov holds an 8-byte free, then a udta header of size 0 followed by 20 payload bytes. Size 0
    // must stretch udta to moov's end, giving 8 + 20 = 28.
    Tree t(Atom("moov", {Atom("free", {}), RawHeader(0, "udta"), payload}));
    CKpQTFileElement* moov = t.Top("moov");
    ASSERT_NE(moov, nullptr);
    const CKpQTElementList* children = moov->GetChildren(false);
    ASSERT_EQ(children->size(), 2u);
    const CKpQTFileElement& udta = *(*children)[1];
    EXPECT_EQ(udta.GetType(), KpFourCC("udta"));
    EXPECT_EQ(udta.GetAtomSize(), 28u);
    EXPECT_EQ(udta.GetPosition() + udta.GetAtomSize(), moov->GetPosition() + moov->GetAtomSize());
}

TEST(QTFileElementScan, SizeOneChildHasSixteenByteHeader) {
    // Atom64 writes the size-1 marker with a 64-bit size, so the header is 16 bytes and udta is 16
    // + 10 = 26. The free after it is found only if the scan steps by that 64-bit size.
    Tree t(Atom("moov", {Atom64("udta", Bytes(10, 0)), Atom("free", {})}));
    const CKpQTElementList* children = t.Top("moov")->GetChildren(false);
    ASSERT_EQ(children->size(), 2u);
    const CKpQTFileElement& udta = *(*children)[0];
    EXPECT_EQ(udta.GetAtomSize(), 26u);
    EXPECT_EQ(udta.GetDataPosition(), udta.GetPosition() + 16);
    EXPECT_EQ((*children)[1]->GetType(), KpFourCC("free"));
}

TEST(QTFileElementScan, ImplausibleFirstChildTurnsTheParentIntoALeaf) {
    struct Case {
        const char* name;
        Bytes firstChild;
    };
    const Case cases[] = {
        {"size 7", RawHeader(7, "abcd")},
        {"space first", RawHeader(16, " abc")},
        {"byte above 0x7F", RawHeader(16, "ab\x80z")},
        {"past the parent", RawHeader(400, "abcd")},
    };
    // Each first child fails a different check: a size below the 8-byte header, a type opening
    // with a space, a type byte above 0x7F, or a size running past its parent. In each case the
    // parent gives up on children and keeps its own bytes as data.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t(Atom("udta", Cat({c.firstChild, Bytes(8, 0)})));
        CKpQTFileElement* udta = t.Top("udta");
        ASSERT_NE(udta, nullptr);
        EXPECT_TRUE(udta->GetChildren(false)->empty());
        EXPECT_EQ(udta->GetData().size(), udta->GetAtomSize());
        EXPECT_EQ(udta->GetData()[4], 'u');  // the whole atom from its size field
        EXPECT_EQ(udta->ChildOfType(KpFourCC("abcd"), false), nullptr);
    }
}

TEST(QTFileElementScan, BadChildAfterGoodOnesBecomesATailChildCoveringTheRest) {
    // free with 4 payload bytes is 12 bytes. The next header claims size 4, below a header, so it
    // becomes a tail child over the remaining 8 + 12 = 20 bytes. Its data holds all 20, while its
    // data position still lies past the 8-byte header.
    Tree t(Atom("udta", {Atom("free", Bytes(4, 0)), RawHeader(4, "abcd"), Bytes(12, 0x22)}));
    CKpQTFileElement* udta = t.Top("udta");
    const CKpQTElementList* children = udta->GetChildren(false);
    ASSERT_EQ(children->size(), 2u);
    const CKpQTFileElement& tail = *(*children)[1];
    EXPECT_EQ(tail.GetType(), KpFourCC("abcd"));
    EXPECT_EQ(tail.GetAtomSize(), 20u);
    EXPECT_EQ(tail.GetData().size(), 20u);
    EXPECT_EQ(tail.GetDataPosition(), tail.GetPosition() + 8);
}

TEST(QTFileElementScan, TailChildOfAnImplausibleTypeHasTypeZero) {
    // The type 0x01020304 fails the plausibility check, so the tail child is kept but typed 0
    // instead of taking the bogus type.
    Tree t(Atom("udta", {Atom("free", {}), RawHeader(12, "\x01\x02\x03\x04"), Bytes(4, 0)}));
    const CKpQTElementList* children = t.Top("udta")->GetChildren(false);
    ASSERT_EQ(children->size(), 2u);
    EXPECT_EQ((*children)[1]->GetType(), 0u);
}

TEST(QTFileElementScan, XmlPayloadIsReadWithoutTheDeepFlag) {
    struct Case {
        Bytes xmlAtom;
        std::string payload;
    };
    // The payload starts after the header and four more bytes, which FullAtom fills with version
    // and flags. An 8- or 11-byte atom leaves nothing after those, and the 64-bit case gives 16 +
    // 4 bytes skipped before "hi".
    const Case cases[] = {
        {FullAtom("xml ", 0, 0, Bytes{'<', 'a', '/', '>'}), "<a/>"},
        {Atom("xml ", {}), ""},                // 8 bytes: no payload
        {Atom("xml ", Bytes(3, 'x')), ""},     // 11 bytes: no payload
        {Atom64("xml ", Bytes{0, 0, 0, 0, 'h', 'i'}), "hi"},
    };
    for (const Case& c : cases) {
        Tree t(Atom("meta", {c.xmlAtom}));
        CKpQTElementRefs xmls;
        ASSERT_EQ(t.Top("meta")->ChildrenOfType(xmls, KpFourCC("xml "), false), 1u);
        const std::vector<uint8_t>& data = xmls[0]->GetData();
        EXPECT_EQ(std::string(data.begin(), data.end()), c.payload);
    }
}

TEST(QTFileElementScan, RemoveChildIgnoresAStranger) {
    Tree t(Atom("moov", {Atom("free", {}), Atom("skip", {})}));
    CKpQTFileElement* moov = t.Top("moov");
    ASSERT_EQ(moov->GetChildren(false)->size(), 2u);
    // A free element made here is not among moov's children; removing it must change nothing.
    // Removing the real first child must leave only skip.
    CKpQTFileElement stranger(nullptr, 0, KpFourCC("free"));
    moov->RemoveChild(&stranger);
    EXPECT_EQ(moov->Children().size(), 2u);
    moov->RemoveChild(moov->Children()[0].get());
    ASSERT_EQ(moov->Children().size(), 1u);
    EXPECT_EQ(moov->Children()[0]->GetType(), KpFourCC("skip"));
}

TEST(QTFileElementScan, FactoryPicksTheClassAndParseRoleByType) {
    struct Case {
        const char* type;
        const wchar_t* className;
        bool always;
        bool leaf;
    };
    // always and leaf are the two flags each type reports; only the table and header atoms set
    // both. Containers and unknown types fall back to the base class with neither set.
    const Case cases[] = {
        {"trak", L"CKpQTTrack", true, false},          {"stbl", L"CKpQTSampleTable", true, false},
        {"stts", L"CKpQTTimeToSam", true, true},       {"stss", L"CKpQTSyncSample", true, true},
        {"stsd", L"CKpQTSampleDesc", true, true},      {"stsz", L"CKpQTSampleSize", true, true},
        {"stsc", L"CKpQTSampleToChunk", true, true},   {"stco", L"CKpQTChunkOffset", true, true},
        {"co64", L"CKpQTChunkOffset64", true, true},   {"mdhd", L"CKpQTMediaHeader", true, true},
        {"moov", L"CKpQTFileElement", false, false},   {"sdtp", L"CKpQTFileElement", false, false},
        {"xml ", L"CKpQTFileElement", false, false},   {"meta", L"CKpQTFileElement", false, false},
    };
    CKpQTFileElement parent(nullptr, 0, KpFourCC("moov"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto e = KpQTCreateAtom(&parent, 40, Tree::KpFourCC4(c.type));
        EXPECT_EQ(e->GetDisplayClassName(), c.className);
        EXPECT_EQ(e->AlwaysParseData(), c.always);
        EXPECT_EQ(e->ShouldSetDataDuringParse(), c.leaf);
        EXPECT_EQ(e->GetParent(), &parent);
    }
    // stco is a 32-bit chunk-offset table: the same operations as co64
    auto stco = KpQTCreateAtom(&parent, 0, KpFourCC("stco"));
    // The display name above is CKpQTChunkOffset, yet the cast succeeds, so that class derives
    // from CKpQTChunkOffset64.
    EXPECT_NE(dynamic_cast<CKpQTChunkOffset64*>(stco.get()), nullptr);
}

TEST(QTFileElementText, AtomTypeIsAlphanumericWithAnOptionalTrailingSpace) {
    struct Case {
        const char* type;
        bool plausible;
    };
    // Letters and digits are accepted, and the last byte may also be a space or a tab. A leading
    // space, a hyphen, an inner space, a byte above 0x7F or a leading NUL is rejected.
    const Case cases[] = {{"moov", true}, {"xml ", true}, {"abc\t", true}, {" xml", false}, {"ac-3", false},
                          {"ab c", false}, {"\x80" "abc", false}, {"abc\xff", false}, {"\0abc", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(CKpQTFileElement::AtomTypeMakesSense(Tree::KpFourCC4(c.type)), c.plausible);
    }
}

TEST(QTFileElementText, AtomTypeTextIsTheFourCCOrItsHex) {
    // A type that cannot be printed as it stands comes out as hex with its bytes reversed. "ac-3"
    // is 0x61632D33 and prints 332d6361. "xml ", though judged plausible by AtomTypeMakesSense, is
    // printed this way as well, and 0 prints as just four zeros.
    EXPECT_EQ(Narrow(CKpQTFileElement::GetAtomTypeString(KpFourCC("moov"))), "moov");
    EXPECT_EQ(Narrow(CKpQTFileElement::GetAtomTypeString(KpFourCC("ac-3"))), "332d6361");
    EXPECT_EQ(Narrow(CKpQTFileElement::GetAtomTypeString(KpFourCC("xml "))), "206c6d78");
    EXPECT_EQ(Narrow(CKpQTFileElement::GetAtomTypeString(0)), "0000");
}

TEST(QTFileElementText, DisplayTextsNameTypeOffsetAndLength) {
    CKpQTFileElement parent(nullptr, 0, KpFourCC("moov"));
    CKpQTFileElement e(&parent, 20, KpFourCC("trak"));
    e.SetAtomSize(100);
    // The key names the type, then the offset given at construction, then the size set just above.
    EXPECT_EQ(Narrow(e.GetDisplayKey()), "trak O(20), L(100)");
    const std::string s = Narrow(e.toString());
    EXPECT_EQ(s.rfind("CKpQTFileElement(", 0), 0u);
    EXPECT_EQ(s.find("[P="), 25u);
    EXPECT_EQ(s.substr(s.size() - 4), ") - ");
}

TEST(QTFileElementArithmetic, ChildSizeMakesSenseNeverWraps) {
    CKpQTFileElement e(nullptr, 100, KpFourCC("moov"));
    e.SetAtomSize(100);
    // The parent spans 100 to 200. A child at 150 with 50 bytes ends exactly at 200 and fits,
    // while 51 runs past the end. 7 is smaller than a header, and 108 + 8 fits. The UINT64_MAX
    // sizes would wrap 150 + size below 200 if added naively, yet both are refused.
    EXPECT_TRUE(e.ChildSizeMakesSense(150, 50));
    EXPECT_FALSE(e.ChildSizeMakesSense(150, 51));
    EXPECT_FALSE(e.ChildSizeMakesSense(150, 7));
    EXPECT_TRUE(e.ChildSizeMakesSense(108, 8));
    EXPECT_FALSE(e.ChildSizeMakesSense(150, UINT64_MAX));
    EXPECT_FALSE(e.ChildSizeMakesSense(150, UINT64_MAX - 100));
    // Swapping twice restores the value. Reading the big-endian bytes 1..8 raw and swapping yields
    // 0x0102030405060708 on this host.
    EXPECT_EQ(CKpQTFileElement::IPE_EndianU64_BtoN(CKpQTFileElement::IPE_EndianU64_BtoN(0x0102030405060708ULL)),
              0x0102030405060708ULL);
    const uint8_t be[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint64_t raw;
    std::memcpy(&raw, be, 8);
    EXPECT_EQ(CKpQTFileElement::IPE_EndianU64_BtoN(raw), 0x0102030405060708ULL);
}

TEST(QTFileElementHostile, SixtyFourBitSizeNearTwoToTheSixtyFourDoesNotRunBackwards) {
    // A top-level atom whose 64-bit size would wrap position + size.
    Bytes huge;
    // 16-byte header (size 1, type, 64-bit size) whose size is near 2^64, so position + size
    // wraps.
    Put32(huge, 1);
    PutType(huge, "free");
    Put64(huge, UINT64_MAX - 8);
    Tree t(Cat({huge, Atom("moov", {})}));
    const CKpQTElementList* top = t.file.GetChildren(true);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->size(), 2u);  // ftyp, then the rest of the file as one tail child
    CKpQTFileElement& tail = *(*top)[1];
    EXPECT_TRUE(tail.GetData().empty());                  // a top-level tail is read only when asked
    // The tail runs from huge to the file's end: its 16 bytes plus the 8-byte empty moov, 24 in
    // all.
    EXPECT_EQ(tail.ReadAtomData().Size(), huge.size() + 8);  // only the bytes that exist
}

TEST(QTFileElementHostile, TopLevelTailOfADamagedClipIsNotReadIntoMemory) {
    // A recording cut short: after a good moov the mdat kept its placeholder size,
    // so the scan meets media data where the next header should be. The media must
    // not be read; the tail is a leaf whatever its type (a "moov" of size 4 here).
    const Bytes clip = File({Video()}, {}, 64);
    for (const Bytes& damage : {Cat({RawHeader(8, "mdat"), Bytes(1 << 20, 0xAB)}),
                                Cat({RawHeader(4, "moov"), RawHeader(16, "trak"), Bytes(1 << 20, 0xAB)})}) {
        ReadLog log;
        // The clip's last 72 bytes are dropped and replaced by damage carrying 1 MiB of filler. No
        // single read may reach 4096 bytes, so the filler is never read in one go.
        CKpQTFile file(Recorded(Cat({Bytes(clip.begin(), clip.end() - 72), damage}), log));
        ASSERT_EQ(file.Parse(true), 0);
        for (const auto& r : log.reads) EXPECT_LT(r.second, 4096u);
        const CKpQTElementList* top = file.GetChildren(true);
        ASSERT_NE(top, nullptr);
        CKpQTFileElement& tail = *top->back();
        EXPECT_TRUE(tail.GetChildren(true)->empty());
        EXPECT_TRUE(tail.GetData().empty());
        EXPECT_EQ(tail.GetPosition() + tail.ReadAtomData().Size(), file.GetInputByteStream()->Size());
    }
}

TEST(QTFileElementHostile, LeafClaimingFourGigabytesHoldsOnlyTheBytesThatExist) {
    // moov claims 4 GB at the top level; inside it an stts claims nearly as much.
    Bytes moov = RawHeader(0xFFFFFFF0u, "moov");
    // Neither claimed size fits the file; the stts really holds only its 8-byte header and the 40
    // zero bytes after it.
    PutBytes(moov, RawHeader(0xFFFFFF00u, "stts"));
    PutBytes(moov, Bytes(40, 0));
    Tree t(moov);
    CKpQTFileElement* m = t.Top("moov", true);
    ASSERT_NE(m, nullptr);
    const CKpQTElementList* children = m->GetChildren(true);
    ASSERT_EQ(children->size(), 1u);
    // 48 = 8 header + 40 payload, the bytes present. The log below shows no read asked for more.
    EXPECT_EQ((*children)[0]->GetData().size(), 48u);
    for (const auto& r : t.log.reads) EXPECT_LE(r.second, 48u);
}

TEST(QTFileElementHostile, TrackAndTableAtomsAtTheTopLevelAreNotReadAhead) {
    // After a good clip, an atom of a type the reader reads ahead inside the movie,
    // claiming the rest of the file (size 0): nothing looks for it at the top level.
    const Bytes clip = File({Video()}, {}, 64);
    for (const char* type : {"stsz", "stbl", "trak"}) {
        SCOPED_TRACE(type);
        ReadLog log;
        // Size 0 makes each appended atom cover the 1 MiB of filler. The read bound below fails if
        // the top-level scan reads it ahead.
        CKpQTFile file(Recorded(Cat({clip, RawHeader(0, type), Bytes(1 << 20, 0xAB)}), log));
        ASSERT_EQ(file.Parse(true), 0);
        for (const auto& r : log.reads) EXPECT_LT(r.second, 4096u);
    }
}

TEST(QTFileElementHostile, NotAnMp4FailsAtItsFirstHeaderWithoutBeingRead) {
    const std::string text = "This is a text file, not a clip; it goes on and on and on for a while.";
    ReadLog log;
    // The text's first eight bytes, taken as a size and a type, give a type opening with a space.
    // Scanning should stop at that header after reading little more than it.
    CKpQTFile file(Recorded(Bytes(text.begin(), text.end()), log));
    EXPECT_EQ(file.GetChildrenOnStream(file.GetInputByteStream(), true), nullptr);
    EXPECT_LE(log.BytesRead(), 16u);
    EXPECT_EQ(file.Parse(false), 1);
}

TEST(QTFileElementHostile, EndlessNestIsCutAtTheDepthLimit) {
    Bytes nest = Atom("free", {});
    // 3000 trak levels, far deeper than the limit. Parse must fail in both modes, and the scan
    // must stop at kMaxDepth rather than recurse through them all.
    for (int i = 0; i < 3000; ++i) nest = Atom("trak", nest);
    CKpQTFile file(CKpByteSource::Memory(Atom("moov", nest)));
    EXPECT_EQ(file.Parse(false), 1);
    EXPECT_EQ(file.Parse(true), 1);
    // the deepest element scanned
    const CKpQTFileElement* e = &file;
    while (!e->Children().empty()) e = e->Children()[0].get();
    EXPECT_LE(e->GetDepth(), CKpQTFileElement::kMaxDepth);
}

TEST(QTFileElementHostile, TooManyAtomsFailTheScan) {
    Bytes many;
    const Bytes freeAtom = Atom("free", {});
    // The loop runs kMaxElementsPerTree + 1 times, one atom over the limit. That single extra atom
    // makes the top-level scan return null.
    for (uint64_t i = 0; i <= CKpQTFileElement::kMaxElementsPerTree; ++i) PutBytes(many, freeAtom);
    CKpQTFile file(CKpByteSource::Memory(many));
    EXPECT_EQ(file.GetChildren(false), nullptr);
}

TEST(QTFileElementHostile, EmptyPathIsAnUnreadableFile) {
    // An empty path gives no stream. Every later call must fail cleanly: null children, Parse 1,
    // and an XML size of 0.
    CKpQTFile file(CKpByteSource::File(L""));
    EXPECT_EQ(file.GetInputByteStream(), nullptr);
    EXPECT_EQ(file.GetChildren(true), nullptr);
    EXPECT_EQ(file.Parse(false), 1);
    EXPECT_EQ(file.GetMP4XMLString(nullptr), 0u);
}

TEST(QTFileElementHostile, MissingFileIsAnUnreadableFile) {
    // A path that cannot be opened behaves exactly like the empty one.
    CKpQTFile file(CKpByteSource::File(L"/nonexistent/dir/clip.mp4"));
    EXPECT_EQ(file.Parse(false), 1);
    EXPECT_EQ(file.GetMP4XMLString(nullptr), 0u);
}
