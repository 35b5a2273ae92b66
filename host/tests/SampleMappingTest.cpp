// The sample mapping of the built plug-in, reached as the editor reaches it: a
// container per clip, IsContainerSupported, GetSampleMapping, then ISampleMapping.
// The committed clips are checked against ffprobe's view of them (kept beside the
// clips by scripts/make-ffprobe-data.sh), so no ffmpeg is needed here.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HostTestSupport.h"

namespace kphost_test {
namespace {

namespace fs = std::filesystem;
using AMA::IMediaContainer;
using AMA::ISampleMapping;

// Build-set directories; each *.ffprobe.csv in them describes the clip with the same stem.
const fs::path kClips = KP_MP4_CLIPS_DIR;
const fs::path kAviClips = KP_AVI_CLIPS_DIR;

// The property words GetSampleProperties must return for each picture kind; Properties maps Pic to
// them.
constexpr acfUInt64 kPropI = 0x500401, kPropP = 0x700801, kPropB = 0x301001, kPropBClosed = 0x302001;

// --- ffprobe's view of a clip --------------------------------------------------

struct ProbeStream {
    // tbNum/tbDen is the stream's time base as a fraction, with the denominator defaulting to 1;
    // rate and channels are read for audio.
    int index = 0;
    std::string type, codec;
    acfUInt64 rate = 0, channels = 0, tbNum = 0, tbDen = 1;
};

// pos and size give the packet's byte range in the file; pts is signed, and key, pict and gop are
// kept as ffprobe wrote them.
struct ProbePacket {
    int stream = 0;
    acfUInt64 pos = 0, size = 0, duration = 0;
    long long pts = 0;
    bool key = false;
    std::string pict, gop;
};

struct Probe {
    // Whether the clip carries sdtp, taken from its "clip" line.
    bool sdtp = false;
    std::vector<ProbeStream> streams;
    std::vector<ProbePacket> packets;

    // Copies one stream's packets in the order the CSV lists them.
    std::vector<ProbePacket> PacketsOf(int stream) const {
        std::vector<ProbePacket> out;
        for (const ProbePacket& p : packets)
            if (p.stream == stream) out.push_back(p);
        return out;
    }
};

// Skips empty lines and lines starting with '#', splits the rest on commas and dispatches on the
// first field. A file that cannot be opened reads as an empty Probe. at() throws on a line with
// too few fields, which fails the test.
Probe LoadProbe(const fs::path& path) {
    Probe probe;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
        if (f[0] == "clip") {
            probe.sdtp = f.at(1) == "1";
        } else if (f[0] == "stream") {
            // The columns follow ProbeStream's member order: index, type, codec, rate, channels,
            // tbNum, tbDen.
            probe.streams.push_back({std::stoi(f.at(1)), f.at(2), f.at(3), std::stoull(f.at(4)), std::stoull(f.at(5)),
                                     std::stoull(f.at(6)), std::stoull(f.at(7))});
        } else if (f[0] == "packet") {
            // The braces follow ProbePacket's member order, so columns are taken out of order: 6
            // is duration and 4 is pts. Column 5 is not read.
            probe.packets.push_back({std::stoi(f.at(1)), std::stoull(f.at(2)), std::stoull(f.at(3)),
                                     std::stoull(f.at(6)), std::stoll(f.at(4)), f.at(7) == "1", f.at(8), f.at(9)});
        }
    }
    return probe;
}

// --- what the frame map's rules make of the picture types -----------------------

enum class Pic { I, P, B, BClosed };

bool IsAnchor(Pic p) { return p == Pic::I || p == Pic::P; }

// Per stored sample. With sdtp, and for MPEG-2 without it (typed from the picture
// headers), the types are ffprobe's; other video without sdtp has sync samples I
// and every other sample P. B-pictures that follow a sync I-picture take its GOP
// header: closed (or none found) gives a closed-GOP B.
std::vector<Pic> ExpectedTypes(const std::vector<ProbePacket>& video, bool sdtp, bool mpeg2) {
    std::vector<Pic> types;
    std::string afterSyncI;  // GOP state of the sync I-picture before a run of B's
    for (const ProbePacket& p : video) {
        const std::string letter = sdtp || mpeg2 ? p.pict : p.key ? "I" : "P";
        if (letter == "I") {
            afterSyncI = p.key ? p.gop : "";
            types.push_back(Pic::I);
        } else if (letter == "P") {
            // A P ends the run, so B's after it are open.
            afterSyncI.clear();
            types.push_back(Pic::P);
        } else {
            // "-" is the mark for no GOP header found, treated like closed.
            types.push_back(afterSyncI == "closed" || afterSyncI == "-" ? Pic::BClosed : Pic::B);
        }
    }
    return types;
}

acfUInt64 Properties(Pic p) {
    switch (p) {
    case Pic::I: return kPropI;
    case Pic::P: return kPropP;
    case Pic::B: return kPropB;
    case Pic::BClosed: return kPropBClosed;
    }
    // Reached only for a value outside the four enumerators.
    return 0;
}

// The dependency list, and the count the properties report: the list's length. A
// B-picture among the first three samples also lists the anchor before its nearest
// one, when there is one, whatever that nearest anchor is.
std::pair<std::vector<acfUInt64>, acfUInt32> ExpectedDependencies(const std::vector<Pic>& types, size_t n) {
    // Walks back from n-1, so anchors[0] and intra[0] are the nearest earlier anchor and the
    // nearest earlier I.
    std::vector<acfUInt64> anchors, intra;
    for (size_t i = n; i-- > 0;) {
        if (IsAnchor(types[i])) anchors.push_back(i);
        if (types[i] == Pic::I) intra.push_back(i);
    }
    std::vector<acfUInt64> deps;
    switch (types[n]) {
    case Pic::I: break;
    case Pic::P:
        if (!anchors.empty()) deps = {anchors[0]};
        break;
    case Pic::BClosed:
        if (!intra.empty()) deps = {intra[0]};
        break;
    case Pic::B:
        if (!anchors.empty()) deps = {anchors[0]};
        if (!anchors.empty() && (types[anchors[0]] == Pic::I || n < 3) && anchors.size() > 1)
            deps = {anchors[1], anchors[0]};
        break;
    }
    return {deps, static_cast<acfUInt32>(deps.size())};
}

acfSInt64 ExpectedOffset(const std::vector<Pic>& types, size_t n) {
    // Returns the stored sample shown at display position n. For I P B B this gives offsets 0, 1,
    // 1, -2, so positions 0-3 show stored samples 0, 2, 3, 1: the P stored at 1 is shown after
    // both B's.
    if (n + 1 < types.size() && !IsAnchor(types[n + 1])) return 1;
    if (IsAnchor(types[n])) return 0;
    for (size_t i = n, count = 1; i-- > 0; ++count)
        if (IsAnchor(types[i])) return -static_cast<acfSInt64>(count);
    // With no earlier anchor, the offset reaches back to stored sample 0.
    return -static_cast<acfSInt64>(n);
}

// Byte ranges merged where they touch.
using Spans = std::vector<std::pair<acfUInt64, acfUInt64>>;
// Sorts by start, then extends the last span by any range starting at or before its end, so [0,10)
// and [10,20) become [0,20).
Spans Merge(Spans ranges) {
    std::sort(ranges.begin(), ranges.end());
    Spans merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

// --- fixture ----------------------------------------------------------------------

class SampleMappingTest : public PluginTest {
protected:
    // A supported clip's sample mapping, asked in the editor's order.
    CHostPtr<ISampleMapping> MapClip(const fs::path& clip, CHostPtr<IMediaContainer>* container = nullptr) {
        CHostPtr<IMediaContainer> c;
        std::string step;
        // The step string names which stage of opening failed.
        EXPECT_EQ(ACF_OK, Host().OpenClip(clip.u8string(), &c, &step)) << step;
        CHostPtr<ISampleMapping> m;
        // A failed open returns an empty mapping, so the caller's ASSERT_TRUE(m) stops that clip.
        if (!c) return m;
        EXPECT_EQ(1, c->IsContainerSupported()) << clip;
        EXPECT_EQ(ACF_OK, c->GetSampleMapping(m.Out()));
        if (container) *container = c;
        return m;
    }
};

// Every committed clip against ffprobe: video positions and sizes in decode
// order, picture types and display order (MPEG-2, with sdtp or without), the frame
// map's rules, and audio runs covering exactly ffprobe's bytes and samples.
TEST_F(SampleMappingTest, CommittedClipsAgreeWithFfprobe) {
    std::vector<fs::path> clips;
    // Each CSV found gives the clip path with the directory's own extension. The name must be
    // longer than the suffix, so a bare ".ffprobe.csv" is ignored.
    for (const auto& [dir, extension] : {std::pair(kClips, ".mp4"), std::pair(kAviClips, ".avi")}) {
        size_t found = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().u8string();
            const std::string suffix = ".ffprobe.csv";
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                clips.push_back(dir / (name.substr(0, name.size() - suffix.size()) + extension));
                ++found;
            }
        }
        // Each directory must hold data, so a wrong or empty directory cannot pass by checking
        // nothing.
        ASSERT_GT(found, 0u) << "no ffprobe data in " << dir;
    }
    // Sorting fixes the order in which clips are checked and reported.
    std::sort(clips.begin(), clips.end());

    for (const fs::path& clip : clips) {
        SCOPED_TRACE(clip.filename().u8string());
        const Probe probe = LoadProbe(fs::path(clip).replace_extension(".ffprobe.csv"));
        CHostPtr<ISampleMapping> m = MapClip(clip);
        ASSERT_TRUE(m);
        std::vector<ProbeStream> audio;
        // The first video stream is track 0, and audio streams follow as tracks 1, 2, ... in CSV
        // order.
        const ProbeStream* video = nullptr;
        for (const ProbeStream& s : probe.streams) {
            if (s.type == "audio") audio.push_back(s);
            if (s.type == "video" && !video) video = &s;
        }
        ASSERT_NE(nullptr, video);
        ASSERT_EQ(1 + audio.size(), m->GetNumberOfTracks());

        // Video, track 0.
        const std::vector<ProbePacket> pictures = probe.PacketsOf(video->index);
        acfUInt64 count = 0;
        acfUInt64 stride = 0;
        ASSERT_EQ(ACF_OK, m->GetNumberOfSamples(0, &count));
        ASSERT_EQ(pictures.size(), count);
        EXPECT_EQ(ACF_E_NOTIMPL, m->GetSampleStride(0, &stride)) << "video has no stride";
        const bool mpeg2 = video->codec == "mpeg2video";
        const std::vector<Pic> types = ExpectedTypes(pictures, probe.sdtp, mpeg2);
        std::vector<acfUInt64> shown;
        for (size_t n = 0; n < pictures.size(); ++n) {
            SCOPED_TRACE("sample " + std::to_string(n));
            acfUInt64 position = 0, size = 0, properties = 0;
            acfUInt32 dependencies = 0;
            acfSInt64 offset = 0;
            ASSERT_EQ(ACF_OK, m->GetSamplePosition(0, n, &position));
            ASSERT_EQ(ACF_OK, m->GetSampleSize(0, n, &size));
            EXPECT_EQ(pictures[n].pos, position);
            EXPECT_EQ(pictures[n].size, size);
            ASSERT_EQ(ACF_OK, m->GetSampleProperties(0, n, &properties, &dependencies));
            EXPECT_EQ(Properties(types[n]), properties);
            if (probe.sdtp || mpeg2) {
                // Reads the properties back as a letter; both B kinds read as "B".
                const char* letter = properties == kPropI ? "I" : properties == kPropP ? "P" : "B";
                EXPECT_EQ(pictures[n].pict, letter) << "ffprobe's picture type";
            }
            const auto expected = ExpectedDependencies(types, n);
            EXPECT_EQ(expected.second, dependencies);
            // Every dependency the count promises has an answer, and the next one none.
            for (acfUInt32 k = 0; k <= dependencies; ++k) {
                // A sentinel that a refused call must leave unchanged.
                acfUInt64 dependency = 77;
                const ACFRESULT r = m->GetSampleDependency(0, n, k, &dependency);
                if (k < dependencies) {
                    EXPECT_EQ(ACF_OK, r) << "dependency " << k;
                    // Dependencies the expected list does not cover need only succeed.
                    if (k < expected.first.size()) {
                        EXPECT_EQ(expected.first[k], dependency) << "dependency " << k;
                    }
                } else {
                    EXPECT_TRUE(ACFFAILED(r)) << "dependency " << k << " is beyond the count";
                    EXPECT_EQ(77u, dependency);
                }
            }
            ASSERT_EQ(ACF_OK, m->GetSampleTemporalOffset(0, n, &offset));
            EXPECT_EQ(ExpectedOffset(types, n), offset);
            // Records which stored sample each display position shows, for the order check below.
            shown.push_back(static_cast<acfUInt64>(static_cast<acfSInt64>(n) + offset));
        }
        if (probe.sdtp || mpeg2) {
            // Display position n shows stored sample n + offset(n): ffprobe's pts order.
            std::vector<acfUInt64> byPts(pictures.size());
            std::iota(byPts.begin(), byPts.end(), 0);
            std::stable_sort(byPts.begin(), byPts.end(),
                             [&](acfUInt64 a, acfUInt64 b) { return pictures[a].pts < pictures[b].pts; });
            EXPECT_EQ(byPts, shown);
        }

        // Audio, tracks 1, 2, ... by contiguous runs.
        for (size_t a = 0; a < audio.size(); ++a) {
            const acfUInt32 track = static_cast<acfUInt32>(a + 1);
            SCOPED_TRACE("track " + std::to_string(track));
            const std::vector<ProbePacket> packets = probe.PacketsOf(audio[a].index);
            acfUInt64 total = 0;
            Spans expected;
            for (const ProbePacket& p : packets) {
                // The packet's duration in time-base units, times tbNum/tbDen seconds, times rate:
                // duration 1024 with time base 1/48000 at 48000 Hz is 1024 samples. Multiplying
                // before dividing keeps it exact in integers.
                total += p.duration * audio[a].tbNum * audio[a].rate / audio[a].tbDen;
                expected.push_back({p.pos, p.pos + p.size});
            }
            acfUInt32 channels = 0;
            ASSERT_EQ(ACF_OK, m->GetNumberOfSamples(track, &count));
            EXPECT_EQ(total, count);
            ASSERT_EQ(ACF_OK, m->GetNumberOfChannels(track, &channels));
            EXPECT_EQ(audio[a].channels, channels);
            ASSERT_EQ(ACF_OK, m->GetSampleStride(track, &stride));
            // 16-bit PCM, or A-law's one byte a value
            EXPECT_EQ(audio[a].channels * (audio[a].codec == "pcm_alaw" ? 1 : 2), stride) << audio[a].codec;
            Spans runs;
            acfUInt64 sample = 0;
            // Walks the track run by run. Each run's bytes must be samples times stride, and its
            // last sample must lie at position + bytes - stride: stride 4 and 1000 samples at 5000
            // give 4000 bytes, last at 8996.
            while (sample < count) {
                acfUInt64 position = 0, size = 0, samples = 0, bytes = 0;
                ASSERT_EQ(ACF_OK, m->GetSamplePosition(track, sample, &position));
                ASSERT_EQ(ACF_OK, m->GetSampleSize(track, sample, &size));
                ASSERT_EQ(ACF_OK, m->GetNumberOfContiguousSamples(track, sample, &samples));
                ASSERT_EQ(ACF_OK, m->GetNumberOfContiguousBytes(track, sample, &bytes));
                EXPECT_EQ(stride, size);
                // A zero-length run would never advance the loop, so it stops the test.
                ASSERT_GT(samples, 0u) << "at sample " << sample;
                EXPECT_EQ(samples * stride, bytes);
                // A sample inside the run lies where the run says.
                acfUInt64 last = 0;
                ASSERT_EQ(ACF_OK, m->GetSamplePosition(track, sample + samples - 1, &last));
                EXPECT_EQ(position + bytes - stride, last);
                runs.push_back({position, position + bytes});
                sample += samples;
            }
            EXPECT_EQ(count, sample);
            // Merging both sides lets the reader split or join runs differently from ffprobe's
            // packets, as long as the same bytes are covered.
            EXPECT_EQ(Merge(expected), Merge(runs));
        }
    }
}

// A recording cut short with its moov first: the hdv2 clip cut at half its media
// data offers exactly the samples that lie inside what is left, as ffprobe saw
// them in the whole clip, and says once in the log what it left out.
TEST_F(SampleMappingTest, RecordingCutShortOffersWhatIsInsideTheFile) {
    const fs::path whole = kClips / "telvio_hdv2_closedgop.mp4";
    const Probe probe = LoadProbe(fs::path(whole).replace_extension(".ffprobe.csv"));
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first "mdat" text is taken as the media-data box; moov must come before it, so the cut
    // leaves the index whole.
    const size_t mdat = bytes.find("mdat");
    ASSERT_NE(std::string::npos, mdat);
    ASSERT_LT(bytes.find("moov"), mdat) << "moov first";
    // Midpoint between the end of the "mdat" tag and the end of the file: mdat at 100 in a
    // 10100-byte file cuts at (104+10100)/2 = 5102.
    const acfUInt64 cut = (mdat + 4 + bytes.size()) / 2;  // half way through the media data
    const fs::path dir = fs::path(::testing::TempDir()) / "kp_cut_hdv2_closedgop";
    fs::create_directories(dir);
    const fs::path clip = dir / "cut.mp4";
    // Writes only the first cut bytes of the clip.
    std::ofstream(clip, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(cut));

    // Clearing the log first means only this clip's notes are counted below.
    Host().ClearLog();
    CHostPtr<ISampleMapping> m = MapClip(clip);
    ASSERT_TRUE(m);
    std::vector<int> streams;
    for (const ProbeStream& s : probe.streams)
        if (s.type == "video" || s.type == "audio") streams.push_back(s.index);
    ASSERT_EQ(streams.size(), m->GetNumberOfTracks());
    size_t notes = 0;
    for (acfUInt32 track = 0; track < streams.size(); ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        const ProbeStream& stream = probe.streams[static_cast<size_t>(streams[track])];
        const std::vector<ProbePacket> packets = probe.PacketsOf(stream.index);
        acfUInt64 count = 0;
        ASSERT_EQ(ACF_OK, m->GetNumberOfSamples(track, &count));
        acfUInt64 whole = 0, inside = 0;
        Spans expected;
        if (stream.type == "video") {
            whole = packets.size();
            // Video samples count as inside, in decode order, while each one ends at or before the
            // cut; the first that does not fit ends the count.
            while (inside < packets.size() && packets[inside].pos + packets[inside].size <= cut) {
                expected.push_back({packets[inside].pos, packets[inside].pos + packets[inside].size});
                ++inside;
            }
            for (acfUInt64 n = 0; n < count; ++n) {
                acfUInt64 position = 0, size = 0;
                ASSERT_EQ(ACF_OK, m->GetSamplePosition(track, n, &position));
                ASSERT_EQ(ACF_OK, m->GetSampleSize(track, n, &size));
                EXPECT_EQ(packets[n].pos, position);
                EXPECT_EQ(packets[n].size, size);
            }
        } else {
            acfUInt64 stride = 0;
            ASSERT_EQ(ACF_OK, m->GetSampleStride(track, &stride));
            bool cutHere = false;
            for (const ProbePacket& p : packets) {
                // whole counts every sample of every packet. fit is the bytes of whole samples
                // before the cut: stride 4, a packet at 1000 of size 400 and a cut at 1202 give
                // 200 bytes, 50 samples. After the first partly cut packet, only whole is counted.
                whole += p.size / stride;
                if (cutHere) continue;
                const acfUInt64 fit = p.pos < cut ? std::min(p.size, (cut - p.pos) / stride * stride) : 0;
                if (fit) expected.push_back({p.pos, p.pos + fit});
                inside += fit / stride;
                cutHere = fit < p.size;
            }
            Spans runs;
            for (acfUInt64 sample = 0; sample < count;) {
                acfUInt64 position = 0, bytesInRun = 0, samples = 0;
                ASSERT_EQ(ACF_OK, m->GetSamplePosition(track, sample, &position));
                ASSERT_EQ(ACF_OK, m->GetNumberOfContiguousBytes(track, sample, &bytesInRun));
                ASSERT_EQ(ACF_OK, m->GetNumberOfContiguousSamples(track, sample, &samples));
                ASSERT_GT(samples, 0u);
                runs.push_back({position, position + bytesInRun});
                sample += samples;
            }
            EXPECT_EQ(Merge(expected), Merge(runs));
        }
        EXPECT_EQ(inside, count);
        // Each track must lose samples, otherwise its note below would test nothing.
        ASSERT_LT(count, whole) << "the cut leaves something out of every track";
        acfUInt64 value = 77;
        // The first index past the offered count is refused, and the output keeps its sentinel.
        EXPECT_EQ(ACF_E_INVALIDARG, m->GetSamplePosition(track, count, &value));
        EXPECT_EQ(77u, value);
        // The exact note text: all the missing samples are put beyond the end of the file and none
        // in no chunk.
        const std::string note = "Track " + std::to_string(track) + (stream.type == "video" ? " (video): " : " (audio): ") +
                                 std::to_string(whole - count) + " of " + std::to_string(whole) +
                                 " samples left out (0 in no chunk, " + std::to_string(whole - count) +
                                 " beyond the end of the file)";
        EXPECT_TRUE(Host().HasLogMessage(1, note)) << note;
        ++notes;
    }
    size_t logged = 0;
    for (const kphost::LogMessage& message : Host().LogMessages()) logged += message.level == 1;
    // One level-1 message per track proves each note was written only once.
    EXPECT_EQ(notes, logged) << "each told once";
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// An AVI clip the reader does not read (PCM of 4 bits a value) is not supported,
// each time it is asked, and the log says why once.
TEST_F(SampleMappingTest, RefusedAviClipSaysWhyOnce) {
    std::ifstream in(kAviClips / "telvio_dv25_pal.avi", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Finds the first "strf" after "auds"; the 8 skips the chunk's id and size to reach its format
    // structure.
    const size_t audioFormat = bytes.find("strf", bytes.find("auds")) + 8;
    ASSERT_LT(audioFormat, bytes.size());
    // Rewrites two little-endian 16-bit fields, offsets 12 and 14: a block align of 1 and 4 bits a
    // value.
    bytes[audioFormat + 12] = 1;  // nBlockAlign
    bytes[audioFormat + 13] = 0;
    bytes[audioFormat + 14] = 4;  // wBitsPerSample
    bytes[audioFormat + 15] = 0;
    const fs::path dir = fs::path(::testing::TempDir()) / "kp_refused_avi";
    fs::create_directories(dir);
    const fs::path clip = dir / "pcm4.avi";
    std::ofstream(clip, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    Host().ClearLog();
    CHostPtr<IMediaContainer> c;
    std::string step;
    ASSERT_EQ(ACF_OK, Host().OpenClip(clip.u8string(), &c, &step)) << step;
    // Asked twice, so a refusal must give the same answer again.
    EXPECT_EQ(0, c->IsContainerSupported());
    EXPECT_EQ(0, c->IsContainerSupported());
    const std::string why = "AVI clip not supported: stream 1: wBitsPerSample != 0 && wBitsPerSample % 8 == 0";
    EXPECT_TRUE(Host().HasLogMessage(1, why)) << why;
    size_t logged = 0;
    for (const kphost::LogMessage& message : Host().LogMessages()) logged += message.level == 1;
    // Both questions together produce only one level-1 message.
    EXPECT_EQ(1u, logged) << "told once";
    // Releases the container before its file is removed and before TearDown's leak check.
    c.Reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace kphost_test
