#include "MsphostClips.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

#include "Msphost.h"
#include "MsphostProgress.h"
#include "MsphostVerdict.h"

namespace msphost {

namespace {

namespace fs = std::filesystem;

// Folders deeper than this are not walked (a junction loop on Windows, a bind mount).
constexpr int kMaxDepth = 64;

// A folder reached through a link: not walked. The Windows runtime's status calls
// do not tell links apart, so there the attributes say it (links and junctions
// alike are reparse points).
bool IsFolderLink(const fs::path& path, const fs::file_status& own) {
#ifdef _WIN32
    (void)own;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    (void)path;
    return fs::is_symlink(own);
#endif
}

// A name a walk leaves out: a dot file (macOS's AppleDouble "._NAME" copies, .Trashes,
// .Spotlight-V100) or, on Windows, an entry marked hidden.
bool IsHidden(const fs::path& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) return true;
#endif
    const std::string name = ClipPathText(path.filename());
    return !name.empty() && name[0] == '.';
}

// The stand-in host's fault switch for a path it may not read (CI runs as root, who
// reads every folder): MSPHOST_FAULT_UNREADABLE=PATH.
bool FaultedUnreadable(const std::string& path) {
    const char* unreadable = std::getenv("MSPHOST_FAULT_UNREADABLE");
    return unreadable && *unreadable && path == unreadable;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

class CWalk {
public:
    explicit CWalk(ClipList* list) : m_List(list) {}

    // The clips under dir; returns how many were found.
    size_t Folder(const fs::path& dir, int depth) {
        const std::string shown = ShownPath(ClipPathText(dir));
        if (depth > kMaxDepth) {
            Note("msphost: folder " + shown + ": more than " + std::to_string(kMaxDepth) +
                 " folders deep, not walked further");
            return 0;
        }
        std::error_code error;
        if (FaultedUnreadable(ClipPathText(dir))) error = std::make_error_code(std::errc::permission_denied);
        fs::directory_iterator it;
        if (!error) it = fs::directory_iterator(dir, error);
        std::vector<std::pair<std::string, fs::path>> entries;  // byte order key, path
        const fs::directory_iterator end;
        while (!error && it != end) {
            const fs::path path = it->path();
            entries.emplace_back(ClipPathText(path.filename()), path);
            it.increment(error);
        }
        if (error) {
            CannotRead(shown, error.message());
            return 0;
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t found = 0;
        for (const auto& entry : entries) {
            const fs::path& path = entry.second;
            if (IsHidden(path)) {
                ++m_List->skipped;
                continue;
            }
            const fs::file_status own = fs::symlink_status(path, error);
            if (error) {
                CannotRead(ShownPath(ClipPathText(path)), error.message());
                continue;
            }
            if (fs::is_directory(own)) {
                if (!IsFolderLink(path, own)) found += Folder(path, depth + 1);
                continue;
            }
            if (!IsClipName(path.filename())) continue;
            if (fs::is_symlink(own)) {
                // A link to a folder is never followed; a dangling link is a clip that
                // went missing, and its verdict says so.
                const fs::file_status target = fs::status(path, error);
                const bool dangling = error || target.type() == fs::file_type::not_found;
                if (!dangling && !fs::is_regular_file(target)) continue;
            } else if (!fs::is_regular_file(own)) {
                continue;  // a pipe or a device is nothing to open
            }
            m_List->clips.push_back(ClipPathText(path));
            ++found;
        }
        return found;
    }

    void Note(const std::string& line) {
        m_List->notes.push_back(line);
        m_List->status = kExitUnsupported;
    }

    void CannotRead(const std::string& shown, const std::string& reason) {
        Note("msphost: folder " + shown + ": cannot be read: " + reason);
        m_List->unreadable.push_back({shown, reason});
    }

private:
    ClipList* m_List;
};

std::string DurationText(double seconds) {
    const long long ms = static_cast<long long>(seconds * 1000 + 0.5);
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

}  // namespace

bool IsClipName(const fs::path& name) {
    const std::string extension = Lower(ClipPathText(name.extension()));
    return extension == ".mp4" || extension == ".avi";
}

ClipList ExpandClips(const std::vector<std::string>& given) {
    ClipList list;
    CWalk walk(&list);
    for (const std::string& arg : given) {
        std::error_code error;
        const fs::path path = ClipPath(arg);
        if (!fs::is_directory(path, error)) {
            list.clips.push_back(arg);
            continue;
        }
        // A folder that could not be read has said so already.
        const size_t notes = list.notes.size();
        if (walk.Folder(path, 0) == 0 && list.notes.size() == notes)
            walk.Note("msphost: folder " + ShownPath(arg) + ": no MP4 or AVI clip in it or its subfolders");
    }
    // Each file once, by its first path: the same file through a link, or a folder
    // given twice, would be counted and its length added twice.
    std::set<FileId> seen;
    std::vector<std::string> once;
    for (std::string& clip : list.clips) {
        FileId id;
        if (FileIdentity(clip, &id) && !seen.insert(id).second) continue;
        once.push_back(std::move(clip));
    }
    list.clips = std::move(once);
    return list;
}

void CClipSummary::Add(const Verdict& verdict) {
    m_FailedSaves += verdict.saveFailed;
    const std::string word = verdict.Word();
    if (word == kDoesNotLink) {
        ++m_NoLink;
        m_NotLinked.emplace_back(verdict.file, verdict.refusal);
        return;
    }
    ++(word == kLinks ? m_Links : m_Problems);
    if (verdict.seconds >= 0) m_Seconds += verdict.seconds;
    else ++m_WithoutLength;
}

void CClipSummary::Print(bool json, const char* lead) const {
    const size_t clips = m_Links + m_Problems + m_NoLink;
    const size_t skipped = m_List.skipped;
    const std::vector<Unreadable>& unreadable = m_List.unreadable;
    if (clips < 2 && skipped == 0 && unreadable.empty()) return;
    Progress().Clear();
    std::fflush(stdout);
    if (json) {
        std::string files, unread;
        for (const auto& file : m_NotLinked) files += (files.empty() ? "" : ", ") + JsonString(file.first);
        for (const Unreadable& u : unreadable)
            unread += (unread.empty() ? "" : ", ") + std::string("{\"path\": ") + JsonString(u.path) +
                      ", \"reason\": " + JsonString(u.reason) + "}";
        std::printf("{\"summary\": {\"clips\": %zu, \"links\": %zu, \"links_with_problems\": %zu, "
                    "\"does_not_link\": %zu, \"seconds\": %.3f, \"not_linked\": [%s], \"skipped\": %zu, "
                    "\"unreadable\": [%s]%s}}\n",
                    clips, m_Links, m_Problems, m_NoLink, m_Seconds, files.c_str(), skipped, unread.c_str(),
                    m_List.saves ? (", \"failed_saves\": " + std::to_string(m_FailedSaves)).c_str() : "");
    } else {
        std::string more;
        if (skipped) more += "; skipped " + std::to_string(skipped) + " hidden";
        if (!unreadable.empty()) more += "; could not read " + std::to_string(unreadable.size());
        if (m_FailedSaves) more += "; " + std::to_string(m_FailedSaves) + " not saved";
        std::printf("%ssummary: %zu clips; %s %zu, %s %zu, %s %zu%s\n", lead, clips, kLinks, m_Links, kLinksWithProblems,
                    m_Problems, kDoesNotLink, m_NoLink, more.c_str());
        const std::string without =
            m_WithoutLength ? " (" + std::to_string(m_WithoutLength) + " of them without a length)" : "";
        std::printf("%s  duration of the clips that link %s%s\n", lead, DurationText(m_Seconds).c_str(), without.c_str());
        for (const auto& file : m_NotLinked)
            std::printf("%s  does not link: %s: %s\n", lead, file.first.c_str(), file.second.c_str());
        for (const Unreadable& u : unreadable)
            std::printf("%s  could not read: %s: %s\n", lead, u.path.c_str(), u.reason.c_str());
    }
    std::fflush(stdout);
}

int RunClips(const ClipList& list, bool json, const ClipWork& each, const char* lead) {
    SetUpProgress(json);
    for (const std::string& note : list.notes) std::fprintf(stderr, "%s\n", note.c_str());
    int status = list.status;
    CClipSummary summary(list);
    for (size_t k = 0; k < list.clips.size(); ++k) {
        const std::string& clip = list.clips[k];
        Progress().Clip(k, list.clips.size(), ShownPath(clip));
        Verdict verdict;
        const int clipStatus = each(clip, &verdict);
        if (clipStatus > status) status = clipStatus;
        // A clip whose work ended before its verdict (an unexpected failure) is not counted.
        if (!verdict.file.empty()) summary.Add(verdict);
    }
    Progress().Clear();
    summary.Print(json, lead);
    return status;
}

bool HiddenByProblemsOnly(const Verdict& verdict, bool problemsOnly) {
    return problemsOnly && verdict.Word() == std::string(kLinks);
}

}  // namespace msphost
