// The sample map and the per-sample queries of the MP4 file object.
#include "KpQTFile.h"

#include "KpException.h"
#include "acfresult.h"

namespace {
[[noreturn]] void NotYet() { KpThrowResult(ACF_E_NOTIMPL); }
}  // namespace

bool CKpQTFile::IsValidSample(uint32_t, uint64_t) { NotYet(); }
uint32_t CKpQTFile::GetTrackTotalChannels(uint32_t) { NotYet(); }
int32_t CKpQTFile::GetNumAudioChannelsOnTrack(uint32_t) { NotYet(); }
uint32_t CKpQTFile::GetSampleStride(uint32_t) { NotYet(); }
uint64_t CKpQTFile::GetTotalEntriesforTrack(uint32_t) { NotYet(); }
int32_t CKpQTFile::GetTotalSamples(uint32_t) { NotYet(); }
int32_t CKpQTFile::GetSampleRate(uint32_t) { NotYet(); }
uint64_t CKpQTFile::GetEntryPosition(uint32_t, uint64_t) { NotYet(); }
uint64_t CKpQTFile::GetEntrySize(uint32_t, uint64_t) { NotYet(); }
uint64_t CKpQTFile::GetContiguousBytes(uint32_t, uint64_t) { NotYet(); }
uint64_t CKpQTFile::GetContiguousSamples(uint32_t, uint64_t) { NotYet(); }
uint64_t CKpQTFile::GetSampleDependency(uint32_t, uint64_t, uint32_t) { NotYet(); }
uint64_t CKpQTFile::GetSampleProperties(uint32_t, uint64_t, uint32_t&) { NotYet(); }
int64_t CKpQTFile::GetTemporalOffset(uint32_t, uint64_t) { NotYet(); }
bool CKpQTFile::UpdateBFrameType(uint32_t, uint64_t) { NotYet(); }
int CKpQTFile::CreateFrameMap(uint32_t, uint64_t&, uint64_t&, uint32_t) { NotYet(); }
int CKpQTFile::InitializeFrameMap(TrackInfo*, CKpQTSampleTable*, uint64_t&, uint64_t&, uint32_t) { NotYet(); }
