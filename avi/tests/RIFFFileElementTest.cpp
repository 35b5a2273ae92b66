// The RIFF chunk tree: acceptance of chunks, what a list keeps when a chunk fails,
// the element classes, list types, the xml payload rule and display keys.
#include <gtest/gtest.h>

#include <string>

#include "RiffBuilder.h"

using namespace avitest;

namespace {

// RIFF "AVI " holding what the writer function puts in it.
template <class F>
Bytes Riff(F body) {
    RiffWriter w;
    const size_t riff = w.Begin("AVI ", "RIFF");
    body(w);
    w.End(riff);
    return w.b;
}

std::wstring Key(CKpRIFFFileElement* e) { return e->GetDisplayKey().Str(); }

TEST(RIFFFileElement, IdsAreFourCCsAndOnlyAlphanumericOnesNameNodes) {
    EXPECT_EQ(0x5453494Cu, KpRIFFId("LIST"));
    struct Case {
        uint32_t id;
        bool alnum;
    } cases[] = {
        {KpRIFFId("00dc"), true}, {KpRIFFId("xml "), true}, {KpRIFFId("ix\t1"), true},
        {0, true},                    // empty text
        {0x00000141, false},          // 'A' then 0x01
        {0x41000000 | 'B', true},     // "B" then a zero: only "B" is looked at
        {0x01020304, false}, {KpRIFFId("a-bc"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.alnum, CKpRIFFFileElement::IsAlphaNumericNodeType(c.id)) << c.id;
}

TEST(RIFFFileElement, DisplayKeyNamesIdOffsetAndLength) {
    CKpRIFFFileElement frame(nullptr, 4096, KpRIFFId("00dc"), 120000, 4104, 120000);
    EXPECT_EQ(L" 00dc O(4096) L(120000)", Key(&frame));
    CKpRIFFFileElement odd(nullptr, 12, 0x01020304, 8, 20, 8);
    EXPECT_EQ(L" 0x1020304 O(12) L(8)", Key(&odd));
    CKpRIFFListElement movi(nullptr, 5000000000LL, KpRIFFId("LIST"), 100, 5000000012ULL, 96, KpRIFFId("movi"));
    EXPECT_EQ(L" LIST(movi) O(5000000000) L(100)", Key(&movi));
}

TEST(RIFFFileElement, PositionWithTopBitsSetIsRefused) {
    EXPECT_THROW(CKpRIFFFileElement(nullptr, -1, 0, 0, 0, 0), CKpException);
    EXPECT_NO_THROW(CKpRIFFFileElement(nullptr, 0x7FFFFF0000000000LL, 0, 0, 0, 0));
}

// The factory by chunk id, and the list types ChildrenOfType matches.
TEST(RIFFFileElement, FactoryPicksTheClassByIdAndListsMatchTheirType) {
    CKpRIFFFile file(CKpByteSource::Memory(Riff([](RiffWriter& w) {
        const char* ids[] = {"fmt ", "idx1", "avih", "strh", "strf", "indx", "ix00", "ix09", "ix10", "JUNK"};
        for (const char* id : ids) w.Chunk(id, Bytes(64, 0));
        const size_t l = w.Begin("movi");
        w.Chunk("00dc", Bytes(4, 1));
        w.End(l);
    })));
    CKpRIFFElementList* children = file.GetChildren(false);
    ASSERT_EQ(11u, children->size());
    const wchar_t* classes[] = {L"CKpRIFFFmtElement", L"CKpIdx1Element", L"CKpAVIHElement", L"CKpSTRHElement",
                                L"CKpSTRFElement",    L"CKpINDXElement", L"CKpIX00Element", L"CKpIX00Element",
                                L"CKpRIFFFileElement", L"CKpRIFFFileElement", L"CKpRIFFListElement"};
    for (size_t i = 0; i < children->size(); ++i)
        EXPECT_EQ(classes[i], (*children)[i]->GetDisplayClassName().Str()) << i;
    // Data classes that always read their bytes did so when they were made.
    EXPECT_EQ(72u, (*children)[3]->GetData().size()) << "strh keeps its header too";
    EXPECT_EQ(64u, (*children)[4]->GetData().size()) << "strf keeps its data";
    CKpRIFFFileElement* movi = file.ChildOfType(KpRIFFId("movi"), false);
    ASSERT_NE(nullptr, movi);
    EXPECT_EQ(KpRIFFId("LIST"), movi->GetChunkID());
    EXPECT_EQ(1u, movi->GetChildren(false)->size());
    EXPECT_EQ(nullptr, file.ChildOfType(KpRIFFId("hdrl"), false));
}

// A chunk that fails the acceptance test ends the list; the list keeps the
// children before it and its own data bytes (its size field's count, from its
// data position, as many as exist).
TEST(RIFFFileElement, RejectedChunkEndsTheList) {
    struct Case {
        const char* what;
        void (*bad)(RiffWriter&);
    } cases[] = {
        {"zero id and size", [](RiffWriter& w) { w.b.insert(w.b.end(), 16, 0); }},
        {"control character in the id", [](RiffWriter& w) { w.RawHeader("\x01" "abc", 4), PutID(w.b, "abcd"); }},
        {"size beyond the list", [](RiffWriter& w) { w.RawHeader("JUNK", 1000); }},
        // 0xFFFFFFFC + 4 wraps to 0 in 32 bits; in 64 bits it is far beyond.
        {"size near 2^32", [](RiffWriter& w) { w.RawHeader("JUNK", 0xFFFFFFFC); }},
        {"size 0xFFFFFFFF", [](RiffWriter& w) { w.RawHeader("JUNK", 0xFFFFFFFF); }},
        // A list of size 1 to 3 has no room for its type (size - 4 would wrap).
        {"list of size 2", [](RiffWriter& w) { w.RawHeader("LIST", 2), PutID(w.b, "xxxx"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t list = 0, dataPos = 0;
        const Bytes bytes = Riff([&](RiffWriter& w) {
            list = w.Begin("hdrl");
            dataPos = w.Pos();
            w.Chunk("avih", Bytes(8, 7));
            c.bad(w);
            w.b.insert(w.b.end(), 12, 0);
            w.End(list);
            w.Chunk("JUNK", Bytes(4, 0));
        });
        CKpRIFFFile file(CKpByteSource::Memory(bytes));
        CKpRIFFFileElement* hdrl = file.ChildOfType(KpRIFFId("hdrl"), false);
        ASSERT_NE(nullptr, hdrl);
        EXPECT_EQ(2u, file.GetChildren(false)->size()) << "the root goes on after the list";
        ASSERT_EQ(1u, hdrl->GetChildren(false)->size());
        EXPECT_TRUE(hdrl->HoldsOwnBytes());
        const uint32_t size = hdrl->GetElementDataSize();
        EXPECT_EQ(Bytes(bytes.begin() + dataPos, bytes.begin() + dataPos + size), hdrl->GetData());
        EXPECT_EQ(1u, hdrl->GetChildren(false)->size()) << "never scanned again";
    }
}

// A child as large as its parent's data is accepted although its header makes it
// longer.
TEST(RIFFFileElement, ChildAsLargeAsItsParentsData) {
    const Bytes bytes = Riff([](RiffWriter& w) {
        const size_t l = w.Begin("strl");
        w.RawHeader("strf", 8);
        PutID(w.b, "abcd");
        PutID(w.b, "efgh");
        w.Patch32(l + 4, 4 + 8);  // list data size 8: the child's size
    });
    CKpRIFFFile file(CKpByteSource::Memory(bytes));
    CKpRIFFFileElement* strl = file.ChildOfType(KpRIFFId("strl"), false);
    ASSERT_NE(nullptr, strl);
    ASSERT_EQ(1u, strl->GetChildren(false)->size());
    EXPECT_EQ(KpRIFFId("strf"), strl->Children()[0]->GetChunkID());
    EXPECT_FALSE(strl->HoldsOwnBytes());
}

TEST(RIFFFileElement, OddSizedChunksAreFoundPaddedOrNot) {
    for (bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "padded" : "not padded");
        CKpRIFFFile file(CKpByteSource::Memory(Riff([&](RiffWriter& w) {
            w.Chunk("JUNK", Bytes(3, 1), pad);
            w.Chunk("abcd", Bytes(5, 2), pad);
            w.Chunk("efgh", Bytes(4, 3), pad);
        })));
        CKpRIFFElementList* children = file.GetChildren(false);
        ASSERT_EQ(3u, children->size());
        EXPECT_EQ(KpRIFFId("efgh"), (*children)[2]->GetChunkID());
        EXPECT_FALSE(file.HoldsOwnBytes());
    }
}

TEST(RIFFFileElement, XmlPayloadIsSizeMinusEight) {
    struct Case {
        uint32_t size;
        size_t kept;
    } cases[] = {{1008, 1000}, {8, 0}, {3, 0}, {7, 0}, {9, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CKpRIFFFile file(CKpByteSource::Memory(Riff([&](RiffWriter& w) {
            w.Chunk("xml ", Bytes(c.size, 'x'));
            w.Chunk("JUNK", Bytes(2, 0));
        })));
        CKpRIFFElementList* children = file.GetChildren(false);
        ASSERT_EQ(2u, children->size()) << "the scan goes on after the xml chunk";
        EXPECT_EQ(c.kept, (*children)[0]->GetData().size());
    }
}

// The root: a size below 4 has no room for the form type and gives no tree.
TEST(RIFFFileElement, RootOfSizeOneToThreeHasNoChildren) {
    for (uint32_t size : {1u, 2u, 3u}) {
        Bytes bytes = Riff([](RiffWriter& w) { w.Chunk("JUNK", Bytes(4, 0)); });
        RiffWriter w{bytes};
        w.Patch32(4, size);
        CKpRIFFFile file(CKpByteSource::Memory(w.b));
        EXPECT_TRUE(file.GetChildren(false)->empty());
        EXPECT_EQ(1, file.Parse(false));
    }
}

// Nesting deeper than any clip fails when the deep list is read, and never
// overflows the stack.
TEST(RIFFFileElement, DeepNestingFails) {
    CKpRIFFFile file(CKpByteSource::Memory(Riff([](RiffWriter& w) {
        std::vector<size_t> lists;
        for (int i = 0; i < 40; ++i) lists.push_back(w.Begin("deep"));
        w.Chunk("JUNK", Bytes(2, 0));
        for (auto it = lists.rbegin(); it != lists.rend(); ++it) w.End(*it);
    })));
    CKpRIFFFileElement* e = &file;
    bool failed = false;
    try {
        while (!e->GetChildren(false)->empty()) e = (*e->GetChildren(false))[0].get();
    } catch (const CKpException&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_LE(e->GetDepth(), CKpRIFFFileElement::kMaxDepth);
}

// The movie list is not read unless asked for; its chunks are then plain elements.
TEST(RIFFFileElement, ChildrenAreReadOnDemand) {
    CKpRIFFFile file(CKpByteSource::Memory(BuildClip(ClipSpec{}).bytes));
    CKpRIFFFileElement* movi = file.ChildOfType(KpRIFFId("movi"), false);
    ASSERT_NE(nullptr, movi);
    EXPECT_TRUE(movi->Children().empty());
    EXPECT_EQ(6u, movi->GetChildren(false)->size());
    CKpRIFFFileElement* strl = file.ChildOfType(KpRIFFId("hdrl"), false)->ChildOfType(KpRIFFId("strl"), false);
    ASSERT_NE(nullptr, strl);
    EXPECT_TRUE(strl->IsVideoStream());
    EXPECT_FALSE(strl->IsAudioStream());
    EXPECT_FALSE(movi->IsVideoStream()) << "asks upwards: the root is no stream";
}

}  // namespace
