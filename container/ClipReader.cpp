/*
 * Adapts a CKpQTFile to the CKpClipReader interface: each override forwards to the file's matching
 * method, with the XML query going to its MP4 XML string.
 */
#include "ClipReader.h"

#include "KpQTFile.h"

namespace AMA {
namespace Impl {

namespace {

class CKpQTClipReader final : public CKpClipReader {
public:
    explicit CKpQTClipReader(CKpQTFile& file) : m_File(file) {}

    const std::vector<std::unique_ptr<TrackInfo>>& GetTrackList() const override { return m_File.GetTrackList(); }
    VideoFormatInfo GetVideoFormatInfo(uint32_t nTrackID) override { return m_File.GetVideoFormatInfo(nTrackID); }
    AudioFormatInfo GetAudioFormatInfo(uint32_t nTrackID) override { return m_File.GetAudioFormatInfo(nTrackID); }
    size_t GetXMLString(char* buffer) override { return m_File.GetMP4XMLString(buffer); }
    int32_t GetEditRateNumerator() override { return m_File.GetEditRateNumerator(); }
    uint32_t GetEditRateDenominator() override { return m_File.GetEditRateDenominator(); }
    uint64_t GetDuration() override { return m_File.GetDuration(); }

private:
    // Held by reference, not owned, so the file must outlive the reader MakeQTClipReader returns.
    CKpQTFile& m_File;
};

}  // namespace

std::unique_ptr<CKpClipReader> MakeQTClipReader(CKpQTFile& file) { return std::make_unique<CKpQTClipReader>(file); }

}  // namespace Impl
}  // namespace AMA
