// msphost info: what the editor gets from the plug-in for each clip, at a glance
// (see msphost --help). Every fact comes from the plug-in's answers: the sample
// mapping and the AAF master clip.
#pragma once
#include <string>
#include <vector>

namespace kphost {
class CKpHost;
}

namespace msphost {

struct Verdict;

struct InfoOptions {
    std::vector<std::string> clips;
    bool json = false;
    bool all = false;  // walk every sample, whatever fails
    bool problemsOnly = false;   // --problems
    bool fixedIdentity = false;  // --fixed-identity
    bool brief = false;          // --brief: one line per clip
};

// The info arguments, checked before the plug-in is loaded: 0, or 2 (msphost's
// usage error) with the reason printed. Clips may be empty (the bundled ones).
int ParseInfoArgs(const std::vector<std::string>& args, InfoOptions* options);
// The command on a started host. Returns msphost's exit status.
int RunInfo(kphost::CKpHost& host, const InfoOptions& options);

// The sample clips that come with msphost, found from its own directory: the
// install layout's ../share/msphost/samples, the build tree's copy of the same, or
// a samples folder beside it. Sorted; empty when none is found.
std::vector<std::string> BundledClips(const std::string& exeDir);

// The master clip's name and start timecode of the clip the verdict opened, as a
// command that shows pictures labels them; empty (no timecode) when the clip has no
// master clip or the plug-in does not take it.
struct ClipTiming {
    std::string name;
    bool hasTimecode = false;
    long long startFrame = 0;
    unsigned fps = 0;
    bool drop = false;
};
ClipTiming ReadClipTiming(const Verdict& verdict);

}  // namespace msphost
