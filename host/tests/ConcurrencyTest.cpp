// Two clips linked and read at once: the plug-in loaded once, two threads that each
// create a container, map its clip and walk every sample, first on the same file,
// then on two different files. Each thread's answers must be those of the same walk
// made alone. Built and run under ThreadSanitizer too (scripts/test.sh), where any
// unguarded state the containers share (the plug-in's logger, its live-object
// count, tables built on first use) is reported as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "KpHost.h"

namespace {

namespace fs = std::filesystem;
using kphost::CHostPtr;

const fs::path kClips = KP_MP4_CLIPS_DIR;
const fs::path kAviClips = KP_AVI_CLIPS_DIR;

// Everything one walk answered, in order; a failed call is its result code.
struct Walk {
    std::vector<long long> answers;
    std::string failedStep;  // a failure before the walk
};

void Record(Walk& w, ACFRESULT r, long long value) {
    w.answers.push_back(ACFFAILED(r) ? static_cast<long long>(r) - (1LL << 40) : value);
}

// What the editor asks when it links a clip and reads it: recognition, the sample
// mapping, then every video sample's position, size, properties, dependencies and
// temporal offset and every audio track's contiguous runs.
Walk MapAndWalk(kphost::CKpHost& host, const fs::path& clip) {
    Walk w;
    CHostPtr<AMA::IMediaContainer> container;
    std::string step;
    if (ACFFAILED(host.OpenClip(clip.u8string(), &container, &step))) {
        w.failedStep = "OpenClip " + step;
        return w;
    }
    if (container->IsContainerSupported() != 1) {
        w.failedStep = "IsContainerSupported";
        return w;
    }
    CHostPtr<AMA::ISampleMapping> m;
    if (ACFFAILED(container->GetSampleMapping(m.Out()))) {
        w.failedStep = "GetSampleMapping";
        return w;
    }
    const acfUInt32 tracks = m->GetNumberOfTracks();
    w.answers.push_back(tracks);
    for (acfUInt32 t = 0; t < tracks; ++t) {
        acfUInt64 samples = 0;
        Record(w, m->GetNumberOfSamples(t, &samples), static_cast<long long>(samples));
        acfUInt64 stride = 0;
        if (ACFSUCCEEDED(m->GetSampleStride(t, &stride)) && stride > 0) {
            for (acfUInt64 s = 0; s < samples;) {
                acfUInt64 position = 0, run = 0, bytes = 0;
                Record(w, m->GetSamplePosition(t, s, &position), static_cast<long long>(position));
                Record(w, m->GetNumberOfContiguousBytes(t, s, &bytes), static_cast<long long>(bytes));
                const ACFRESULT r = m->GetNumberOfContiguousSamples(t, s, &run);
                Record(w, r, static_cast<long long>(run));
                s += ACFSUCCEEDED(r) && run > 0 ? run : 1;
            }
            continue;
        }
        for (acfUInt64 n = 0; n < samples; ++n) {
            acfUInt64 position = 0, size = 0, properties = 0;
            acfUInt32 dependencies = 0;
            acfSInt64 offset = 0;
            Record(w, m->GetSamplePosition(t, n, &position), static_cast<long long>(position));
            Record(w, m->GetSampleSize(t, n, &size), static_cast<long long>(size));
            Record(w, m->GetSampleProperties(t, n, &properties, &dependencies), static_cast<long long>(properties));
            w.answers.push_back(dependencies);
            for (acfUInt32 k = 0; k < dependencies; ++k) {
                acfUInt64 dependency = 0;
                Record(w, m->GetSampleDependency(t, n, k, &dependency), static_cast<long long>(dependency));
            }
            Record(w, m->GetSampleTemporalOffset(t, n, &offset), offset);
        }
    }
    return w;
}

class TwoThreads : public ::testing::Test {
protected:
    void SetUp() override {
        std::string step;
        ASSERT_EQ(ACF_OK, m_Host.Start(KP_PLUGIN_PATH, &step)) << step << ": " << m_Host.LoadError();
    }
    void TearDown() override { EXPECT_EQ(ACF_OK, m_Host.Finish()) << "plug-in objects left alive"; }

    // Walks the two clips at once, a few rounds (each round's threads start
    // together), and compares every walk with the clip's walk made alone.
    void WalkAtOnce(const fs::path& first, const fs::path& second) {
        const Walk alone[2] = {MapAndWalk(m_Host, first), MapAndWalk(m_Host, second)};
        for (const Walk& w : alone) {
            ASSERT_EQ("", w.failedStep);
            ASSERT_GT(w.answers.size(), 20u);
        }
        constexpr int kRounds = 8;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            Walk walks[2];
            std::atomic<int> ready{0};
            auto body = [&](int k) {
                ready.fetch_add(1);
                while (ready.load() < 2) std::this_thread::yield();
                walks[k] = MapAndWalk(m_Host, k == 0 ? first : second);
            };
            std::thread a(body, 0), b(body, 1);
            a.join();
            b.join();
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ("", walks[k].failedStep) << "thread " << k;
                EXPECT_TRUE(walks[k].answers == alone[k].answers) << "thread " << k << " answered otherwise";
            }
        }
    }
    size_t NotesLogged() const {
        size_t n = 0;
        for (const kphost::LogMessage& m : m_Host.LogMessages()) n += m.text.find("left out") != std::string::npos;
        return n;
    }

    // A clip cut short (its tables at the front): every mapping of it logs a note
    // on the samples left out, so that both threads write to the plug-in's logger.
    fs::path CutClip() {
        const fs::path dir = fs::temp_directory_path() /
                             ("kp_concurrency_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir);
        m_Dir = dir;
        std::ifstream in(kClips / "telvio_hdv2_closedgop.mp4", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(bytes.size() - 60000);
        const fs::path cut = dir / "cut_short.mp4";
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return cut;
    }
    ~TwoThreads() override {
        std::error_code ignored;
        if (!m_Dir.empty()) fs::remove_all(m_Dir, ignored);
    }

    kphost::CKpHost m_Host;
    fs::path m_Dir;
};

// The clip cut short logs from both threads; a clip without sdtp has its pictures
// typed from their headers, so both walks open and read the file.
TEST_F(TwoThreads, SameFileAnswersAsWalkedAlone) {
    const fs::path cut = CutClip();
    WalkAtOnce(cut, cut);
    EXPECT_GE(NotesLogged(), 2u * 8 + 1) << "each mapping of the cut clip logs its note";
    WalkAtOnce(kClips / "telvio_xdv3_nosdtp.mp4", kClips / "telvio_xdv3_nosdtp.mp4");
}

TEST_F(TwoThreads, TwoFilesAnswerAsWalkedAlone) {
    WalkAtOnce(CutClip(), kClips / "telvio_xdv3_nosdtp.mp4");
    WalkAtOnce(kClips / "telvio_xdv3_nosdtp.mp4", kAviClips / "telvio_dv25_pal.avi");
}

}  // namespace
