// Interfaces between the host and a media-access plug-in. Slot order is part of
// the binary contract with the host: never reorder.
#pragma once
#include "AMAUIDs.h"
#include "acfbaseapi.h"

// AAF SDK's file interface (sdk/aaf/include/AAF.h); only pointers pass here.
struct IAAFFile;
// The host's XML reader (sdk/acf/acfxml.h).
namespace UTIL {
struct IACFXmlParser;
}

namespace AMA {

struct IClips;
struct IAAFClips;
struct ISampleMapping;
struct IAttributeCallback;
struct IStorageCallback;

// The per-clip component the host creates for each file it examines.
struct IMediaContainer : public IACFUnknown {
    // 1 when the file is one the plug-in reads, 0 otherwise.
    ACFMETHOD(IsContainerSupported)() = 0;
    ACFMETHOD(IsAAFSupported)() = 0;
    ACFMETHOD(GetMasterClips)(IACFString* pFilter, IClips** ppClips) = 0;
    ACFMETHOD(GetAAFMasterClips)(IAAFClips** ppClips) = 0;
    ACFMETHOD(SetFilePath)(IACFString* pPath) = 0;
    ACFMETHOD(GetSampleMapping)(ISampleMapping** ppSampleMapping) = 0;
    // The callback is borrowed: no reference is taken.
    ACFMETHOD(SetAttributeCallback)(IAttributeCallback* pCallback) = 0;

protected:
    ~IMediaContainer() = default;
};

// Where each sample of each track lies. Tracks count from 0, samples from 0.
struct ISampleMapping : public IACFUnknown {
    // The count itself, not a result code.
    ACFMETHOD_(acfUInt32, GetNumberOfTracks)() = 0;
    ACFMETHOD(GetNumberOfChannels)(acfUInt32 track, acfUInt32* pCount) = 0;
    ACFMETHOD(GetNumberOfSamples)(acfUInt32 track, acfUInt64* pCount) = 0;
    ACFMETHOD(GetSampleStride)(acfUInt32 track, acfUInt64* pStride) = 0;
    ACFMETHOD(GetSampleSize)(acfUInt32 track, acfUInt64 sample, acfUInt64* pSize) = 0;
    ACFMETHOD(GetSamplePosition)(acfUInt32 track, acfUInt64 sample, acfUInt64* pPosition) = 0;
    ACFMETHOD(GetSampleTemporalOffset)(acfUInt32 track, acfUInt64 sample, acfSInt64* pOffset) = 0;
    ACFMETHOD(GetSampleProperties)(acfUInt32 track, acfUInt64 sample, acfUInt64* pProperties,
                                   acfUInt32* pDependencyCount) = 0;
    ACFMETHOD(GetSampleDependency)(acfUInt32 track, acfUInt64 sample, acfUInt32 dependency,
                                   acfUInt64* pDependentSample) = 0;
    ACFMETHOD(GetNumberOfEncodedUnits)(acfUInt32 track, acfUInt64* pCount) = 0;
    ACFMETHOD(GetEncodedUnitStride)(acfUInt32 track, acfUInt64* pStride) = 0;
    ACFMETHOD(GetEncodedUnitPosition)(acfUInt32 track, acfUInt64 unit, acfUInt64* pPosition) = 0;
    ACFMETHOD(GetEncodedUnitSizeInBytes)(acfUInt32 track, acfUInt64 unit, acfUInt64* pSize) = 0;
    ACFMETHOD(GetEncodedUnitSizeInSamples)(acfUInt32 track, acfUInt64 unit, acfUInt64* pSize) = 0;
    ACFMETHOD(GetEncodedUnitFirstSample)(acfUInt32 track, acfUInt64 unit, acfUInt64* pSample) = 0;
    ACFMETHOD(GetEncodedUnitContainingSample)(acfUInt32 track, acfUInt64 sample, acfUInt64* pUnit) = 0;
    ACFMETHOD(GetNumberOfContiguousSamples)(acfUInt32 track, acfUInt64 sample, acfUInt64* pCount) = 0;
    ACFMETHOD(GetNumberOfContiguousBytes)(acfUInt32 track, acfUInt64 sample, acfUInt64* pCount) = 0;
    ACFMETHOD(GetNumberOfContiguousEncodedUnits)(acfUInt32 track, acfUInt64 unit, acfUInt64* pCount) = 0;
    ACFMETHOD(RegisterSampleRangeHint)(acfUInt32 track, acfUInt64 firstSample, acfUInt64 lastSample,
                                       acfUInt32* pHint) = 0;
    ACFMETHOD(UnregisterSampleRangeHint)(acfUInt32 hint) = 0;
    ACFMETHOD(SetStorageCallback)(IStorageCallback* pCallback) = 0;

protected:
    ~ISampleMapping() = default;
};

// A collection of clips described as XML.
struct IClips : public IACFUnknown {
    ACFMETHOD_(acfUInt32, Count)() = 0;
    ACFMETHOD(GetMetadata)(unsigned int index, UTIL::IACFXmlParser** ppMetadata) = 0;

protected:
    ~IClips() = default;
};

// A collection of clips described as AAF. GetMetadata hands out the file pointer
// without adding a reference.
struct IAAFClips : public IACFUnknown {
    ACFMETHOD_(acfUInt32, Count)() = 0;
    ACFMETHOD(GetMetadata)(unsigned int index, IAAFFile** ppFile) = 0;

protected:
    ~IAAFClips() = default;
};

// The host's named attributes ("_AMA_MASTERMOBID", ...). On success *ppValue
// holds a new string reference that the caller releases.
struct IAttributeCallback : public IACFUnknown {
    ACFMETHOD(GetAttribute)(IACFString* pName, IACFString** ppValue) = 0;

protected:
    ~IAttributeCallback() = default;
};

// The host's storage access; this plug-in accepts none.
struct IStorageCallback : public IACFUnknown {
protected:
    ~IStorageCallback() = default;
};

}  // namespace AMA
