// The clip XML walk on any document text: the host's XML reader parses it, the
// container walks it into its clip values and reads a start timecode from them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ACFPtr.h"
#include "TelvioContainer.h"
#include "XmlReader.h"

namespace {

// The host's factory, as far as the walk needs it.
class CFuzzHost final : public IACFComponentFactory {
public:
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (!ppOut) return ACF_E_INVALIDARG;
        *ppOut = nullptr;
        if (iid != IID_IACFUnknown && iid != IID_IACFComponentFactory) return ACF_E_NOINTERFACE;
        *ppOut = static_cast<IACFComponentFactory*>(this);
        return ACF_OK;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return 2; }
    ACFMETHOD_(acfUInt32, Release)() override { return 1; }
    ACFMETHOD(CreateInstance)(const acfUID& compID, IACFUnknown*, acfIID iid, void** ppOut) override {
        if (ppOut) *ppOut = nullptr;
        if (compID == CompID_ACFXmlReader) return kpxml::CreateXmlReader(nullptr, iid, ppOut);
        return ACF_CLASS_E_CLASSNOTAVAILABLE;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CFuzzHost host;
    // The first byte picks the file type (formatFps or captureFps counts).
    const bool avi = size > 0 && (data[0] & 1);
    CACFPtr<AMA::IMediaContainer> face;
    if (AMA::Impl::TelvioMP4Container::ACFCreate(&host, nullptr, IID_IMediaContainer, face.OutVoid()) != ACF_OK) return 0;
    AMAString path(avi ? "/fuzz/clip.avi" : "/fuzz/clip.mp4");
    face->SetFilePath(path.InArg());
    auto* container = static_cast<AMA::Impl::TelvioMP4Container*>(face.Get());
    const std::string text(reinterpret_cast<const char*>(data), size);
    container->ParseDOMString(&host, text.c_str());  // up to the first zero byte, as the request passes it
    for (aafUInt16 fps : {24, 30, 60}) container->StartTimecode(fps);
    return 0;
}
