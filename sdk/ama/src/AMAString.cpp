/*
 * Implements the library's counted string object, which keeps text as Unicode code points,
 * together with the encoding helpers and the AMAString wrapper. CAMAString decodes input in
 * SetText and re-encodes on each GetLength or GetText; ReadAs pairs those two calls to copy any
 * IACFString out. AMAString holds one counted reference, replaces the object on every Assign, and
 * caches UTF-8 and wide views tagged with the object they came from. A live-object counter and
 * fault switches on creation, writes and reads are shared across all objects.
 */
#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>

#include "AMAUtil.h"
#include "AMAUtilInternal.h"

using AMA::Faults::Point;
using AMA::Internal::FaultHit;

namespace {

// Raised in each CAMAString constructor and lowered in its destructor, so it equals the number of
// objects not yet deleted; GetLiveStringCount reads it.
std::atomic<acfUInt32> g_LiveStrings{0};

// A valid code point is at most 0x10FFFF and lies outside 0xD800-0xDFFF, so 0xDC00 and 0x110000
// both fail.
bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

template <class T>
size_t TerminatedLength(const T* p) {
    size_t n = 0;
    while (p[n] != 0) ++n;
    return n;
}

// The one IACFString implementation of the process. Text is held as code points.
class CAMAString final : public IACFString {
public:
    CAMAString() { ++g_LiveStrings; }
    CAMAString(const CAMAString&) = delete;
    CAMAString& operator=(const CAMAString&) = delete;

    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (!ppOut) return ACF_E_POINTER;
        if (iid == IID_IACFUnknown || iid == IID_IACFString) {
            AddRef();
            *ppOut = static_cast<IACFString*>(this);
            return ACF_OK;
        }
        *ppOut = nullptr;
        return ACF_E_NOINTERFACE;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    // The compare-exchange loop decrements only from a nonzero count. Concurrent releases
    // therefore each see a distinct old value, and exactly the one that takes the count from 1 to
    // 0 deletes.
    ACFMETHOD_(acfUInt32, Release)() override {
        acfUInt32 n = m_Refs.load();
        do {
            if (n == 0) return 0;  // over-release: ignore rather than destroy twice
        } while (!m_Refs.compare_exchange_weak(n, n - 1));
        if (n == 1) delete this;
        return n - 1;
    }

    // Decodes into a temporary and swaps it in only on success. A rejected encoding, malformed
    // text or allocation failure therefore leaves the old text unchanged.
    ACFMETHOD(SetText)(acfUInt32 encoding, const void* pText, acfUInt32 count) override {
        ACFRESULT fault;
        if (FaultHit(AMA::Faults::kStringSetText, &fault)) return fault;
        const bool terminated = count == kACFLength_ZeroTerminated;
        // A null pointer is accepted only with an explicit count of 0, which clears the text.
        if (!pText) {
            if (terminated) return ACF_E_POINTER;
            if (count != 0) return ACF_E_POINTER;
            m_Text.clear();
            return ACF_OK;
        }
        try {
            std::u32string text;
            bool ok = false;
            switch (encoding) {
                case kACFEncoding_UTF8: {
                    auto p = static_cast<const char*>(pText);
                    ok = AMA::Internal::DecodeUTF8(p, terminated ? std::strlen(p) : count, &text);
                    break;
                }
                case kACFEncoding_UTF16: {
                    auto p = static_cast<const char16_t*>(pText);
                    ok = AMA::Internal::DecodeUTF16(p, terminated ? TerminatedLength(p) : count, &text);
                    break;
                }
                case kACFEncoding_UTF32: {
                    auto p = static_cast<const char32_t*>(pText);
                    ok = AMA::Internal::DecodeUTF32(p, terminated ? TerminatedLength(p) : count, &text);
                    break;
                }
                case kACFEncoding_WCHAR: {
                    auto p = static_cast<const wchar_t*>(pText);
                    ok = AMA::Internal::DecodeWide(p, terminated ? std::wcslen(p) : count, &text);
                    break;
                }
                default:
                    return ACF_E_INVALIDARG;
            }
            if (!ok) return ACF_E_INVALIDARG;
            m_Text.swap(text);
            return ACF_OK;
        } catch (const std::bad_alloc&) {
            return ACF_E_OUTOFMEMORY;
        } catch (...) {
            return ACF_E_UNEXPECTED;
        }
    }

    // Gives the length in units of the requested encoding, without the terminator: U+00E9 is 2 in
    // UTF-8 and 1 in UTF-16 or UTF-32. A count at or above kACFLength_ZeroTerminated is refused.
    ACFMETHOD(GetLength)(acfUInt32 encoding, acfUInt32* pCount) override {
        ACFRESULT fault;
        // GetLength and GetText share one fault point. With skip 1, a ReadAs call gets its length
        // and then fails in GetText.
        if (FaultHit(AMA::Faults::kStringGetText, &fault)) return fault;
        if (!pCount) return ACF_E_POINTER;
        return Encode(encoding, [&](const void*, size_t units) {
            if (units >= kACFLength_ZeroTerminated) return ACF_E_OUTOFMEMORY;
            *pCount = static_cast<acfUInt32>(units);
            return ACF_OK;
        });
    }

    // capacity counts units including the terminator and must exceed the text length. For example,
    // "abc" in UTF-16 needs capacity 4 and writes 8 bytes, the last two zero. pCount is optional
    // and excludes the terminator.
    ACFMETHOD(GetText)(acfUInt32 encoding, void* pBuffer, acfUInt32 capacity, acfUInt32* pCount) override {
        ACFRESULT fault;
        if (FaultHit(AMA::Faults::kStringGetText, &fault)) return fault;
        if (!pBuffer) return ACF_E_POINTER;
        return Encode(encoding, [&](const void* data, size_t units) {
            if (units >= capacity) return ACF_E_INVALIDARG;
            const size_t unitSize = UnitSize(encoding);
            std::memcpy(pBuffer, data, units * unitSize);
            std::memset(static_cast<char*>(pBuffer) + units * unitSize, 0, unitSize);
            if (pCount) *pCount = static_cast<acfUInt32>(units);
            return ACF_OK;
        });
    }

private:
    ~CAMAString() { --g_LiveStrings; }

    static size_t UnitSize(acfUInt32 encoding) {
        switch (encoding) {
            case kACFEncoding_UTF8: return 1;
            case kACFEncoding_UTF16: return 2;
            case kACFEncoding_UTF32: return 4;
            case kACFEncoding_WCHAR: return sizeof(wchar_t);
            default: return 0;
        }
    }

    // Converts the text and hands (data, units) to `use`.
    template <class F>
    ACFRESULT Encode(acfUInt32 encoding, F use) {
        try {
            switch (encoding) {
                case kACFEncoding_UTF8: {
                    std::string s;
                    AMA::Internal::EncodeUTF8(m_Text, &s);
                    return use(s.data(), s.size());
                }
                case kACFEncoding_UTF16: {
                    std::u16string s;
                    AMA::Internal::EncodeUTF16(m_Text, &s);
                    return use(s.data(), s.size());
                }
                case kACFEncoding_UTF32:
                    return use(m_Text.data(), m_Text.size());
                case kACFEncoding_WCHAR: {
                    std::wstring s;
                    AMA::Internal::EncodeWide(m_Text, &s);
                    return use(s.data(), s.size());
                }
                default:
                    return ACF_E_INVALIDARG;
            }
        } catch (const std::bad_alloc&) {
            return ACF_E_OUTOFMEMORY;
        } catch (...) {
            return ACF_E_UNEXPECTED;
        }
    }

    // Starts at 1 because the creator owns the first reference, so CreateString hands the object
    // out without an AddRef.
    std::atomic<acfUInt32> m_Refs{1};
    std::u32string m_Text;
};

// Makes two calls: GetLength, then GetText into a buffer one unit longer for the terminator. *pOut
// is cleared first, so it is left empty on any failure, and a null string yields empty text with
// ACF_OK. The copied check stops a string that reports more units than its length from growing the
// result.
template <class Str>
ACFRESULT ReadAs(IACFString* pString, acfUInt32 encoding, Str* pOut) {
    pOut->clear();
    if (!pString) return ACF_OK;
    acfUInt32 length = 0;
    ACFRESULT r = pString->GetLength(encoding, &length);
    if (ACFFAILED(r)) return r;
    try {
        Str text(static_cast<size_t>(length) + 1, typename Str::value_type(0));
        acfUInt32 copied = 0;
        r = pString->GetText(encoding, &text[0], length + 1, &copied);
        if (ACFFAILED(r)) return r;
        if (copied > length) return ACF_E_UNEXPECTED;
        text.resize(copied);
        pOut->swap(text);
        return ACF_OK;
    } catch (const std::bad_alloc&) {
        return ACF_E_OUTOFMEMORY;
    }
}

}  // namespace

namespace AMA {
namespace Faults {
acfUInt32 GetLiveStringCount() { return g_LiveStrings.load(); }
}  // namespace Faults

namespace Internal {

// Rejects bad lead bytes, truncated sequences, bad continuation bytes, overlong forms (via min),
// and surrogates or values above 0x10FFFF (via IsScalar). Example: C3 A9 gives (0x03 << 6) | 0x29
// = 0xE9, while C0 80 gives 0, below min 0x80, and fails. *pOut may hold a partial result on
// failure.
bool DecodeUTF8(const char* text, size_t count, std::u32string* pOut) {
    pOut->clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < count) {
        unsigned char b = p[i];
        char32_t c;
        size_t extra;
        char32_t min;
        if (b < 0x80) {
            c = b; extra = 0; min = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F; extra = 1; min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F; extra = 2; min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07; extra = 3; min = 0x10000;
        } else {
            return false;
        }
        // Here i < count, so count - i - 1 cannot wrap; it is the number of bytes left after the
        // lead byte.
        if (extra > count - i - 1) return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char t = p[i + k];
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        if (c < min || !IsScalar(c)) return false;
        pOut->push_back(c);
        i += extra + 1;
    }
    return true;
}

// A high surrogate must be followed by a low one: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. A lone low surrogate, or a high one at the end, fails.
bool DecodeUTF16(const char16_t* text, size_t count, std::u32string* pOut) {
    pOut->clear();
    for (size_t i = 0; i < count; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= count) return false;
            char32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        pOut->push_back(c);
    }
    return true;
}

bool DecodeUTF32(const char32_t* text, size_t count, std::u32string* pOut) {
    pOut->clear();
    for (size_t i = 0; i < count; ++i) {
        if (!IsScalar(text[i])) return false;
        pOut->push_back(text[i]);
    }
    return true;
}

// Narrows or widens the units to the width of wchar_t and reuses the UTF-16 or UTF-32 decoder, so
// text in a 2-byte wchar_t is read as surrogate pairs.
bool DecodeWide(const wchar_t* text, size_t count, std::u32string* pOut) {
    if (sizeof(wchar_t) == 2) {
        std::u16string units(count, u'\0');
        for (size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(text[i]);
        return DecodeUTF16(units.data(), count, pOut);
    }
    std::u32string units(count, U'\0');
    for (size_t i = 0; i < count; ++i) units[i] = static_cast<char32_t>(text[i]);
    return DecodeUTF32(units.data(), count, pOut);
}

// Assumes every value is a scalar, which all the Decode functions ensure. Example: 0xE9 gives C3
// A9, and 0x1F600 gives F0 9F 98 80.
void EncodeUTF8(const std::u32string& in, std::string* pOut) {
    pOut->clear();
    for (char32_t c : in) {
        if (c < 0x80) {
            pOut->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            pOut->push_back(static_cast<char>(0xC0 | (c >> 6)));
            pOut->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            pOut->push_back(static_cast<char>(0xE0 | (c >> 12)));
            pOut->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            pOut->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            pOut->push_back(static_cast<char>(0xF0 | (c >> 18)));
            pOut->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            pOut->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            pOut->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

// Code points from 0x10000 up become a pair: 0x1F600 - 0x10000 = 0xF600 gives D800 + 0x3D = D83D
// and DC00 + 0x200 = DE00.
void EncodeUTF16(const std::u32string& in, std::u16string* pOut) {
    pOut->clear();
    for (char32_t c : in) {
        if (c < 0x10000) {
            pOut->push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            pOut->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            pOut->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
}

void EncodeWide(const std::u32string& in, std::wstring* pOut) {
    pOut->clear();
    if (sizeof(wchar_t) == 2) {
        std::u16string units;
        EncodeUTF16(in, &units);
        pOut->assign(units.begin(), units.end());
    } else {
        pOut->assign(in.begin(), in.end());
    }
}

ACFRESULT ReadUTF8(IACFString* pString, std::string* pOut) { return ReadAs(pString, kACFEncoding_UTF8, pOut); }

ACFRESULT ReadWide(IACFString* pString, std::wstring* pOut) { return ReadAs(pString, kACFEncoding_WCHAR, pOut); }

// Creates and fills a new string, handing the reference to *ppString only on success. A size at or
// above kACFLength_ZeroTerminated would be read as that marker, so it is refused.
ACFRESULT NewStringUTF8(const std::string& text, IACFString** ppString) {
    *ppString = nullptr;
    IACFString* p = nullptr;
    ACFRESULT r = AMAString::CreateString(&p);
    if (ACFFAILED(r)) return r;
    if (text.size() >= kACFLength_ZeroTerminated) {
        p->Release();
        return ACF_E_INVALIDARG;
    }
    r = p->SetText(kACFEncoding_UTF8, text.data(), static_cast<acfUInt32>(text.size()));
    if (ACFFAILED(r)) {
        p->Release();
        return r;
    }
    *ppString = p;
    return ACF_OK;
}

}  // namespace Internal
}  // namespace AMA

// --- AMAString ---------------------------------------------------------------

AMAString::AMAString()
    : m_pString(nullptr), m_pUTF8Source(nullptr), m_pWideSource(nullptr), m_bUTF8Valid(false), m_bWideValid(false) {}

// Invalid UTF-8 or a failed creation leaves no string object, so the result is empty.
AMAString::AMAString(const char* utf8) : AMAString() {
    if (utf8) Assign(kACFEncoding_UTF8, utf8, -1);
}

// Shares the object and copies the cached views along with their source tags, so the copy can
// answer GetUTF8String without reading the object again.
AMAString::AMAString(const AMAString& other)
    : m_pString(other.m_pString),
      m_UTF8(other.m_UTF8),
      m_Wide(other.m_Wide),
      m_pUTF8Source(other.m_pUTF8Source),
      m_pWideSource(other.m_pWideSource),
      m_bUTF8Valid(other.m_bUTF8Valid),
      m_bWideValid(other.m_bWideValid) {
    if (m_pString) m_pString->AddRef();
}

// Calling AddRef before Release keeps the object alive when both sides already share it.
AMAString& AMAString::operator=(const AMAString& other) {
    if (this == &other) return *this;
    if (other.m_pString) other.m_pString->AddRef();
    if (m_pString) m_pString->Release();
    m_pString = other.m_pString;
    m_UTF8 = other.m_UTF8;
    m_Wide = other.m_Wide;
    m_pUTF8Source = other.m_pUTF8Source;
    m_pWideSource = other.m_pWideSource;
    m_bUTF8Valid = other.m_bUTF8Valid;
    m_bWideValid = other.m_bWideValid;
    return *this;
}

AMAString::~AMAString() {
    if (m_pString) m_pString->Release();
}

ACFRESULT AMAString::CreateString(IACFString** ppString) {
    if (!ppString) return ACF_E_POINTER;
    *ppString = nullptr;
    ACFRESULT fault;
    if (FaultHit(AMA::Faults::kStringCreate, &fault)) return fault;
    CAMAString* p = new (std::nothrow) CAMAString();
    if (!p) return ACF_E_OUTOFMEMORY;
    *ppString = p;
    return ACF_OK;
}

void AMAString::DropViews() {
    m_UTF8.clear();
    m_Wide.clear();
    m_bUTF8Valid = false;
    m_bWideValid = false;
}

// If creation fails, m_pString stays null and null is returned; a later call tries again.
IACFString* AMAString::InArg() {
    if (!m_pString) CreateString(&m_pString);
    return m_pString;
}

IACFString** AMAString::OutArg() {
    if (m_pString) {
        m_pString->Release();
        m_pString = nullptr;
    }
    DropViews();
    return &m_pString;
}

// A null pString reads as empty text, so it yields a new empty object rather than none. The size
// check keeps the count within acfSInt32, where -1 would mean zero-terminated.
ACFRESULT AMAString::Assign(IACFString* pString) {
    if (pString == m_pString) return ACF_OK;
    // Copy the text: the other side may change its object later.
    std::string text;
    ACFRESULT r = AMA::Internal::ReadUTF8(pString, &text);
    if (ACFFAILED(r)) return r;
    if (text.size() > 0x7FFFFFFFu) return ACF_E_INVALIDARG;
    return Assign(kACFEncoding_UTF8, text.data(), static_cast<acfSInt32>(text.size()));
}

// A count of -1 maps to kACFLength_ZeroTerminated; any other negative count is refused. On failure
// the held object and views are untouched.
ACFRESULT AMAString::Assign(acfUInt32 encoding, const void* pText, acfSInt32 count) {
    if (count < -1) return ACF_E_INVALIDARG;
    // A fresh object each time: copies of this AMAString share the old one.
    IACFString* p = nullptr;
    ACFRESULT r = CreateString(&p);
    if (ACFFAILED(r)) return r;
    r = p->SetText(encoding, pText, count == -1 ? kACFLength_ZeroTerminated : static_cast<acfUInt32>(count));
    if (ACFFAILED(r)) {
        p->Release();
        return r;
    }
    if (m_pString) m_pString->Release();
    m_pString = p;
    DropViews();
    return ACF_OK;
}

// Records the source object even when reading fails, with the valid flag false, so a later getter
// retries. With no object held, ReadAs gives an empty view and ACF_OK.
ACFRESULT AMAString::ConvertTo(acfUInt32 encoding) {
    ACFRESULT r;
    switch (encoding) {
        case kACFEncoding_UTF8:
            r = AMA::Internal::ReadUTF8(m_pString, &m_UTF8);
            m_bUTF8Valid = ACFSUCCEEDED(r);
            m_pUTF8Source = m_pString;
            return r;
        case kACFEncoding_WCHAR:
            r = AMA::Internal::ReadWide(m_pString, &m_Wide);
            m_bWideValid = ACFSUCCEEDED(r);
            m_pWideSource = m_pString;
            return r;
        default:
            return ACF_E_INVALIDARG;
    }
}

// The cached view is reused only when it is valid and was made from the object now held. Otherwise
// it is rebuilt, and on failure a literal "" is returned.
const char* AMAString::GetUTF8String() {
    if (!(m_bUTF8Valid && m_pUTF8Source == m_pString) && ACFFAILED(ConvertTo(kACFEncoding_UTF8))) return "";
    return m_UTF8.c_str();
}

const wchar_t* AMAString::GetWCHARString() {
    if (!(m_bWideValid && m_pWideSource == m_pString) && ACFFAILED(ConvertTo(kACFEncoding_WCHAR))) return L"";
    return m_Wide.c_str();
}

// The UTF-32 length counts code points; for a CAMAString it comes from the held text without
// conversion.
bool AMAString::IsEmpty() const {
    if (!m_pString) return true;
    acfUInt32 length = 0;
    // A string that cannot tell its length is not known to be empty.
    if (ACFFAILED(m_pString->GetLength(kACFEncoding_UTF32, &length))) return false;
    return length == 0;
}

// Compares UTF-16 code units. A read failure counts as unequal, and with no object held only null
// or empty text matches.
bool AMAString::operator==(const acfUniChar* text) const {
    std::u16string mine;
    if (ACFFAILED(ReadAs(m_pString, kACFEncoding_UTF16, &mine))) return false;
    if (!text) return mine.empty();
    return mine == text;
}

// Failure of Assign is not reported; the result is then an empty AMAString.
AMAString AMAStringUtils::CreateWCharAMAString(const wchar_t* text, acfSInt32 count) {
    AMAString s;
    s.Assign(kACFEncoding_WCHAR, text, count);
    return s;
}
