// The editor's use of a clip's sample mapping to show pictures, on libavcodec: each
// video sample's bytes are read from the clip at the position and size the plug-in
// gives and fed to the decoder in sample order, each stamped with the display position
// the temporal offsets give it; a seek decodes only the samples the dependency answers
// name. Also an audio track's bytes, read through its contiguous runs.
//
// Everything the plug-in answers is taken as untrusted: counts, positions and sizes
// are checked against the clip file before anything is allocated or read.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AMAInterfaces.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVMD5;

namespace kphost {

// The clip file, read only, by byte ranges that must lie inside it.
class CClipFile {
public:
    bool Open(const std::string& path, std::string* why);
    acfUInt64 Size() const { return m_Size; }
    // Reads size bytes at position into *out, which gets padding zero bytes after
    // them for the decoder. False with *why when the range leaves the file.
    bool Read(acfUInt64 position, acfUInt64 size, std::vector<uint8_t>* out, std::string* why);

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> m_File;
    acfUInt64 m_Size = 0;
};

// The MD5 of a byte stream, as 32 lowercase hex digits.
class CMD5 {
public:
    CMD5();
    ~CMD5();
    CMD5(const CMD5&) = delete;
    CMD5& operator=(const CMD5&) = delete;
    void Update(const uint8_t* data, size_t size);
    std::string Hex();  // ends the stream

private:
    AVMD5* m_pMD5;
};

// The MD5 of a picture's pixels packed plane by plane without padding, as ffmpeg's
// framemd5 hashes a decoded picture (empty when the format is not one it can pack).
std::string PictureMD5(const AVFrame& frame, int* packedSize);

// The video codings the stand-in host decodes, recognised from a sample's bytes.
enum class EVideoCoding { kUnknown, kMPEG2, kDV };
EVideoCoding SniffVideoCoding(const uint8_t* data, size_t size);
const char* CodingName(EVideoCoding coding);

// The picture type the decoder gives a picture: 'I', 'P', 'B', or '?'.
char PictureTypeOfFrame(const AVFrame& frame);

// A picture as the decoder hands it out. Borrowed for the call.
struct DecodedPicture {
    const AVFrame* frame;
    bool stamped;         // false: the decoder gave it no stamp
    acfUInt64 stamp;      // the display position it was fed with
};
using PictureSink = std::function<void(const DecodedPicture&)>;
// A problem with one sample or picture; the walk goes on.
using ProblemSink = std::function<void(const std::string& text)>;

// libavcodec's decoder for one walk: opened, fed, flushed, closed with the object.
class CFrameDecoder {
public:
    CFrameDecoder();
    ~CFrameDecoder();
    CFrameDecoder(const CFrameDecoder&) = delete;
    CFrameDecoder& operator=(const CFrameDecoder&) = delete;

    bool Open(EVideoCoding coding, std::string* why);
    // One sample's bytes (size of them; the buffer holds the decoder's padding after
    // them) with its stamp, or none (stamp < 0). Pictures that come out go to sink.
    // False with *why when the decoder rejects the sample.
    bool Decode(const std::vector<uint8_t>& buffer, size_t size, int64_t stamp, const PictureSink& sink,
                std::string* why);
    // The pictures still held back.
    bool Flush(const PictureSink& sink, std::string* why);
    // Frame rate the stream declares (0/0 when none), for the time base.
    void FrameRate(int* num, int* den) const;

private:
    bool Drain(const PictureSink& sink, std::string* why);

    struct ContextFree {
        void operator()(AVCodecContext* c) const;
    };
    struct FrameFree {
        void operator()(AVFrame* f) const;
    };
    struct PacketFree {
        void operator()(AVPacket* p) const;
    };
    std::unique_ptr<AVCodecContext, ContextFree> m_Context;
    std::unique_ptr<AVFrame, FrameFree> m_Frame;
    std::unique_ptr<AVPacket, PacketFree> m_Packet;
};

// A video track of a clip as the editor walks it through ISampleMapping.
class CMappedVideo {
public:
    // Both borrowed; they must outlive the object.
    CMappedVideo(AMA::ISampleMapping* mapping, CClipFile* file) : m_pMapping(mapping), m_pFile(file) {}

    // Finds the video track (the one without a sample stride), its sample count and
    // the display order the temporal offsets give: display position n shows sample
    // n + offset(n). False with *why when a call about the track fails or the coding
    // of its first sample is not one the host decodes; a display position that shows
    // no sample, or one already shown, goes to problems.
    bool Load(const ProblemSink& problems, std::string* why);

    acfUInt32 Track() const { return m_Track; }
    acfUInt64 Count() const { return m_Count; }
    EVideoCoding Coding() const { return m_Coding; }
    // The sample shown at a display position, or -1.
    int64_t SampleAt(acfUInt64 display) const { return m_SampleAt[display]; }
    // The display position of a sample, or -1 when none shows it.
    int64_t StampOf(acfUInt64 sample) const { return m_StampOf[sample]; }
    // The sample's picture type by its properties ('?' when the call failed).
    char TypeOf(acfUInt64 sample);

    // The sample and, followed from it, every sample GetSampleDependency names, in
    // sample order. Failed calls and answers outside the track go to problems.
    std::vector<acfUInt64> DependencySet(acfUInt64 sample, const ProblemSink& problems);

    // Reads the samples (ascending) and decodes them with a fresh decoder, each with
    // its stamp. A sample that cannot be read or decoded goes to problems and the walk
    // goes on. False with *why only when the decoder cannot be opened. An MPEG-2
    // stream may carry its sequence header only at the start, and a fresh decoder
    // cannot start on a picture without one: a first sample without its own gets the
    // last sequence header read from the track (sample 0's at first) before it.
    bool Decode(const std::vector<acfUInt64>& samples, const PictureSink& sink, const ProblemSink& problems,
                std::string* why, int* frameRateNum = nullptr, int* frameRateDen = nullptr);

private:
    bool ReadSample(acfUInt64 sample, std::vector<uint8_t>* buffer, size_t* size, std::string* why);
    void KeepSequenceHeader(const uint8_t* data, size_t size);

    AMA::ISampleMapping* m_pMapping;  // borrowed
    CClipFile* m_pFile;               // borrowed
    acfUInt32 m_Track = 0;
    acfUInt64 m_Count = 0;
    EVideoCoding m_Coding = EVideoCoding::kUnknown;
    std::vector<int64_t> m_SampleAt;
    std::vector<int64_t> m_StampOf;
    std::vector<uint8_t> m_SequenceHeader;  // MPEG-2: the last one read, with its extensions
};

// MPEG-2: the sequence header a sample opens with before its first picture, with the
// extensions and user data after it (up to the GOP or picture header): its offset and
// length in the sample, or false when the sample has none before its first picture.
bool FindSequenceHeader(const uint8_t* data, size_t size, size_t* offset, size_t* length);

// An audio track's bytes read through its contiguous runs from sample 0.
struct AudioDigest {
    acfUInt64 bytes = 0;
    acfUInt64 runs = 0;
    std::string md5;
};
// False with *why when a call fails or a run leaves the file.
bool DigestAudioTrack(AMA::ISampleMapping* mapping, acfUInt32 track, CClipFile* file, AudioDigest* digest,
                      std::string* why);

}  // namespace kphost
