#include "KpByteStream.h"

#include <algorithm>
#include <cstring>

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
    if (p.size() < MAX_PATH - 12 || p.compare(0, 4, L"\\\\?\\") == 0) return p;
    const DWORD need = GetFullPathNameW(p.c_str(), 0, NULL, NULL);
    if (need == 0) return p;
    std::wstring full(need, L'\0');
    const DWORD n = GetFullPathNameW(p.c_str(), need, &full[0], NULL);
    if (n == 0 || n >= need) return p;
    full.resize(n);
    if (full.compare(0, 4, L"\\\\.\\") == 0) return full;  // a device path
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

#endif

namespace {

#ifdef _WIN32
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
            return std::string();
        }
    }
    return out;
}

int Seek64(std::FILE* f, int64_t pos, int whence) { return fseeko(f, static_cast<off_t>(pos), whence); }
#endif

}  // namespace

// ---- CKpByteStream ----

bool CKpByteStream::ReadExact(uint64_t position, void* buffer, size_t count) {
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
    uint64_t n = std::min<uint64_t>(size, BytesFrom(position));
    if (n == 0 || n > SIZE_MAX) return;
    if (!Seek(position)) return;
    buffer.resize(static_cast<size_t>(n));
    size_t got = Read(buffer.data(), buffer.size());
    buffer.resize(got);  // the file may have shrunk since it was opened
}

// ---- CKpFileByteStream ----

CKpFileByteStream::CKpFileByteStream(const CKpString& path) {
#ifdef _WIN32
    // Opened by its wide path: no code-page conversion, no length limit.
    if (path.IsEmpty()) return;
    m_file = _wfsopen(KpWin32Path(path).c_str(), L"rb", _SH_DENYNO);
    if (!m_file) return;
    if (Seek64(m_file, 0, SEEK_END) == 0) {
        const int64_t end = Tell64(m_file);
        if (end > 0) m_size = static_cast<uint64_t>(end);
    }
    Seek64(m_file, 0, SEEK_SET);
#else
    const std::string narrow = NarrowPath(path);
    if (narrow.empty()) return;
    m_file = std::fopen(narrow.c_str(), "rb");
    struct stat st;
    if (m_file && (fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode))) {
        std::fclose(m_file);  // a directory or device is no clip
        m_file = nullptr;
    }
    // The size from the same call, without seeking: the picture typing opens the
    // file once per batch of GOPs, and each seek is a call into the system.
    if (m_file && st.st_size > 0) m_size = static_cast<uint64_t>(st.st_size);
#endif
}

CKpFileByteStream::~CKpFileByteStream() {
    if (m_file) std::fclose(m_file);
}

bool CKpFileByteStream::Seek(uint64_t position) {
    if (!m_file || position > m_size || Seek64(m_file, static_cast<int64_t>(position), SEEK_SET) != 0) {
        m_bFail = true;
        return false;
    }
    return true;
}

size_t CKpFileByteStream::Read(void* buffer, size_t count) {
    if (!m_file) {
        m_bFail = true;
        return 0;
    }
    const size_t got = std::fread(buffer, 1, count, m_file);
    if (got < count) m_bFail = true;
    return got;
}

size_t CKpFileByteStream::ReadAt(uint64_t position, void* buffer, size_t count) {
#ifdef _WIN32
    return CKpByteStream::ReadAt(position, buffer, count);
#else
    if (!m_file || position > m_size) {
        m_bFail = true;
        return 0;
    }
    // pread leaves the descriptor's offset, and so the stdio buffer, as they are.
    const int fd = fileno(m_file);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + got, count - got, static_cast<off_t>(position + got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < count) m_bFail = true;
    return got;
#endif
}

// ---- CKpMemoryByteStream ----

bool CKpMemoryByteStream::Seek(uint64_t position) {
    if (position > m_size) {
        m_bFail = true;
        return false;
    }
    m_pos = position;
    return true;
}

size_t CKpMemoryByteStream::Read(void* buffer, size_t count) {
    const uint64_t left = m_size - m_pos;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, left));
    if (n) std::memcpy(buffer, m_pData + m_pos, n);
    m_pos += n;
    if (n < count) m_bFail = true;
    return n;
}


// ---- CKpByteSource ----

CKpByteSource CKpByteSource::File(const CKpString& path) {
    if (path.IsEmpty()) return CKpByteSource(path, true, nullptr);
    return CKpByteSource(path, true, [path] { return std::make_unique<CKpFileByteStream>(path); });
}

CKpByteSource CKpByteSource::Memory(std::vector<uint8_t> bytes) {
    // Shared, so that copies of the source read the same bytes.
    auto pBytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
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

CKpByteSource CKpByteSource::Borrowed(const uint8_t* pData, size_t nSize) {
    return CKpByteSource(CKpString(), false,
                         [pData, nSize] { return std::make_unique<CKpMemoryByteStream>(pData, nSize); });
}

CKpByteSource CKpByteSource::Stream(Opener fnOpen) { return CKpByteSource(CKpString(), false, std::move(fnOpen)); }

std::unique_ptr<CKpByteStream> CKpByteSource::Open() const {
    if (!m_fnOpen) return nullptr;
    return m_fnOpen();
}
