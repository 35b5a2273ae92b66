// The one walk over a clip's samples that serves the verdict and the command (info,
// samples): a track that claims billions of samples and fails every query must not
// be walked to its end.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AMAInterfaces.h"
#include "HostTypes.h"
#include "acfbasetypes.h"

namespace msphost {

// The stand-in host's fault switch for a per-sample call the plug-in fails (no
// committed clip fails one): MSPHOST_FAULT_SAMPLE_CALL=CALL[@SAMPLE] takes CALL on
// that sample (0 when not given) of every track to answer 0x80000003.
inline ACFRESULT FaultedSampleCall(const char* call, acfUInt64 sample, ACFRESULT result) {
    const char* fault = std::getenv("MSPHOST_FAULT_SAMPLE_CALL");
    if (!fault) return result;
    const char* at = std::strchr(fault, '@');
    const size_t length = at ? static_cast<size_t>(at - fault) : std::strlen(fault);
    const acfUInt64 faulted = at ? std::strtoull(at + 1, nullptr, 10) : 0;
    if (sample != faulted || std::strlen(call) != length || std::strncmp(fault, call, length) != 0) return result;
    return static_cast<ACFRESULT>(0x80000003u);
}

// Watches the result of each step of a walk (one sample or one run). After
// kLimit consecutive failed steps with one result the walk stops, unless every
// sample was asked for (--all).
class CFailureRun {
public:
    static constexpr acfUInt64 kLimit = 1000;
    explicit CFailureRun(bool all) : m_bAll(all) {}

    // The outcome of the step at this sample: ACF_OK-like or its failure. Returns
    // false once the walk should stop.
    bool Step(acfUInt64 sample, ACFRESULT result) {
        if (!ACFFAILED(result)) {
            m_Run = 0;
            return true;
        }
        if (m_Run == 0 || result != m_Result) {
            m_Result = result;
            m_First = sample;
            m_Run = 0;
        }
        ++m_Run;
        if (!m_bAll && m_Run >= kLimit) m_bStopped = true;
        return !m_bStopped;
    }
    bool Stopped() const { return m_bStopped; }
    ACFRESULT Result() const { return m_Result; }
    acfUInt64 FirstSample() const { return m_First; }

    // The one line that replaces the rest of the track: walk stopped at next (the
    // first sample not walked) of total samples.
    std::string Summary(acfUInt32 track, acfUInt64 next, acfUInt64 total) const {
        char line[256];
        std::snprintf(line, sizeof line,
                      "track %u: stopped after %llu consecutive failures %s from sample %llu; %llu of %llu samples "
                      "not walked (--all walks them)",
                      track, static_cast<unsigned long long>(m_Run), kphost::FormatResult(m_Result).c_str(),
                      static_cast<unsigned long long>(m_First),
                      static_cast<unsigned long long>(total > next ? total - next : 0),
                      static_cast<unsigned long long>(total));
        return line;
    }

private:
    bool m_bAll;
    bool m_bStopped = false;
    ACFRESULT m_Result = ACF_OK;
    acfUInt64 m_First = 0;
    acfUInt64 m_Run = 0;
};

}  // namespace msphost

namespace msphost {

// The answer of one call: its value, or the failure code in its place.
template <class T>
struct Answer {
    ACFRESULT result = ACF_OK;
    T value{};
    bool Ok() const { return ACFSUCCEEDED(result); }
};

// A track's answers about itself. Only audio tracks have a stride: the kind is
// what GetSampleStride answers.
struct TrackAnswers {
    acfUInt32 number = 0;
    Answer<acfUInt64> samples, stride;
    Answer<acfUInt32> channels;
    bool Audio() const { return stride.Ok(); }
    bool Video() const { return stride.result == ACF_E_NOTIMPL; }
};

// One video sample's answers, or one audio run's (from sample, contiguous ones).
struct SampleAnswers {
    acfUInt64 sample = 0;
    Answer<acfUInt64> position, size;
    // video
    Answer<acfUInt64> properties;
    acfUInt32 dependencyCount = 0;
    std::vector<Answer<acfUInt64>> dependencies;  // asked while properties answered
    Answer<acfSInt64> offset;
    // audio
    Answer<acfUInt64> contiguousSamples, contiguousBytes;
};

// What a command does with the walk the verdict makes: each track, each sample or
// run as asked, and the track's end (the stop line when a run of failures ended it).
class ISampleVisitor {
public:
    virtual ~ISampleVisitor() = default;
    virtual void BeginTrack(const TrackAnswers& track) = 0;
    virtual void Sample(const TrackAnswers& track, const SampleAnswers& answers) = 0;
    virtual void EndTrack(const TrackAnswers& track, acfUInt64 walked, const std::string& stopped) = 0;
};

// Every track, and every sample of it (video) or run (audio) from sample 0, asked as
// the editor asks, each per-sample call through the fault switch; failed calls are
// counted by name. A track's walk stops after a run of failures unless all is set.
// Returns the number of tracks the mapping gives.
acfUInt32 WalkSamples(AMA::ISampleMapping* mapping, bool all, ISampleVisitor& visitor,
                      std::map<std::string, uint64_t>* failed);
// The same for one track, asked whatever the mapping's count (beyond it its calls fail).
void WalkTrackAt(AMA::ISampleMapping* mapping, acfUInt32 track, bool all, ISampleVisitor& visitor,
                 std::map<std::string, uint64_t>* failed);

}  // namespace msphost
