// The wide-character string of all own code. Lengths and indexes count wchar_t
// units: code points where wchar_t is UTF-32 (Linux, macOS), UTF-16 code units on
// Windows, where a character outside the BMP is a surrogate pair and counts 2.
#pragma once
#include <cstdarg>
#include <string>

class CKpString {
public:
    CKpString() = default;
    CKpString(const wchar_t* text);  // NOLINT: implicit like the classic string classes
    CKpString(const CKpString&) = default;
    CKpString(CKpString&&) noexcept = default;
    CKpString& operator=(const CKpString&) = default;
    CKpString& operator=(CKpString&&) noexcept = default;
    CKpString& operator=(const wchar_t* text);
    ~CKpString() = default;

    int GetLength() const { return static_cast<int>(m_Str.size()); }
    bool IsEmpty() const { return m_Str.empty(); }
    operator const wchar_t*() const { return m_Str.c_str(); }
    const std::wstring& Str() const { return m_Str; }

    bool operator==(const CKpString& other) const { return m_Str == other.m_Str; }
    bool operator==(const wchar_t* text) const;
    bool operator!=(const wchar_t* text) const { return !(*this == text); }
    bool operator!=(const CKpString& other) const { return !(*this == other); }

    int Find(wchar_t ch, int start) const;
    int ReverseFind(wchar_t ch) const;
    CKpString Left(int n) const;
    CKpString Right(int n) const;
    int CompareNoCase(const wchar_t* text) const;

    // printf-style; %s takes a wide string in every build. On failure (encoding
    // error, result beyond the size bound, no memory) the string stays as it was.
    void Format(const wchar_t* format, ...);
    void FormatV(const wchar_t* format, va_list args);

    // Formats larger than this many characters are refused.
    static constexpr size_t kMaxFormatChars = size_t(1) << 20;

private:
    std::wstring m_Str;
};
