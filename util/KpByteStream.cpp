/*
 * Implements the byte streams behind CKpByteSource: a clip file read through stdio (or a Win32
 * handle), and bytes in memory. A file stream fixes its size when it is opened; a file read first
 * works out the bytes expected within that size, then reads. It throws CKpReadError when fewer
 * than expected arrive, and only sets the fail state for bytes asked past the size. A process-wide
 * fault seam in KpIoFaults counts file opens and file reads and can fail the nth one; Arm must
 * come before the opens or reads it targets, since it restarts both counts. Memory streams never
 * touch the seam and never throw.
 */
#include "KpByteStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "KpIoFaults.h"

#ifdef _WIN32
#include <share.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// The path as the wide Win32 and C runtime file functions take it. A path too long
// for them (MAX_PATH) is made absolute and given the long-path prefix ("\\?\",
// "\\?\UNC\" for a share), which takes up to 32767 characters; short paths stay as
// they are. Any UTF-16 text passes through, surrogate pairs included.
std::wstring KpWin32Path(const CKpString& path) {
    const std::wstring& p = path.Str();
    // A path already carrying the long-path prefix, or short enough, is returned unchanged.
    if (p.size() < MAX_PATH - 12 || p.compare(0, 4, L"\\\\?\\") == 0) return p;
    // Asked with no buffer, GetFullPathNameW returns the length needed including the terminator.
    // The second call returns the length without it, so n >= need means the first answer no longer
    // holds, and the path is returned as given.
    const DWORD need = GetFullPathNameW(p.c_str(), 0, NULL, NULL);
    if (need == 0) return p;
    std::wstring full(need, L'\0');
    const DWORD n = GetFullPathNameW(p.c_str(), need, &full[0], NULL);
    if (n == 0 || n >= need) return p;
    full.resize(n);
    if (full.compare(0, 4, L"\\\\.\\") == 0) return full;  // a device path
    // A share loses its two leading backslashes under the UNC prefix: "\\server\share\a.mp4"
    // becomes "\\?\UNC\server\share\a.mp4".
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

#endif

namespace {

#ifdef _WIN32
// The 64-bit CRT calls, so offsets past 2 GiB seek and tell correctly.
int Seek64(std::FILE* f, int64_t pos, int whence) { return _fseeki64(f, pos, whence); }
int64_t Tell64(std::FILE* f) { return _ftelli64(f); }
#else
// UTF-8, as the file system takes it (wchar_t holds code points here).
std::string NarrowPath(const CKpString& path) {
    std::string out;
    for (wchar_t wc : path.Str()) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9, the two
            // bytes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // A value beyond U+10FFFF empties the whole result, and the constructor then opens
            // nothing.
            return std::string();
        }
    }
    return out;
}

int Seek64(std::FILE* f, int64_t pos, int whence) { return fseeko(f, static_cast<off_t>(pos), whence); }
#endif

}  // namespace

// ---- the fault seam ----

namespace KpIoFaults {
namespace {
// Shared by every file stream in the process. The counters are pre-incremented, so the first open
// or read is number 1, and an nth of 0 never fires.
std::atomic<uint64_t> g_nOpens{0};
std::atomic<uint64_t> g_nReads{0};
std::atomic<Fault> g_fault{Fault::kNone};
std::atomic<uint64_t> g_nth{0};
std::atomic<bool> g_bFired{false};
}  // namespace

// Counts and the fired flag restart first and the fault is stored last. Arm(kOpen, 2) fails the
// second file open made after it.
void Arm(Fault fault, uint64_t nth) {
    ResetCounts();
    g_bFired = false;
    g_nth = nth;
    g_fault = fault;
}

// Counts and Fired stay as they are, so a test can still read them after disarming.
void Disarm() { g_fault = Fault::kNone; }

void ResetCounts() {
    g_nOpens = 0;
    g_nReads = 0;
}

uint64_t Opens() { return g_nOpens; }
uint64_t Reads() { return g_nReads; }
bool Fired() { return g_bFired; }

}  // namespace KpIoFaults

namespace {

// An open the seam fails.
bool SeamFailsOpen() {
    // Every file open is counted, armed or not.
    const uint64_t n = ++KpIoFaults::g_nOpens;
    if (KpIoFaults::g_fault != KpIoFaults::Fault::kOpen || n != KpIoFaults::g_nth) return false;
    KpIoFaults::g_bFired = true;
    return true;
}

// The fault the seam gives this read (kNone, kRead or kShortRead).
KpIoFaults::Fault SeamReadFault() {
    // kRead and kShortRead share this counter. The seam only reports the fault; the read that acts
    // on it sets g_bFired itself.
    const uint64_t n = ++KpIoFaults::g_nReads;
    const KpIoFaults::Fault fault = KpIoFaults::g_fault;
    if ((fault != KpIoFaults::Fault::kRead && fault != KpIoFaults::Fault::kShortRead) || n != KpIoFaults::g_nth)
        return KpIoFaults::Fault::kNone;
    return fault;
}

// The path as the log line quotes it (UTF-8).
std::string PathText(const CKpString& path) {
#ifdef _WIN32
    const std::wstring& w = path.Str();
    // Empty text for an empty path or one too long for the int-sized API; the log line then names
    // no file.
    if (w.empty() || w.size() > INT_MAX) return std::string();
    // First call sizes the UTF-8 text, second fills it.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), NULL, 0, NULL, NULL);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &out[0], n, NULL, NULL);
    return out;
#else
    return NarrowPath(path);
#endif
}

std::string ReadErrorText(const CKpString& path, uint64_t position, size_t count, const std::string& reason) {
    return "Unable to read " + std::to_string(count) + " bytes at offset " + std::to_string(position) + " of " +
           PathText(path) + ": " + reason;
}

// Why fewer bytes came than the size holds: the file cut short, or a read that
// stopped early.
std::string ShortReadReason(uint64_t nSize, uint64_t nNowSize, size_t got) {
    // Example: a file 1000 bytes when opened and 600 now gives "the file holds 600 bytes, 1000
    // when it was opened".
    if (nNowSize < nSize)
        return "the file holds " + std::to_string(nNowSize) + " bytes, " + std::to_string(nSize) +
               " when it was opened";
    return "the read stopped after " + std::to_string(got) + " bytes";
}

}  // namespace

// ---- CKpByteStream ----

bool CKpByteStream::ReadExact(uint64_t position, void* buffer, size_t count) {
    // A failed open throws here instead of returning false.
    CheckReadable(position, count);
    // Example: size 100, position 96, count 8 leaves 4 bytes, so false without a read.
    if (BytesFrom(position) < count) return false;
    if (!Seek(position)) return false;
    return Read(buffer, count) == count;
}

size_t CKpByteStream::ReadAt(uint64_t position, void* buffer, size_t count) {
    if (!Seek(position)) return 0;
    return Read(buffer, count);
}

void CKpByteStream::ReadAvailable(uint64_t position, uint64_t size, std::vector<uint8_t>& buffer) {
    buffer.clear();
    // Clamped only so the count fits size_t for the error text.
    CheckReadable(position, static_cast<size_t>(std::min<uint64_t>(size, SIZE_MAX)));
    // Example: an atom claiming 0x1000 bytes at offset 900 of a 1000-byte stream reads 100.
    uint64_t n = std::min<uint64_t>(size, BytesFrom(position));
    if (n == 0 || n > SIZE_MAX) return;
    if (!Seek(position)) return;
    // Read aside: a read that throws leaves the buffer empty, not half filled.
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    const size_t got = Read(bytes.data(), bytes.size());
    // A stream other than a file can return fewer bytes without throwing; the buffer keeps only
    // those.
    bytes.resize(got);
    buffer.swap(bytes);
}

// ---- CKpFileByteStream ----

CKpFileByteStream::CKpFileByteStream(const CKpString& path, uint64_t nKnownSize) : m_path(path) {
    // kKpUnknownFileSize means the size comes from the file itself.
    const bool bKnown = nKnownSize != kKpUnknownFileSize;
    if (bKnown) m_size = nKnownSize;
    // EIO is recorded, so the first read throws as for a real failed open.
    if (SeamFailsOpen()) {
        m_openError = EIO;
        return;
    }
#ifdef _WIN32
    // Opened by its wide path: no code-page conversion, no length limit.
    if (path.IsEmpty()) return;
    m_file = _wfsopen(KpWin32Path(path).c_str(), L"rb", _SH_DENYNO);
    if (!m_file) {
        // With no size given, a missing file or directory is simply no clip. Once a size was
        // given, the parse saw the file, so its absence is an error.
        if (bKnown || (errno != ENOENT && errno != ENOTDIR)) m_openError = errno ? errno : EIO;
        return;
    }
    // Sizes by seeking to the end, then rewinds. A failed seek or an empty file leaves the size 0.
    if (!bKnown && Seek64(m_file, 0, SEEK_END) == 0) {
        const int64_t end = Tell64(m_file);
        if (end > 0) m_size = static_cast<uint64_t>(end);
    }
    Seek64(m_file, 0, SEEK_SET);
#else
    const std::string narrow = NarrowPath(path);
    if (narrow.empty()) return;
    m_file = std::fopen(narrow.c_str(), "rb");
    if (!m_file) {
        // A file that is not there is no clip; any other failure is a read error.
        if (bKnown || (errno != ENOENT && errno != ENOTDIR)) m_openError = errno ? errno : EIO;
        return;
    }
    struct stat st;
    // A non-regular file is rejected even when a size was given: size 0 and no open error, so
    // reads just fail.
    if (fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(m_file);  // a directory or device is no clip
        m_file = nullptr;
        m_size = 0;
        return;
    }
    // The size from the same call, without seeking: the picture typing opens the
    // file once per batch of GOPs, and each seek is a call into the system.
    if (!bKnown && st.st_size > 0) m_size = static_cast<uint64_t>(st.st_size);
#endif
}

CKpFileByteStream::~CKpFileByteStream() {
    if (m_file) std::fclose(m_file);
}

void CKpFileByteStream::ThrowReadError(uint64_t position, size_t count, size_t got, int error) const {
    // An I/O error names the C library's text for its errno.
    if (error != 0) throw CKpReadError(ReadErrorText(m_path, position, count, std::strerror(error)));
    // Without an errno, the size is measured again to tell a file cut short from a read that
    // stopped early.
    uint64_t nNow = m_size;
#ifdef _WIN32
    if (m_file && Seek64(m_file, 0, SEEK_END) == 0) {
        const int64_t end = Tell64(m_file);
        if (end >= 0) nNow = static_cast<uint64_t>(end);
    }
#else
    struct stat st;
    if (m_file && fstat(fileno(m_file), &st) == 0 && st.st_size >= 0) nNow = static_cast<uint64_t>(st.st_size);
#endif
    throw CKpReadError(ReadErrorText(m_path, position, count, ShortReadReason(m_size, nNow, got)));
}

void CKpFileByteStream::CheckReadable(uint64_t position, size_t count) const {
    // Only a failed open that is to be reported throws here.
    if (m_openError != 0) ThrowReadError(position, count, 0, m_openError);
}

size_t CKpFileByteStream::Expected(uint64_t position, size_t count) {
    CheckReadable(position, count);
    // Example: size 1000, position 990, count 32 gives 10.
    return static_cast<size_t>(std::min<uint64_t>(count, BytesFrom(position)));
}

bool CKpFileByteStream::Seek(uint64_t position) {
    // A failed open still seeks within the size, so the Read that follows throws the open's error
    // instead of Seek returning false.
    if (m_openError != 0 && position <= m_size) {
        m_pos = position;  // the read that follows reports the failed open
        return true;
    }
    // Position equal to the size is allowed; a read there gets 0 bytes.
    if (!m_file || position > m_size || Seek64(m_file, static_cast<int64_t>(position), SEEK_SET) != 0) {
        m_bFail = true;
        return false;
    }
    m_pos = position;
    return true;
}

size_t CKpFileByteStream::Read(void* buffer, size_t count) {
    // Expected runs first, so a failed open throws before the missing-file check returns 0.
    const size_t nExpected = Expected(m_pos, count);
    if (!m_file) {
        m_bFail = true;
        return 0;
    }
    const KpIoFaults::Fault fault = SeamReadFault();
    if (fault == KpIoFaults::Fault::kRead) {
        KpIoFaults::g_bFired = true;
        ThrowReadError(m_pos, count, 0, EIO);
    }
    size_t nWant = nExpected;
    if (fault == KpIoFaults::Fault::kShortRead && nWant > 0) {
        KpIoFaults::g_bFired = true;
        // A short read asks for half of what is due, e.g. 32 of 64. With no stream error, that is
        // reported as "stopped after 32 bytes", unless the file has shrunk.
        nWant /= 2;
    }
    // Never past the size: bytes a file gained since it was sized are not its.
    const size_t got = nWant ? std::fread(buffer, 1, nWant, m_file) : 0;
    if (got < nExpected) {
        const int error = std::ferror(m_file) ? (errno ? errno : EIO) : 0;
        // Cleared so a reported error does not mark later reads.
        std::clearerr(m_file);
        ThrowReadError(m_pos, count, got, error);
    }
    m_pos += got;
    // Example: size 1000, position 990, count 32 returns 10 without throwing and sets the fail
    // state.
    if (got < count) m_bFail = true;  // the end of the file
    return got;
}

size_t CKpFileByteStream::ReadAt(uint64_t position, void* buffer, size_t count) {
#ifdef _WIN32
    // On Windows the read goes through Seek and Read on the stdio stream.
    return CKpByteStream::ReadAt(position, buffer, count);
#else
    const size_t nExpected = Expected(position, count);
    // Reading from exactly the size expects 0 bytes and returns 0 with the fail state set.
    if (!m_file || position > m_size) {
        m_bFail = true;
        return 0;
    }
    const KpIoFaults::Fault fault = SeamReadFault();
    if (fault == KpIoFaults::Fault::kRead) {
        KpIoFaults::g_bFired = true;
        ThrowReadError(position, count, 0, EIO);
    }
    size_t nWant = nExpected;
    if (fault == KpIoFaults::Fault::kShortRead && nWant > 0) {
        KpIoFaults::g_bFired = true;
        nWant /= 2;
    }
    // pread leaves the descriptor's offset, and so the stdio buffer, as they are.
    const int fd = fileno(m_file);
    size_t got = 0;
    int error = 0;
    // pread may return fewer bytes than asked, so it loops. EINTR is retried, and 0 (end) or an
    // error stops the loop.
    while (got < nWant) {
        const ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + got, nWant - got, static_cast<off_t>(position + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno ? errno : EIO;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // Unlike Read, m_pos is not moved.
    if (got < nExpected) ThrowReadError(position, count, got, error);
    if (got < count) m_bFail = true;  // the end of the file
    return got;
#endif
}

#ifdef _WIN32
// ---- CKpWin32HandleByteStream ----

CKpWin32HandleByteStream::CKpWin32HandleByteStream(const CKpString& path, uint64_t nKnownSize)
    : m_path(path), m_hFile(INVALID_HANDLE_VALUE) {
    const bool bKnown = nKnownSize != kKpUnknownFileSize;
    if (bKnown) m_size = nKnownSize;
    if (SeamFailsOpen()) {
        // Win32 error codes, not errno, since Win32ErrorText renders them.
        m_openError = ERROR_READ_FAULT;
        return;
    }
    if (path.IsEmpty()) return;
    HANDLE h = CreateFileW(KpWin32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (bKnown || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND))
            m_openError = error ? error : ERROR_READ_FAULT;
        return;
    }
    m_hFile = h;
    LARGE_INTEGER size;
    // Same size rule as the stdio stream: a non-positive or unreadable size stays 0.
    if (!bKnown && GetFileSizeEx(h, &size) && size.QuadPart > 0) m_size = static_cast<uint64_t>(size.QuadPart);
}

CKpWin32HandleByteStream::~CKpWin32HandleByteStream() {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(static_cast<HANDLE>(m_hFile));
}

bool CKpWin32HandleByteStream::IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }

// Only records the position; ReadAt sets the file pointer itself on each call.
bool CKpWin32HandleByteStream::Seek(uint64_t position) {
    if (position > m_size) {
        m_bFail = true;
        return false;
    }
    m_pos = position;
    return true;
}

size_t CKpWin32HandleByteStream::Read(void* buffer, size_t count) {
    // Current-position reads go through ReadAt and advance by what it returned.
    const size_t got = ReadAt(m_pos, buffer, count);
    m_pos += got;
    return got;
}

namespace {

std::string Win32ErrorText(unsigned long error) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, text,
                                   sizeof text, NULL);
    std::string out(text, n);
    // Trailing line breaks, spaces and the final period are stripped so the text ends the log
    // line.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    // When the system has no message, the number is given, as "error 5".
    return out.empty() ? "error " + std::to_string(error) : out;
}

}  // namespace

void CKpWin32HandleByteStream::CheckReadable(uint64_t position, size_t count) const {
    if (m_openError != 0) throw CKpReadError(ReadErrorText(m_path, position, count, Win32ErrorText(m_openError)));
}

size_t CKpWin32HandleByteStream::ReadAt(uint64_t position, void* buffer, size_t count) {
    CheckReadable(position, count);
    const size_t nExpected = static_cast<size_t>(std::min<uint64_t>(count, BytesFrom(position)));
    // Positions above INT64_MAX cannot be passed as LONGLONG, so they are refused like positions
    // past the size.
    if (m_hFile == INVALID_HANDLE_VALUE || position > m_size || position > uint64_t(INT64_MAX)) {
        m_bFail = true;
        return 0;
    }
    const KpIoFaults::Fault fault = SeamReadFault();
    if (fault == KpIoFaults::Fault::kRead) {
        KpIoFaults::g_bFired = true;
        throw CKpReadError(ReadErrorText(m_path, position, count, Win32ErrorText(ERROR_READ_FAULT)));
    }
    size_t nWant = nExpected;
    if (fault == KpIoFaults::Fault::kShortRead && nWant > 0) {
        KpIoFaults::g_bFired = true;
        nWant /= 2;
    }
    HANDLE h = static_cast<HANDLE>(m_hFile);
    LARGE_INTEGER where;
    where.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(h, where, NULL, FILE_BEGIN))
        throw CKpReadError(ReadErrorText(m_path, position, count, Win32ErrorText(GetLastError())));
    size_t got = 0;
    DWORD error = 0;
    while (got < nWant) {
        // Asks at most 1 GiB at a time, so each request fits a DWORD.
        const DWORD nAsk = static_cast<DWORD>((std::min)(nWant - got, size_t(1) << 30));
        DWORD nGot = 0;
        if (!ReadFile(h, static_cast<uint8_t*>(buffer) + got, nAsk, &nGot, NULL)) {
            error = GetLastError();
            break;
        }
        // Zero bytes with success means the end of the file.
        if (nGot == 0) break;
        got += nGot;
    }
    if (got < nExpected) {
        // Reports as CKpFileByteStream does: the system error text, otherwise the re-measured
        // size.
        if (error != 0) throw CKpReadError(ReadErrorText(m_path, position, count, Win32ErrorText(error)));
        uint64_t nNow = m_size;
        LARGE_INTEGER size;
        if (GetFileSizeEx(h, &size) && size.QuadPart >= 0) nNow = static_cast<uint64_t>(size.QuadPart);
        throw CKpReadError(ReadErrorText(m_path, position, count, ShortReadReason(m_size, nNow, got)));
    }
    if (got < count) m_bFail = true;  // the end of the file
    return got;
}
#endif

// ---- CKpMemoryByteStream ----

bool CKpMemoryByteStream::Seek(uint64_t position) {
    // Keeps m_pos within m_size, so Read's subtraction never wraps.
    if (position > m_size) {
        m_bFail = true;
        return false;
    }
    m_pos = position;
    return true;
}

size_t CKpMemoryByteStream::Read(void* buffer, size_t count) {
    const uint64_t left = m_size - m_pos;
    // Example: 10 bytes left and 32 asked copies 10 and sets the fail state.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, left));
    if (n) std::memcpy(buffer, m_pData + m_pos, n);
    m_pos += n;
    if (n < count) m_bFail = true;
    return n;
}


// ---- CKpByteSource ----

CKpByteSource CKpByteSource::File(const CKpString& path) {
    // No opener, so Open returns null.
    if (path.IsEmpty()) return CKpByteSource(path, true, nullptr);
    // The opener only marks the source as openable: Open builds the file stream itself so it can
    // pass the known size.
    return CKpByteSource(path, true, [path] { return std::make_unique<CKpFileByteStream>(path); });
}

CKpByteSource CKpByteSource::Memory(std::vector<uint8_t> bytes) {
    // Shared, so that copies of the source read the same bytes.
    auto pBytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // The size given to Open does not apply to memory: the opener ignores it.
    return CKpByteSource(CKpString(), false, [pBytes]() -> std::unique_ptr<CKpByteStream> {
        // The stream borrows the bytes: keep them alive beside it.
        class CHeldStream : public CKpMemoryByteStream {
        public:
            explicit CHeldStream(std::shared_ptr<const std::vector<uint8_t>> p)
                : CKpMemoryByteStream(p->data(), p->size()), m_pBytes(std::move(p)) {}

        private:
            std::shared_ptr<const std::vector<uint8_t>> m_pBytes;
        };
        return std::make_unique<CHeldStream>(pBytes);
    });
}

// Only the pointer is captured; the bytes must outlive every stream opened.
CKpByteSource CKpByteSource::Borrowed(const uint8_t* pData, size_t nSize) {
    return CKpByteSource(CKpString(), false,
                         [pData, nSize] { return std::make_unique<CKpMemoryByteStream>(pData, nSize); });
}

CKpByteSource CKpByteSource::Stream(Opener fnOpen) { return CKpByteSource(CKpString(), false, std::move(fnOpen)); }

std::unique_ptr<CKpByteStream> CKpByteSource::Open(uint64_t nKnownSize) const {
    if (!m_fnOpen) return nullptr;
    // A file is reopened with the size a parse saw, so bytes it gains later are not read and bytes
    // it loses throw.
    if (m_bFile) return std::make_unique<CKpFileByteStream>(m_path, nKnownSize);
    return m_fnOpen();
}
