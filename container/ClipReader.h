// What the clip-metadata code (clip XML, timecode, descriptors, master clip) reads
// from a clip's reader: the track list, the format records, the clip XML, the edit
// rate and the duration. Each file kind's reader answers through an adapter, so the
// AAF building never depends on one reader class.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KpTrackInfo.h"

class CKpQTFile;

namespace AMA {
namespace Impl {

class CKpClipReader {
public:
    virtual ~CKpClipReader() = default;

    // Records in the reader's order; tracks are looked up by their nTrackID.
    virtual const std::vector<std::unique_ptr<TrackInfo>>& GetTrackList() const = 0;
    virtual VideoFormatInfo GetVideoFormatInfo(uint32_t nTrackID) = 0;
    virtual AudioFormatInfo GetAudioFormatInfo(uint32_t nTrackID) = 0;
    // The clip XML: the size a buffer needs (text + terminator), 0 without one;
    // with a buffer the text is copied into it.
    virtual size_t GetXMLString(char* buffer) = 0;
    // The video edit rate (0/0 without video) and the video length in frames.
    virtual int32_t GetEditRateNumerator() = 0;
    virtual uint32_t GetEditRateDenominator() = 0;
    virtual uint64_t GetDuration() = 0;
};

// The MP4 reader's answers (the reader is borrowed).
std::unique_ptr<CKpClipReader> MakeQTClipReader(CKpQTFile& file);

}  // namespace Impl
}  // namespace AMA
