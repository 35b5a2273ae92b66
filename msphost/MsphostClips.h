// The clips a msphost command works on: files as given, and the clips found in the
// folders given (a camera card), with a summary of the verdicts after more than one.
#pragma once
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace msphost {

struct Verdict;

// A name a folder walk takes: .mp4 or .avi in any case. The plug-in registers no
// file-name filter (it reads a .mp4 name in any case as MP4 and any other as AVI),
// so the walk takes the two extensions its readers are made for.
bool IsClipName(const std::filesystem::path& name);

// A folder or file the walk could not read, and the system's reason.
struct Unreadable {
    std::string path;  // shown
    std::string reason;
};

struct ClipList {
    std::vector<std::string> clips;  // in the order given, each folder's clips in its place
    std::vector<std::string> notes;  // one stderr line each: a folder without clips, or unreadable
    std::vector<Unreadable> unreadable;  // what the walk could not read
    size_t skipped = 0;              // hidden files and folders the walk left out
    bool saves = false;              // the command saves a file per clip (aaf --out)
    int status = 0;                  // 3 when a folder gave no clip or could not be read whole
};

// Each argument that is a folder (a link to one given directly included) is walked:
// its entries in the byte order of their names, subfolders where their names fall;
// files named like clips are taken, and links to them; links to folders are not
// followed, so the walk ends. Hidden entries (a name starting with '.', and on
// Windows the hidden attribute) are skipped and counted. Every other argument is
// taken as given. A file reached twice (a link, a folder given twice) is taken once,
// by its first path.
ClipList ExpandClips(const std::vector<std::string>& given);

// Per command run: the verdicts of the clips, and the summary after more than one.
class CClipSummary {
public:
    explicit CClipSummary(const ClipList& list) : m_List(list) {}
    void Add(const Verdict& verdict);
    // Nothing for one clip or none, unless the walk skipped or could not read
    // something. Text: a few lines; JSON: one final document {"summary": {...}}.
    // lead starts each text line (frames --md5 keeps its lines comments).
    void Print(bool json, const char* lead = "") const;

private:
    const ClipList& m_List;
    size_t m_Links = 0, m_Problems = 0, m_NoLink = 0;
    double m_Seconds = 0;       // of the clips that link
    size_t m_WithoutLength = 0;  // clips that link without a known length
    size_t m_FailedSaves = 0;
    std::vector<std::pair<std::string, std::string>> m_NotLinked;  // shown name, why
};

// A command over its clips: the walk's notes on stderr, the progress line while each
// clip is worked on, the summary after. each gives the clip's exit status and its
// verdict as found. Returns the highest status, the walk's included.
using ClipWork = std::function<int(const std::string& clip, Verdict* verdict)>;
int RunClips(const ClipList& list, bool json, const ClipWork& each, const char* lead = "");

// --problems: a clip that links with nothing found is not shown.
bool HiddenByProblemsOnly(const Verdict& verdict, bool problemsOnly);

}  // namespace msphost
