// msphost samples: the walk over every sample of a clip's tracks through
// ISampleMapping alone, as a table or as JSON (see msphost --help).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "AMAInterfaces.h"

namespace msphost {

struct SamplesOptions {
    std::vector<std::string> clips;
    bool json = false;
    bool oneTrack = false;
    bool all = false;  // walk on after any run of failures
    bool problemsOnly = false;  // --problems
    acfUInt32 track = 0;
};

// Walks one clip and writes its report to stdout as it goes: one JSON document on
// one line, or a readable table. Failed calls are counted by operation.
class CSampleWalk {
public:
    CSampleWalk(bool json, bool all) : m_bJson(json), m_bAll(all) {}
    void SetMapping(AMA::ISampleMapping* mapping) { m_pMapping = mapping; }

    // Reports the tracks (all, or only the one asked for). Returns 0, or 4 (a
    // failed call) when a call about a whole track failed.
    int Tracks(const SamplesOptions& options);

    const std::map<std::string, acfUInt64>& Failures() const { return m_Failures; }
    acfUInt64 FailureCount() const;
    void CountFailure(const char* call) { ++m_Failures[call]; }

private:
    int Track(acfUInt32 track);
    void Video(acfUInt32 track, acfUInt64 samples);
    void Audio(acfUInt32 track, acfUInt64 samples);
    void Stop(const std::string& summary);

    AMA::ISampleMapping* m_pMapping = nullptr;  // borrowed
    bool m_bJson;
    bool m_bAll;
    std::map<std::string, acfUInt64> m_Failures;
};

// The failed calls of a walk: a line, or the "failed_calls" member of the document.
void PrintFailures(const std::string& clip, const CSampleWalk& walk, bool json);

// The JSON text of a failed call's result: {"error": "0x..."}.
std::string JsonError(ACFRESULT result);

}  // namespace msphost
