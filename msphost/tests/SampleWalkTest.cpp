// msphost's walk over a track whose every query fails: a mapping that claims 2^31
// audio samples (as a damaged clip may) gives a short report ending in one summary
// line, not 2^31 lines; with --all the stop rule is off.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "MsphostSamples.h"
#include "MsphostWalk.h"

namespace {

// 2^31 = 2147483648 samples, the total the summary line reports; with a limit of 1000, 2147483648
// − 1000 = 2147482648 samples are left unwalked.
constexpr acfUInt64 kClaimed = acfUInt64(1) << 31;

// One audio track of kClaimed samples whose every sample query fails with one result.
class CFailingMapping : public AMA::ISampleMapping {
public:
    // Reference counting is a constant 1 and QueryInterface refuses every interface: the mapping
    // lives on the test's stack and is never handed out as anything else.
    ACFMETHOD(QueryInterface)(acfIID, void**) override { return ACF_E_NOINTERFACE; }
    ACFMETHOD_(acfUInt32, AddRef)() override { return 1; }
    ACFMETHOD_(acfUInt32, Release)() override { return 1; }
    ACFMETHOD_(acfUInt32, GetNumberOfTracks)() override { return 1; }
    ACFMETHOD(GetNumberOfChannels)(acfUInt32, acfUInt32* p) override { return *p = 1, ACF_OK; }
    // Only the track, channel, count and stride queries succeed, so the walk learns of 2^31
    // samples and then meets a failure on each per-sample query.
    ACFMETHOD(GetNumberOfSamples)(acfUInt32, acfUInt64* p) override { return *p = kClaimed, ACF_OK; }
    ACFMETHOD(GetSampleStride)(acfUInt32, acfUInt64* p) override { return *p = 2, ACF_OK; }
    ACFMETHOD(GetSampleSize)(acfUInt32, acfUInt64, acfUInt64*) override { return Fail(); }
    ACFMETHOD(GetSamplePosition)(acfUInt32, acfUInt64, acfUInt64*) override { return Fail(); }
    ACFMETHOD(GetSampleTemporalOffset)(acfUInt32, acfUInt64, acfSInt64*) override { return Fail(); }
    ACFMETHOD(GetSampleProperties)(acfUInt32, acfUInt64, acfUInt64*, acfUInt32*) override { return Fail(); }
    ACFMETHOD(GetSampleDependency)(acfUInt32, acfUInt64, acfUInt32, acfUInt64*) override { return Fail(); }
    // The encoded-unit, hint and storage methods answer ACF_E_NOTIMPL without going through Fail,
    // so they never add to calls.
    ACFMETHOD(GetNumberOfEncodedUnits)(acfUInt32, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitStride)(acfUInt32, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitPosition)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitSizeInBytes)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitSizeInSamples)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitFirstSample)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitContainingSample)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetNumberOfContiguousSamples)(acfUInt32, acfUInt64, acfUInt64*) override { return Fail(); }
    ACFMETHOD(GetNumberOfContiguousBytes)(acfUInt32, acfUInt64, acfUInt64*) override { return Fail(); }
    ACFMETHOD(GetNumberOfContiguousEncodedUnits)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(RegisterSampleRangeHint)(acfUInt32, acfUInt64, acfUInt64, acfUInt32*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(UnregisterSampleRangeHint)(acfUInt32) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(SetStorageCallback)(AMA::IStorageCallback*) override { return ACF_E_NOTIMPL; }

    // Counts every call to Fail; the summary test checks it to show that querying ended after the
    // limit, not after 2^31 samples.
    acfUInt64 calls = 0;

private:
    ACFRESULT Fail() {
        ++calls;
        return ACF_E_INVALIDARG;
    }
};

// Splits on newlines: a final line without a newline is kept, and a closing newline adds no empty
// entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Only Print runs while stdout is captured, so the text returned is Print's alone; the flush
// pushes buffered output out before the capture ends.
std::string Walk(CFailingMapping* mapping, bool json) {
    msphost::SamplesOptions options;
    options.json = json;
    msphost::CSampleWalk walk(json, options);
    std::map<std::string, uint64_t> failed;
    // json goes both to the walk and to its options, so the two agree on the output form.
    const acfUInt32 count = msphost::WalkSamples(mapping, false, walk, &failed);
    testing::internal::CaptureStdout();
    walk.Print(mapping, count);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(SampleWalk, TrackFailingEveryQueryEndsInOneSummaryLine) {
    CFailingMapping mapping;
    const std::vector<std::string> lines = Lines(Walk(&mapping, false));
    // The track line, the column heads, one line per failed step, the summary.
    ASSERT_EQ(lines.size(), 3 + msphost::CFailureRun::kLimit + 1);
    EXPECT_EQ(lines.back(),
              "    track 0: stopped after 1000 consecutive failures 0x80000003 from sample 0; 2147482648 of "
              "2147483648 samples not walked (--all walks them)");
    // Four failing queries for each of the 1000 samples before the stop: 4 × 1000 = 4000 calls.
    EXPECT_EQ(mapping.calls, 4 * msphost::CFailureRun::kLimit);
}

TEST(SampleWalk, JsonDocumentCarriesTheSummary) {
    CFailingMapping mapping;
    const std::string text = Walk(&mapping, true);
    // Under 200 bytes per step of the limit, 200000 bytes in all, so the document cannot carry an
    // entry for each of the 2^31 samples.
    EXPECT_LT(text.size(), 200u * msphost::CFailureRun::kLimit);
    EXPECT_NE(text.find(", \"stopped\": \"track 0: stopped after 1000 consecutive failures 0x80000003 from sample 0; "
                        "2147482648 of 2147483648 samples not walked (--all walks them)\"}"),
              std::string::npos);
}

// The stop rule: a run counts one result; another result or a success starts over.
TEST(FailureRun, StopsOnlyAfterTheLimitOfOneResult) {
    msphost::CFailureRun run(false);
    acfUInt64 sample = 0;
    // Samples 0 to 998 fail with one result: 999 in a row, one short of the limit, and each Step
    // returns true to go on.
    for (; sample < msphost::CFailureRun::kLimit - 1; ++sample) ASSERT_TRUE(run.Step(sample, ACF_E_INVALIDARG));
    // Sample 999 fails with another result and starts a run of 1; the success at sample 1000 then
    // ends that run too.
    ASSERT_TRUE(run.Step(sample++, ACF_E_UNEXPECTED));  // another result: a new run from here
    ASSERT_TRUE(run.Step(sample++, ACF_OK));
    // Samples 1001 to 1999 give 999 consecutive failures of one result.
    for (acfUInt64 k = 1; k < msphost::CFailureRun::kLimit; ++k) ASSERT_TRUE(run.Step(sample++, ACF_E_INVALIDARG));
    // Sample 2000 is the 1000th consecutive failure, so Step returns false and the run is stopped.
    EXPECT_FALSE(run.Step(sample, ACF_E_INVALIDARG));
    EXPECT_TRUE(run.Stopped());
    // The stopped run began at sample 1001, that is kLimit + 1.
    EXPECT_EQ(run.FirstSample(), msphost::CFailureRun::kLimit + 1);

    // Constructed with true, as under --all, 3000 consecutive failures of one result never stop
    // the run.
    msphost::CFailureRun all(true);
    for (acfUInt64 k = 0; k < 3 * msphost::CFailureRun::kLimit; ++k) ASSERT_TRUE(all.Step(k, ACF_E_INVALIDARG));
    EXPECT_FALSE(all.Stopped());
}

}  // namespace
