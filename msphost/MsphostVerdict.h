// The verdict every msphost command gives a clip: whether the editor links it
// ("links", "links with problems", "does not link") and why, with the facts the
// plug-in does not give (codec tags, stream counts, the clip XML's duration) taken
// from the file's own headers by a small bounded sniffer.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AMAInterfaces.h"
#include "HostPtr.h"
#include "HostTypes.h"

namespace kphost {
class CKpHost;
}

namespace msphost {

// A clip argument as the system takes it (UTF-8 on Windows, the bytes given
// elsewhere), its text back, and its text for people (bytes not UTF-8 as \xNN).
std::filesystem::path ClipPath(const std::string& arg);
std::string ClipPathText(const std::filesystem::path& path);
// The path the host opens a clip by: its full path, as the editor hands out (the
// locator is a URL made of it), or the argument as given when it has none.
std::string HostClipPath(const std::string& arg);
std::string ShownPath(const std::string& path);

// What the file's own headers say, read without the plug-in. Every size and count
// is checked against the bytes that exist before it is used.
struct Sniff {
    struct Stream {
        char type = '?';    // 'V' video, 'A' audio, 'O' other (timecode, text, ...)
        std::string tag;    // the sample entry's or stream header's four characters
        std::string codec;  // a readable name of the codec ("MPEG-2", "DV", "H.264", "PCM", ...)
        unsigned channels = 0;
    };
    std::string kind;      // "MP4", "AVI", or "" when the first bytes say neither
    std::string extension;  // the file name's, lower case (".mp4")
    uint64_t size = 0;     // bytes in the file
    uint64_t needed = 0;   // bytes the outer boxes or chunks claim; more than size: cut short
    std::vector<Stream> streams;
    long long xmlDuration = -1;  // the clip XML's Duration value, -1 without one
    bool CutShort() const { return needed > size; }
    unsigned Count(char type) const;
    unsigned AudioChannels() const;
    // Video streams whose codec the plug-in does not describe (not MPEG-2 nor DV).
    std::vector<const Stream*> ForeignVideo() const;
    bool ForeignAudio() const;  // an audio stream that is not PCM
};
Sniff SniffFile(const std::string& path);

// One problem found with a clip: a short code and a sentence.
struct Problem {
    std::string code;
    std::string text;
};

// The three verdicts.
extern const char* const kLinks;
extern const char* const kLinksWithProblems;
extern const char* const kDoesNotLink;

// A clip's verdict, found through the plug-in as the editor asks and the sniffer.
struct Verdict {
    std::string file;                 // as given
    std::string refusal;              // why the clip does not link, "" when it does
    int status = 0;                   // the exit status the clip alone gives
    ACFRESULT supported = ACF_OK;     // IsContainerSupported's answer
    ACFRESULT masterResult = ACF_OK;  // GetAAFMasterClips's result
    ACFRESULT result = ACF_OK;        // the deciding clip-level call's result
    std::vector<Problem> problems;
    std::vector<kphost::LogMessage> log;  // the plug-in's lines for the clip
    std::map<std::string, uint64_t> failedCalls;
    double seconds = -1;  // the master clip's length (its longest track), -1 when unknown
    Sniff sniff;
    const char* Word() const;
    // Adds failed calls a command's own walk made (they are problems too).
    void AddFailedCalls(const std::map<std::string, uint64_t>& calls);
    // The problems and the status once every failed call is in.
    void Finish();
};

// Asks the plug-in about the clip as the editor does (the container, its support
// answer, the master clip, every sample's position and size) and the sniffer.
// The walk over the samples stops after a run of failures unless all is set.
Verdict Assess(kphost::CKpHost& host, const std::string& clip, bool all);

// A clip the plug-in does not take, or whose container could not be asked: the
// editor gets nothing of it (status 3 or 4).
bool Refused(const Verdict& v);
// The one line on stderr of a clip that does not link (nothing for one that links).
void PrintRefusal(const Verdict& v);
// The verdict as text: "clip FILE: links" and one line per problem (stdout), or the
// one line of a clip that does not link (stderr).
void PrintVerdictText(const Verdict& v);
// The members every JSON document shares, without braces: "file", "verdict",
// "problems", "result" and "log".
std::string VerdictJson(const Verdict& v, const std::string& shownFile);
// A JSON number of a result code.
std::string ResultNumber(ACFRESULT result);

// The frame rate as a decimal: 25, 29.97, 23.976.
std::string DecimalRate(int32_t num, int32_t den);

}  // namespace msphost
