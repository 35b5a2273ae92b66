/*
 * Wraps a std::wstring. A null pointer counts as empty in the constructor, in assignment and in
 * comparison. Find and ReverseFind return -1 when nothing is found, and Left and Right treat a
 * negative count as 0. Format first rewrites the format so that a plain %s reads a wide string,
 * then calls vswprintf into a buffer that grows until the output fits. Growth stops at
 * kMaxFormatChars, and on any failure the old text is kept.
 */
#include "KpString.h"

#include <cwchar>
#include <cwctype>
#include <new>
#include <vector>

namespace {

// Rewrites every plain %s (no length modifier) as %ls: the C library's wide
// formatters read %s as a narrow string, but our callers pass wide text.
std::wstring WidenStringConversions(const wchar_t* format) {
    // Copies the format one unit at a time and stops at each %. A %% is copied as a literal.
    // Otherwise it copies the flags, width, precision and length modifiers, then the conversion
    // letter. So "%-10s" becomes "%-10ls", while "%hs" and "%I64d" stay as they were.
    std::wstring out;
    const wchar_t* p = format;
    while (*p) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        out += *p++;
        if (*p == L'%') {
            out += *p++;
            continue;
        }
        // flags, width, precision
        while (*p && std::wcschr(L"-+ #0'123456789.*$", *p)) out += *p++;
        // length modifier
        bool hasLength = false;
        while (*p && std::wcschr(L"hlLqjzt", *p)) {
            hasLength = true;
            out += *p++;
        }
        if (*p == L'I') {  // Microsoft %I64d / %I32d
            hasLength = true;
            out += *p++;
            while (*p >= L'0' && *p <= L'9') out += *p++;
        }
        // Only a bare s gains the l. A %ls is not doubled, and %hs stays a narrow conversion.
        if (*p == L's' && !hasLength) out += L'l';
        // When the format ends right after a %, nothing is copied here and the loop ends on the
        // terminator.
        if (*p) out += *p++;
    }
    return out;
}

}  // namespace

CKpString::CKpString(const wchar_t* text) {
    if (text) m_Str = text;
}

CKpString& CKpString::operator=(const wchar_t* text) {
    if (text)
        m_Str = text;
    else
        m_Str.clear();
    return *this;
}

bool CKpString::operator==(const wchar_t* text) const {
    return m_Str == (text ? text : L"");
}

int CKpString::Find(wchar_t ch, int start) const {
    // A start that is negative or at or past the length returns -1 without searching.
    if (start < 0 || start >= GetLength()) return -1;
    size_t pos = m_Str.find(ch, static_cast<size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CKpString::ReverseFind(wchar_t ch) const {
    size_t pos = m_Str.rfind(ch);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

CKpString CKpString::Left(int n) const {
    if (n < 0) n = 0;
    CKpString r;
    r.m_Str = m_Str.substr(0, static_cast<size_t>(n));
    return r;
}

CKpString CKpString::Right(int n) const {
    if (n < 0) n = 0;
    // A count at or beyond the length returns the whole string, which also keeps size() - n from
    // wrapping.
    if (n >= GetLength()) return *this;
    CKpString r;
    r.m_Str = m_Str.substr(m_Str.size() - static_cast<size_t>(n));
    return r;
}

int CKpString::CompareNoCase(const wchar_t* text) const {
    if (!text) text = L"";
    const wchar_t* a = m_Str.c_str();
    const wchar_t* b = text;
    // Equal units skip towlower, and differing units are compared after lowering. The terminator
    // takes part: "ab" against "abc" compares 0 with c and gives -1, and "abc" against "ABD" gives
    // -1 at c and d.
    for (;; ++a, ++b) {
        wint_t ca = static_cast<wint_t>(*a);
        wint_t cb = static_cast<wint_t>(*b);
        if (ca != cb) {
            ca = std::towlower(ca);
            cb = std::towlower(cb);
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        // This is reached only when the two units matched, so both strings end at the same point.
        if (*a == 0) return 0;
    }
}

void CKpString::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CKpString::FormatV(const wchar_t* format, va_list args) {
    if (!format) return;
    try {
        const std::wstring fmt = WidenStringConversions(format);
        std::vector<wchar_t> buffer;
        size_t size = 256;
        for (;;) {
            buffer.resize(size);
            va_list copy;
            // Each attempt needs its own copy of the argument list, because vswprintf consumes the
            // list it is given.
            va_copy(copy, args);
            int n = std::vswprintf(buffer.data(), buffer.size(), fmt.c_str(), copy);
            va_end(copy);
            // vswprintf's count leaves out the terminator, so the output fits only when the count
            // is below the buffer size.
            if (n >= 0 && static_cast<size_t>(n) < buffer.size()) {
                m_Str.assign(buffer.data(), static_cast<size_t>(n));
                return;
            }
            // A negative count means "too small" or an encoding error; the two
            // cannot be told apart, so growth stops at a bound.
            size_t next = n < 0 ? size * 2 : static_cast<size_t>(n) + 1;
            // Stops beyond the bound, and also when next would not grow, such as on wrap-around.
            if (next > kMaxFormatChars || next <= size) return;
            size = next;
        }
    } catch (const std::bad_alloc&) {
        // leave the string unchanged
    }
}
