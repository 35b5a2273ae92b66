// The files telvio-recover touches: the damaged clip and the reference, only ever
// read, by position; the new clip, written under a temporary name beside its final
// one and renamed once complete. Paths are UTF-8 (wide on Windows through
// std::filesystem), so the tool is not tied to one platform's file calls.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kprecover {

std::filesystem::path PathFromUtf8(const std::string& text);

// A file opened read-only. Reads are by position and never past the size it had
// when opened.
class CInputFile {
public:
    bool Open(const std::filesystem::path& path, std::string* why);
    uint64_t Size() const { return m_Size; }
    // Up to count bytes at position, as many as the file holds; the bytes read.
    size_t ReadAt(uint64_t position, uint8_t* buffer, size_t count);
    // Exactly count bytes, or false.
    bool ReadExact(uint64_t position, uint8_t* buffer, size_t count) { return ReadAt(position, buffer, count) == count; }

private:
    std::ifstream m_Stream;
    uint64_t m_Size = 0;
};

// The new file: written under PATH.partial-N and renamed to PATH by Commit. A file
// not committed is removed when the object goes.
class COutputFile {
public:
    ~COutputFile();
    // Fails when path exists: a recovery never replaces a file.
    bool Create(const std::filesystem::path& path, std::string* why);
    bool Write(const uint8_t* data, size_t count);
    uint64_t Written() const { return m_Written; }
    bool Commit(std::string* why);

private:
    std::filesystem::path m_Final;
    std::filesystem::path m_Temporary;
    std::ofstream m_Stream;
    uint64_t m_Written = 0;
    bool m_bOpen = false;
};

}  // namespace kprecover
