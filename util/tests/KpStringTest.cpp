/*
 * Checks CKpString's index and slice rules, its case-insensitive comparison, its printf-style
 * Format and its copies. Find and ReverseFind give -1 when nothing is found, and Left and Right
 * clamp a negative count to empty and an oversized one to the whole string, so callers can slice
 * with an unchecked -1. Format takes wide strings for %s, writes 64-bit values whole, and leaves
 * the string untouched when the result would exceed kMaxFormatChars.
 */
#include "KpString.h"

#include <gtest/gtest.h>

#include <string>

TEST(KpString, ExtensionOfPathWithoutDotIsWholePath) {
    CKpString s(L"clip");
    EXPECT_EQ(s.ReverseFind(L'.'), -1);
    // ReverseFind gives -1, so the count is 4 - (-1) = 5, one past the length, and Right clamps it
    // to the whole "clip".
    EXPECT_EQ(s.Right(s.GetLength() - s.ReverseFind(L'.')), L"clip");
    CKpString p(L"/a/b/C0001.MP4");
    EXPECT_EQ(p.Right(p.GetLength() - p.ReverseFind(L'.')), L".MP4");
}

TEST(KpString, SlicesAroundMissingSeparator) {
    CKpString s(L"abc");
    EXPECT_EQ(s.Left(s.Find(L':', 0)), L"");
    // With Find at -1 the count is 3 - (-1) - 1 = 3, the whole "abc"; for "12:34" below it is 5 -
    // 2 - 1 = 2, giving "34".
    EXPECT_EQ(s.Right(s.GetLength() - s.Find(L':', 0) - 1), L"abc");
    CKpString t(L"12:34");
    EXPECT_EQ(t.Left(t.Find(L':', 0)), L"12");
    EXPECT_EQ(t.Right(t.GetLength() - t.Find(L':', 0) - 1), L"34");
}

TEST(KpString, FindAndSlicesClampToTheString) {
    struct Case { int start; int expect; } cases[] = {
        {-1, -1}, {0, 1}, {1, 1}, {2, 3}, {4, -1}, {5, -1}, {100, -1}};
    CKpString s(L"axbxa");  // length 5
    for (const auto& c : cases) EXPECT_EQ(s.Find(L'x', c.start), c.expect) << c.start;
    EXPECT_EQ(s.ReverseFind(L'x'), 3);
    EXPECT_EQ(s.Left(-3), L"");
    EXPECT_EQ(s.Left(2), L"ax");
    EXPECT_EQ(s.Left(99), L"axbxa");
    EXPECT_EQ(s.Right(-1), L"");
    EXPECT_EQ(s.Right(2), L"xa");
    EXPECT_EQ(s.Right(5), L"axbxa");
}

TEST(KpString, CompareNoCaseIgnoresCaseOnly) {
    struct Case { const wchar_t* a; const wchar_t* b; bool equal; } cases[] = {
        {L".MP4", L".mp4", true}, {L".Mp4", L".mp4", true}, {L".mp", L".mp4", false},
        {L".mp4 ", L".mp4", false}, {L"", L"", true}, {L"avi", L".mp4", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CKpString(c.a).CompareNoCase(c.b) == 0, c.equal) << (const void*)c.a;
    EXPECT_LT(CKpString(L"a").CompareNoCase(L"B"), 0);
    EXPECT_GT(CKpString(L"b").CompareNoCase(L"A"), 0);
    EXPECT_LT(CKpString(L".mp").CompareNoCase(L".mp4"), 0);
}

TEST(KpString, FormatTakesWideStringsAndNumbers) {
    CKpString s;
    s.Format(L"%s(%d) %08x %04x %lld", L"TelvioContainer", 42, 0xBEEFu, 0x1Fu, -5LL);
    EXPECT_EQ(s, L"TelvioContainer(42) 0000beef 001f -5");
    // %% writes one percent sign, %-6s pads on the right to six, and %.3s keeps the first three
    // characters.
    s.Format(L"100%% %ls|%-6s|%.3s", L"x", L"ab", L"abcdef");
    EXPECT_EQ(s, L"100% x|ab    |abc");
}

// Lengths and indexes count wchar_t units: a character outside the BMP is one
// unit where wchar_t has 32 bits and a surrogate pair (two units) on Windows.
TEST(KpString, CharactersOutsideTheBMPCountInWcharUnits) {
    const CKpString path(L"C:\\\u6620\\clip-\U0001F3AC.mp4");
    const int pair = sizeof(wchar_t) == 2 ? 2 : 1;
    // C, colon and backslash (3), one BMP character and a backslash (2), "clip-" (5) and ".mp4"
    // (4) make 14 units besides the emoji.
    EXPECT_EQ(path.GetLength(), 14 + pair);
    EXPECT_EQ(path.ReverseFind(L'.'), 10 + pair);
    EXPECT_EQ(path.Right(path.GetLength() - path.ReverseFind(L'\\') - 1), CKpString(L"clip-\U0001F3AC.mp4"));
    EXPECT_EQ(path.Right(path.GetLength() - path.ReverseFind(L'.')).CompareNoCase(L".MP4"), 0);
    CKpString s;
    s.Format(L"[%s]", static_cast<const wchar_t*>(path));
    EXPECT_EQ(std::wstring(s), L"[" + path.Str() + L"]");
}

// The display texts' 64-bit position: %lld everywhere, %I64d in the Windows texts.
TEST(KpString, FormatWritesSixtyFourBitPositionsWhole) {
    CKpString s;
    s.Format(L" %s O(%lld) L(%d)", L"00dc", 4096LL + (1LL << 32), 120000);
    // 4096 + 2^32 = 4294971392; a value cut to 32 bits would show 4096.
    EXPECT_EQ(s, L" 00dc O(4294971392) L(120000)");
#ifdef _WIN32
    s.Format(L" %s(%s) O(%I64d) L(%d)", L"LIST", L"movi", 4096LL + (1LL << 32), 120000);
    EXPECT_EQ(s, L" LIST(movi) O(4294971392) L(120000)");
#endif
}

TEST(KpString, FormatLongerThanFirstBuffer) {
    std::wstring longText(1000, L'q');
    longText += L"\u00e9\u4e2d";  // non-ASCII survives the wide path
    CKpString s;
    s.Format(L"<%s>", longText.c_str());
    // 1000 'q's, two non-ASCII characters and the two brackets give 1004.
    EXPECT_EQ(s.GetLength(), 1004);
    EXPECT_EQ(std::wstring(s), L"<" + longText + L">");
}

TEST(KpString, FormatBeyondBoundLeavesStringUnchanged) {
    std::wstring huge(CKpString::kMaxFormatChars + 10, L'z');
    CKpString s(L"before");
    s.Format(L"%s", huge.c_str());
    EXPECT_EQ(s, L"before");
}

TEST(KpString, CopiesAreIndependent) {
    CKpString a(L"one");
    CKpString b = a;
    b.Format(L"%d", 2);
    EXPECT_EQ(a, L"one");
    EXPECT_EQ(b, L"2");
    CKpString c;
    c = a;
    a = L"changed";
    EXPECT_EQ(c, L"one");
    EXPECT_TRUE(CKpString().IsEmpty());
    EXPECT_TRUE(CKpString(nullptr).IsEmpty());
    EXPECT_TRUE(CKpString(L"x") != L"y");
}
