/*
 * Gives the recovery its file access: an input file read by absolute position within the size it
 * had when opened, and an output file written under a numbered temporary name beside its target
 * and renamed onto the target only by Commit. CInputFile::Open must succeed before ReadAt, which
 * clears the stream state and seeks on every call, so one short read does not spoil later ones.
 * COutputFile goes Create, then any number of Write calls, then Commit; while Commit has not
 * succeeded, the destructor deletes the temporary file.
 */
#include "RecoverFile.h"

#include <limits>
#include <system_error>

namespace kprecover {

// With char8_t the bytes are copied into a u8string, since u8path is deprecated there; on both
// branches the text is taken as UTF-8.
std::filesystem::path PathFromUtf8(const std::string& text) {
#if defined(__cpp_char8_t)
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::u8path(text);
#endif
}

bool CInputFile::Open(const std::filesystem::path& path, std::string* why) {
    std::error_code error;
    // A failed status query reports the system's message; a path that exists but is, for example,
    // a directory reports "not a regular file".
    if (!std::filesystem::is_regular_file(path, error)) {
        *why = error ? error.message() : "not a regular file";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        *why = error.message();
        return false;
    }
    m_Stream.open(path, std::ios::in | std::ios::binary);
    if (!m_Stream) {
        *why = "cannot be opened for reading";
        return false;
    }
    // The size is recorded only once every check has passed, and ReadAt clamps to it, so bytes
    // appended to the file later are never read.
    m_Size = static_cast<uint64_t>(size);
    return true;
}

size_t CInputFile::ReadAt(uint64_t position, uint8_t* buffer, size_t count) {
    if (position >= m_Size || count == 0) return 0;
    // Example: size 100, position 90, count 20 reads 10 bytes.
    if (count > m_Size - position) count = static_cast<size_t>(m_Size - position);
    if (position > static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max())) return 0;
    // Without clear(), the eof or fail bit left by an earlier short read would make the seek fail.
    m_Stream.clear();
    m_Stream.seekg(static_cast<std::streamoff>(position), std::ios::beg);
    if (!m_Stream) return 0;
    m_Stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    const std::streamsize got = m_Stream.gcount();
    return got > 0 ? static_cast<size_t>(got) : 0;
}

COutputFile::~COutputFile() {
    if (m_bOpen) {
        m_Stream.close();
        std::error_code ignored;
        // The temporary is removed, with errors ignored because a destructor cannot report them.
        std::filesystem::remove(m_Temporary, ignored);
    }
}

bool COutputFile::Create(const std::filesystem::path& path, std::string* why) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        *why = "exists already (a recovery never replaces a file)";
        return false;
    }
    m_Final = path;
    // A name of its own per attempt, so that a second run beside a failed one's
    // leftover does not write into it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = path;
        candidate += ".partial-" + std::to_string(attempt);
        if (std::filesystem::exists(candidate, error)) continue;
        m_Temporary = candidate;
        break;
    }
    if (m_Temporary.empty()) {
        *why = "no free temporary name beside it";
        return false;
    }
    m_Stream.open(m_Temporary, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!m_Stream) {
        *why = "cannot be created";
        return false;
    }
    m_bOpen = true;
    return true;
}

bool COutputFile::Write(const uint8_t* data, size_t count) {
    if (!m_bOpen) return false;
    m_Stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count));
    if (!m_Stream) return false;
    m_Written += count;
    return true;
}

bool COutputFile::Commit(std::string* why) {
    if (!m_bOpen) {
        *why = "not open";
        return false;
    }
    m_Stream.flush();
    // The state is captured before close(), and close() is checked separately, so an error from
    // either the flush or the close is caught.
    const bool good = static_cast<bool>(m_Stream);
    m_Stream.close();
    if (!good || m_Stream.fail()) {
        *why = "writing failed (disk full?)";
        return false;
    }
    std::error_code error;
    // Checked again just before the rename, because std::filesystem::rename replaces an existing
    // file.
    if (std::filesystem::exists(m_Final, error)) {
        *why = "appeared while the recovery ran; not replaced";
        return false;
    }
    std::filesystem::rename(m_Temporary, m_Final, error);
    if (error) {
        *why = "cannot be renamed into place: " + error.message();
        return false;
    }
    // Only here does m_bOpen become false, so a Commit that fails on any branch still leaves the
    // temporary to the destructor.
    m_bOpen = false;
    return true;
}

}  // namespace kprecover
