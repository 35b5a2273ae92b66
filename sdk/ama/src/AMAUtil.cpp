// Start-up, the log service and the logger.
#include "AMAUtil.h"

#include <cstdio>
#include <cwchar>
#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "AMALogService.h"
#include "AMAUtilInternal.h"

namespace {

// Process-wide library state. The lock guards both fields. initCount counts successful
// AMAInitialize calls not yet matched by AMATerminate, and pLogService is null whenever initCount
// is zero.
struct LibraryState {
    std::mutex lock;
    acfUInt32 initCount = 0;
    IAMALogService* pLogService = nullptr;  // one reference while initialised
};

// A function-local static is built on first use, and C++11 runs its construction once even if
// first calls race. It therefore exists before whichever entry point touches it first.
LibraryState& State() {
    static LibraryState s;
    return s;
}

// Longest message handed to the host; longer ones are cut.
constexpr size_t kMaxMessageBytes = size_t(1) << 16;

// Takes its own reference while holding the lock. A concurrent AMATerminate that drops the
// library's reference then cannot free the service while LogMessage runs. With no service the
// message is silently dropped.
void Deliver(const std::string& name, acfUInt32 level, const std::string& message) {
    IAMALogService* pService = nullptr;
    {
        LibraryState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        pService = s.pLogService;
        if (pService) pService->AddRef();
    }
    if (!pService) return;
    // Called outside the lock: the host may log or shut down from inside.
    pService->LogMessage(name.c_str(), level, message.c_str());
    pService->Release();
}

// Formats into a buffer that grows to the size vsnprintf reports. Each pass needs a fresh va_copy
// because formatting consumes the list. Example: "<%s>" with a 5000-character argument gives n =
// 5002, which does not fit in 256, so the buffer becomes 5003 and the second pass fits.
std::string FormatNarrow(const char* format, va_list args) {
    std::vector<char> buffer(256);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (n < 0) return format;  // encoding error: the bare format text still says something
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        // At the bound the buffer already holds the first 65535 characters, truncated by
        // vsnprintf, plus its terminator, so a result of 65536 or more characters is cut to 65535.
        if (buffer.size() >= kMaxMessageBytes) return std::string(buffer.data(), buffer.size() - 1);
        buffer.resize(std::min(static_cast<size_t>(n) + 1, kMaxMessageBytes));
    }
}

// The C library's wide formatters read a plain %s as a narrow string (mingw's too,
// whose formatters follow C99); our callers pass wide text there, as on Windows.
std::wstring WidenStringConversions(const wchar_t* format) {
    // Adds an l to each %s that has no length modifier, so that vswprintf reads a wide argument.
    // %%, flags, widths, precisions and existing modifiers pass through unchanged. Example:
    // L"%-10s|%hs|%%s" becomes L"%-10ls|%hs|%%s".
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
        while (*p && std::wcschr(L"-+ #0'123456789.*$", *p)) out += *p++;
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
        if (*p == L's' && !hasLength) out += L'l';
        if (*p) out += *p++;
    }
    return out;
}

// The format is widened first. vswprintf reports no needed size, so the buffer doubles from 256
// through 512 up to 65536 wide characters. Longer output, or an encoding error, returns the
// unwidened format text instead.
std::wstring FormatWide(const wchar_t* format, va_list args) {
    const std::wstring fmt = WidenStringConversions(format);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int n = std::vswprintf(buffer.data(), buffer.size(), fmt.c_str(), copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < buffer.size()) return std::wstring(buffer.data(), static_cast<size_t>(n));
        // -1 is both "too small" and "encoding error": grow to a bound, then give
        // the bare format text.
        if (buffer.size() * 2 > kMaxMessageBytes) return format;
        buffer.resize(buffer.size() * 2);
    }
}

std::string WideToUTF8(const std::wstring& text) {
    std::u32string cps;
    if (!AMA::Internal::DecodeWide(text.data(), text.size(), &cps)) {
        // Unpaired surrogates and the like: keep what is plain ASCII.
        std::string ascii;
        // Every other unit, including zero, becomes '?', so the fallback has exactly one byte per
        // wide unit.
        for (wchar_t c : text) ascii += (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
        return ascii;
    }
    std::string out;
    AMA::Internal::EncodeUTF8(cps, &out);
    return out;
}

}  // namespace

// The fault switch is checked before the factory is asked, so an injected failure leaves the state
// untouched. Each success increments the count and replaces the held service. The old one is
// released outside the lock, so a Release that calls back into the library cannot block on the
// non-recursive mutex.
ACFRESULT AMAInitialize(IACFComponentFactory* pFactory) {
    if (!pFactory) return ACF_E_POINTER;
    ACFRESULT r;
    if (AMA::Internal::FaultHit(AMA::Faults::kInitialize, &r)) return r;
    IAMALogService* pService = nullptr;
    r = pFactory->CreateInstance(CompID_AMALogService, nullptr, IID_IAMALogService, reinterpret_cast<void**>(&pService));
    if (ACFFAILED(r)) {
        // A failing factory that still handed out a pointer has it released here, so its reference
        // is not kept.
        if (pService) pService->Release();
        return r;
    }
    if (!pService) return ACF_E_POINTER;
    IAMALogService* pOld = nullptr;
    {
        LibraryState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        pOld = s.pLogService;
        s.pLogService = pService;
        ++s.initCount;
    }
    if (pOld) pOld->Release();
    return ACF_OK;
}

// Only the call that brings the count to zero takes the service out. After two starts and one
// terminate the count is 1 and messages are still delivered. A call with nothing left to end
// returns ACF_E_UNEXPECTED.
ACFRESULT AMATerminate() {
    IAMALogService* pOld = nullptr;
    {
        LibraryState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.initCount == 0) return ACF_E_UNEXPECTED;
        if (--s.initCount == 0) {
            pOld = s.pLogService;
            s.pLogService = nullptr;
        }
    }
    if (pOld) pOld->Release();
    return ACF_OK;
}

// --- AMALogger ---------------------------------------------------------------

AMALogger::AMALogger() = default;
AMALogger::~AMALogger() = default;

// Reads into a local and swaps only on success, so a failed read keeps the previous name. An unset
// name stays empty.
ACFRESULT AMALogger::SetName(IACFString* pName) {
    if (!pName) return ACF_E_POINTER;
    std::string name;
    ACFRESULT r = AMA::Internal::ReadUTF8(pName, &name);
    if (ACFFAILED(r)) return r;
    m_Name.swap(name);
    return ACF_OK;
}

void AMALogger::Write(acfUInt32 level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(level, format, args);
    va_end(args);
}

void AMALogger::Write(acfUInt32 level, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(level, format, args);
    va_end(args);
}

// Copies units up to the terminator, decodes them as UTF-16 and re-encodes them as wide text, then
// takes the wide path, so %s here also expects wide strings. Malformed UTF-16 or an exception
// drops the message. va_start still anchors on format, the last named parameter.
void AMALogger::Write(acfUInt32 level, const acfUniChar* format, ...) {
    if (!format) return;
    std::u16string units;
    while (format[units.size()]) units.push_back(format[units.size()]);
    std::u32string cps;
    std::wstring wide;
    try {
        if (!AMA::Internal::DecodeUTF16(units.data(), units.size(), &cps)) return;
        AMA::Internal::EncodeWide(cps, &wide);
    } catch (...) {
        return;
    }
    va_list args;
    va_start(args, format);
    WriteV(level, wide.c_str(), args);
    va_end(args);
}

// Exceptions from formatting or delivery, such as std::bad_alloc, end here.
void AMALogger::WriteV(acfUInt32 level, const char* format, va_list args) {
    if (!format) return;
    try {
        Deliver(m_Name, level, FormatNarrow(format, args));
    } catch (...) {
        // Logging never fails the caller.
    }
}

void AMALogger::WriteV(acfUInt32 level, const wchar_t* format, va_list args) {
    if (!format) return;
    try {
        // The wide path formats first and converts to UTF-8 afterwards, because the service's
        // LogMessage takes narrow text only.
        Deliver(m_Name, level, WideToUTF8(FormatWide(format, args)));
    } catch (...) {
    }
}
