// The new clip: the damaged file's bytes up to its last whole sample, as they are
// (its mdat header given the right size), then a moov made from the reference's
// with the recovered sample tables and the clip XML made to fit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "RecoverReference.h"
#include "RecoverScan.h"

namespace kprecover {

// The reference's clip XML with the start timecode of the first GOP header, the
// duration in frames and the nil material identifier (the plug-in then derives the
// clip's identity from the file). The time code's frames count pairs at 50 fps and
// above, with the odd frame as 8 in the seconds' tens digit, as the camera writes it.
std::string FitClipXml(const std::string& xml, const PictureStart& first, uint64_t frames, uint32_t frameRate);

// The new moov (whole box) for the recovered samples.
std::vector<uint8_t> BuildMoov(const Reference& ref, const ScanResult& scan, const std::string& xml);

// Where the damaged file's mdat header lies and how it is rewritten.
struct MdatHeader {
    uint64_t nPosition = 0;   // the mdat box (or the wide box before it)
    uint32_t nHeaderBytes = 8;
    bool bWideBefore = false;  // an 8-byte wide box directly before an 8-byte mdat header
};
// The header bytes for a mdat from header.nPosition to end; false when its size
// does not fit the room the damaged file has for it.
bool MdatHeaderBytes(const MdatHeader& header, uint64_t end, std::vector<uint8_t>* bytes, uint64_t* at);

}  // namespace kprecover
