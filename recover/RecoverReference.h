// The healthy clip a recovery takes its pattern from: its moov as a box tree, the
// tracks it keeps (the video track and the PCM audio tracks), and the way its muxer
// laid the media data out, learned from its chunk tables: a video chunk, then rounds
// of one chunk per audio track in a fixed order, each chunk the same number of
// samples, with the audio kept within a window of the video's time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "RecoverFile.h"

namespace kprecover {

constexpr uint32_t FourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
           uint32_t(uint8_t(code[3]));
}
std::string FourCCText(uint32_t type);

// One box: a container's children are boxes of their own, any other box keeps its
// body as it stands.
struct Box {
    uint32_t type = 0;
    std::vector<uint8_t> body;  // after the size and type (a leaf's bytes)
    std::vector<Box> children;
    bool bContainer = false;

    Box* Child(uint32_t kind);
    const Box* Child(uint32_t kind) const;
};

// The boxes in data (a container's body). False with *why when a size leaves the
// bytes or the nesting is deeper than any clip's.
bool ParseBoxes(const uint8_t* data, size_t size, int depth, std::vector<Box>* out, std::string* why);
// Appends the box with a 32-bit size (a 64-bit one above 4 GiB).
void SerializeBox(const Box& box, std::vector<uint8_t>* out);

struct RefTrack {
    bool bVideo = false;
    size_t nTrak = 0;          // position among moov's children
    uint32_t nTimescale = 0;   // mdhd
    uint32_t nDelta = 0;       // video: one picture in timescale units; audio: 1
    uint32_t nEntryType = 0;   // first sample entry's format
    uint16_t nWidth = 0, nHeight = 0;  // video sample entry
    uint32_t nBytesPerSample = 0;      // audio: one sample of every channel
    uint64_t nMaxSample = 0;           // video: the largest picture
};

struct Reference {
    Box moov;
    uint32_t nMovieTimescale = 0;
    std::vector<RefTrack> tracks;     // kept tracks, in moov order
    size_t nVideo = 0;                // index into tracks
    std::vector<size_t> audioOrder;   // indexes into tracks, in the order of a round
    uint32_t nChunkSamples = 0;       // samples of one audio chunk (the last round may hold fewer)
    uint32_t nFirstRounds = 0;        // rounds before the first video chunk
    // Bytes of tracks not kept (a timecode track's sample) before the first chunk of
    // the kept ones; skipped in the cut clip the same way.
    uint64_t nLeadingBytes = 0;
    uint32_t nMaxRounds = 0;          // most rounds after one video chunk
    uint32_t nMaxPicturesPerChunk = 0;
    bool bZeroRoundRuns = false;      // a video chunk directly after another
    // Audio time minus video time after each run that follows a video chunk, in
    // audio samples: the window the muxer keeps (the last run, the flush at the end
    // of a recording, left out).
    double dMinLead = 0, dMaxLead = 0;
    std::string xml;                  // moov/meta/xml document
    std::vector<std::string> notes;   // what the new file will not take from it

    uint32_t AudioRate() const { return tracks[audioOrder.front()].nTimescale; }
    // One picture's time in audio samples.
    double PictureInAudioSamples() const;
    uint64_t RoundBytes(uint32_t samples) const;
};

// The reference clip's facts; false with *why when it is not one a recovery can
// follow.
bool LoadReference(CInputFile& file, Reference* ref, std::string* why);

}  // namespace kprecover
