// Read errors never become answers. For committed clips of each kind, the requests
// the editor makes (recognition, the master clip, every sample's answers, the audio
// runs) are made once cleanly while the file streams count their opens and reads;
// then, for every N, the Nth open, the Nth read, or (second pass) the Nth read made
// short fails. Every answer must be the clean run's or a failure with its log line,
// and once the fault is cleared the same container answers exactly as the clean run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "ACFCreateObject.h"
#include "AAFLayerIdentity.h"
#include "AAFResult.h"
#include "AMAUtil.h"
#include "FakeHost.h"
#include "KpIoFaults.h"
#include "TelvioContainer.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using AMA::Impl::TelvioMP4Container;

namespace {

// What the AAF layer takes from the clock and the random generator, fixed.
const aafLayerFixedIdentity_t kFixedIdentity = {
    {{2000, 1, 1}, {0, 0, 0, 0}},
    {0x6D737068, 0x6F73, 0x4074, {0x80, 0x66, 0x69, 0x78, 0x65, 0x64, 0x00, 0x01}},
    {{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00},
     0x13, 0x00, 0x00, 0x00,
     {0x00000001, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80}}},
    L"read fault sweep",
};

// One answer of a request: its result and, on success, what it said.
struct Answer {
    std::string what;  // the request, for the message
    ACFRESULT result = ACF_OK;
    std::string value;
};

std::string Hex(const void* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t b = static_cast<const uint8_t*>(p)[k];
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

template <class T>
CACFPtr<T> Query(IUnknown* p, REFIID iid) {
    CACFPtr<T> out;
    if (p) p->QueryInterface(iid, reinterpret_cast<void**>(out.Out()));
    return out;
}

// The master clip as the editor takes it in: each mob's kind, ID and slots (ID,
// length), and each essence descriptor's length and picture aspect ratio.
std::string ViewMasterClip(IAAFFile* file) {
    std::string out;
    CACFPtr<IAAFHeader> header;
    if (AAFRESULT_FAILED(file->GetHeader(header.Out()))) return "no header";
    CACFPtr<IEnumAAFMobs> mobs;
    header->GetMobs(nullptr, mobs.Out());
    CACFPtr<IAAFMob> mob;
    while (mobs && AAFRESULT_SUCCEEDED(mobs->NextOne(mob.Out()))) {
        aafMobID_t id{};
        mob->GetMobID(&id);
        out += Query<IAAFMasterMob>(mob.Get(), IID_IAAFMasterMob) ? "master " : "source ";
        out += Hex(&id, sizeof id);
        aafNumSlots_t n = 0;
        mob->CountSlots(&n);
        for (aafUInt32 i = 0; i < n; ++i) {
            CACFPtr<IAAFMobSlot> slot;
            if (AAFRESULT_FAILED(mob->GetSlotAt(i, slot.Out()))) continue;
            aafSlotID_t slotID = 0;
            slot->GetSlotID(&slotID);
            CACFPtr<IAAFSegment> segment;
            slot->GetSegment(segment.Out());
            aafLength_t length = -1;
            if (auto component = Query<IAAFComponent>(segment.Get(), IID_IAAFComponent)) component->GetLength(&length);
            out += " slot " + std::to_string(slotID) + ":" + std::to_string(length);
        }
        if (auto source = Query<IAAFSourceMob>(mob.Get(), IID_IAAFSourceMob)) {
            CACFPtr<IAAFEssenceDescriptor> essence;
            source->GetEssenceDescriptor(essence.Out());
            auto multiple = Query<IAAFMultipleDescriptor>(essence.Get(), IID_IAAFMultipleDescriptor);
            aafUInt32 count = 0;
            if (multiple) multiple->CountFileDescriptors(&count);
            for (aafUInt32 k = 0; k < count; ++k) {
                CACFPtr<IAAFFileDescriptor> descriptor;
                if (AAFRESULT_FAILED(multiple->GetFileDescriptorAt(k, descriptor.Out()))) continue;
                aafLength_t length = -1;
                descriptor->GetLength(&length);
                out += " descriptor " + std::to_string(length);
                if (auto image = Query<IAAFDigitalImageDescriptor>(descriptor.Get(), IID_IAAFDigitalImageDescriptor)) {
                    aafRational_t aspect{};
                    image->GetImageAspectRatio(&aspect);
                    out += " aspect " + std::to_string(aspect.numerator) + "/" + std::to_string(aspect.denominator);
                }
            }
        }
        out += "; ";
    }
    return out;
}

// The samples the walk asks about, per track, as the clean run found them (audio:
// the first sample of each run).
using Plan = std::vector<std::vector<acfUInt64>>;

class ReadErrors : public ::testing::Test {
protected:
    void SetUp() override {
        m_Live = CACFUnknown::GetActiveObjectCount();
        ASSERT_EQ(ACF_OK, AMAInitialize(&m_Host));
        // The host names another clip only: the file source mob takes the identity
        // derived from the file's bytes (the container's own read of it).
        m_Attributes.m_Values = {{"_AMA_MASTERMOBID", "060A2B340101010101010F00130000000000000100000000060E2B347F7F2A80"},
                                 {"_AMA_SOURCEMOBID0", "another-clip*060A2B340101010101010F0013000000000000020000000006"
                                                       "0E2B347F7F2A80"},
                                 {"_AMA_MASTERSTARTOFFSET", ""}};
    }
    void TearDown() override {
        std::error_code ignored;
        if (!m_Temp.empty()) fs::remove_all(m_Temp, ignored);
        KpIoFaults::Disarm();
        AAFLayerFixIdentity(nullptr);
        AMA::Faults::ClearAll();
        AMATerminate();
        EXPECT_EQ(m_Live, CACFUnknown::GetActiveObjectCount());
        EXPECT_EQ(1u, m_Host.m_Refs);
    }

    CACFPtr<AMA::IMediaContainer> Open(const fs::path& clip) {
        CACFPtr<AMA::IMediaContainer> c;
        EXPECT_EQ(ACF_OK,
                  ACFCreateObject<TelvioMP4Container>(m_Host.Unknown(), nullptr, IID_IMediaContainer, c.OutVoid()));
        EXPECT_EQ(ACF_OK, containertest::SetPath(c.Get(), clip.wstring().c_str()));
        c->SetAttributeCallback(&m_Attributes);
        return c;
    }

    // Every request the editor makes of a clip, in its order. A clean walk (plan
    // null) fills the plan; the others ask the same samples.
    std::vector<Answer> Walk(AMA::IMediaContainer* c, Plan* plan, bool bClean) {
        std::vector<Answer> out;
        out.push_back({"IsContainerSupported", c->IsContainerSupported(), ""});
        {
            AAFLayerFixIdentity(&kFixedIdentity);
            CACFPtr<AMA::IAAFClips> clips;
            Answer a{"GetAAFMasterClips", c->GetAAFMasterClips(clips.Out()), ""};
            if (a.result == ACF_OK && clips) {
                IAAFFile* raw = nullptr;
                if (clips->GetMetadata(0, &raw) == ACF_OK && raw) {
                    a.value = ViewMasterClip(raw);
                    raw->Release();
                }
            }
            out.push_back(a);
        }
        CACFPtr<AMA::ISampleMapping> m;
        out.push_back({"GetSampleMapping", c->GetSampleMapping(m.Out()), ""});
        if (!m) return out;
        const acfUInt32 tracks = m->GetNumberOfTracks();
        out.push_back({"GetNumberOfTracks", ACF_OK, std::to_string(tracks)});
        if (bClean) plan->assign(tracks, {});
        for (acfUInt32 t = 0; t < plan->size(); ++t) {
            const std::string track = "track " + std::to_string(t) + " ";
            acfUInt64 samples = 0, stride = 0;
            Answer count{track + "GetNumberOfSamples", m->GetNumberOfSamples(t, &samples), ""};
            count.value = std::to_string(samples);
            out.push_back(count);
            Answer kind{track + "GetSampleStride", m->GetSampleStride(t, &stride), ""};
            kind.value = std::to_string(stride);
            if (kind.result == ACF_E_NOTIMPL) kind = {kind.what, ACF_OK, "video"};
            out.push_back(kind);
            const bool audio = kind.value != "video";
            if (bClean) {
                for (acfUInt64 s = 0; s < samples;) {
                    (*plan)[t].push_back(s);
                    acfUInt64 run = 1;
                    if (audio && m->GetNumberOfContiguousSamples(t, s, &run) != ACF_OK) run = 1;
                    s += run > 0 ? run : 1;
                }
            }
            for (const acfUInt64 s : (*plan)[t]) {
                const std::string sample = track + "sample " + std::to_string(s) + " ";
                acfUInt64 value = 0;
                Answer position{sample + "GetSamplePosition", m->GetSamplePosition(t, s, &value), ""};
                position.value = std::to_string(value);
                out.push_back(position);
                Answer size{sample + "GetSampleSize", m->GetSampleSize(t, s, &value), ""};
                size.value = std::to_string(value);
                out.push_back(size);
                if (audio) {
                    Answer run{sample + "GetNumberOfContiguousSamples", m->GetNumberOfContiguousSamples(t, s, &value), ""};
                    run.value = std::to_string(value);
                    out.push_back(run);
                    Answer bytes{sample + "GetNumberOfContiguousBytes", m->GetNumberOfContiguousBytes(t, s, &value), ""};
                    bytes.value = std::to_string(value);
                    out.push_back(bytes);
                    continue;
                }
                acfUInt32 dependencies = 0;
                Answer properties{sample + "GetSampleProperties", m->GetSampleProperties(t, s, &value, &dependencies), ""};
                properties.value = std::to_string(value) + " with " + std::to_string(dependencies);
                out.push_back(properties);
                for (acfUInt32 k = 0; properties.result == ACF_OK && k < dependencies; ++k) {
                    Answer d{sample + "GetSampleDependency " + std::to_string(k),
                             m->GetSampleDependency(t, s, k, &value), ""};
                    d.value = std::to_string(value);
                    out.push_back(d);
                }
                acfSInt64 offset = 0;
                Answer temporal{sample + "GetSampleTemporalOffset", m->GetSampleTemporalOffset(t, s, &offset), ""};
                temporal.value = std::to_string(offset);
                out.push_back(temporal);
            }
        }
        return out;
    }

    std::vector<Answer> CleanWalk(const fs::path& clip, Plan* plan) {
        KpIoFaults::Arm(KpIoFaults::Fault::kNone, 0);
        CACFPtr<AMA::IMediaContainer> c = Open(clip);
        return Walk(c.Get(), plan, true);
    }

    // Answers equal to the clean run's, or failures logged as read errors. A request
    // past the point where the walk had to stop (a failed dependency count) is
    // allowed to be missing. Returns false after the first mismatch.
    bool ExpectCleanOrFailed(const std::vector<Answer>& clean, const std::vector<Answer>& got, const std::string& run) {
        bool failed = false;
        std::string firstFailure;
        size_t k = 0;
        for (size_t j = 0; j < got.size(); ++j) {
            while (k < clean.size() && clean[k].what != got[j].what) ++k;  // skipped dependency questions
            if (k == clean.size()) {
                ADD_FAILURE() << run << ": " << got[j].what << " was not asked in the clean run";
                return false;
            }
            const Answer& want = clean[k];
            if (got[j].result == want.result && got[j].value == want.value) continue;
            // A track count has no failure to give: 0 tracks, with the read error logged.
            const bool countFailed = got[j].what == "GetNumberOfTracks" && got[j].value == "0";
            const bool isFailure = ACFFAILED(got[j].result) || (got[j].what == "IsContainerSupported" && got[j].result == 0) ||
                                   countFailed;
            if (!isFailure) {
                ADD_FAILURE() << run << ": " << got[j].what << " answered " << got[j].result << " '" << got[j].value
                              << "', the clean run " << want.result << " '" << want.value << "'";
                return false;
            }
            if (!failed) firstFailure = got[j].what + " answered " + std::to_string(got[j].result);
            failed = true;
        }
        if (failed && !m_Host.Logged("1 Unable to read ")) {
            std::string log;
            for (const std::string& line : m_Host.m_Log) log += "\n  " + line;
            ADD_FAILURE() << run << ": a request failed without the read error's log line (" << firstFailure
                          << "); the log:" << log;
            return false;
        }
        return true;
    }

    bool ExpectSame(const std::vector<Answer>& clean, const std::vector<Answer>& got, const std::string& run) {
        if (got.size() != clean.size()) {
            ADD_FAILURE() << run << ": " << got.size() << " answers after the fault cleared, " << clean.size()
                          << " in the clean run";
            return false;
        }
        for (size_t k = 0; k < clean.size(); ++k) {
            if (got[k].what == clean[k].what && got[k].result == clean[k].result && got[k].value == clean[k].value)
                continue;
            std::string log;
            for (const std::string& line : m_Host.m_Log) log += "\n  " + line;
            ADD_FAILURE() << run << " after the fault cleared: " << got[k].what << " answered " << got[k].result << " '"
                          << got[k].value << "', the clean run " << clean[k].result << " '" << clean[k].value
                          << "'; the log:" << log;
            return false;
        }
        return true;
    }

    // The sweep over one clip: every open, every read, every read made short.
    void Sweep(const fs::path& clip) {
        Plan plan;
        const std::vector<Answer> clean = CleanWalk(clip, &plan);
        const uint64_t opens = KpIoFaults::Opens();
        const uint64_t reads = KpIoFaults::Reads();
        ASSERT_GT(opens, 0u);
        ASSERT_GT(reads, 0u);
        RecordProperty("opens", static_cast<int>(opens));
        RecordProperty("reads", static_cast<int>(reads));
        RecordProperty("answers", static_cast<int>(clean.size()));
        ASSERT_EQ(ACF_OK, clean[2].result) << "the clean run has no sample mapping";
        struct Pass {
            KpIoFaults::Fault fault;
            uint64_t count;
            const char* name;
        };
        const Pass passes[] = {{KpIoFaults::Fault::kOpen, opens, "open"},
                               {KpIoFaults::Fault::kRead, reads, "read"},
                               {KpIoFaults::Fault::kShortRead, reads, "short read"}};
        for (const Pass& pass : passes) {
            uint64_t fired = 0;
            for (uint64_t n = 1; n <= pass.count; ++n) {
                const std::string run = clip.filename().string() + ", " + pass.name + " " + std::to_string(n) + " of " +
                                        std::to_string(pass.count);
                m_Host.m_Log.clear();
                CACFPtr<AMA::IMediaContainer> c = Open(clip);
                KpIoFaults::Arm(pass.fault, n);
                Plan asked = plan;
                const std::vector<Answer> faulted = Walk(c.Get(), &asked, false);
                const bool bFired = KpIoFaults::Fired();
                KpIoFaults::Disarm();
                fired += bFired;
                if (!ExpectCleanOrFailed(clean, faulted, run)) return;
                if (!bFired && !ExpectSame(clean, faulted, run)) return;
                // The fault cleared: the next requests of the same container answer right.
                if (!ExpectSame(clean, Walk(c.Get(), &asked, false), run)) return;
            }
            // Every open and read of the clean run is one the sweep reached.
            if (pass.fault != KpIoFaults::Fault::kShortRead) EXPECT_EQ(pass.count, fired) << pass.name;
            else EXPECT_GT(fired, 0u) << pass.name;
        }
    }

    static CACFPtr<AMA::ISampleMapping> Mapping(const CACFPtr<AMA::IMediaContainer>& c) {
        CACFPtr<AMA::ISampleMapping> m;
        EXPECT_EQ(ACF_OK, c->GetSampleMapping(m.Out()));
        return m;
    }
    // A copy of a clip in a folder of the test's own, removed after it.
    fs::path CopyClip(const fs::path& clip) {
        m_Temp = fs::path(containertest::UniqueTempPath("read_errors"));
        fs::create_directories(m_Temp);
        const fs::path copy = m_Temp / clip.filename();
        fs::copy_file(clip, copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    CFakeHost m_Host;
    CAttributes m_Attributes;
    fs::path m_Temp;
    acfUInt32 m_Live = 0;
};

const fs::path kMp4 = KP_MP4_CLIPS_DIR;
const fs::path kAvi = KP_AVI_CLIPS_DIR;
const fs::path kAviCorpus = KP_AVI_CORPUS_DIR;

// MP4 with sdtp and clip XML, the movie atom last.
TEST_F(ReadErrors, SweepMp4WithSdtpMovieLast) { Sweep(kMp4 / "telvio_xdv9_5994p_pairtc.mp4"); }

// MP4 with sdtp and clip XML, the movie atom first.
TEST_F(ReadErrors, SweepMp4WithSdtpMovieFirst) { Sweep(kMp4 / "telvio_hdv2_closedgop.mp4"); }

// MP4 without sdtp: the picture types come from the pictures' own headers, read
// lazily by the sample queries (an open GOP of a 1080i clip).
TEST_F(ReadErrors, SweepMp4WithoutSdtp) { Sweep(kMp4 / "nosdtp_xdvb_1080i_open.mp4"); }

// DV AVI with OpenDML indexes and clip XML.
TEST_F(ReadErrors, SweepAviOpenDml) { Sweep(kAvi / "telvio_dv25_ntsc.avi"); }

// DV AVI without clip XML, with an idx1 index: the clip whose audio track went
// missing under read errors.
TEST_F(ReadErrors, SweepAviDvIdx1) { Sweep(kAvi / "telvio_dv25_pal.avi"); }

// A small AVI with an idx1 index only.
TEST_F(ReadErrors, SweepAviIdx1Only) { Sweep(kAviCorpus / "crafted_idx1_relative.avi"); }

// A card pulled or a file cut in place after the clip was mapped: a query that must
// read bytes now missing fails with the read error's log line instead of typing the
// pictures from what is left; the file whole again, the same container answers as
// a fresh one.
TEST_F(ReadErrors, FileCutSinceItWasMappedFailsTheQueriesThatReadPastItsEnd) {
    const fs::path original = kMp4 / "nosdtp_xdvb_1080i_open.mp4";
    const fs::path copy = CopyClip(original);
    struct Answer {
        ACFRESULT result = ACF_OK;
        acfUInt64 properties = 0;
        acfUInt32 dependencies = 0;
    };
    auto lastPicture = [](AMA::ISampleMapping* m, acfUInt64* pPosition) {
        acfUInt64 samples = 0;
        EXPECT_EQ(ACF_OK, m->GetNumberOfSamples(0, &samples));
        EXPECT_EQ(ACF_OK, m->GetSamplePosition(0, samples - 1, pPosition));
        Answer a;
        a.result = m->GetSampleProperties(0, samples - 1, &a.properties, &a.dependencies);
        return a;
    };
    acfUInt64 position = 0;
    Answer whole;
    {
        CACFPtr<AMA::IMediaContainer> clean = Open(original);
        ASSERT_EQ(1, clean->IsContainerSupported());
        whole = lastPicture(Mapping(clean).Get(), &position);
        ASSERT_EQ(ACF_OK, whole.result);
    }

    CACFPtr<AMA::IMediaContainer> c = Open(copy);
    ASSERT_EQ(1, c->IsContainerSupported());
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    fs::resize_file(copy, position);  // the last picture's bytes gone
    const Answer cut = lastPicture(m.Get(), &position);
    EXPECT_EQ(ACF_E_UNEXPECTED, cut.result);
    EXPECT_TRUE(m_Host.Logged("1 Unable to read "));
    EXPECT_TRUE(m_Host.Logged("1 Unable to read ") &&
                m_Host.m_Log.back().find(": the file holds " + std::to_string(position) + " bytes, " +
                                         std::to_string(fs::file_size(original)) + " when it was opened") !=
                    std::string::npos)
        << m_Host.m_Log.back();

#ifdef _WIN32
    // Windows lets no one write the file while the reader holds its picture handle.
    return;
#endif
    // The bytes written back in place.
    {
        std::ifstream in(original, std::ios::binary);
        std::fstream out(copy, std::ios::binary | std::ios::in | std::ios::out);
        out << in.rdbuf();
        ASSERT_TRUE(in && out) << "cannot write " << copy.string() << " back";
    }
    ASSERT_EQ(fs::file_size(original), fs::file_size(copy));
    const Answer again = lastPicture(m.Get(), &position);
    EXPECT_EQ(ACF_OK, again.result);
    EXPECT_EQ(whole.properties, again.properties);
    EXPECT_EQ(whole.dependencies, again.dependencies);
}

}  // namespace
