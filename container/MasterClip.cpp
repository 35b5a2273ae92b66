// The AAF master clip: a master mob and a file source mob in a transient AAF file,
// handed to the host through a clip collection.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

#include "AAFDataDefs.h"
#include "AAFResult.h"
#include "ACFPtr.h"
#include "AMAUtil.h"
#include "CAAFBuiltinDefs.h"
#include "ContainerLog.h"
#include "KpByteStream.h"
#include "KpClipReader.h"
#include "KpSha1.h"
#include "TelvioContainer.h"
#include "TelvioMP4UIDs.h"

namespace AMA {
namespace Impl {

namespace {

bool IsNilMobID(const aafMobID_t& id) {
    static const aafMobID_t kNil = {};
    return std::memcmp(&id, &kNil, sizeof id) == 0;
}

// The part after the last path separator, or the whole path.
std::wstring FileName(const std::wstring& path) {
#ifdef _WIN32
    const wchar_t kSeparator = L'\\';
#else
    const wchar_t kSeparator = L'/';
#endif
    const size_t at = path.rfind(kSeparator);
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

std::wstring SlotName(wchar_t kind, unsigned number) { return kind + std::to_wstring(number); }

// Names a file source mob slot and sets its origin. Names and origins are not
// checked; a slot that was not returned is left alone.
void NameSourceSlot(IAAFMob* pMob, aafUInt32 index, const std::wstring& name, aafPosition_t origin) {
    CACFPtr<IAAFMobSlot> slot;
    if (AAFRESULT_FAILED(pMob->GetSlotAt(index, slot.Out())) || !slot) return;
    slot->SetName(name.c_str());
    CACFPtr<IAAFTimelineMobSlot> timeline;
    KP_STEP(slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutVoid()),
            "Unable to query TimelineMobSlot, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
    timeline->SetOrigin(origin);
}

void NameMasterSlot(IAAFMob* pMob, aafUInt32 index, const std::wstring& name) {
    CACFPtr<IAAFMobSlot> slot;
    if (AAFRESULT_FAILED(pMob->GetSlotAt(index, slot.Out())) || !slot) return;
    slot->SetName(name.c_str());
}

// One attribute of the host; the query's own failure code on failure.
ACFRESULT QueryAttribute(AMA::IAttributeCallback* pCallback, const std::string& name, AMAString& value) {
    AMAString attribute(name.c_str());
    return pCallback->GetAttribute(attribute.InArg(), value.OutArg());
}

}  // namespace

// --- the request ---------------------------------------------------------------

ACFRESULT TelvioMP4Container::GetAAFMasterClips(AMA::IAAFClips** ppClips) {
    // The path is checked before the out pointer, so a container with no file reports
    // AMA_E_NO_FILEPATH even when ppClips is null; past both checks *ppClips is nulled, so every
    // failure below leaves the caller holding no clips.
    if (m_FilePath.IsEmpty()) return AMA_E_NO_FILEPATH;
    if (!ppClips) return ACF_E_INVALIDARG;
    *ppClips = nullptr;
    // Any exception thrown while building becomes the result of ResultLoggingReadError rather than
    // leaving this call.
    try {
        return BuildAAFMasterClips(ppClips);
    } catch (...) {
        return ResultLoggingReadError();
    }
}

ACFRESULT TelvioMP4Container::BuildAAFMasterClips(AMA::IAAFClips** ppClips) {
    // Parses only on the first request. A parse that fails leaves m_bParsed false, and the request
    // then reports ACF_FALSE rather than an error.
    if (!m_bParsed) ParseNewReader(false);
    if (!m_bParsed) return ACF_FALSE;

    // The steps run in order and each stops the request on a non-OK result. The clip XML is read
    // before the AAF file is opened, and the mobs are built only once the header and dictionary
    // are in hand.
    ACFRESULT r = ReadClipXML();
    if (r != ACF_OK) return r;
    r = InitializeAAF();
    if (r != ACF_OK) return r;
    r = UpdateAAF();
    if (r != ACF_OK) return r;

    // The clip collection's reference to the file.
    m_pAAFFile->AddRef();
    // The collection is made through the host's component factory. It is used only when the call
    // succeeds, returns an object, and that object really is a TelvioClips, which is checked by
    // dynamic_cast.
    r = m_pComponentFactory->CreateInstance(CompID_TelvioClips, nullptr, IID_IAAFClips, reinterpret_cast<void**>(ppClips));
    TelvioClips* pClips = ACFSUCCEEDED(r) && *ppClips ? dynamic_cast<TelvioClips*>(*ppClips) : nullptr;
    if (!pClips) {
        // Nothing handed out holds these references: release them, or the plug-in could never unload.
        if (*ppClips) (*ppClips)->Release();
        *ppClips = nullptr;
        m_pAAFFile->Release();
        // A failed creation passes on the factory's own code; a success that returned nothing
        // usable becomes ACF_E_UNEXPECTED.
        return ACFFAILED(r) ? r : ACF_E_UNEXPECTED;
    }
    // The collection receives the file whose reference was added above; the container keeps its
    // own reference in m_pAAFFile.
    pClips->SetAAFFile(m_pAAFFile.Get());
    return ACF_OK;
}

ACFRESULT TelvioMP4Container::ReadClipXML() {
    // A missing reader or an empty clip XML string gives ACF_FALSE, the same answer as an unparsed
    // file.
    CKpClipReader* pReader = Reader();
    if (!pReader) return ACF_FALSE;
    // A first call with no buffer gives the size to allocate, and a second call fills a buffer of
    // that size.
    const size_t size = pReader->GetClipXMLString(nullptr);
    if (size == 0) return ACF_FALSE;
    std::vector<char> buffer(size, '\0');
    pReader->GetClipXMLString(buffer.data());
    // Cleared before each parse, so that only this request's document can set it.
    m_bHasStartTimecode = false;
    // strnlen stops at the first NUL, or at the buffer's end when none was written, so the text
    // never runs past the buffer.
    const std::string text(buffer.data(), strnlen(buffer.data(), size));
    const ACFRESULT r = ParseDOMString(m_pComponentFactory.Get(), text);
    // A document nested too deeply for the walk counts as none.
    if (r != ACF_OK && m_bXmlTooDeep) return ACF_FALSE;
    return r;
}

int32_t TelvioMP4Container::InitializeAAF() {
    aafProductIdentification_t ident{};
    AMA::GetProductID(&ident);
    // Drops the file built by any earlier request before a new transient file is opened into the
    // same pointer.
    m_pAAFFile.Reset();
    HRESULT hr = AAFFileOpenTransient(&ident, m_pAAFFile.Out());
    if (AAFRESULT_FAILED(hr)) {
        LogResult(__LINE__, "Unable create AAF file object, AAFResult = 0x%x, %s(%d)", hr);
        return kAAFErrFileCreate;
    }
    hr = m_pAAFFile->GetHeader(m_pHeader.Out());
    if (AAFRESULT_FAILED(hr)) {
        LogResult(__LINE__, "Unable to retrieve AAF file object header, AAFResult = 0x%x, %s(%d)", hr);
        return kAAFErrLookup;
    }
    hr = m_pHeader->GetDictionary(m_pDictionary.Out());
    if (AAFRESULT_FAILED(hr)) {
        LogResult(__LINE__, "Unable to retrieve AAF dictionary, AAFResult = 0x%x, %s(%d)", hr);
        return kAAFErrLookup;
    }
    // Zero is success; the callers compare the result against ACF_OK.
    return 0;
}

// --- the build -------------------------------------------------------------------

aafRational_t TelvioMP4Container::CheckedEditRate() {
    // Any rejected rate throws, so a caller never receives a rate with a zero denominator or a
    // zero frame count per second.
    CKpClipReader* pReader = Reader();
    if (!pReader) KpThrowResult(ACF_E_POINTER);
    const int32_t numerator = pReader->GetEditRateNumerator();
    const uint32_t denominator = pReader->GetEditRateDenominator();
    // A clip without video has the edit rate 0/0; it, and a rate below one frame per
    // second or beyond a timecode's, gives nothing to count frames in.
    const uint32_t maxDenominator = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    // The whole frames per second, numerator / denominator, must lie in 1..0xFFFF. For example,
    // 24000/1001 gives 23 and passes; 1/2 gives 0 and is rejected; 0/0 is rejected by the zero
    // denominator.
    if (denominator == 0 || denominator > maxDenominator || numerator <= 0 ||
        static_cast<uint32_t>(numerator) / denominator == 0 || static_cast<uint32_t>(numerator) / denominator > 0xFFFF) {
        GetPluginLogger().Write(kLogLevelError, "Unable to use the video edit rate %d/%u, %s(%d)", numerator,
                                denominator, kLogSource, __LINE__);
        KpThrowResult(ACF_E_NOTIMPL);
    }
    return aafRational_t{numerator, static_cast<aafInt32>(denominator)};
}

// The AAF description of the clip, step by step: the two mobs and their identities,
// the file's multiple descriptor, both timecode slots, a slot per track and channel
// with each track's descriptor, the locator, the slot numbers, and both mobs into the
// file. The edit rate is checked once here and handed to every step that uses it.
int32_t TelvioMP4Container::UpdateAAF() {
    {  // the build's own references go before CleanUpAAF
        // The reader, rate and dictionary definitions live inside this block, so they are released
        // before CleanUpAAF drops the dictionary they came from.
        CKpClipReader* pReader = Reader();
        if (!pReader) KpThrowResult(ACF_E_POINTER);
        CKpClipReader& reader = *pReader;
        // Checked once here; the rate is passed to the steps below rather than read again from the
        // reader.
        const aafRational_t editRate = CheckedEditRate();
        const aafLength_t duration = static_cast<aafLength_t>(reader.GetDuration());
        // One set of built-in definitions serves the whole build.
        CAAFBuiltinDefs defs(m_pDictionary.Get());

        // Keeps the source mob's IAAFSourceMob interface, which the slot and descriptor steps
        // need; m_pSourceMob holds the plain IAAFMob.
        const CACFPtr<IAAFSourceMob> sourceMob = CreateMobs(defs);
        // The mob IDs must be set before any master slot is built, because each master source clip
        // copies m_SourceMobID into its reference.
        SetMobIDs();
        CreateMultipleDescriptor(defs, editRate, duration);
        // Returns the host's start offset, which every master track slot begins with as filler.
        const uint64_t offset = AddTimecodeSlots(reader, editRate, duration);
        AddTrackSlots(reader, sourceMob.Get(), editRate, duration, offset);
        // The multiple descriptor gets its locator and becomes the source mob's essence descriptor
        // only after the track descriptors have been added in AddTrackSlots.
        int32_t r = AttachEssenceDescriptor(sourceMob.Get());
        if (r != 0) return r;
        // Slots are renumbered only after every slot exists on both mobs.
        r = SetPhysicalTrack(m_pMasterMob.Get());
        if (r != 0) return r;
        r = SetPhysicalTrack(m_pSourceMob.Get());
        if (r != 0) return r;
        // Mobs go into the header last, once fully built.
        AddMobsToHeader();
    }
    // Releases the build's members; m_pAAFFile stays, since the clip collection uses it.
    CleanUpAAF();
    return 0;
}

CACFPtr<IAAFSourceMob> TelvioMP4Container::CreateMobs(CAAFBuiltinDefs& defs) {
    // Both mobs are created through their class definitions as IAAFMob, and the specific
    // interfaces are queried from them afterwards.
    KP_STEP(defs.cdMasterMob()->CreateInstance(IID_IAAFMob, reinterpret_cast<IUnknown**>(m_pMasterMob.Out())),
            "Unable to create Master Mob, AAFResult = 0x%x, %s(%d)", kAAFErrCreate);
    KP_STEP(defs.cdSourceMob()->CreateInstance(IID_IAAFMob, reinterpret_cast<IUnknown**>(m_pSourceMob.Out())),
            "Unable to create SFILE Mob, AAFResult = 0x%x, %s(%d)", kAAFErrCreate);
    CACFPtr<IAAFMasterMob> masterMob;
    KP_STEP(m_pMasterMob->QueryInterface(IID_IAAFMasterMob, masterMob.OutVoid()),
            "Unable to query Master Mob, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
    KP_STEP(masterMob->Initialize(), "Unable to initialize Master Mob, AAFResult = 0x%x, %s(%d)", kAAFErrInitialize);
    CACFPtr<IAAFSourceMob> sourceMob;
    KP_STEP(m_pSourceMob->QueryInterface(IID_IAAFSourceMob, sourceMob.OutVoid()),
            "Unable to query SourceMob, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);

    // The file source mob carries the file name, the master mob the clip name: the
    // file name without its extension.
    AMAString path = m_FilePath;
    // Only the part after the last separator, so that a path such as /media/clip01.mp4 names the
    // source mob clip01.mp4.
    const std::wstring fileName = FileName(path.GetWCHARString());
    KP_STEP(m_pSourceMob->SetName(fileName.c_str()), "Unable to set Source Mob name, AAFResult = 0x%x, %s(%d)",
            kAAFErrSet);
    // The last dot marks the extension. For example, a.b.mp4 gives the clip name a.b, and
    // clip01.mp4 gives clip01.
    const size_t dot = fileName.rfind(L'.');
    const std::wstring clipName = dot == std::wstring::npos ? std::wstring() : fileName.substr(0, dot);
    KP_STEP(m_pMasterMob->SetName(clipName.c_str()), "Unable to set Master Mob name, AAFResult = 0x%x, %s(%d)",
            kAAFErrSet);
    KP_STEP(sourceMob->Initialize(), "Unable to initialize Source Mob, AAFResult = 0x%x, %s(%d)", kAAFErrInitialize);
    return sourceMob;
}

void TelvioMP4Container::CreateMultipleDescriptor(CAAFBuiltinDefs& defs, aafRational_t editRate,
                                                  aafLength_t duration) {
    // The file's multiple descriptor takes the clip's length in edit units and the video edit rate
    // as its sample rate. The per-track descriptors are added to it later.
    KP_STEP(defs.cdMultipleDescriptor()->CreateInstance(IID_IAAFMultipleDescriptor,
                                                        reinterpret_cast<IUnknown**>(m_pMultipleDescriptor.Out())),
            "Unable to create Multiple Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrCreate);
    KP_STEP(m_pMultipleDescriptor->Initialize(), "Unable to Initialize Multiple Descriptor, AAFResult = 0x%x, %s(%d)",
            kAAFErrCreate);
    CACFPtr<IAAFFileDescriptor> fileDescriptor;
    KP_STEP(m_pMultipleDescriptor->QueryInterface(IID_IAAFFileDescriptor, fileDescriptor.OutVoid()),
            "Unable to query File Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
    KP_STEP(fileDescriptor->SetLength(duration), "Unable to Set File Descriptor Length, AAFResult = 0x%x, %s(%d)",
            kAAFErrQuery);
    KP_STEP(fileDescriptor->SetSampleRate(editRate), "Unable to Set File Descriptor Sample Rate, AAFResult = 0x%x, %s(%d)",
            kAAFErrQuery);
}

uint64_t TelvioMP4Container::AddTimecodeSlots(CKpClipReader& reader, aafRational_t editRate, aafLength_t duration) {
    // The start timecode counts in the whole frame rate the timecode is read in.
    uint32_t fps = static_cast<uint32_t>(editRate.numerator) / static_cast<uint32_t>(editRate.denominator);
    // Rounds the rates whose integer division falls one short up to the nominal whole count. For
    // example, 30000/1001 divides to 29 and becomes 30; 24000/1001 becomes 24.
    if (fps == 29 || fps == 23 || fps == 59 || fps == 47) ++fps;
    aafTimecode_t timecode = StartTimecode(static_cast<aafUInt16>(fps));

    // The file source mob's slot starts where the first track's edit list does.
    int32_t r = AddTimecode(m_pSourceMob.Get(), 0, duration, timecode, editRate);
    if (r != 0) FailStep(__LINE__, "Unable to Add Timecode clip to SourceMob, AAFResult = 0x%x, %s(%d)", r, r);
    const auto& tracks = reader.GetTrackList();
    // The first track's start frame counts only when that track is video; otherwise the origin is
    // 0.
    const aafPosition_t firstOrigin = !tracks.empty() && tracks[0] && tracks[0]->wType == VIDEO_CHANNEL
                                          ? reader.GetVideoFormatInfo(tracks[0]->nTrackID).wStartFrame
                                          : 0;
    CACFPtr<IAAFMobSlot> slot;
    // Slot 0 is the timecode slot just added. When it cannot be fetched, its origin is left unset.
    if (AAFRESULT_SUCCEEDED(m_pSourceMob->GetSlotAt(0, slot.Out())) && slot) {
        CACFPtr<IAAFTimelineMobSlot> timeline;
        KP_STEP(slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutVoid()),
                "Unable to query TimelineMobSlot, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
        timeline->SetOrigin(firstOrigin);
    }

    // The master mob's slot covers the host's start offset too.
    const uint64_t offset = MasterStartOffset(timecode);
    // The master timecode runs for the clip plus the offset's filler. For example, a duration of
    // 1000 with an offset of 250 gives 1250.
    r = AddTimecode(m_pMasterMob.Get(), 0, duration + static_cast<aafLength_t>(offset), timecode, editRate);
    if (r != 0) FailStep(__LINE__, "Unable to Add Timecode clip to MasterMob, AAFResult = 0x%x, %s(%d)", r, r);
    return offset;
}

void TelvioMP4Container::AddTrackSlots(CKpClipReader& reader, IAAFSourceMob* pSourceMob, aafRational_t editRate,
                                       aafLength_t duration, uint64_t offset) {
    const auto& tracks = reader.GetTrackList();
    // The audio channels are numbered A1, A2, … across all audio tracks. videoOrigin holds the
    // start frame of the latest video track seen, and audio tracks before any video use 0.
    unsigned audioChannel = 0;
    uint64_t videoOrigin = 0;
    // Track slot IDs are handed out from 1 in track order: one per video track and one or two per
    // audio track.
    aafSlotID_t nextSlot = 1;
    for (uint32_t i = 0; i < tracks.size(); ++i) {
        // A null entry in the track list gets no slot and uses no slot ID, but it still counts in
        // the V names, which use the track index.
        if (!tracks[i]) continue;
        const TrackInfo& track = *tracks[i];
        if (track.wType == VIDEO_CHANNEL) {
            // Named from the track's position, not from a video count, so a video track listed
            // second is V2.
            const std::wstring name = SlotName(L'V', i + 1);
            CACFPtr<IAAFDataDef> picture;
            KP_STEP(m_pDictionary->LookupDataDef(DDEF_Picture, picture.Out()),
                    "Unable to lookup definition, AAFResult = 0x%x, %s(%d)", kAAFErrLookup);
            const aafSlotID_t slotID = nextSlot++;
            KP_STEP(pSourceMob->AddNilReference(slotID, duration, picture.Get(), editRate),
                    "Unable to create physical source ref, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
            // The source slot's origin and the master clip's start both use this track's start
            // frame, and later audio tracks reuse it.
            videoOrigin = reader.GetVideoFormatInfo(track.nTrackID).wStartFrame;
            NameSourceSlot(m_pSourceMob.Get(), slotID, name, static_cast<aafPosition_t>(videoOrigin));
            GenerateMasterSlot(picture.Get(), slotID, offset, videoOrigin, editRate);
            NameMasterSlot(m_pMasterMob.Get(), slotID, name);
            // Each video track adds an MPEG descriptor for MP4 clips and a DV descriptor
            // otherwise, built from the track index.
            if (reader.GetKind() == KpClipKind::MP4) CreateMPEGDescriptor(pSourceMob, i, editRate);
            else CreateDVDescriptor(pSourceMob, i, editRate);
        } else if (track.wType == AUDIO_CHANNEL) {
            CACFPtr<IAAFDataDef> sound;
            KP_STEP(m_pDictionary->LookupDataDef(DDEF_Sound, sound.Out()),
                    "Unable to lookup definition, AAFResult = 0x%x, %s(%d)", kAAFErrLookup);
            const AudioFormatInfo format = reader.GetAudioFormatInfo(track.nTrackID);
            // The rate becomes an aafInt32 numerator and the sample count an aafInt64 length.
            // Values that do not fit, or a zero rate, throw kAAFErrSlot instead.
            if (format.nSampleRate == 0 || format.nSampleRate > uint64_t(std::numeric_limits<aafInt32>::max()) ||
                format.nTotalSamples > uint64_t(std::numeric_limits<aafInt64>::max())) {
                GetPluginLogger().Write(kLogLevelError, "Unable to use the audio sample rate %llu Hz, %s(%d)",
                                        static_cast<unsigned long long>(format.nSampleRate), kLogSource, __LINE__);
                KpThrowResult(kAAFErrSlot);
            }
            // Audio source slots count in samples, so 48000 Hz gives the rate 48000/1.
            const aafRational_t audioRate = {static_cast<aafInt32>(format.nSampleRate), 1};
            const aafLength_t samples = static_cast<aafLength_t>(format.nTotalSamples);
            // One channel's slots: in the file source mob at the audio's own rate, in
            // the master mob in frames from the video origin.
            const auto addChannelSlots = [&] {
                const aafSlotID_t slotID = nextSlot++;
                const std::wstring name = SlotName(L'A', ++audioChannel);
                KP_STEP(pSourceMob->AddNilReference(slotID, samples, sound.Get(), audioRate),
                        "Unable to create physical source ref, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
                NameSourceSlot(m_pSourceMob.Get(), slotID, name, format.nStartTime);
                // The master slot uses the video edit rate and the video origin, so the audio
                // lines up with the picture in frames.
                GenerateMasterSlot(sound.Get(), slotID, offset, videoOrigin, editRate);
                NameMasterSlot(m_pMasterMob.Get(), slotID, name);
            };
            addChannelSlots();
            // One PCM descriptor per audio track, added after its first channel's slot.
            CreatePCMDescriptor(pSourceMob, i);
            // A track with two or more channels gets exactly two slots; a mono track gets one.
            if (format.nChannels >= 2) addChannelSlots();
        }
    }
}

int32_t TelvioMP4Container::AttachEssenceDescriptor(IAAFSourceMob* pSourceMob) {
    CACFPtr<IAAFEssenceDescriptor> essence;
    KP_STEP(m_pMultipleDescriptor->QueryInterface(IID_IAAFEssenceDescriptor, essence.OutVoid()),
            "Unable to query Essence Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
    // The locator goes onto the multiple descriptor before it is attached to the source mob. A
    // failure returns that step's code.
    const int32_t r = AppendLocator(essence.Get());
    if (r != 0) return r;
    KP_STEP(pSourceMob->SetEssenceDescriptor(essence.Get()), "Unable to set the descriptor, AAFResult = 0x%x, %s(%d)",
            kAAFErrSet);
    return 0;
}

void TelvioMP4Container::AddMobsToHeader() {
    // The master mob is added first, then the file source mob.
    KP_STEP(m_pHeader->AddMob(m_pMasterMob.Get()), "Unable to add Master Mob, AAFResult = 0x%x, %s(%d)", kAAFErrAddMob);
    KP_STEP(m_pHeader->AddMob(m_pSourceMob.Get()), "Unable to add SFILE Mob, AAFResult = 0x%x, %s(%d)", kAAFErrAddMob);
}

void TelvioMP4Container::SetMobIDs() {
    if (m_pAttributeCallback) {
        // The host's identifier for the file source mob: the first "PATH*ID" entry for this file.
        const std::wstring path = AMAString(m_FilePath).GetWCHARString();
        // Queries _AMA_SOURCEMOBID0, _AMA_SOURCEMOBID1, … until one fails. A failure at index 0
        // goes to FailStep, while a later failure just ends the list.
        for (unsigned k = 0;; ++k) {
            AMAString value;
            const ACFRESULT r = QueryAttribute(m_pAttributeCallback, "_AMA_SOURCEMOBID" + std::to_string(k), value);
            if (ACFFAILED(r)) {
                if (k == 0) FailStep(__LINE__, "Unable to get attribute value, AAFResult = 0x%x, %s(%d)", r, kAAFErrSet);
                break;
            }
            const std::wstring entry = value.GetWCHARString();
            // The text before the first '*' must equal the file path, and the ID is the text after
            // the last '*'. An entry with no '*' is compared whole and used whole as the ID.
            const size_t firstStar = entry.find(L'*');
            const size_t lastStar = entry.rfind(L'*');
            if (entry.substr(0, firstStar) != path) continue;
            const std::wstring idText = lastStar == std::wstring::npos ? entry : entry.substr(lastStar + 1);
            AMAString id = AMAStringUtils::CreateWCharAMAString(idText.c_str(), -1);
            aafMobID_t mobID{};
            const ACFRESULT converted = AMA::GetMobIDFromString(id.GetUTF8String(), &mobID);
            // A matching entry whose ID does not convert throws ACF_E_UNEXPECTED rather than
            // falling back to a derived ID.
            if (converted != ACF_OK) {
                LogResult(__LINE__, "Unable to convert Source MobID string, ACFRESULT = 0x%x, %s(%d)", converted);
                KpThrowResult(ACF_E_UNEXPECTED);
            }
            m_SourceMobID = mobID;
            break;
        }
    }
    // When no host entry matched, m_SourceMobID keeps any earlier value (the local comment credits
    // the clip XML); only a nil ID leads to the derived or the mob's own identifier.
    if (IsNilMobID(m_SourceMobID)) {
        // Neither the host nor the clip XML names the file: an identifier derived
        // from the file, so that the same file linked again is the same clip; the
        // mob's own new identifier when the file is not there for it. Taken once
        // and kept for every later request; a read error fails the request instead,
        // before anything is kept.
        if (!m_bHasOwnSourceMobID) {
            if (!FileDerivedMobID(m_OwnSourceMobID))
                KP_STEP(m_pSourceMob->GetMobID(&m_OwnSourceMobID),
                        "Unable to create SFILE Mob ID, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
            m_bHasOwnSourceMobID = true;
        }
        m_SourceMobID = m_OwnSourceMobID;
    }
    // The source mob always gets m_SourceMobID, whichever way it was chosen above.
    KP_STEP(m_pSourceMob->SetMobID(m_SourceMobID), "Unable to create SFILE Mob ID, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    // The master mob's identifier from the host; without a callback it keeps its own.
    if (m_pAttributeCallback) {
        AMAString value;
        const ACFRESULT r = QueryAttribute(m_pAttributeCallback, "_AMA_MASTERMOBID", value);
        // With a callback present, this attribute is required; a failure goes to FailStep.
        if (ACFFAILED(r)) FailStep(__LINE__, "Unable to get attribute value, AAFResult = 0x%x, %s(%d)", r, kAAFErrSet);
        aafMobID_t mobID{};
        const ACFRESULT converted = AMA::GetMobIDFromString(value.GetUTF8String(), &mobID);
        if (converted != ACF_OK) {
            LogResult(__LINE__, "Unable to convert Master MobID string, ACFRESULT = 0x%x, %s(%d)", converted);
            KpThrowResult(ACF_E_UNEXPECTED);
        }
        KP_STEP(m_pMasterMob->SetMobID(mobID), "Unable to set Mob ID, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    }
}

bool TelvioMP4Container::FileDerivedMobID(aafMobID_t& id) {
    // False, which selects the mob's own ID, when there is no reader, no metadata range or no
    // path, or when the file did not open.
    CKpClipReader* pReader = Reader();
    if (!pReader) return false;
    const std::vector<KpByteRange>& ranges = pReader->GetMetadataRanges();
    if (ranges.empty()) return false;
    AMAString path = m_FilePath;
    const wchar_t* pPath = path.GetWCHARString();
    if (!pPath || !*pPath) return false;
    // Held to the size the reader parsed: a file cut since then fails the request
    // rather than giving another identity.
    CKpFileByteStream stream{CKpString(pPath), pReader->GetParsedFileSize()};
    // A file that fails to open fails the request, and no stand-in identity is kept
    // for it (a reader that read no file gives no size: then a file that is not
    // there just has no identity to give).
    std::vector<uint8_t> buffer(64 * 1024);
    // Probes the first metadata range, at most one 64 KiB buffer of it, and then checks whether
    // the stream opened.
    stream.CheckReadable(ranges.front().nPosition, static_cast<size_t>(std::min<uint64_t>(ranges.front().nSize, buffer.size())));
    if (!stream.IsOpen()) return false;

    // The file size, then the metadata bytes in file order, 64 MiB of them at most.
    CKpSha1 sha;
    // The size is hashed big-endian first, eight bytes with the most significant first, so files
    // whose metadata bytes match but whose sizes differ get different IDs.
    const uint64_t fileSize = stream.Size();
    uint8_t sizeBytes[8];
    for (int k = 0; k < 8; ++k) sizeBytes[k] = static_cast<uint8_t>(fileSize >> (56 - 8 * k));
    sha.Update(sizeBytes, sizeof sizeBytes);
    uint64_t budget = kIdentityHashLimit;
    for (const KpByteRange& range : ranges) {
        if (budget == 0) break;
        // Ranges that start at or past the end of the file are skipped. The rest are cut to the
        // bytes left in the file and to the remaining budget.
        if (range.nPosition >= fileSize) continue;
        uint64_t count = std::min({range.nSize, fileSize - range.nPosition, budget});
        budget -= count;
        uint64_t at = range.nPosition;
        while (count > 0) {
            // Each range is read in buffer-sized pieces, and a short read gives false.
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
            if (!stream.ReadExact(at, buffer.data(), piece)) return false;
            sha.Update(buffer.data(), piece);
            at += piece;
            count -= piece;
        }
    }
    const CKpSha1::Digest digest = sha.Final();

    // The SMPTE UMID label of the AAF layer's own identifiers; the material number
    // is the first 16 bytes of the digest, in text order.
    static const aafUInt8 kLabel[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00};
    aafMobID_t derived{};
    std::memcpy(derived.SMPTELabel, kLabel, sizeof kLabel);
    derived.length = 0x13;
    // Digest bytes 0–3 form Data1 most significant first, bytes 4–5 form Data2, 6–7 form Data3,
    // and 8–15 are copied to Data4. For example, a digest starting 01 02 03 04 gives Data1
    // 0x01020304.
    derived.material.Data1 = (aafUInt32(digest[0]) << 24) | (aafUInt32(digest[1]) << 16) | (aafUInt32(digest[2]) << 8) |
                             digest[3];
    derived.material.Data2 = static_cast<aafUInt16>((digest[4] << 8) | digest[5]);
    derived.material.Data3 = static_cast<aafUInt16>((digest[6] << 8) | digest[7]);
    std::memcpy(derived.material.Data4, digest.data() + 8, 8);
    id = derived;
    return true;
}

uint64_t TelvioMP4Container::MasterStartOffset(aafTimecode_t& timecode) {
    // No callback means no offset, and the timecode is left as it was.
    if (!m_pAttributeCallback) return 0;
    AMAString value;
    const ACFRESULT r = QueryAttribute(m_pAttributeCallback, "_AMA_MASTERSTARTOFFSET", value);
    if (ACFFAILED(r)) FailStep(__LINE__, "Unable to get attribute value, AAFResult = 0x%x, %s(%d)", r, kAAFErrSet);
    if (value.IsEmpty()) return 0;
    const wchar_t* text = value.GetWCHARString();
    if (!text || !*text) return 0;
    // Parsed as a decimal frame number, and text that does not parse gives 0.
    const long long h = std::wcstoll(text, nullptr, 10);
    uint32_t day = 0;
    // day is the number of frames in 24 hours at the timecode's rate and drop mode; for example,
    // 2,160,000 at 25 fps non-drop. A zero result gives no offset.
    ConvertTC(24, 0, 0, 0, timecode.drop == kAAFTcDrop, timecode.fps, day);
    if (day == 0) return 0;
    // The host's frame within one day, so that the offset is never negative.
    const long long start = timecode.startFrame;
    // Brings the host frame into 0..day-1, with negative numbers wrapping. For example, -1 gives
    // day-1.
    const long long frame = ((h % day) + day) % day;
    // The distance from the host frame forward to the clip's start, wrapping past midnight. For
    // example, at 25 fps with start 90000, host 89750 gives 250; host 100000 gives day + 90000 -
    // 100000 = 2,150,000.
    const long long offset = frame > start ? day + start - frame : start - frame;
    // The master timecode then starts at the host frame, earlier by exactly the offset. A zero
    // offset leaves the start frame unchanged.
    if (offset > 0) timecode.startFrame = frame;
    return static_cast<uint64_t>(offset);
}

void TelvioMP4Container::GenerateMasterSlot(IAAFDataDef* pDataDef, uint32_t slotID, uint64_t startOffset,
                                            uint64_t origin, aafRational_t editRate) {
    CKpClipReader* pReader = Reader();
    if (!pReader) KpThrowResult(ACF_E_POINTER);
    CACFPtr<IAAFSequence> sequence;
    // Gives an empty sequence already placed in a new master slot with this slot ID and data
    // definition.
    CreateEmptyTimelineSlot(m_pMasterMob.Get(), editRate, pDataDef, slotID, sequence.Out());

    CAAFBuiltinDefs defs(m_pDictionary.Get());
    // The filler, as long as the offset, comes before the clip, so the clip begins at the host's
    // start.
    if (startOffset != 0) {
        CACFPtr<IAAFComponent> filler;
        KP_STEP(defs.cdFiller()->CreateInstance(IID_IAAFComponent, reinterpret_cast<IUnknown**>(filler.Out())),
                "Unable to add to slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
        KP_STEP(filler->SetDataDef(pDataDef), "Unable to add to slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
        KP_STEP(filler->SetLength(static_cast<aafLength_t>(startOffset)), "Unable to add to slot, AAFResult = 0x%x, %s(%d)",
                kAAFErrSlot);
        KP_STEP(sequence->AppendComponent(filler.Get()), "Unable to add to slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
    }
    CACFPtr<IAAFSourceClip> clip;
    KP_STEP(defs.cdSourceClip()->CreateInstance(IID_IAAFSourceClip, reinterpret_cast<IUnknown**>(clip.Out())),
            "Unable to add to slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
    aafSourceRef_t reference{};
    // Points at the file source mob's slot with the same ID, so SetMobIDs must have run first.
    reference.sourceID = m_SourceMobID;
    reference.sourceSlotID = slotID;
    reference.startTime = static_cast<aafPosition_t>(origin);
    KP_STEP(clip->SetSourceReference(reference), "Unable to add to slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
    CACFPtr<IAAFComponent> component;
    KP_STEP(clip->QueryInterface(IID_IAAFComponent, component.OutVoid()), "Unable to add to slot, AAFResult = 0x%x, %s(%d)",
            kAAFErrSlot);
    KP_STEP(component->SetDataDef(pDataDef), "Unable to add to slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
    // The clip runs from the origin to the end of the clip. For example, a duration of 1000 and an
    // origin of 10 give 990.
    KP_STEP(component->SetLength(static_cast<aafLength_t>(pReader->GetDuration()) - static_cast<aafLength_t>(origin)),
            "Unable to add to slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
    KP_STEP(sequence->AppendComponent(component.Get()), "Unable to add to slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
}

void TelvioMP4Container::CreateEmptyTimelineSlot(IAAFMob* pMob, aafRational_t editRate, IAAFDataDef* pDataDef,
                                                 uint32_t slotID, IAAFSequence** ppSequence) {
    // Checked before anything is created, so nothing is left half-built on a null out pointer.
    if (!ppSequence) KpThrowResult(ACF_E_INVALIDARG);
    CAAFBuiltinDefs defs(m_pDictionary.Get());
    CACFPtr<IAAFSequence> sequence;
    KP_STEP(defs.cdSequence()->CreateInstance(IID_IAAFSequence, reinterpret_cast<IUnknown**>(sequence.Out())),
            "Unable to add new slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
    CACFPtr<IAAFSegment> segment;
    KP_STEP(sequence->QueryInterface(IID_IAAFSegment, segment.OutVoid()), "Unable to add new slot, AAFResult = 0x%x, %s(%d)",
            kAAFErrSlot);
    CACFPtr<IAAFComponent> component;
    KP_STEP(sequence->QueryInterface(IID_IAAFComponent, component.OutVoid()),
            "Unable to add new slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
    KP_STEP(component->SetDataDef(pDataDef), "Unable to add new slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
    CACFPtr<IAAFTimelineMobSlot> slot;
    // The slot is created with an empty name and origin 0; the callers name it afterwards.
    KP_STEP(pMob->AppendNewTimelineSlot(editRate, segment.Get(), slotID, L"", 0, slot.Out()),
            "Unable to add new slot, AAFResult = 0x%x, %s(%d)", kAAFErrSlot);
    *ppSequence = sequence.Detach();
}

int32_t TelvioMP4Container::SetPhysicalTrack(IAAFMob* pMob) {
    aafNumSlots_t count = 0;
    HRESULT hr = pMob->CountSlots(&count);
    if (AAFRESULT_FAILED(hr)) {
        LogResult(__LINE__, "Unable to get slot count, AAFResult = 0x%x, %s(%d)", hr);
        return kAAFErrLookup;
    }
    // Slots are visited by index, on every mob this is called for.
    for (aafUInt32 k = 0; k < count; ++k) {
        CACFPtr<IAAFMobSlot> slot;
        hr = pMob->GetSlotAt(k, slot.Out());
        if (AAFRESULT_SUCCEEDED(hr) && !slot) hr = AAFRESULT_NULLOBJECT;
        // Indices 0, 1 and 2 get physical number 1; index k above 2 gets k-1. For example, index 3
        // gives 2 and index 4 gives 3.
        if (AAFRESULT_SUCCEEDED(hr)) hr = slot->SetPhysicalNum(k <= 2 ? 1 : k - 1);
        if (AAFRESULT_FAILED(hr)) {
            LogResult(__LINE__, "Unable to get slot, AAFResult = 0x%x, %s(%d)", hr);
            return kAAFErrSet;
        }
        // Each slot's ID becomes its index, so the slot IDs run 0, 1, 2, … in slot order.
        slot->SetSlotID(k);
    }
    return 0;
}

int32_t TelvioMP4Container::AppendLocator(IAAFEssenceDescriptor* pDescriptor) {
    // Any exception becomes ACF_E_UNEXPECTED, so this step reports through its return code like
    // the other steps.
    try {
        CAAFBuiltinDefs defs(m_pDictionary.Get());
        CACFPtr<IAAFNetworkLocator> networkLocator;
        HRESULT hr = defs.cdNetworkLocator()->CreateInstance(IID_IAAFNetworkLocator,
                                                              reinterpret_cast<IUnknown**>(networkLocator.Out()));
        if (AAFRESULT_FAILED(hr)) {
            LogResult(__LINE__, "Unable to create a new network locator, AAFResult = 0x%x, %s(%d)", hr);
            return kAAFErrCreate;
        }
        CACFPtr<IAAFLocator> locator;
        hr = networkLocator->QueryInterface(IID_IAAFLocator, locator.OutVoid());
        if (AAFRESULT_FAILED(hr)) {
            LogResult(__LINE__, "Unable to query the locator, AAFResult = 0x%x, %s(%d)", hr);
            return kAAFErrQuery;
        }
        AMAString url;
        // The locator's path is the file path as a URL, made by the AMA utility.
        ACFCheck(AMA::MakeURLPathFromFilePath(m_FilePath.InArg(), url.OutArg()));
        hr = locator->SetPath(url.GetWCHARString());
        if (AAFRESULT_FAILED(hr)) {
            LogResult(__LINE__, "Unable to set the locator path, AAFResult = 0x%x, %s(%d)", hr);
            return kAAFErrSet;
        }
        hr = pDescriptor->AppendLocator(locator.Get());
        if (AAFRESULT_FAILED(hr)) {
            LogResult(__LINE__, "Unable to add the new locator, AAFResult = 0x%x, %s(%d)", hr);
            return kAAFErrSet;
        }
        return 0;
    } catch (...) {
        LogAtLine(__LINE__, "Received an unknown exception, %s(%d)");
        return ACF_E_UNEXPECTED;
    }
}

void TelvioMP4Container::CleanUpAAF() {
    // Releases the dictionary, header, mobs and multiple descriptor held for the build; m_pAAFFile
    // is kept for the clip collection.
    m_pDictionary.Reset();
    m_pHeader.Reset();
    m_pMasterMob.Reset();
    m_pSourceMob.Reset();
    m_pMultipleDescriptor.Reset();
}

}  // namespace Impl
}  // namespace AMA
