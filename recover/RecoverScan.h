// The walk over a cut clip's media data: pictures found by their start codes, the
// end of the last picture of each video chunk found among the ends the reference's
// interleave allows (each checked by decoding the picture), and the audio chunks
// between placed by the reference's pattern.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RecoverFile.h"
#include "RecoverReference.h"

namespace kprecover {

// What the headers at the start of a picture say (strictly parsed: a start code is
// taken for a picture only when these headers parse and its first slice follows).
struct PictureStart {
    enum EResult { kValid, kInvalid, kIncomplete };
    uint32_t nHeadersEnd = 0;     // first slice start code, from the start
    uint32_t nSequenceBytes = 0;  // sequence header and its extensions (0: none)
    uint32_t nPictureHeader = 0;  // the picture start code, from the start
    uint8_t nType = 0;            // 1 I, 2 P, 3 B
    uint16_t nTemporalReference = 0;
    uint8_t nPictureStructure = 3;
    bool bGop = false, bClosedGop = false, bBrokenLink = false;
    bool bDropFrame = false;
    uint8_t nHours = 0, nMinutes = 0, nSeconds = 0, nPictures = 0;  // the GOP's time code
    // Sequence header and extension (when bSequence).
    uint16_t nWidth = 0, nHeight = 0;
    uint8_t nFrameRateCode = 0, nFrameRateExtN = 0, nFrameRateExtD = 0;
    bool bProgressiveSequence = false;
};
PictureStart::EResult ParsePictureStart(const uint8_t* data, size_t size, PictureStart* out);

// The frame rate a sequence header gives (false for a reserved code).
bool SequenceFrameRate(const PictureStart& s, uint32_t* num, uint32_t* den);

// How a picture, with the sequence headers before it, decodes: cleanly; wholly,
// with bits other than zero stuffing left after its last slice (the bytes run past
// its end); or with any other error. Separate so that the walk can be tested
// without a decoder.
enum class EDecode { kClean, kTrailing, kBroken };
using PictureDecodes = std::function<EDecode(const std::vector<uint8_t>& sequence, const uint8_t* picture, size_t size,
                                             bool pictureHasSequence)>;

struct RecoveredPicture {
    uint64_t nPosition = 0, nSize = 0;
    uint8_t nType = 0;
    uint64_t nDisplay = 0;
    bool bSync = false, bPartialSync = false;
};
struct RecoveredChunk {
    uint64_t nPosition = 0;
    size_t nTrack = 0;  // index into Reference::tracks
    uint32_t nSamples = 0;
};

struct ScanResult {
    std::vector<RecoveredPicture> pictures;
    std::vector<RecoveredChunk> audio;  // in file order
    uint64_t nEnd = 0;                  // after the last recovered byte
    std::string stop;                   // why the walk ended where it did
    PictureStart first;                 // the first picture's headers (sequence, GOP)
};

// The media data of a clip without its moov: from the first byte after the mdat
// header to nDataEnd. bWhole: the media data is known to end there (its mdat size is
// right), so the last run of audio is taken to run to it.
struct MediaData {
    uint64_t nStart = 0, nDataEnd = 0;
    bool bWhole = false;
};

// The first picture's headers of the media data; false when it does not start with one.
bool FirstPictureStart(CInputFile& file, const MediaData& media, PictureStart* out);

// Where each decoded candidate end is told (telvio-recover --trace), or nowhere.
using ScanTrace = std::function<void(const std::string& line)>;

ScanResult ScanMediaData(CInputFile& file, const MediaData& media, const Reference& ref, const PictureDecodes& decodes,
                         const ScanTrace& trace = nullptr);

}  // namespace kprecover
