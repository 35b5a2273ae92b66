// File recognition and the sample-mapping face of TelvioMP4Container on the
// committed clips: argument checks in their order, result codes, which reader
// answers, and the replacement of a reader parsed without maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "ACFCreateObject.h"
#include "FakeHost.h"
#include "KpQTFile.h"
#include "KpRIFFFile.h"
#include "Mp4Builder.h"
#include "TelvioContainer.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using AMA::Impl::TelvioMP4Container;

namespace {

const fs::path kClips = KP_MP4_CLIPS_DIR;
// One MPEG-2 video track and four mono 16-bit audio tracks, 12 pictures.
const fs::path kFourAudio = kClips / "telvio_xdv2_4ch.mp4";

// Lets a test replace the reader as the AAF build does (a fresh reader parsed
// without maps), and look at the map state.
class CTestContainer : public TelvioMP4Container {
public:
    using TelvioMP4Container::TelvioMP4Container;
    void ReplaceWithUnmappedReader() {
        std::unique_ptr<CKpClipReader> pFile = NewReader();
        ASSERT_EQ(0, pFile->Parse(false));
        SetReader(std::move(pFile), false);
    }
};

class SampleMapping : public ComponentTest {
protected:
    void TearDown() override {
        std::error_code ignored;
        if (!m_Temp.empty()) fs::remove_all(m_Temp, ignored);
        ComponentTest::TearDown();
    }

    CACFPtr<AMA::IMediaContainer> Create(const fs::path& path) {
        CACFPtr<AMA::IMediaContainer> c;
        EXPECT_EQ(ACF_OK, ACFCreateObject<CTestContainer>(m_Host.Unknown(), nullptr, IID_IMediaContainer, c.OutVoid()));
        if (c && !path.empty()) {
            EXPECT_EQ(ACF_OK, containertest::SetPath(c.Get(), path.wstring().c_str()));
        }
        return c;
    }
    static CTestContainer* Impl(const CACFPtr<AMA::IMediaContainer>& c) {
        return static_cast<CTestContainer*>(c.Get());
    }
    static CACFPtr<AMA::ISampleMapping> Mapping(const CACFPtr<AMA::IMediaContainer>& c) {
        CACFPtr<AMA::ISampleMapping> m;
        EXPECT_EQ(ACF_OK, c->GetSampleMapping(m.Out()));
        return m;
    }
    // A copy of a clip in a folder of the test's own.
    fs::path CopyClip(const fs::path& clip) {
        m_Temp = fs::path(containertest::UniqueTempPath(
                     "sample_mapping_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        fs::create_directories(m_Temp);
        const fs::path copy = m_Temp / clip.filename();
        fs::copy_file(clip, copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    // A clip written from in-code atoms, in a folder of the test's own.
    fs::path WriteClip(const mp4test::Bytes& bytes) {
        m_Temp = fs::path(containertest::UniqueTempPath(
                     "sample_mapping_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        fs::create_directories(m_Temp);
        const fs::path path = m_Temp / "clip.mp4";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path m_Temp;
};

// Every query with a track number, its outs preset to 77.
struct Outs {
    acfUInt64 value = 77;
    acfUInt32 count = 77;
    acfSInt64 offset = 77;
};

void ExpectEveryTrackQuery(AMA::ISampleMapping* m, acfUInt32 track, ACFRESULT expected, Outs& o) {
    EXPECT_EQ(expected, m->GetNumberOfChannels(track, &o.count));
    EXPECT_EQ(expected, m->GetNumberOfSamples(track, &o.value));
    EXPECT_EQ(expected, m->GetSampleStride(track, &o.value));
    EXPECT_EQ(expected, m->GetSampleSize(track, 0, &o.value));
    EXPECT_EQ(expected, m->GetSamplePosition(track, 0, &o.value));
    EXPECT_EQ(expected, m->GetSampleTemporalOffset(track, 0, &o.offset));
    EXPECT_EQ(expected, m->GetSampleProperties(track, 0, &o.value, &o.count));
    EXPECT_EQ(expected, m->GetSampleDependency(track, 0, 0, &o.value));
    EXPECT_EQ(expected, m->GetNumberOfContiguousSamples(track, 0, &o.value));
    EXPECT_EQ(expected, m->GetNumberOfContiguousBytes(track, 0, &o.value));
    EXPECT_EQ(77u, o.value);
    EXPECT_EQ(77u, o.count);
    EXPECT_EQ(77, o.offset);
}

TEST_F(SampleMapping, WithoutAReaderThereAreNoTracksAndEveryQueryAnswersOne) {
    // No path at all, and an AVI and an MP4 path before anything made a reader.
    for (const char* path : {"", "/clips/A001.avi", "/clips/A001.mp4"}) {
        SCOPED_TRACE(path);
        CACFPtr<AMA::IMediaContainer> c = Create(path);
        CACFPtr<AMA::ISampleMapping> m;
        m.QueryFrom(c.Get(), IID_ISampleMapping);
        EXPECT_EQ(0u, m->GetNumberOfTracks());
        Outs o;
        ExpectEveryTrackQuery(m.Get(), 0, ACF_FALSE, o);
        EXPECT_EQ(ACF_FALSE, m->GetSamplePosition(5, 0, nullptr)) << "no reader comes before the null check";
        EXPECT_EQ(ACF_FALSE, m->GetSampleSize(5, 0, nullptr));
        EXPECT_EQ(nullptr, Impl(c)->GetReader());
    }
}

// An AVI path that is no readable clip: not supported, a fresh reader each time;
// the sample mapping then has a reader without tracks.
TEST_F(SampleMapping, UnreadableAviClipIsNotSupported) {
    CACFPtr<AMA::IMediaContainer> c = Create(kClips / "telvio_xdv2_4ch.avi");
    EXPECT_EQ(0, c->IsContainerSupported());
    const CKpClipReader* first = Impl(c)->GetReader();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0, c->IsContainerSupported());
    EXPECT_NE(first, Impl(c)->GetReader());
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    ASSERT_TRUE(m);
    EXPECT_EQ(0u, m->GetNumberOfTracks());
    acfUInt64 value = 77;
    EXPECT_EQ(ACF_E_INVALIDARG, m->GetSamplePosition(0, 0, &value));
    EXPECT_EQ(77u, value);
    EXPECT_EQ(KpClipKind::AVI, Impl(c)->GetReader()->GetKind());
}

// An AVI clip through the same face: the reader made by recognition keeps serving
// (it built its maps), or GetSampleMapping makes one when it comes first.
TEST_F(SampleMapping, AviClipAnswersThroughTheSameQueries) {
    const fs::path clip = fs::path(KP_AVI_CLIPS_DIR) / "telvio_dv25_ntsc.avi";
    CKpRIFFFile reader(CKpByteSource::File(clip.wstring().c_str()));
    ASSERT_EQ(0, reader.Parse(true));
    for (bool recognitionFirst : {true, false}) {
        SCOPED_TRACE(recognitionFirst ? "recognition first" : "mapping first");
        CACFPtr<AMA::IMediaContainer> c = Create(clip);
        if (recognitionFirst) {
            ASSERT_EQ(1, c->IsContainerSupported());
        }
        const CKpClipReader* held = Impl(c)->GetReader();
        CACFPtr<AMA::ISampleMapping> m = Mapping(c);
        if (recognitionFirst) {
            EXPECT_EQ(held, Impl(c)->GetReader());
        }
        EXPECT_EQ(KpClipKind::AVI, Impl(c)->GetReader()->GetKind());
        ASSERT_EQ(2u, m->GetNumberOfTracks());
        acfUInt32 channels = 0;
        acfUInt64 value = 77, samples = 0;
        EXPECT_EQ(ACF_OK, m->GetNumberOfChannels(0, &channels));
        EXPECT_EQ(1u, channels);
        EXPECT_EQ(ACF_E_NOTIMPL, m->GetSampleStride(0, &value));
        for (acfUInt32 track = 0; track < 2; ++track) {
            ASSERT_EQ(ACF_OK, m->GetNumberOfSamples(track, &samples));
            EXPECT_EQ(reader.GetTotalEntriesforTrack(track), samples);
            for (acfUInt64 sample : {acfUInt64(0), samples - 1}) {
                acfUInt64 position = 0, size = 0, properties = 0;
                acfUInt32 dependencies = 77;
                acfSInt64 offset = 77;
                EXPECT_EQ(ACF_OK, m->GetSamplePosition(track, sample, &position));
                EXPECT_EQ(reader.GetEntryPosition(track, sample), position);
                EXPECT_EQ(ACF_OK, m->GetSampleSize(track, sample, &size));
                EXPECT_EQ(reader.GetEntrySize(track, sample), size);
                EXPECT_EQ(ACF_OK, m->GetSampleProperties(track, sample, &properties, &dependencies));
                EXPECT_EQ(track == 0 ? 0x500401u : 0x4002u, properties);
                EXPECT_EQ(0u, dependencies);
                EXPECT_EQ(ACF_OK, m->GetSampleTemporalOffset(track, sample, &offset));
                EXPECT_EQ(0, offset);
                value = 77;
                EXPECT_TRUE(ACFFAILED(m->GetSampleDependency(track, sample, 0, &value))) << "no dependency to give";
                EXPECT_EQ(77u, value);
            }
            EXPECT_EQ(ACF_E_INVALIDARG, m->GetSamplePosition(track, samples, &value));
        }
        EXPECT_EQ(ACF_OK, m->GetNumberOfChannels(1, &channels));
        EXPECT_EQ(1u, channels);
        EXPECT_EQ(ACF_OK, m->GetSampleStride(1, &value));
        EXPECT_EQ(2u, value);
    }
}

TEST_F(SampleMapping, GetSampleMappingHandsOutTheContainerItself) {
    CACFPtr<AMA::IMediaContainer> c = Create(kFourAudio);
    EXPECT_EQ(ACF_E_INVALIDARG, c->GetSampleMapping(nullptr));
    EXPECT_EQ(nullptr, Impl(c)->GetReader()) << "no reader made for a refused call";
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<AMA::ISampleMapping*>(Impl(c)), m.Get());
    EXPECT_NE(nullptr, Impl(c)->GetReader());
    EXPECT_FALSE(Impl(c)->IsParsed()) << "only a parse without maps sets it";
}

TEST_F(SampleMapping, ChecksRunInOrderOnAClipWithFiveTracks) {
    CACFPtr<AMA::IMediaContainer> c = Create(kFourAudio);
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    ASSERT_EQ(5u, m->GetNumberOfTracks());

    acfUInt32 channels = 77;
    EXPECT_EQ(ACF_OK, m->GetNumberOfChannels(0, &channels));
    EXPECT_EQ(1u, channels);
    acfUInt64 stride = 77;
    EXPECT_EQ(ACF_E_NOTIMPL, m->GetSampleStride(0, &stride));
    EXPECT_EQ(77u, stride);

    Outs o;
    ExpectEveryTrackQuery(m.Get(), 5, ACF_E_INVALIDARG, o);
    ExpectEveryTrackQuery(m.Get(), 0xFFFFFFFFu, ACF_E_INVALIDARG, o);
    // A null out is refused before the track is looked at.
    EXPECT_EQ(ACF_E_INVALIDARG, m->GetSamplePosition(5, 0, nullptr));
    EXPECT_EQ(ACF_E_INVALIDARG, m->GetSampleSize(0, 0, nullptr));
    EXPECT_EQ(ACF_E_INVALIDARG, m->GetSampleProperties(0, 0, &o.value, nullptr));
    EXPECT_EQ(77u, o.value);
}

TEST_F(SampleMapping, QueriesAnswerWhatTheReaderAnswers) {
    CACFPtr<AMA::IMediaContainer> c = Create(kFourAudio);
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    ASSERT_EQ(5u, m->GetNumberOfTracks());
    // A reader of its own on the same file, parsed with maps.
    CKpQTFile reader(CKpByteSource::File(kFourAudio.wstring().c_str()));
    ASSERT_EQ(0, reader.Parse(true));
    for (acfUInt32 track = 0; track < 5; ++track) {
        SCOPED_TRACE(track);
        acfUInt64 samples = 0;
        ASSERT_EQ(ACF_OK, m->GetNumberOfSamples(track, &samples));
        EXPECT_EQ(reader.GetTotalEntriesforTrack(track), samples);
        ASSERT_GT(samples, 0u);
        for (acfUInt64 sample : {acfUInt64(0), samples / 2, samples - 1}) {
            acfUInt64 position = 0, size = 0;
            ASSERT_EQ(ACF_OK, m->GetSamplePosition(track, sample, &position));
            ASSERT_EQ(ACF_OK, m->GetSampleSize(track, sample, &size));
            EXPECT_EQ(reader.GetEntryPosition(track, sample), position);
            EXPECT_EQ(reader.GetEntrySize(track, sample), size);
            EXPECT_GT(position, 0u);
        }
        // At and beyond the count the reader's refusal comes through, outs untouched.
        acfUInt64 value = 77;
        acfSInt64 offset = 77;
        acfUInt32 count = 77;
        EXPECT_EQ(ACF_E_INVALIDARG, m->GetSamplePosition(track, samples, &value));
        EXPECT_EQ(ACF_E_INVALIDARG, m->GetSampleSize(track, samples, &value));
        EXPECT_EQ(ACF_E_INVALIDARG, m->GetNumberOfContiguousSamples(track, samples, &value));
        EXPECT_EQ(ACF_E_INVALIDARG, m->GetNumberOfContiguousBytes(track, ~acfUInt64(0), &value));
        EXPECT_EQ(ACF_E_INVALIDARG, m->GetSampleProperties(track, samples, &value, &count));
        EXPECT_EQ(ACF_E_INVALIDARG, m->GetSampleTemporalOffset(track, samples, &offset));
        EXPECT_EQ(77u, value);
        EXPECT_EQ(77u, count);
        EXPECT_EQ(77, offset);
    }
    acfUInt64 stride = 0;
    acfUInt32 channels = 0;
    EXPECT_EQ(ACF_OK, m->GetSampleStride(1, &stride));
    EXPECT_EQ(2u, stride);
    EXPECT_EQ(ACF_OK, m->GetNumberOfChannels(1, &channels));
    EXPECT_EQ(1u, channels);
    acfUInt64 properties = 0;
    acfUInt32 dependencies = 77;
    EXPECT_EQ(ACF_OK, m->GetSampleProperties(0, 0, &properties, &dependencies));
    EXPECT_EQ(0x500401u, properties);
    EXPECT_EQ(0u, dependencies);
    EXPECT_EQ(ACF_OK, m->GetSampleProperties(1, 0, &properties, &dependencies));
    EXPECT_EQ(0x4002u, properties);
}

TEST_F(SampleMapping, UnreadableFileIsNotSupportedEachTimeWithAFreshReader) {
    CACFPtr<AMA::IMediaContainer> c = Create(kClips / "no_such_clip.mp4");
    EXPECT_EQ(0, c->IsContainerSupported());
    const CKpClipReader* first = Impl(c)->GetReader();
    ASSERT_NE(nullptr, first) << "the unparsed reader is kept";
    EXPECT_EQ(0, c->IsContainerSupported());
    EXPECT_NE(first, Impl(c)->GetReader());
    EXPECT_FALSE(Impl(c)->IsParsed());
    // The sample mapping of such a clip has no tracks.
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    EXPECT_EQ(0u, m->GetNumberOfTracks());
    acfUInt64 value = 77;
    EXPECT_EQ(ACF_E_INVALIDARG, m->GetSamplePosition(0, 0, &value));
    EXPECT_EQ(77u, value);

    // A file that is there but is no MP4 clip.
    const fs::path copy = CopyClip(kClips / "telvio_xdv2_4ch.xml");
    const fs::path notAClip = copy.parent_path() / "text.mp4";
    fs::rename(copy, notAClip);
    CACFPtr<AMA::IMediaContainer> d = Create(notAClip);
    EXPECT_EQ(0, d->IsContainerSupported());
    EXPECT_EQ(0, d->IsContainerSupported());
    // The same file under its own name is read as AVI, and has no RIFF.
    CACFPtr<AMA::IMediaContainer> e = Create(kClips / "telvio_xdv2_4ch.xml");
    EXPECT_EQ(0, e->IsContainerSupported());
    ASSERT_NE(nullptr, Impl(e)->GetReader());
    EXPECT_EQ(KpClipKind::AVI, Impl(e)->GetReader()->GetKind());
}

TEST_F(SampleMapping, SupportedAnswerIsRememberedWithoutReadingAgain) {
    const fs::path copy = CopyClip(kFourAudio);
    CACFPtr<AMA::IMediaContainer> c = Create(copy);
    EXPECT_EQ(1, c->IsContainerSupported());
    EXPECT_TRUE(Impl(c)->IsParsed());
    const CKpClipReader* reader = Impl(c)->GetReader();
    fs::remove(copy);
    EXPECT_EQ(1, c->IsContainerSupported());
    EXPECT_EQ(reader, Impl(c)->GetReader());
}

// A reader parsed without maps (IsContainerSupported) is replaced by
// GetSampleMapping; the video queries then answer from the frame map.
TEST_F(SampleMapping, ReaderWithoutMapsIsReplacedByGetSampleMapping) {
    CACFPtr<AMA::IMediaContainer> c = Create(kFourAudio);
    ASSERT_EQ(1, c->IsContainerSupported());
    const CKpClipReader* unmapped = Impl(c)->GetReader();
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    EXPECT_NE(unmapped, Impl(c)->GetReader());
    EXPECT_TRUE(Impl(c)->IsParsed());
    acfUInt64 position = 0, size = 0, contiguous = 0;
    EXPECT_EQ(ACF_OK, m->GetSamplePosition(0, 1, &position));
    EXPECT_EQ(ACF_OK, m->GetSampleSize(0, 1, &size));
    EXPECT_GT(position, 0u);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(ACF_OK, m->GetSamplePosition(1, 1, &position));
    EXPECT_EQ(ACF_OK, m->GetNumberOfContiguousBytes(1, 0, &contiguous));
    EXPECT_GT(position, 0u);
    EXPECT_GT(contiguous, 0u);

    // Asked again, the container keeps its mapped reader.
    const CKpClipReader* mapped = Impl(c)->GetReader();
    EXPECT_EQ(1, c->IsContainerSupported());
    CACFPtr<AMA::ISampleMapping> again = Mapping(c);
    EXPECT_EQ(mapped, Impl(c)->GetReader());
}

// The order the editor may also use: sample mapping first, recognition after. The
// recognition must not take the maps away from the face the host holds.
TEST_F(SampleMapping, RecognitionAfterGetSampleMappingKeepsTheMappedReader) {
    CACFPtr<AMA::IMediaContainer> c = Create(kFourAudio);
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    const CKpClipReader* mapped = Impl(c)->GetReader();
    EXPECT_FALSE(Impl(c)->IsParsed());
    EXPECT_EQ(1, c->IsContainerSupported());
    EXPECT_TRUE(Impl(c)->IsParsed());
    EXPECT_EQ(mapped, Impl(c)->GetReader());
    acfUInt64 position = 0;
    EXPECT_EQ(ACF_OK, m->GetSamplePosition(0, 2, &position));
}

// A reader parsed without maps after GetSampleMapping (as the AAF build makes
// one) is replaced by the first sample query.
TEST_F(SampleMapping, SampleQueryReplacesAReaderMadeWithoutMapsLater) {
    CACFPtr<AMA::IMediaContainer> c = Create(kFourAudio);
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    acfUInt64 before = 0;
    ASSERT_EQ(ACF_OK, m->GetSamplePosition(2, 100, &before));
    Impl(c)->ReplaceWithUnmappedReader();
    const CKpClipReader* unmapped = Impl(c)->GetReader();
    // Track queries answer from the reader held, without a new parse.
    acfUInt64 samples = 0;
    EXPECT_EQ(ACF_OK, m->GetNumberOfSamples(2, &samples));
    EXPECT_EQ(unmapped, Impl(c)->GetReader());
    acfUInt64 after = 0;
    EXPECT_EQ(ACF_OK, m->GetSamplePosition(2, 100, &after));
    EXPECT_EQ(before, after);
    EXPECT_NE(unmapped, Impl(c)->GetReader());
}

// When the maps cannot be built any more (the file went away after recognition),
// the reader held keeps answering its tracks and the sample queries fail instead
// of answering from no map.
TEST_F(SampleMapping, FailedMapBuildKeepsTheReaderAndFailsTheSampleQueries) {
    const fs::path copy = CopyClip(kFourAudio);
    CACFPtr<AMA::IMediaContainer> c = Create(copy);
    ASSERT_EQ(1, c->IsContainerSupported());
    const CKpClipReader* unmapped = Impl(c)->GetReader();
    fs::remove(copy);
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    ASSERT_TRUE(m);
    EXPECT_EQ(unmapped, Impl(c)->GetReader());
    EXPECT_EQ(5u, m->GetNumberOfTracks());
    acfUInt64 samples = 0;
    EXPECT_EQ(ACF_OK, m->GetNumberOfSamples(1, &samples));
    EXPECT_GT(samples, 0u);
    acfUInt64 value = 77;
    acfUInt32 count = 77;
    EXPECT_EQ(ACF_E_UNEXPECTED, m->GetSamplePosition(1, 0, &value));
    EXPECT_EQ(ACF_E_UNEXPECTED, m->GetNumberOfContiguousBytes(1, 0, &value));
    EXPECT_EQ(ACF_E_UNEXPECTED, m->GetSampleProperties(0, 0, &value, &count));
    EXPECT_EQ(77u, value);
    EXPECT_EQ(77u, count);
    EXPECT_EQ(unmapped, Impl(c)->GetReader());
}

// The file at the path changes between recognition and the first sample query:
// the reader that replaces the one without maps has fewer tracks, and the track
// the host asks for is checked against it rather than indexed past its list.
TEST_F(SampleMapping, TrackIsCheckedAgainstTheReaderThatAnswers) {
    using namespace mp4test;
    const fs::path copy = CopyClip(kFourAudio);
    CACFPtr<AMA::IMediaContainer> c = Create(copy);
    ASSERT_EQ(1, c->IsContainerSupported());
    CACFPtr<AMA::ISampleMapping> m;
    m.QueryFrom(c.Get(), IID_ISampleMapping);  // the face without GetSampleMapping: no maps yet
    ASSERT_EQ(5u, m->GetNumberOfTracks());
    const Bytes oneTrack = File({Video()});
    std::ofstream(copy, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(oneTrack.data()), static_cast<std::streamsize>(oneTrack.size()));

    Outs o;
    EXPECT_EQ(ACF_E_INVALIDARG, m->GetSamplePosition(3, 0, &o.value));
    EXPECT_EQ(ACF_E_INVALIDARG, m->GetSampleProperties(4, 0, &o.value, &o.count));
    EXPECT_EQ(77u, o.value);
    EXPECT_EQ(77u, o.count);
    EXPECT_EQ(1u, m->GetNumberOfTracks());
    EXPECT_EQ(ACF_OK, m->GetSamplePosition(0, 0, &o.value));
    EXPECT_EQ(100u, o.value);  // the new file's one picture chunk
}

// A fresh container asked for its mapping first, on a clip whose second track's
// tables cannot be mapped: the parse keeps the video record it made, but nothing
// is answered from maps that were never built, and the clip is not supported.
TEST_F(SampleMapping, FreshContainerAnswersNothingFromMapsThatFailedAfterARecord) {
    using namespace mp4test;
    TrackSpec audio = Audio(2);
    audio.tables = Cat({Stsz(1, 19200), Stco({2000})});  // no stsc
    CACFPtr<AMA::IMediaContainer> c = Create(WriteClip(File({Video(), audio})));
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    ASSERT_TRUE(m);
    ASSERT_EQ(1u, m->GetNumberOfTracks());
    acfUInt64 samples = 0;
    EXPECT_EQ(ACF_OK, m->GetNumberOfSamples(0, &samples));
    EXPECT_EQ(12u, samples);
    Outs o;
    EXPECT_EQ(ACF_E_UNEXPECTED, m->GetSamplePosition(0, 0, &o.value));
    EXPECT_EQ(ACF_E_UNEXPECTED, m->GetSampleSize(0, 11, &o.value));
    EXPECT_EQ(ACF_E_UNEXPECTED, m->GetSampleProperties(0, 0, &o.value, &o.count));
    EXPECT_EQ(ACF_E_INVALIDARG, m->GetSamplePosition(1, 0, &o.value));
    EXPECT_EQ(77u, o.value);
    EXPECT_EQ(77u, o.count);
    EXPECT_EQ(0, c->IsContainerSupported());
}

// A clip of audio alone: the host's track 0 is the reader's track 1, and every
// answer must come from that track, not from a track the reader has no record of.
TEST_F(SampleMapping, AudioOnlyClipAnswersFromItsAudioTracks) {
    using namespace mp4test;
    const Bytes clip = File({Audio(1, SoundEntryV0("twos", 2, 16, 48000)), Audio(2, SoundEntryV0("twos", 1, 16, 48000))});
    CACFPtr<AMA::IMediaContainer> c = Create(WriteClip(clip));
    ASSERT_EQ(1, c->IsContainerSupported());
    CACFPtr<AMA::ISampleMapping> m = Mapping(c);
    ASSERT_TRUE(m);
    ASSERT_EQ(2u, m->GetNumberOfTracks());
    const struct {
        acfUInt32 track;
        acfUInt32 channels;
        acfUInt64 stride;
    } cases[] = {{0, 2, 4}, {1, 1, 2}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.track);
        acfUInt32 channels = 0;
        acfUInt64 samples = 0, stride = 0, position = 0, contiguous = 0;
        EXPECT_EQ(ACF_OK, m->GetNumberOfChannels(t.track, &channels));
        EXPECT_EQ(t.channels, channels);
        EXPECT_EQ(ACF_OK, m->GetNumberOfSamples(t.track, &samples));
        EXPECT_EQ(19200u, samples);
        EXPECT_EQ(ACF_OK, m->GetSampleStride(t.track, &stride));
        EXPECT_EQ(t.stride, stride);
        EXPECT_EQ(ACF_OK, m->GetSamplePosition(t.track, 1, &position));
        EXPECT_EQ(2000u + t.stride, position);
        EXPECT_EQ(ACF_OK, m->GetNumberOfContiguousSamples(t.track, 1, &contiguous));
        EXPECT_EQ(1599u, contiguous);  // the rest of the first chunk of 1600
    }
}

}  // namespace
