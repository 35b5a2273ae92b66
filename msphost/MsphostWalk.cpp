/*
 * Walks every track of a sample mapping and hands each answer to a visitor. WalkSamples asks for
 * the track count and calls WalkTrackAt for each track below kMaxTracks. WalkTrackAt asks for the
 * track's sample count, channels and stride, and the stride's answer decides whether the track is
 * audio or video. WalkTrack then asks the per-sample calls for one video sample, or one audio run,
 * at a time. Each step's first failed result goes to a CFailureRun, which can end the track early.
 * Every failed call is counted by name in the caller's map, which all tracks share.
 */
#include "MsphostWalk.h"

#include <initializer_list>

#include "MsphostProgress.h"

namespace msphost {

namespace {

// A picture has never more dependencies than this; a larger count is asked this far.
constexpr acfUInt32 kMaxDependencies = 256;
// Beyond this many tracks the mapping is not believed.
constexpr acfUInt32 kMaxTracks = 4096;

// One asker per sample, so the fault switch sees that sample and any failure is counted under the
// call's name.
class CAsker {
public:
    CAsker(acfUInt64 sample, std::map<std::string, uint64_t>* failed) : m_Sample(sample), m_pFailed(failed) {}
    template <class T>
    void Ask(const char* call, ACFRESULT result, Answer<T>* answer) {
        answer->result = FaultedSampleCall(call, m_Sample, result);
        if (!answer->Ok()) ++(*m_pFailed)[call];
    }

private:
    acfUInt64 m_Sample;
    std::map<std::string, uint64_t>* m_pFailed;
};

// Returns the first failure in list order, not the most severe. For example, with position OK and
// both size and offset failed, it returns size's result.
ACFRESULT Worst(std::initializer_list<ACFRESULT> results) {
    for (const ACFRESULT r : results)
        if (ACFFAILED(r)) return r;
    return ACF_OK;
}

void WalkTrack(AMA::ISampleMapping* mapping, const TrackAnswers& t, bool all, ISampleVisitor& visitor,
               std::map<std::string, uint64_t>* failed) {
    const acfUInt32 n = t.number;
    const acfUInt64 samples = t.samples.value;
    const bool video = t.Video();
    CFailureRun run(all);
    acfUInt64 sample = 0;
    SampleAnswers a;
    while (sample < samples) {
        Progress().Count("sample", sample, samples);
        a.sample = sample;
        CAsker ask(sample, failed);
        ask.Ask("GetSamplePosition", mapping->GetSamplePosition(n, sample, &a.position.value), &a.position);
        ask.Ask("GetSampleSize", mapping->GetSampleSize(n, sample, &a.size.value), &a.size);
        acfUInt64 step = 1;
        ACFRESULT worst = ACF_OK;
        if (video) {
            a.dependencyCount = 0;
            ask.Ask("GetSampleProperties", mapping->GetSampleProperties(n, sample, &a.properties.value, &a.dependencyCount),
                    &a.properties);
            a.dependencies.clear();
            if (a.properties.Ok()) {
                // A claimed count of 300 asks dependencies 0..255; dependencyCount itself keeps
                // 300 for the visitor.
                const acfUInt32 count = a.dependencyCount < kMaxDependencies ? a.dependencyCount : kMaxDependencies;
                for (acfUInt32 k = 0; k < count; ++k) {
                    Answer<acfUInt64> d;
                    ask.Ask("GetSampleDependency", mapping->GetSampleDependency(n, sample, k, &d.value), &d);
                    a.dependencies.push_back(d);
                }
            }
            ask.Ask("GetSampleTemporalOffset", mapping->GetSampleTemporalOffset(n, sample, &a.offset.value), &a.offset);
            // Dependency failures are counted in the map but do not enter the step's result, so
            // they never stop the walk.
            worst = Worst({a.position.result, a.size.result, a.properties.result, a.offset.result});
        } else {
            ask.Ask("GetNumberOfContiguousSamples",
                    mapping->GetNumberOfContiguousSamples(n, sample, &a.contiguousSamples.value), &a.contiguousSamples);
            ask.Ask("GetNumberOfContiguousBytes", mapping->GetNumberOfContiguousBytes(n, sample, &a.contiguousBytes.value),
                    &a.contiguousBytes);
            // A run of 0 samples, or one whose length could not be had, steps one sample on.
            if (a.contiguousSamples.Ok() && a.contiguousSamples.value > 0) step = a.contiguousSamples.value;
            worst = Worst({a.position.result, a.size.result, a.contiguousSamples.result, a.contiguousBytes.result});
        }
        visitor.Sample(t, a);
        const bool goOn = run.Step(sample, worst);
        // Clamped so the next sample never passes the total or wraps. For example, with 10
        // samples, sample 8 and step 5, it becomes 10.
        sample = step > samples - sample ? samples : sample + step;
        // The sample is advanced before the break, so EndTrack gets the first sample not walked.
        if (!goOn) break;
    }
    Progress().Count("sample", samples, samples);
    visitor.EndTrack(t, sample, run.Stopped() ? run.Summary(n, sample, samples) : std::string());
}

}  // namespace

void WalkTrackAt(AMA::ISampleMapping* mapping, acfUInt32 n, bool all, ISampleVisitor& visitor,
                 std::map<std::string, uint64_t>* failed) {
    TrackAnswers t;
    t.number = n;
    t.samples.result = mapping->GetNumberOfSamples(n, &t.samples.value);
    // A stride failure is counted only when it is neither success (audio) nor ACF_E_NOTIMPL
    // (video).
    if (!t.samples.Ok()) ++(*failed)["GetNumberOfSamples"];
    t.channels.result = mapping->GetNumberOfChannels(n, &t.channels.value);
    if (!t.channels.Ok()) ++(*failed)["GetNumberOfChannels"];
    t.stride.result = mapping->GetSampleStride(n, &t.stride.value);
    if (!t.Audio() && !t.Video()) ++(*failed)["GetSampleStride"];
    visitor.BeginTrack(t);
    // A track with no sample count or an unknown kind still gets BeginTrack, then EndTrack with 0
    // walked and no stop line.
    if (t.samples.Ok() && (t.Audio() || t.Video())) WalkTrack(mapping, t, all, visitor, failed);
    else visitor.EndTrack(t, 0, std::string());
}

acfUInt32 WalkSamples(AMA::ISampleMapping* mapping, bool all, ISampleVisitor& visitor,
                      std::map<std::string, uint64_t>* failed) {
    const acfUInt32 count = mapping->GetNumberOfTracks();
    for (acfUInt32 n = 0; n < count && n < kMaxTracks; ++n) WalkTrackAt(mapping, n, all, visitor, failed);
    // Returns the mapping's own count, even when it is above kMaxTracks and not every track was
    // walked.
    return count;
}

}  // namespace msphost
