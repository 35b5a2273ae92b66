// The verdict every msphost command gives a clip: whether the editor links it
// ("links", "links with problems", "does not link") and why, with the facts the
// plug-in does not give (codec tags, stream counts, the clip XML's duration) taken
// from the file's own headers by the sniffer (MsphostSniff.h).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AAF.h"
#include "AMAInterfaces.h"
#include "HostPtr.h"
#include "HostTypes.h"
#include "MsphostPaths.h"
#include "MsphostSniff.h"
#include "MsphostWalk.h"

namespace kphost {
class CKpHost;
}

namespace msphost {

// One problem found with a clip: a short code and a sentence.
struct Problem {
    std::string code;
    std::string text;
};

// The plug-in's log lines of failed reads of the clip file ("Unable to read N bytes
// at offset O of FILE: REASON"), each once, in the order logged.
std::vector<std::string> ReadErrorLines(const std::vector<kphost::LogMessage>& log);

// The three verdicts.
extern const char* const kLinks;
extern const char* const kLinksWithProblems;
extern const char* const kDoesNotLink;

// What the verdict opened and was given, handed on to the command so that a clip is
// opened once: the container, its master clip collection and AAF file, and its sample
// mapping (each null when the plug-in gave none).
struct OpenedClip {
    kphost::CHostPtr<AMA::IMediaContainer> container;
    kphost::CHostPtr<AMA::IAAFClips> clips;
    kphost::CHostPtr<IAAFFile> aafFile;
    kphost::CHostPtr<AMA::ISampleMapping> mapping;
};

// A clip's verdict, found through the plug-in as the editor asks and the sniffer.
struct Verdict {
    std::string file;                 // as given
    std::string refusal;              // why the clip does not link, "" when it does
    int status = 0;                   // the exit status the clip alone gives
    bool taken = false;               // the plug-in takes the file (IsContainerSupported)
    ACFRESULT supported = ACF_OK;     // IsContainerSupported's answer
    ACFRESULT masterResult = ACF_OK;  // GetAAFMasterClips's result
    std::string masterReason;         // why there is no master clip, as far as known
    ACFRESULT result = ACF_OK;        // the deciding clip-level call's result
    std::vector<Problem> problems;
    std::vector<kphost::LogMessage> log;  // the plug-in's lines for the clip
    std::map<std::string, uint64_t> failedCalls;
    bool saveFailed = false;  // aaf --out: its master clip could not be saved
    double seconds = -1;  // the master clip's length (its longest track), -1 when unknown
    Sniff sniff;
    OpenedClip opened;
    const char* Word() const;
    // Adds failed calls a command's own walk made (they are problems too).
    void AddFailedCalls(const std::map<std::string, uint64_t>& calls);
    // The problems and the status once every failed call is in.
    void Finish();
    // A "read-error" problem for each failed read in the log: the clip never links
    // and takes the status of a failed call.
    void AddReadErrors();
};

// How a command has the verdict open the clip it then works on.
struct AssessOptions {
    bool all = false;                // walk every sample, whatever fails
    bool attributeCallback = false;  // the container gets the host's attribute callback
    ISampleVisitor* visitor = nullptr;  // the command's share of the one sample walk
};

// Asks the plug-in about the clip as the editor does (the container, its support
// answer, the master clip, every sample's position and size) and the sniffer. The
// container is opened once; what was opened stays in the verdict for the command.
Verdict Assess(kphost::CKpHost& host, const std::string& clip, const AssessOptions& options);

// A clip the plug-in does not take, or whose container could not be asked: the
// editor gets nothing of it. A clip taken without a master clip does not link either
// (status 3), but its facts are shown.
bool Refused(const Verdict& v);
// The one line on stderr of a clip that does not link (nothing for one that links).
void PrintRefusal(const Verdict& v);
// The verdict as text: "clip FILE: links" and one line per problem (stdout), or the
// one line of a clip that does not link (stderr).
void PrintVerdictText(const Verdict& v);
// The members every JSON document shares, without braces: "file", "verdict",
// "problems", "result" and "log".
std::string VerdictJson(const Verdict& v, const std::string& shownFile);

// The frame rate as a decimal: 25, 29.97, 23.976.
std::string DecimalRate(int32_t num, int32_t den);
// A rate as a fraction in lowest terms, as people read it: 25/1 for 12800/512 or
// 2500/100, 30000/1001 kept. "?" without a positive denominator.
std::string RateFraction(long long num, long long den);

}  // namespace msphost
