// The seekable byte sources both readers read their trees from: the clip file
// and bytes held in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KpException.h"
#include "KpString.h"

// A read of the clip file that failed: an I/O error, or fewer bytes than the file
// held at that position when it was opened (or parsed, for a stream reopened with
// the size the parse saw). Its text is the one log line: "Unable to read N bytes
// at offset O of FILE: REASON". Nothing read before it in the same request is to
// be kept.
class CKpReadError : public CKpException {
public:
    // An unexpected failure, whatever the query.
    static constexpr int32_t kReadFailed = static_cast<int32_t>(0x8000FFFFu);
    explicit CKpReadError(const std::string& text) : CKpException(kReadFailed, text) {}
};

// The seekable byte source every element of a tree reads from. It knows the size
// of the file from the moment it is opened, so that no read is sized beyond the
// bytes that exist. Reads fail (and set the error state) past the end.
class CKpByteStream {
public:
    virtual ~CKpByteStream() = default;
    virtual uint64_t Size() const = 0;
    virtual bool Seek(uint64_t position) = 0;
    // Reads at the current position; returns the bytes read (short at the end).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Reads at a position, leaving the current position wherever it lies (a file
    // reads it with one call, and without filling a buffer of its own: the picture
    // headers take a few hundred bytes each). Returns the bytes read.
    virtual size_t ReadAt(uint64_t position, void* buffer, size_t count);
    virtual bool Fail() const = 0;
    virtual void ClearError() = 0;
    // False for a file that could not be opened (its size says nothing).
    virtual bool IsOpen() const { return true; }
    // Throws CKpReadError for a stream whose every read is to fail as a read error
    // (a file that failed to open), before a read is sized by its bytes.
    virtual void CheckReadable(uint64_t, size_t) const {}

    uint64_t BytesFrom(uint64_t position) const { return position < Size() ? Size() - position : 0; }
    // Exactly count bytes at position, or false (nothing partial is reported).
    bool ReadExact(uint64_t position, void* buffer, size_t count);
    // The atom-sized read: at most size bytes at position, only those that exist.
    // The buffer holds exactly the bytes read.
    void ReadAvailable(uint64_t position, uint64_t size, std::vector<uint8_t>& buffer);
};

// The size of a file not known before it is opened.
constexpr uint64_t kKpUnknownFileSize = UINT64_MAX;

// The clip file opened read-only, in binary mode. Its size is the file's when it is
// opened, or the size given (the one a parse saw, for a file reopened for a query):
// a read within that size that gets fewer bytes, or that fails, throws CKpReadError;
// a read past it stops short as at the end of the file. A file that is not there,
// or is no regular file, gives a stream of size 0 whose every read fails (no clip);
// any other failed open, and every failed open of a file whose size is given,
// throws CKpReadError at the first read.
class CKpFileByteStream : public CKpByteStream {
public:
    explicit CKpFileByteStream(const CKpString& path, uint64_t nKnownSize = kKpUnknownFileSize);
    ~CKpFileByteStream() override;
    CKpFileByteStream(const CKpFileByteStream&) = delete;
    CKpFileByteStream& operator=(const CKpFileByteStream&) = delete;
    uint64_t Size() const override { return m_size; }
    bool Seek(uint64_t position) override;
    size_t Read(void* buffer, size_t count) override;
    size_t ReadAt(uint64_t position, void* buffer, size_t count) override;
    bool Fail() const override { return m_bFail; }
    void ClearError() override { m_bFail = false; }
    bool IsOpen() const override { return m_file != nullptr; }
    void CheckReadable(uint64_t position, size_t count) const override;

private:
    // The bytes of a read at position that lie within the size, or throws for a
    // file whose open failed as an error.
    size_t Expected(uint64_t position, size_t count);
    [[noreturn]] void ThrowReadError(uint64_t position, size_t count, size_t got, int error) const;

    CKpString m_path;
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
    uint64_t m_pos = 0;
    int m_openError = 0;  // the failed open's errno when it is to be reported
    bool m_bFail = false;
};

#ifdef _WIN32
// A second read handle on the clip file, apart from its stdio stream: the picture
// reads keep it open between queries. Only ReadAt is served; read errors and short
// reads within the size are reported as for CKpFileByteStream.
class CKpWin32HandleByteStream : public CKpByteStream {
public:
    explicit CKpWin32HandleByteStream(const CKpString& path, uint64_t nKnownSize = kKpUnknownFileSize);
    ~CKpWin32HandleByteStream() override;
    CKpWin32HandleByteStream(const CKpWin32HandleByteStream&) = delete;
    CKpWin32HandleByteStream& operator=(const CKpWin32HandleByteStream&) = delete;
    uint64_t Size() const override { return m_size; }
    bool Seek(uint64_t position) override;
    size_t Read(void* buffer, size_t count) override;
    size_t ReadAt(uint64_t position, void* buffer, size_t count) override;
    bool Fail() const override { return m_bFail; }
    void ClearError() override { m_bFail = false; }
    bool IsOpen() const override;
    void CheckReadable(uint64_t position, size_t count) const override;

private:
    CKpString m_path;
    void* m_hFile;  // HANDLE
    uint64_t m_size = 0;
    uint64_t m_pos = 0;
    unsigned long m_openError = 0;
    bool m_bFail = false;
};
#endif


// Bytes held in memory (borrowed), read like a file.
class CKpMemoryByteStream : public CKpByteStream {
public:
    CKpMemoryByteStream(const uint8_t* data, size_t size) : m_pData(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Seek(uint64_t position) override;
    size_t Read(void* buffer, size_t count) override;
    bool Fail() const override { return m_bFail; }
    void ClearError() override { m_bFail = false; }

private:
    const uint8_t* m_pData;  // borrowed
    size_t m_size;
    uint64_t m_pos = 0;
    bool m_bFail = false;
};

// Where a reader's bytes come from, given when the reader is made: the clip file at
// a path, or bytes in memory. Each Open gives a fresh stream at the start.
class CKpByteSource {
public:
    using Opener = std::function<std::unique_ptr<CKpByteStream>()>;

    // The file at this path; an empty path opens nothing.
    static CKpByteSource File(const CKpString& path);
    // Bytes the source keeps.
    static CKpByteSource Memory(std::vector<uint8_t> bytes);
    // Bytes the caller keeps for as long as the source is used.
    static CKpByteSource Borrowed(const uint8_t* pData, size_t nSize);
    // Any other stream (tests that watch the reads).
    static CKpByteSource Stream(Opener fnOpen);

    // The path of a file source; empty for memory.
    const CKpString& GetPath() const { return m_path; }
    bool IsFile() const { return m_bFile; }
    // A new stream, or null when there is nothing to open. A file is held to the
    // size given (the one a parse saw; see CKpFileByteStream).
    std::unique_ptr<CKpByteStream> Open(uint64_t nKnownSize = kKpUnknownFileSize) const;

private:
    CKpByteSource(CKpString path, bool bFile, Opener fnOpen)
        : m_path(std::move(path)), m_bFile(bFile), m_fnOpen(std::move(fnOpen)) {}

    CKpString m_path;
    bool m_bFile;
    Opener m_fnOpen;
};

#ifdef _WIN32
// The path as the wide Win32 and C runtime file functions take it (long paths get
// the long-path prefix).
std::wstring KpWin32Path(const CKpString& path);
#endif
