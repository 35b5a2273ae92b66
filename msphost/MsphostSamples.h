// msphost samples: the walk over every sample of a clip's tracks through
// ISampleMapping alone, as a table or as JSON (see msphost --help).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "AMAInterfaces.h"
#include "MsphostJson.h"
#include "MsphostWalk.h"

namespace msphost {

struct SamplesOptions {
    std::vector<std::string> clips;
    bool json = false;
    bool oneTrack = false;
    bool all = false;  // walk on after any run of failures
    bool problemsOnly = false;  // --problems
    acfUInt32 track = 0;
};

// samples' share of the verdict's walk: each track's report, one JSON document's
// "tracks" member or a readable table, kept until the verdict before it is printed.
// Failed calls are counted by operation, for the tracks shown.
class CSampleWalk final : public ISampleVisitor {
public:
    CSampleWalk(bool json, const SamplesOptions& options) : m_bJson(json), m_Options(options) {}

    void BeginTrack(const TrackAnswers& track) override;
    void Sample(const TrackAnswers& track, const SampleAnswers& answers) override;
    void EndTrack(const TrackAnswers& track, acfUInt64 walked, const std::string& stopped) override;

    // Writes the tracks shown (all, or only the one asked for; count: the mapping's
    // number of tracks) to stdout; a track asked for that the clip does not have is
    // a note (text: its line). Returns 0, or 4 (a failed call) when a call about a
    // whole track failed.
    int Print(AMA::ISampleMapping* mapping, acfUInt32 count);
    // "no track N (...)" after Print, or "".
    const std::string& Note() const { return m_Note; }

    const std::map<std::string, acfUInt64>& Failures() const { return m_Failures; }
    acfUInt64 FailureCount() const;
    void CountFailure(const char* call) { ++m_Failures[call]; }

private:
    bool Shown(acfUInt32 track) const { return !m_Options.oneTrack || track == m_Options.track; }
    void Add(const char* format, ...);
    template <class T>
    void Count(const char* call, const Answer<T>& answer) {
        if (!answer.Ok()) CountFailure(call);
    }

    bool m_bJson;
    SamplesOptions m_Options;
    std::string m_Out;         // the tracks shown, as they were walked
    bool m_bFirstShown = true;
    bool m_bShownOne = false;  // the track asked for was walked
    bool m_bFirstEntry = true;
    bool m_bHadTrackFailure = false;
    std::map<std::string, acfUInt64> m_Failures;
    std::string m_Note;
};

// The failed calls of a walk: a line, or the "failed_calls" member of the document.
void PrintFailures(const std::string& clip, const CSampleWalk& walk, bool json);


}  // namespace msphost
