// Clip paths as msphost takes, opens and shows them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace msphost {

// A clip argument as the system takes it (UTF-8 on Windows, the bytes given
// elsewhere), its text back, and its text for people (bytes not UTF-8 as \xNN).
std::filesystem::path ClipPath(const std::string& arg);
std::string ClipPathText(const std::filesystem::path& path);
// The path the host opens a clip by: its full path, as the editor hands out (the
// locator is a URL made of it), or the argument as given when it has none.
std::string HostClipPath(const std::string& arg);
std::string ShownPath(const std::string& path);

// A clip the host cannot read is not supported, whatever the plug-in would say.
bool CanReadFile(const std::string& path, std::string* why);

// What tells one file from every other while it exists: device and inode (volume
// serial and file index on Windows). Links lead to their target's.
struct FileId {
    uint64_t device = 0, file = 0;
    bool operator<(const FileId& o) const { return device != o.device ? device < o.device : file < o.file; }
};
// False when the file cannot be reached.
bool FileIdentity(const std::string& path, FileId* id);

}  // namespace msphost
