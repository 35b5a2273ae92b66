/*
 * Maps clip arguments to filesystem paths and back: on Windows the argument is read as UTF-8,
 * elsewhere as raw bytes. HostClipPath builds the absolute, normalized form the host opens.
 * ShownPath makes any path printable as UTF-8. CanReadFile checks that a path is a regular file
 * that opens for reading. FileIdentity reads the device and file numbers that tell two paths to
 * the same file apart.
 */
#include "MsphostPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "MsphostJson.h"

namespace msphost {

std::filesystem::path ClipPath(const std::string& arg) {
#ifdef _WIN32
    return std::filesystem::u8path(arg);
#else
    return std::filesystem::path(arg);
#endif
}

std::string ClipPathText(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.u8string();
#else
    return path.native();
#endif
}

std::string HostClipPath(const std::string& arg) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(ClipPath(arg), error);
    // If absolute fails, the argument is returned as given. lexically_normal folds "." and ".."
    // without touching the disk, so /a/b/../c.mxf becomes /a/c.mxf.
    return error ? arg : ClipPathText(full.lexically_normal());
}

std::string ShownPath(const std::string& path) {
    std::string out;
    for (size_t i = 0; i < path.size();) {
        if (const size_t len = Utf8Length(path, i); len != 0) {
            out.append(path, i, len);
            i += len;
        } else {
            char escaped[8];
            // Each byte outside a valid UTF-8 sequence is shown as \xNN, so 0xFF prints as \xff
            // and the result stays valid UTF-8.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(path[i]));
            out += escaped;
            ++i;
        }
    }
    return out;
}

bool CanReadFile(const std::string& path, std::string* why) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::u8path(path);
    if (!std::filesystem::is_regular_file(file, error)) {
        *why = error ? error.message() : "not a regular file";
        return false;
    }
#ifdef _WIN32
    FILE* stream = _wfopen(file.c_str(), L"rb");
#else
    // Opening and closing the file proves it can be read, which the regular-file check alone does
    // not.
    FILE* stream = std::fopen(file.c_str(), "rb");
#endif
    if (stream == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    std::fclose(stream);
    return true;
}

bool FileIdentity(const std::string& path, FileId* id) {
#ifdef _WIN32
    // Access 0 with every share mode reads only metadata without blocking other handles;
    // FILE_FLAG_BACKUP_SEMANTICS lets directories open as well.
    const HANDLE file = CreateFileW(ClipPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!ok) return false;
    id->device = info.dwVolumeSerialNumber;
    // The 64-bit file index is rebuilt from its halves, with the high half in the upper 32 bits.
    id->file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
#else
    struct stat st;
    // stat follows symbolic links, so a link and its target yield the same FileId.
    if (stat(ClipPath(path).c_str(), &st) != 0) return false;
    id->device = static_cast<uint64_t>(st.st_dev);
    id->file = static_cast<uint64_t>(st.st_ino);
    return true;
#endif
}

}  // namespace msphost
