// IACFString and AMAString: encodings, malformed text, buffers, sharing, fault
// switches, and that no string object is left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AMAFaults.h"
#include "AMAUtil.h"

namespace {

// Records the live string count before each test and compares it after, so any IACFString the test
// leaves unreleased fails it. Faults are cleared before that comparison.
class StringTest : public ::testing::Test {
protected:
    void SetUp() override { m_Live = AMA::Faults::GetLiveStringCount(); }
    void TearDown() override {
        AMA::Faults::ClearAll();
        EXPECT_EQ(m_Live, AMA::Faults::GetLiveStringCount());
    }
    acfUInt32 m_Live = 0;
};

struct Text {
    const char* name;
    const char* utf8;
    std::u16string utf16;
    std::u32string utf32;
};

// Covers empty text, ASCII, two- and three-byte UTF-8 sequences, and a character outside the BMP,
// which needs four UTF-8 bytes and a UTF-16 surrogate pair.
const Text kTexts[] = {
    {"Empty", "", u"", U""},
    {"Ascii", "C:\\Clips\\A001.MP4", u"C:\\Clips\\A001.MP4", U"C:\\Clips\\A001.MP4"},
    {"Latin", "\xC3\xA4rger \xC3\xB6", u"\u00E4rger \u00F6", U"\u00E4rger \u00F6"},
    {"Cjk", "\xE6\x98\xA0\xE5\x83\x8F", u"\u6620\u50CF", U"\u6620\u50CF"},
    {"Astral", "a\xF0\x9F\x8E\xA5z", u"a\U0001F3A5z", U"a\U0001F3A5z"},
};

class Encodings : public StringTest, public ::testing::WithParamInterface<Text> {};

TEST_P(Encodings, EveryEncodingReadsBackWhatAnyOtherWrote) {
    const Text& t = GetParam();
    const std::wstring wide(t.utf32.begin(), t.utf32.end());
    const bool wide16 = sizeof(wchar_t) == 2;
    // Where wchar_t is two bytes the wide units are the UTF-16 units, surrogate pair included;
    // elsewhere they are the code points.
    std::wstring wideUnits = wide16 ? std::wstring(t.utf16.begin(), t.utf16.end()) : wide;

    // UTF-8 and UTF-32 pass explicit counts, while UTF-16 and WCHAR pass
    // kACFLength_ZeroTerminated, so both ways of giving a length are exercised against every text.
    struct Source {
        acfUInt32 encoding;
        const void* text;
        acfUInt32 count;
    } sources[] = {
        {kACFEncoding_UTF8, t.utf8, static_cast<acfUInt32>(std::strlen(t.utf8))},
        {kACFEncoding_UTF16, t.utf16.c_str(), kACFLength_ZeroTerminated},
        {kACFEncoding_UTF32, t.utf32.c_str(), static_cast<acfUInt32>(t.utf32.size())},
        {kACFEncoding_WCHAR, wideUnits.c_str(), kACFLength_ZeroTerminated},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.encoding);
        IACFString* p = nullptr;
        ASSERT_EQ(ACF_OK, AMAString::CreateString(&p));
        ASSERT_EQ(ACF_OK, p->SetText(s.encoding, s.text, s.count));

        // The UTF-8 length counts bytes without the terminator. A buffer of n + 1 fits exactly,
        // and copied must report n, not the 99 it started with.
        acfUInt32 n = 0;
        ASSERT_EQ(ACF_OK, p->GetLength(kACFEncoding_UTF8, &n));
        EXPECT_EQ(std::strlen(t.utf8), n);
        std::string utf8(n + 1, 'x');
        acfUInt32 copied = 99;
        ASSERT_EQ(ACF_OK, p->GetText(kACFEncoding_UTF8, &utf8[0], n + 1, &copied));
        EXPECT_EQ(n, copied);
        EXPECT_EQ('\0', utf8[n]);
        EXPECT_STREQ(t.utf8, utf8.c_str());

        std::u16string u16(t.utf16.size() + 1, u'x');
        ASSERT_EQ(ACF_OK, p->GetText(kACFEncoding_UTF16, &u16[0], static_cast<acfUInt32>(u16.size()), nullptr));
        EXPECT_EQ(t.utf16, std::u16string(u16.c_str()));

        // The AMAString views must agree with the object that was written: the wide text,
        // comparison with UTF-16, and emptiness.
        AMAString s2;
        ASSERT_EQ(ACF_OK, s2.Assign(p));
        EXPECT_EQ(wideUnits, s2.GetWCHARString());
        EXPECT_TRUE(s2 == t.utf16.c_str());
        EXPECT_EQ(t.utf16.empty(), s2.IsEmpty());
        p->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(AMA, Encodings, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// After "keep" is set, every malformed text, the unknown encoding 77 and the null text must fail,
// and "keep" must still be there. highAtEnd has no terminator, so its explicit count of 2 ends on
// a lone high surrogate.
TEST_F(StringTest, MalformedTextIsRefusedAndTheOldTextStays) {
    IACFString* p = nullptr;
    ASSERT_EQ(ACF_OK, AMAString::CreateString(&p));
    ASSERT_EQ(ACF_OK, p->SetText(kACFEncoding_UTF8, "keep", kACFLength_ZeroTerminated));
    const char* badUTF8[] = {
        "\xC0\xAF",          // overlong '/'
        "\xE0\x80\xAF",      // overlong '/'
        "ab\xE6\x98",        // truncated sequence
        "\xED\xA0\x80",      // encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\x80",              // lone continuation byte
        "\xFF",
    };
    for (const char* bad : badUTF8) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ACF_E_INVALIDARG, p->SetText(kACFEncoding_UTF8, bad, kACFLength_ZeroTerminated));
    }
    const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
    const char16_t loneLow[] = {0xDC00, 0};
    EXPECT_EQ(ACF_E_INVALIDARG, p->SetText(kACFEncoding_UTF16, loneHigh, kACFLength_ZeroTerminated));
    EXPECT_EQ(ACF_E_INVALIDARG, p->SetText(kACFEncoding_UTF16, loneLow, kACFLength_ZeroTerminated));
    const char16_t highAtEnd[] = {u'a', 0xD83C};
    EXPECT_EQ(ACF_E_INVALIDARG, p->SetText(kACFEncoding_UTF16, highAtEnd, 2));
    const char32_t tooBig[] = {0x110000, 0};
    EXPECT_EQ(ACF_E_INVALIDARG, p->SetText(kACFEncoding_UTF32, tooBig, kACFLength_ZeroTerminated));
    EXPECT_EQ(ACF_E_INVALIDARG, p->SetText(77, "x", 1));
    EXPECT_EQ(ACF_E_POINTER, p->SetText(kACFEncoding_UTF8, nullptr, kACFLength_ZeroTerminated));

    AMAString check;
    ASSERT_EQ(ACF_OK, check.Assign(p));
    EXPECT_STREQ("keep", check.GetUTF8String());
    p->Release();
}

// "abcd" needs five units with its terminator, so a buffer of four is refused and left as "zzzz".
// For the unknown encoding 99, buffer only serves as a non-null output address.
TEST_F(StringTest, ShortBufferIsRefusedAndLeftUntouched) {
    IACFString* p = nullptr;
    ASSERT_EQ(ACF_OK, AMAString::CreateString(&p));
    ASSERT_EQ(ACF_OK, p->SetText(kACFEncoding_UTF8, "abcd", 4));
    char buffer[4] = {'z', 'z', 'z', 'z'};
    EXPECT_EQ(ACF_E_INVALIDARG, p->GetText(kACFEncoding_UTF8, buffer, 4, nullptr));  // no room for the terminator
    EXPECT_EQ(0, std::memcmp(buffer, "zzzz", 4));
    EXPECT_EQ(ACF_E_POINTER, p->GetText(kACFEncoding_UTF8, nullptr, 10, nullptr));
    EXPECT_EQ(ACF_E_POINTER, p->GetLength(kACFEncoding_UTF8, nullptr));
    EXPECT_EQ(ACF_E_INVALIDARG, p->GetLength(99, reinterpret_cast<acfUInt32*>(buffer)));
    p->Release();
}

// A copy shares the same string object until one side is assigned, after which a keeps "first".
// Self-assignment must keep the text. OutArg drops the held object, and whatever is then created
// in the returned slot becomes the string's text.
TEST_F(StringTest, CopiesShareUntilOneIsAssigned) {
    AMAString a("first");
    AMAString b(a);
    EXPECT_EQ(a.InArg(), b.InArg());
    ASSERT_EQ(ACF_OK, b.Assign(kACFEncoding_UTF8, "second", -1));
    EXPECT_STREQ("first", a.GetUTF8String());
    EXPECT_STREQ("second", b.GetUTF8String());
    a = b;
    EXPECT_STREQ("second", a.GetUTF8String());
    a = a;
    EXPECT_STREQ("second", a.GetUTF8String());

    // OutArg gives up the old string and its cached views.
    IACFString** slot = a.OutArg();
    EXPECT_EQ(nullptr, *slot);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_STREQ("", a.GetUTF8String());
    ASSERT_EQ(ACF_OK, AMAString::CreateString(slot));
    ASSERT_EQ(ACF_OK, (*slot)->SetText(kACFEncoding_UTF8, "out", 3));
    EXPECT_STREQ("out", a.GetUTF8String());
}

// A count of -1 reads to the terminator and 4 takes the first four characters. An empty string
// equals both nullptr and u"". A count of -2 and converting an empty string are refused.
TEST_F(StringTest, WideHelpersCountCharactersOrStopAtTheTerminator) {
    AMAString whole = AMAStringUtils::CreateWCharAMAString(L"clip.mp4", -1);
    EXPECT_EQ(std::wstring(L"clip.mp4"), whole.GetWCHARString());
    AMAString part = AMAStringUtils::CreateWCharAMAString(L"clip.mp4", 4);
    EXPECT_EQ(std::wstring(L"clip"), part.GetWCHARString());
    EXPECT_TRUE(part == u"clip");
    EXPECT_FALSE(part == u"clip.mp4");
    AMAString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty == nullptr);
    EXPECT_TRUE(empty == u"");
    EXPECT_EQ(ACF_E_INVALIDARG, empty.Assign(kACFEncoding_UTF8, "x", -2));
    EXPECT_EQ(ACF_E_INVALIDARG, empty.ConvertTo(kACFEncoding_UTF16));
}

TEST_F(StringTest, FaultSwitchesFailTheChosenCalls) {
    // Creation fails: nothing is made, the AMAString stays empty.
    AMA::Faults::Set(AMA::Faults::kStringCreate, ACF_E_OUTOFMEMORY);
    // Preset to a non-null value, so the test can see that a failed creation still writes null.
    IACFString* p = reinterpret_cast<IACFString*>(0x1);
    EXPECT_EQ(ACF_E_OUTOFMEMORY, AMAString::CreateString(&p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(1u, AMA::Faults::GetTriggered(AMA::Faults::kStringCreate));
    EXPECT_EQ(ACF_OK, AMAString::CreateString(&p)) << "one failure only";
    p->Release();

    // The second text read fails; the first one succeeds.
    AMAString s("path");
    // The code must come back from ConvertTo, the next conversion must succeed, and the cached
    // wide view must then hold the text.
    AMA::Faults::Set(AMA::Faults::kStringGetText, ACF_RESULT(0x8ABC0002), 1);
    EXPECT_EQ(ACF_RESULT(0x8ABC0002), s.ConvertTo(kACFEncoding_WCHAR));
    EXPECT_EQ(ACF_OK, s.ConvertTo(kACFEncoding_WCHAR));
    EXPECT_EQ(std::wstring(L"path"), s.GetWCHARString());

    // kAlways keeps the switch firing on every call until it is cleared, and each failed
    // assignment leaves "path" in place.
    AMA::Faults::Set(AMA::Faults::kStringSetText, ACF_E_FAIL, 0, AMA::Faults::kAlways);
    EXPECT_EQ(ACF_E_FAIL, s.Assign(kACFEncoding_UTF8, "other", -1));
    EXPECT_EQ(ACF_E_FAIL, s.Assign(kACFEncoding_UTF8, "other", -1));
    EXPECT_STREQ("path", s.GetUTF8String()) << "a failed assignment keeps the old text";
    AMA::Faults::Clear(AMA::Faults::kStringSetText);
    EXPECT_EQ(ACF_OK, s.Assign(kACFEncoding_UTF8, "other", -1));
}

// A successful query adds a reference, so the first Release returns 1. A failed query writes null
// and adds none, so the final Release returns 0.
TEST_F(StringTest, StringObjectAnswersItsInterfacesOnly) {
    IACFString* p = nullptr;
    ASSERT_EQ(ACF_OK, AMAString::CreateString(&p));
    void* q = nullptr;
    ASSERT_EQ(ACF_OK, p->QueryInterface(IID_IACFString, &q));
    EXPECT_EQ(p, q);
    EXPECT_EQ(1u, p->Release());
    EXPECT_EQ(ACF_E_NOINTERFACE, p->QueryInterface(IID_IACFComponentFactory, &q));
    EXPECT_EQ(nullptr, q);
    EXPECT_EQ(0u, p->Release());
}

}  // namespace
