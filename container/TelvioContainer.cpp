/*
 * Serves one clip file to the host as a media container and a sample mapping. SetFilePath records
 * the path once and picks the MP4 or AVI reader by extension; IsContainerSupported has a new
 * reader parse the file for recognition. Every track query goes through TrackQuery. TrackQuery
 * remakes a reader lost to a read error, checks the outs and the track index, and asks the reader
 * by the record's nTrackID. Sample-addressed queries need a reader with maps, while counts and
 * strides use whichever reader is held. TelvioClips is a one-clip collection that returns the AAF
 * file pointer the container set, without counting references itself.
 */
#include "TelvioContainer.h"

#include <cstring>
#include <type_traits>

#include "ACFCreateObject.h"
#include "ContainerLog.h"
#include "KpClipReader.h"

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
      m_pAttributeCallback(nullptr),
      m_nXmlDepth(0),
      m_bXmlTooDeep(false),
      m_bHasOwnSourceMobID(false),
      m_bReaderHasMaps(false),
      m_bReaderMapsFailed(false),
      m_bNotesLogged(false) {
    // aafMobID_t is a plain AAF struct not set in the initializer list, so both identifiers are
    // cleared byte by byte here.
    std::memset(&m_SourceMobID, 0, sizeof m_SourceMobID);
    std::memset(&m_OwnSourceMobID, 0, sizeof m_OwnSourceMobID);
}

TelvioMP4Container::~TelvioMP4Container() {
    // The header goes before the file is closed. Closing comes before the reset, so the file
    // object a collection may still hold is left closed.
    m_pHeader.Reset();
    if (m_pAAFFile) {
        // The clip collection may still hold the file object; it outlives us closed.
        m_pAAFFile.Get()->Close();
        m_pAAFFile.Reset();
    }
    // The reader is released only after the AAF file it described is closed.
    m_pReader.reset();
    m_pComponentFactory.Reset();
}

ACFRESULT TelvioMP4Container::ACFCreate(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, acfIID iid,
                                        void** ppOut) {
    return ACFCreateObject<TelvioMP4Container>(pUnkHost, pUnkOuter, iid, ppOut);
}

ACFRESULT TelvioMP4Container::InitializeInstance(IACFUnknown* pUnkHost) {
    // A null host gives ACF_E_POINTER; otherwise the result of the component factory query is
    // returned as it stands.
    ACF_BOUNDARY_BEGIN
    if (!pUnkHost) return ACF_E_POINTER;
    return pUnkHost->QueryInterface(IID_IACFComponentFactory, m_pComponentFactory.OutVoid());
    ACF_BOUNDARY_END
}

ACFRESULT TelvioMP4Container::InternalQueryInterface(acfIID iid, void** ppOut) {
    // Only these two faces are added to what the unknown itself answers.
    return QueryInterfaceTable(iid, ppOut,
                               {{IID_IMediaContainer, static_cast<AMA::IMediaContainer*>(this)},
                                {IID_ISampleMapping, static_cast<AMA::ISampleMapping*>(this)}});
}

// The answer rests on the reader's Parse alone; a yes is remembered, a no is not.
ACFRESULT TelvioMP4Container::IsContainerSupported() {
    // Once a recognition parse has succeeded, later calls answer yes without parsing again.
    if (m_bParsed) return 1;
    try {
        // Without a path no reader can be made, so the answer is no rather than a failure.
        if (m_FilePath.IsEmpty()) return 0;
        return ParseNewReader(false) ? 1 : 0;
    } catch (...) {
        ResultLoggingReadError();  // any failure is a no; a read error says why
        return 0;
    }
}

ACFRESULT TelvioMP4Container::IsAAFSupported() { return 1; }

// The clip is offered as AAF only.
ACFRESULT TelvioMP4Container::GetMasterClips(IACFString*, AMA::IClips**) { return ACF_E_NOTIMPL; }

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
    // Anything but a case-insensitive ".mp4" is read as AVI, including "clip.mov" and a path with
    // no extension.
    m_FileType = extension.CompareNoCase(L".mp4") == 0 ? TELVIO_MP4 : TELVIO_AVI;
    m_FilePath = path;
    return ACF_OK;
    ACF_BOUNDARY_END
}

ACFRESULT TelvioMP4Container::GetSampleMapping(AMA::ISampleMapping** ppSampleMapping) {
    // The face comes from the controlling unknown so that an aggregating outer object is honoured.
    // It is filled before any reader work, so on a read error the caller holds a reference and
    // also gets the failure code.
    const ACFRESULT r =
        GetControllingUnknown()->QueryInterface(IID_ISampleMapping, reinterpret_cast<void**>(ppSampleMapping));
    if (ACFFAILED(r)) return r;
    // The face stays with the caller whatever happens to the reader.
    try {
        // Builds the mapped reader up front, so the first sample query does not pay for the parse.
        EnsureMappedReader();
        return ACF_OK;
    } catch (...) {
        return ResultLoggingReadError();
    }
}

ACFRESULT TelvioMP4Container::SetAttributeCallback(AMA::IAttributeCallback* pCallback) {
    m_pAttributeCallback = pCallback;
    return ACF_OK;
}

ACFRESULT TelvioMP4Container::CheckTrack(acfUInt32 track) {
    CKpClipReader* pReader = Reader();
    if (!pReader) return ACF_FALSE;
    // Tracks count from 0: with three tracks, track 3 is rejected.
    if (track >= pReader->GetTrackList().size()) return ACF_E_INVALIDARG;
    return ACF_OK;
}

// --- ISampleMapping ----------------------------------------------------------------
// Every query: no reader 1; a null out 0x80000003; a track beyond the list
// 0x80000003; then the reader's answer, or its failure with the outs untouched.

template <class FAnswer, class... TOut>
ACFRESULT TelvioMP4Container::TrackQuery(acfUInt32 track, bool bNeedsMaps, FAnswer answer, TOut*... pOuts) {
    // Any exception from the reader, the retry or the answer becomes a code here, and the outs
    // stay unwritten.
    try {
        // The reader a read error kept from being made is made again.
        if (!Reader() && m_bReadFailed) EnsureMappedReader();
        // Still no reader after the retry: ACF_FALSE, before the outs are looked at.
        if (!Reader()) return ACF_FALSE;
        // The fold rejects the call if any out is null, before the track is checked. A null out
        // with a bad track therefore gives the same code as either fault alone.
        if ((!pOuts || ...)) return ACF_E_INVALIDARG;
        if (const ACFRESULT r = CheckTrack(track); r != ACF_OK) return r;
        // The host numbers tracks by their place in the list, the reader by nTrackID:
        // the answer gets the record, and asks the reader by the record's number.
        CKpClipReader& reader = bNeedsMaps ? MappedReader() : *Reader();
        if (track >= reader.GetTrackList().size()) return ACF_E_INVALIDARG;  // a new reader of a changed file
        const TrackInfo& record = *reader.GetTrackList()[track];
        // The answer's return type picks the path. A void answer means success once it returns,
        // while an answer that returns a code (the stride) passes it on as is.
        if constexpr (std::is_void_v<decltype(answer(reader, record, *pOuts...))>) {
            answer(reader, record, *pOuts...);
            return ACF_OK;
        } else {
            return answer(reader, record, *pOuts...);
        }
    } catch (...) {
        return ResultLoggingReadError();
    }
}

acfUInt32 TelvioMP4Container::GetNumberOfTracks() {
    if (!Reader() && m_bReadFailed) {
        try {
            EnsureMappedReader();  // made again after a read error
        } catch (...) {
            ResultLoggingReadError();  // the count has no failure to give: 0 tracks
        }
    }
    CKpClipReader* pReader = Reader();
    // The count comes from the reader held, which may have been parsed without maps.
    return pReader ? static_cast<acfUInt32>(pReader->GetTrackList().size()) : 0;
}

ACFRESULT TelvioMP4Container::GetNumberOfChannels(acfUInt32 track, acfUInt32* pCount) {
    return TrackQuery(
        track, false,
        [](CKpClipReader& reader, const TrackInfo& record, acfUInt32& count) {
            // A video track counts as one channel; every other type asks the reader for its audio
            // channels.
            count = record.wType == VIDEO_CHANNEL
                        ? 1
                        : static_cast<acfUInt32>(reader.GetNumAudioChannelsOnTrack(record.nTrackID));
        },
        pCount);
}

ACFRESULT TelvioMP4Container::GetNumberOfSamples(acfUInt32 track, acfUInt64* pCount) {
    return TrackQuery(
        track, false,
        [](CKpClipReader& reader, const TrackInfo& record, acfUInt64& count) {
            // The count needs no maps, so the reader from recognition or the AAF build answers.
            count = reader.GetTotalEntriesforTrack(record.nTrackID);
        },
        pCount);
}

ACFRESULT TelvioMP4Container::GetSampleStride(acfUInt32 track, acfUInt64* pStride) {
    return TrackQuery(
        track, false,
        [](CKpClipReader& reader, const TrackInfo& record, acfUInt64& stride) {
            // Video and other non-audio tracks get ACF_E_NOTIMPL with the stride left unwritten.
            if (record.wType != AUDIO_CHANNEL) return ACF_E_NOTIMPL;
            stride = reader.GetSampleStride(record.nTrackID);
            return ACF_OK;
        },
        pStride);
}

ACFRESULT TelvioMP4Container::GetSampleSize(acfUInt32 track, acfUInt64 sample, acfUInt64* pSize) {
    return TrackQuery(
        track, true,
        [&](CKpClipReader& reader, const TrackInfo& record, acfUInt64& size) {
            size = reader.GetEntrySize(record.nTrackID, sample);
        },
        pSize);
}

ACFRESULT TelvioMP4Container::GetSamplePosition(acfUInt32 track, acfUInt64 sample, acfUInt64* pPosition) {
    return TrackQuery(
        track, true,
        [&](CKpClipReader& reader, const TrackInfo& record, acfUInt64& position) {
            position = reader.GetEntryPosition(record.nTrackID, sample);
        },
        pPosition);
}

ACFRESULT TelvioMP4Container::GetSampleTemporalOffset(acfUInt32 track, acfUInt64 sample, acfSInt64* pOffset) {
    return TrackQuery(
        track, true,
        [&](CKpClipReader& reader, const TrackInfo& record, acfSInt64& offset) {
            offset = reader.GetTemporalOffset(record.nTrackID, sample);
        },
        pOffset);
}

ACFRESULT TelvioMP4Container::GetSampleProperties(acfUInt32 track, acfUInt64 sample, acfUInt64* pProperties,
                                                  acfUInt32* pDependencyCount) {
    return TrackQuery(
        track, true,
        [&](CKpClipReader& reader, const TrackInfo& record, acfUInt64& properties, acfUInt32& dependencyCount) {
            // The reader leaves the count alone for a track it has no record of.
            uint32_t nDependencies = dependencyCount;
            const uint64_t nProperties = reader.GetSampleProperties(record.nTrackID, sample, nDependencies);
            // Both outs are written only after the reader returns, so a throw leaves neither
            // changed.
            properties = nProperties;
            dependencyCount = nDependencies;
        },
        pProperties, pDependencyCount);
}

ACFRESULT TelvioMP4Container::GetSampleDependency(acfUInt32 track, acfUInt64 sample, acfUInt32 dependency,
                                                  acfUInt64* pDependentSample) {
    return TrackQuery(
        track, true,
        [&](CKpClipReader& reader, const TrackInfo& record, acfUInt64& dependentSample) {
            // The dependency index is passed to the reader as given; nothing here checks it
            // against the count from GetSampleProperties.
            dependentSample = reader.GetSampleDependency(record.nTrackID, sample, dependency);
        },
        pDependentSample);
}

ACFRESULT TelvioMP4Container::GetNumberOfContiguousSamples(acfUInt32 track, acfUInt64 sample, acfUInt64* pCount) {
    return TrackQuery(
        track, true,
        [&](CKpClipReader& reader, const TrackInfo& record, acfUInt64& count) {
            count = reader.GetContiguousSamples(record.nTrackID, sample);
        },
        pCount);
}

ACFRESULT TelvioMP4Container::GetNumberOfContiguousBytes(acfUInt32 track, acfUInt64 sample, acfUInt64* pCount) {
    return TrackQuery(
        track, true,
        [&](CKpClipReader& reader, const TrackInfo& record, acfUInt64& count) {
            count = reader.GetContiguousBytes(record.nTrackID, sample);
        },
        pCount);
}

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

ACFRESULT TelvioClips::ACFCreate(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, acfIID iid, void** ppOut) {
    // Entry point for making the collection, with the same object-creation path as the container.
    return ACFCreateObject<TelvioClips>(pUnkHost, pUnkOuter, iid, ppOut);
}

ACFRESULT TelvioClips::InitializeInstance(IACFUnknown* pUnkHost) {
    ACF_BOUNDARY_BEGIN
    if (!pUnkHost) return ACF_E_POINTER;
    // Same as the container: the host's component factory is kept, and a null host gives
    // ACF_E_POINTER.
    return pUnkHost->QueryInterface(IID_IACFComponentFactory, m_pComponentFactory.OutVoid());
    ACF_BOUNDARY_END
}

ACFRESULT TelvioClips::InternalQueryInterface(acfIID iid, void** ppOut) {
    // The collection answers as both the plain and the AAF clip list, over the same single clip.
    return QueryInterfaceTable(iid, ppOut,
                               {{IID_IClips, static_cast<AMA::IClips*>(this)},
                                {IID_IAAFClips, static_cast<AMA::IAAFClips*>(this)}});
}

// One clip whether or not a file has been set.
acfUInt32 TelvioClips::Count() { return 1; }

// The clip is not described as XML.
ACFRESULT TelvioClips::GetMetadata(unsigned int, UTIL::IACFXmlParser**) { return ACF_E_NOTIMPL; }

ACFRESULT TelvioClips::GetMetadata(unsigned int index, IAAFFile** ppFile) {
    // Only the one clip, index 0, exists.
    if (index != 0) return ACF_E_BOUNDS;
    // A null out is accepted as a no-op success.
    if (!ppFile) return ACF_OK;
    *ppFile = m_pAAFFile;
    return ACF_OK;
}

}  // namespace Impl
}  // namespace AMA
