#include "TelvioContainer.h"

#include <cstring>

#include "ACFClassFactory.h"

namespace AMA {
namespace Impl {

// --- TelvioMP4Container ------------------------------------------------------

TelvioMP4Container::TelvioMP4Container(IACFUnknown* pUnkOuter)
    : CACFUnknown(pUnkOuter),
      m_bParsed(false),
      m_FileType(TELVIO_MP4),
      m_bHasStartTimecode(false),
      m_AspectNumerator(0),
      m_AspectDenominator(0),
      m_bProgressive(false),
      m_AudioBitsPerSample(-1),
      m_VideoBitRate(-1),
      m_pAttributeCallback(nullptr) {
    std::memset(&m_SourceMobID, 0, sizeof m_SourceMobID);
}

TelvioMP4Container::~TelvioMP4Container() {
    m_pHeader.Reset();
    if (m_pAAFFile) {
        // The clip collection may still hold the file object; it outlives us closed.
        m_pAAFFile.Get()->Close();
        m_pAAFFile.Reset();
    }
    m_pQTFile.reset();
    m_pRIFFFile.reset();
    m_pComponentFactory.Reset();
}

ACFRESULT TelvioMP4Container::ACFCreate(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, const acfIID iid,
                                        void** ppOut) {
    return ACFCreateObject<TelvioMP4Container>(pUnkHost, pUnkOuter, iid, ppOut);
}

ACFRESULT TelvioMP4Container::InitializeInstance(IACFUnknown* pUnkHost) {
    ACF_BOUNDARY_BEGIN
    if (!pUnkHost) return ACF_E_POINTER;
    return pUnkHost->QueryInterface(IID_IACFComponentFactory, m_pComponentFactory.OutVoid());
    ACF_BOUNDARY_END
}

ACFRESULT TelvioMP4Container::InternalQueryInterface(const acfIID iid, void** ppOut) {
    return QueryInterfaceTable(iid, ppOut,
                               {{IID_IMediaContainer, static_cast<AMA::IMediaContainer*>(this)},
                                {IID_ISampleMapping, static_cast<AMA::ISampleMapping*>(this)}});
}

// File recognition comes with the readers; until then no file is supported.
ACFRESULT TelvioMP4Container::IsContainerSupported() { return 0; }

ACFRESULT TelvioMP4Container::IsAAFSupported() { return 1; }

// The clip is offered as AAF only.
ACFRESULT TelvioMP4Container::GetMasterClips(IACFString*, AMA::IClips**) { return ACF_E_NOTIMPL; }

ACFRESULT TelvioMP4Container::GetAAFMasterClips(AMA::IAAFClips**) { return ACF_E_NOTIMPL; }

ACFRESULT TelvioMP4Container::SetFilePath(IACFString* pPath) {
    ACF_BOUNDARY_BEGIN
    if (!m_FilePath.IsEmpty()) return AMA_E_FILEPATH_ALREADY_SET;
    if (!pPath) return ACF_E_POINTER;
    // Work on a copy so that a failed string call leaves no half-set path.
    AMAString path;
    ACFCheck(path.Assign(pPath));
    ACFCheck(path.ConvertTo(kACFEncoding_WCHAR));
    const CKpString widePath(path.GetWCHARString());
    // The last dot and what follows it; the whole path when there is no dot.
    const CKpString extension = widePath.Right(widePath.GetLength() - widePath.ReverseFind(L'.'));
    m_FileType = extension.CompareNoCase(L".mp4") == 0 ? TELVIO_MP4 : TELVIO_AVI;
    m_FilePath = path;
    return ACF_OK;
    ACF_BOUNDARY_END
}

ACFRESULT TelvioMP4Container::GetSampleMapping(AMA::ISampleMapping**) { return ACF_E_NOTIMPL; }

ACFRESULT TelvioMP4Container::SetAttributeCallback(AMA::IAttributeCallback* pCallback) {
    m_pAttributeCallback = pCallback;
    return ACF_OK;
}

// Sample mapping comes with the readers: no tracks, no answers yet.
acfUInt32 TelvioMP4Container::GetNumberOfTracks() { return 0; }
ACFRESULT TelvioMP4Container::GetNumberOfChannels(acfUInt32, acfUInt32*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetNumberOfSamples(acfUInt32, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetSampleStride(acfUInt32, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetSampleSize(acfUInt32, acfUInt64, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetSamplePosition(acfUInt32, acfUInt64, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetSampleTemporalOffset(acfUInt32, acfUInt64, acfSInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetSampleProperties(acfUInt32, acfUInt64, acfUInt64*, acfUInt32*) {
    return ACF_E_NOTIMPL;
}
ACFRESULT TelvioMP4Container::GetSampleDependency(acfUInt32, acfUInt64, acfUInt32, acfUInt64*) {
    return ACF_E_NOTIMPL;
}
ACFRESULT TelvioMP4Container::GetNumberOfContiguousSamples(acfUInt32, acfUInt64, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetNumberOfContiguousBytes(acfUInt32, acfUInt64, acfUInt64*) { return ACF_E_NOTIMPL; }

// Encoded units, range hints and storage callbacks are not offered.
ACFRESULT TelvioMP4Container::GetNumberOfEncodedUnits(acfUInt32, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetEncodedUnitStride(acfUInt32, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetEncodedUnitPosition(acfUInt32, acfUInt64, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetEncodedUnitSizeInBytes(acfUInt32, acfUInt64, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetEncodedUnitSizeInSamples(acfUInt32, acfUInt64, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetEncodedUnitFirstSample(acfUInt32, acfUInt64, acfUInt64*) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::GetEncodedUnitContainingSample(acfUInt32, acfUInt64, acfUInt64*) {
    return ACF_E_NOTIMPL;
}
ACFRESULT TelvioMP4Container::GetNumberOfContiguousEncodedUnits(acfUInt32, acfUInt64, acfUInt64*) {
    return ACF_E_NOTIMPL;
}
ACFRESULT TelvioMP4Container::RegisterSampleRangeHint(acfUInt32, acfUInt64, acfUInt64, acfUInt32*) {
    return ACF_E_NOTIMPL;
}
ACFRESULT TelvioMP4Container::UnregisterSampleRangeHint(acfUInt32) { return ACF_E_NOTIMPL; }
ACFRESULT TelvioMP4Container::SetStorageCallback(AMA::IStorageCallback*) { return ACF_E_NOTIMPL; }

// --- TelvioClips -------------------------------------------------------------

TelvioClips::TelvioClips(IACFUnknown* pUnkOuter) : CACFUnknown(pUnkOuter), m_pAAFFile(nullptr) {}

// The AAF file is left alone: its reference belongs to the host's release.
TelvioClips::~TelvioClips() { m_pComponentFactory.Reset(); }

ACFRESULT TelvioClips::ACFCreate(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, const acfIID iid, void** ppOut) {
    return ACFCreateObject<TelvioClips>(pUnkHost, pUnkOuter, iid, ppOut);
}

ACFRESULT TelvioClips::InitializeInstance(IACFUnknown* pUnkHost) {
    ACF_BOUNDARY_BEGIN
    if (!pUnkHost) return ACF_E_POINTER;
    return pUnkHost->QueryInterface(IID_IACFComponentFactory, m_pComponentFactory.OutVoid());
    ACF_BOUNDARY_END
}

ACFRESULT TelvioClips::InternalQueryInterface(const acfIID iid, void** ppOut) {
    return QueryInterfaceTable(iid, ppOut,
                               {{IID_IClips, static_cast<AMA::IClips*>(this)},
                                {IID_IAAFClips, static_cast<AMA::IAAFClips*>(this)}});
}

acfUInt32 TelvioClips::Count() { return 1; }

ACFRESULT TelvioClips::GetMetadata(unsigned int, UTIL::IACFXmlParser**) { return ACF_E_NOTIMPL; }

ACFRESULT TelvioClips::GetMetadata(unsigned int index, IAAFFile** ppFile) {
    if (index != 0) return ACF_E_BOUNDS;
    if (!ppFile) return ACF_OK;
    *ppFile = m_pAAFFile;
    return ACF_OK;
}

}  // namespace Impl
}  // namespace AMA
