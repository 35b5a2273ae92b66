// msphost info: for each clip what the editor gets from the plug-in: the support
// answer, the tracks as the sample mapping gives them, and the master clip's
// timecode, names, locator and descriptors, with a small picture of the first GOPs.
// Nothing here reads the clip file: every fact is a plug-in answer.
#include "MsphostInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "AAF.h"
#include "KpHost.h"
#include "Msphost.h"
#include "MsphostClips.h"
#include "MsphostProgress.h"
#include "MsphostOptions.h"
#include "MsphostVerdict.h"
#include "MsphostWalk.h"

namespace msphost {

using kphost::CHostPtr;
using kphost::FormatResult;

namespace {

// Pictures shown in the GOP picture: the first GOPs, this many at most.
constexpr acfUInt64 kGopPictureLimit = 3;
// Caps the pictures one video track keeps for the GOP picture, however few GOPs they span. Once
// this many are kept, CInfoWalk::Sample stops keeping even if fewer than kGopPictureLimit GOPs
// were seen.
constexpr acfUInt64 kGopSampleLimit = 48;

#ifdef __GNUC__
// The format attribute lets GCC and Clang check each Printf call's arguments against its format
// string, as they do for printf.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
// Formats into a fixed 512-byte buffer. vsnprintf truncates longer output and still ends it with a
// terminator, so the returned text is at most 511 characters. UID text is 38 characters and fits
// easily.
std::string Printf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The cast to unsigned long long picks one std::to_string overload, whatever integer type
// acfUInt64 is defined as.
std::string U64(acfUInt64 v) { return std::to_string(static_cast<unsigned long long>(v)); }

// --- facts of the master clip, taken through the AAF API -------------------------

struct Descriptor {
    std::string kind;  // "mpeg_video", "cdci", "pcm", "sound", or "" when unknown
    acfUInt32 width = 0, height = 0;
    acfUInt32 displayWidth = 0, displayHeight = 0;  // the picture shown (both fields)
    acfUInt32 storedFrameHeight = 0;                // both fields' stored lines, when separate
    std::string compression;  // label name, or its AUID
    std::string layout;       // frame layout
    // Stays {0, 0} unless a sound descriptor is read. PrintText checks the denominator before
    // dividing.
    aafRational_t audioRate{0, 0};
    acfUInt32 bits = 0;
    acfUInt32 channels = 0;
};

// One mob slot as ReadMob found it. A field whose call failed keeps its default.
struct Slot {
    acfUInt32 slotID = 0;
    std::string name;
    aafRational_t editRate{0, 0};
    // -1 means the length was not read. DurationText prints "?" for any negative length.
    aafInt64 length = -1;
};

struct Mob {
    std::string kind;  // "master" or "source"
    std::string name;
    std::string mobID;
    std::vector<Slot> slots;
    // Set by the first slot whose sequence starts with a timecode component. Later slots of the
    // same mob do not overwrite it.
    bool hasTimecode = false;
    aafTimecode_t timecode{};
};

// Filled by ReadMasterClip. When a step fails, the reading stops there, so mobs and descriptors
// hold only what was read before it.
struct MasterClip {
    ACFRESULT result = ACF_OK;  // GetAAFMasterClips, or the failed step's result
    std::string step;           // the failed step, "" on success
    std::vector<Mob> mobs;
    std::vector<Descriptor> descriptors;  // the file source mob's, in track order
    // The path of the first locator of the first source mob that has any. ReadMob fills it only
    // while it is still empty.
    std::string locator;
    // Both conditions are needed: ReadMasterClip records a named step with a result that may still
    // be ACF_OK.
    bool Ok() const { return result == ACF_OK && step.empty(); }
};

// Writes the braced, dash-separated form in uppercase hex: 8 digits for Data1, 4 each for Data2
// and Data3, then the eight Data4 bytes split 2 and 6. The result is 38 characters.
std::string UIDText(const aafUID_t& u) {
    return Printf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(u.Data1), u.Data2,
                  u.Data3, u.Data4[0], u.Data4[1], u.Data4[2], u.Data4[3], u.Data4[4], u.Data4[5], u.Data4[6],
                  u.Data4[7]);
}

// Names the compression labels this table knows and returns any other label as its UIDText form. A
// failed lookup therefore still gives a usable string.
std::string CompressionName(const aafUID_t& u) {
    static const struct {
        const char* auid;
        const char* name;
    } kLabels[] = {
        {"{04010202-0103-0300-060E-2B3404010103}", "MPEG-2 MP@HL long GOP"},
        {"{04010202-0105-0300-060E-2B3404010108}", "MPEG-2 MP@H-14 long GOP"},
        {"{04010202-0104-0300-060E-2B3404010103}", "MPEG-2 422P@HL long GOP"},
        {"{04010202-0202-0100-060E-2B3404010101}", "DV 25 Mbit/s 525/60"},
        {"{04010202-0201-0200-060E-2B3404010101}", "IEC DV 25 Mbit/s 625/50"},
        {"{04010202-0202-0300-060E-2B3404010101}", "DV 50 Mbit/s 525/60"},
        {"{04010202-0202-0400-060E-2B3404010101}", "DV 50 Mbit/s 625/50"},
        {"{0F020202-0301-0100-060E-2B3404010101}", "PCM big-endian"},
    };
    // Matching is by exact text, so each table entry must be written exactly as UIDText writes it,
    // uppercase and with the same dash positions.
    const std::string text = UIDText(u);
    for (const auto& label : kLabels)
        if (text == label.auid) return label.name;
    return text;
}

// Any value outside the five known layouts, including the -1 that ReadDescriptor starts with,
// reads as "unknown layout".
const char* LayoutName(aafFrameLayout_t layout) {
    switch (layout) {
    case kAAFFullFrame:
        return "full frame";
    case kAAFSeparateFields:
        return "separate fields";
    case kAAFOneField:
        return "one field";
    case kAAFMixedFields:
        return "mixed fields";
    case kAAFSegmentedFrame:
        return "segmented frame";
    default:
        return "unknown layout";
    }
}

// The 32 bytes of a UMID in text order, as the clip XML and the editor write them:
// label, length, instance, then the material number (its 32-, 16- and 16-bit
// fields most significant byte first). Material made from a SMPTE label (the
// SDK's own identifiers) keeps the label first.
std::string MobIDText(const aafMobID_t& id) {
    // Compared against the first six Data4 bytes of the material number to choose the byte order
    // below.
    static const aafUInt8 kLabelPrefix[6] = {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F};
    std::string text;
    // The 12 label bytes give 24 hex digits. The 4 bytes of length and instance on the next line
    // add 8 more.
    for (const aafUInt8 b : id.SMPTELabel) text += Printf("%02X", b);
    text += Printf("%02X%02X%02X%02X", id.length, id.instanceHigh, id.instanceMid, id.instanceLow);
    const aafUID_t& m = id.material;
    // Data1, Data2 and Data3 together give 16 hex digits, and Data4 gives another 16. With the 32
    // digits before them, that makes 64 digits for the 32 bytes.
    const std::string fields = Printf("%08X%04X%04X", static_cast<unsigned>(m.Data1), m.Data2, m.Data3);
    std::string data4;
    for (const aafUInt8 b : m.Data4) data4 += Printf("%02X", b);
    // The material is written Data4 first only when label byte 11 is zero and Data4 begins with
    // kLabelPrefix. Otherwise it is written fields first.
    const bool labelFirst = id.SMPTELabel[11] == 0x00 && std::equal(kLabelPrefix, kLabelPrefix + 6, m.Data4);
    return text + (labelFirst ? data4 + fields : fields + data4);
}

// A wide text the AAF API hands out in two calls: its buffer size, then the text.
template <class Length, class Get>
std::string WideText(Length length, Get get) {
    // A failing length call gives an empty string, and so does a size of zero or one above 1 MiB.
    // The size limit keeps a bad answer from causing a huge allocation.
    aafUInt32 bytes = 0;
    if (length(&bytes) != 0 || bytes == 0 || bytes > (1u << 20)) return std::string();
    // The size is in bytes. One extra zeroed character guarantees a terminator even if the text
    // fills all the reported bytes. For example, 10 bytes with 2-byte characters gives 6 elements,
    // and 12 bytes are offered to get.
    std::vector<aafCharacter> text(bytes / sizeof(aafCharacter) + 1, 0);
    // A nonzero answer from the second call also gives an empty string, so a name can be empty
    // either because it is empty or because reading it failed.
    if (get(text.data(), static_cast<aafUInt32>(text.size() * sizeof(aafCharacter))) != 0) return std::string();
    return kphost::WideToUtf8(text.data(), text.size());
}

// Returns an empty pointer when the object is null or QueryInterface fails, so callers can test
// the result directly in an if. Reset clears anything a failed call may have written.
template <class T>
CHostPtr<T> Query(IUnknown* object, const IID& iid) {
    CHostPtr<T> out;
    // The out pointer is filled by QueryInterface through OutVoid, so the returned CHostPtr holds
    // the interface the call handed back.
    if (object == nullptr || object->QueryInterface(iid, out.OutVoid()) != 0) out.Reset();
    return out;
}

// Image descriptors are tried before sound descriptors. A descriptor that is neither leaves kind
// empty, and the printers treat that as unknown.
void ReadDescriptor(IAAFFileDescriptor* file, Descriptor* d) {
    if (auto image = Query<IAAFDigitalImageDescriptor>(file, IID_IAAFDigitalImageDescriptor)) {
        // Only an MPEG video descriptor is called "mpeg_video". Every other digital image
        // descriptor is called "cdci".
        d->kind = Query<IAAFMPEGVideoDescriptor>(file, IID_IAAFMPEGVideoDescriptor) ? "mpeg_video" : "cdci";
        // The result of this call is not checked.
        image->GetStoredView(&d->height, &d->width);
        aafInt32 x = 0, y = 0;
        // On failure, both display values are set back to 0. The x and y offsets are read but not
        // kept.
        if (image->GetDisplayView(&d->displayHeight, &d->displayWidth, &x, &y) != 0) d->displayWidth = d->displayHeight = 0;
        aafFrameLayout_t fields = -1;
        // Separate fields give each field's height: the picture shows two.
        if (image->GetFrameLayout(&fields) == 0 && fields == kAAFSeparateFields && d->displayHeight < 0x80000000u) {
            d->displayHeight *= 2;
            // A nonzero storedFrameHeight is what makes PrintText add "per field" after the stored
            // size.
            d->storedFrameHeight = d->height * 2;
        }
        aafUID_t compression{};
        if (image->GetCompression(&compression) == 0) d->compression = CompressionName(compression);
        aafFrameLayout_t layout = -1;
        // The layout is asked for again here, so its name is recorded for every layout, not only
        // separate fields.
        if (image->GetFrameLayout(&layout) == 0) d->layout = LayoutName(layout);
    } else if (auto sound = Query<IAAFSoundDescriptor>(file, IID_IAAFSoundDescriptor)) {
        // A PCM descriptor is called "pcm". Any other sound descriptor is called "sound".
        d->kind = Query<IAAFPCMDescriptor>(file, IID_IAAFPCMDescriptor) ? "pcm" : "sound";
        // The results of these three calls are not checked.
        sound->GetAudioSamplingRate(&d->audioRate);
        sound->GetQuantizationBits(&d->bits);
        sound->GetChannelCount(&d->channels);
        aafUID_t compression{};
        if (sound->GetCompression(&compression) == 0) d->compression = CompressionName(compression);
    }
}

// Any mob that is not a master mob is called "source", whatever else it is.
void ReadMob(IAAFMob* mob, Mob* out, MasterClip* clip) {
    out->kind = Query<IAAFMasterMob>(mob, IID_IAAFMasterMob) ? "master" : "source";
    out->name = WideText([mob](aafUInt32* n) { return mob->GetNameBufLen(n); },
                         [mob](aafCharacter* p, aafUInt32 n) { return mob->GetName(p, n); });
    aafMobID_t id{};
    if (mob->GetMobID(&id) == 0) out->mobID = MobIDText(id);
    aafNumSlots_t count = 0;
    if (mob->CountSlots(&count) != 0) count = 0;
    // At most 1024 slots are read. A slot that GetSlotAt cannot hand back is skipped and not
    // recorded.
    for (aafUInt32 k = 0; k < count && k < 1024; ++k) {
        CHostPtr<IAAFMobSlot> slot;
        if (mob->GetSlotAt(k, slot.Out()) != 0 || !slot) continue;
        Slot s;
        aafSlotID_t slotID = 0;
        // The slot ID stays 0 if the call fails. Zero never matches a track, because PrintText
        // looks for track number + 1.
        if (slot->GetSlotID(&slotID) == 0) s.slotID = slotID;
        IAAFMobSlot* raw = slot.Get();
        s.name = WideText([raw](aafUInt32* n) { return raw->GetNameBufLen(n); },
                          [raw](aafCharacter* p, aafUInt32 n) { return raw->GetName(p, n); });
        // Only timeline slots give an edit rate. Others keep {0, 0}, which DurationText shows as
        // "?".
        if (auto timeline = Query<IAAFTimelineMobSlot>(raw, IID_IAAFTimelineMobSlot)) timeline->GetEditRate(&s.editRate);
        CHostPtr<IAAFSegment> segment;
        if (slot->GetSegment(segment.Out()) == 0 && segment) {
            // The length is taken from the slot's segment, whether that segment is a sequence or a
            // single component.
            if (auto component = Query<IAAFComponent>(segment.Get(), IID_IAAFComponent)) component->GetLength(&s.length);
            // The timecode slot: a sequence holding one timecode component.
            if (auto sequence = Query<IAAFSequence>(segment.Get(), IID_IAAFSequence)) {
                aafUInt32 n = 0;
                CHostPtr<IAAFComponent> first;
                if (sequence->CountComponents(&n) == 0 && n > 0 && sequence->GetComponentAt(0, first.Out()) == 0) {
                    if (auto tc = Query<IAAFTimecode>(first.Get(), IID_IAAFTimecode)) {
                        // Only the first timecode found across the mob's slots is kept. A failed
                        // GetTimecode leaves hasTimecode false, so a later slot can still supply
                        // one.
                        if (!out->hasTimecode && tc->GetTimecode(&out->timecode) == 0) out->hasTimecode = true;
                    }
                }
            }
        }
        // Each fetched slot is recorded, even when its ID, name, rate or length could not be read.
        out->slots.push_back(s);
    }
    // Only source mobs carry the essence descriptor, the locator and the file descriptors.
    if (auto source = Query<IAAFSourceMob>(mob, IID_IAAFSourceMob)) {
        CHostPtr<IAAFEssenceDescriptor> essence;
        // Without an essence descriptor, this mob adds no locator and no descriptors to the clip.
        if (source->GetEssenceDescriptor(essence.Out()) != 0 || !essence) return;
        aafUInt32 locators = 0;
        CHostPtr<IAAFLocator> locator;
        // Only the first locator of the first source mob that has one is taken. Later mobs are
        // skipped because clip->locator is no longer empty.
        if (clip->locator.empty() && essence->CountLocators(&locators) == 0 && locators > 0 &&
            essence->GetLocatorAt(0, locator.Out()) == 0 && locator) {
            IAAFLocator* raw = locator.Get();
            clip->locator = WideText([raw](aafUInt32* n) { return raw->GetPathBufLen(n); },
                                     [raw](aafCharacter* p, aafUInt32 n) { return raw->GetPath(p, n); });
        }
        // Descriptors come only from a multiple descriptor. A source mob with a single file
        // descriptor adds none.
        if (auto multiple = Query<IAAFMultipleDescriptor>(essence.Get(), IID_IAAFMultipleDescriptor)) {
            aafUInt32 n = 0;
            if (multiple->CountFileDescriptors(&n) != 0) n = 0;
            // At most 1024 descriptors are read.
            for (aafUInt32 i = 0; i < n && i < 1024; ++i) {
                CHostPtr<IAAFFileDescriptor> file;
                Descriptor d;
                if (multiple->GetFileDescriptorAt(i, file.Out()) == 0 && file) ReadDescriptor(file.Get(), &d);
                // An empty Descriptor is still pushed when fetching fails, which keeps each index
                // matching its track number. PrintText and PrintBrief look descriptors up by
                // t.number.
                clip->descriptors.push_back(d);
            }
        }
    }
}

// The master clip the verdict was given (GetAAFMasterClips answered masterResult).
MasterClip ReadMasterClip(const Verdict& verdict) {
    // Each check below stops at the first failure, records its step name and returns the
    // MasterClip unfinished.
    MasterClip clip;
    const AMA::IAAFClips* clips = verdict.opened.clips.Get();
    clip.result = verdict.masterResult;
    if (clip.result != ACF_OK || !clips) {
        clip.step = "GetAAFMasterClips";
        // A null clip list with an ACF_OK answer is reported as ACF_E_POINTER, so the printed
        // result is not a success.
        if (clip.result == ACF_OK) clip.result = ACF_E_POINTER;
        return clip;
    }
    // Exactly one clip, with an AAF file, is required. Anything else is reported under the
    // GetMetadata step as ACF_E_UNEXPECTED.
    if (verdict.opened.clips->Count() != 1 || !verdict.opened.aafFile) {
        clip.step = "IAAFClips::GetMetadata";
        clip.result = ACF_E_UNEXPECTED;
        return clip;
    }
    IAAFFile* file = verdict.opened.aafFile.Get();
    CHostPtr<IAAFHeader> header;
    CHostPtr<IEnumAAFMobs> mobs;
    // Passing null search criteria to GetMobs enumerates the header's mobs without filtering.
    if (file->GetHeader(header.Out()) != 0 || !header || header->GetMobs(nullptr, mobs.Out()) != 0 || !mobs) {
        clip.step = "IAAFHeader::GetMobs";
        clip.result = ACF_E_UNEXPECTED;
        return clip;
    }
    // At most 64 mobs are read. The loop ends at the first NextOne that fails or hands back
    // nothing.
    for (int guard = 0; guard < 64; ++guard) {
        CHostPtr<IAAFMob> mob;
        if (mobs->NextOne(mob.Out()) != 0 || !mob) break;
        Mob m;
        ReadMob(mob.Get(), &m, &clip);
        clip.mobs.push_back(std::move(m));
    }
    return clip;
}

// Returns the first mob of that kind in enumeration order, or null. Since ReadMob calls every
// non-master mob "source", "source" finds the first non-master mob.
const Mob* FindMob(const MasterClip& clip, const char* kind) {
    for (const Mob& mob : clip.mobs)
        if (mob.kind == kind) return &mob;
    return nullptr;
}


// A length in edit units as time: h:mm:ss.mmm.
std::string DurationText(aafInt64 length, const aafRational_t& rate) {
    // A negative length, or a rate that is zero or negative in either part, prints "?".
    if (length < 0 || rate.numerator <= 0 || rate.denominator <= 0) return "?";
    // Seconds are length × denominator ÷ numerator. For example, 300 units at 30000/1001 gives
    // 10.01 s.
    const long double seconds = static_cast<long double>(length) * rate.denominator / rate.numerator;
    // Rounds half up to whole milliseconds, so 10.01 s becomes 10010 ms and prints "0:00:10.010".
    // Hours are not wrapped.
    const long long ms = static_cast<long long>(seconds * 1000 + 0.5L);
    return Printf("%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

std::string RateText(const aafRational_t& rate) { return RateFraction(rate.numerator, rate.denominator); }

// --- the sample mapping -----------------------------------------------------------

struct Picture {
    // Only pictures that are kept are recorded, so sample is the picture's stored position within
    // its track.
    acfUInt64 sample = 0;
    // '?' until GetSampleProperties succeeds.
    char type = '?';
    // Meaningful only when offsetOk is true. Otherwise OrdersOf skips this picture.
    acfSInt64 offset = 0;
    bool offsetOk = false;
    // Holds at most kShownDependencies entries, and only the dependencies whose calls succeeded.
    std::vector<acfUInt64> dependencies;
};

struct Track {
    acfUInt32 number = 0;
    std::string kind;  // "video", "audio", or "" when the mapping did not say
    // Holds the stride answer, because the track's kind is decided from that answer's
    // TrackAnswers.
    ACFRESULT kindResult = ACF_OK;
    ACFRESULT samplesResult = ACF_OK, channelsResult = ACF_OK;
    // samples and stride are 0 when their calls failed. Printers check the results before showing
    // them.
    acfUInt64 samples = 0, stride = 0;
    acfUInt32 channels = 0;
    acfUInt64 walked = 0;           // samples walked
    // Maps each call name to its failure count. std::map keeps the names sorted, so every printed
    // failure list is in alphabetical order.
    std::map<std::string, acfUInt64> failures;
    std::string summary;            // the stop line, when the walk stopped early
    std::vector<Picture> pictures;  // video: the first GOPs
};

// info's share of the verdict's walk: each track as the mapping gives it, its failed
// calls, and the first GOPs kept for the picture.
class CInfoWalk final : public ISampleVisitor {
public:
    // Opens a new Track and resets the GOP state, so each video track keeps its own first GOPs.
    void BeginTrack(const TrackAnswers& a) override {
        Track t;
        t.number = a.number;
        t.samplesResult = a.samples.result;
        t.samples = a.samples.Ok() ? a.samples.value : 0;
        t.channelsResult = a.channels.result;
        t.channels = a.channels.Ok() ? a.channels.value : 0;
        t.kindResult = a.stride.result;
        t.stride = a.stride.Ok() ? a.stride.value : 0;
        // A track that is neither audio nor video keeps an empty kind. That case is counted below
        // as a failed GetSampleStride.
        if (a.Audio()) t.kind = "audio";
        else if (a.Video()) t.kind = "video";
        if (ACFFAILED(t.samplesResult)) ++t.failures["GetNumberOfSamples"];
        if (ACFFAILED(t.channelsResult)) ++t.failures["GetNumberOfChannels"];
        if (t.kind.empty()) ++t.failures["GetSampleStride"];
        m_Tracks.push_back(std::move(t));
        // The sync count and the keep flag carry across the samples of one track only.
        m_Syncs = 0;
        m_bKeep = a.Video();
    }
    // Writes into the track BeginTrack last opened, so BeginTrack must come before any Sample of a
    // track.
    void Sample(const TrackAnswers& track, const SampleAnswers& a) override {
        Track& t = m_Tracks.back();
        auto count = [&t](const char* call, ACFRESULT r) {
            if (ACFFAILED(r)) ++t.failures[call];
        };
        count("GetSamplePosition", a.position.result);
        count("GetSampleSize", a.size.result);
        // Audio tracks and tracks of unknown kind only count their failed calls. They keep no
        // pictures.
        if (!track.Video()) {
            count("GetNumberOfContiguousSamples", a.contiguousSamples.result);
            count("GetNumberOfContiguousBytes", a.contiguousBytes.result);
            return;
        }
        count("GetSampleProperties", a.properties.result);
        Picture p;
        p.sample = a.sample;
        if (a.properties.Ok()) p.type = kphost::PictureTypeOfProperties(a.properties.value);
        // Up to kShownDependencies successful dependencies are kept. The loop below still counts
        // failures among the rest.
        for (size_t k = 0; k < a.dependencies.size() && k < kShownDependencies; ++k) {
            count("GetSampleDependency", a.dependencies[k].result);
            if (a.dependencies[k].Ok()) p.dependencies.push_back(a.dependencies[k].value);
        }
        for (size_t k = kShownDependencies; k < a.dependencies.size(); ++k)
            count("GetSampleDependency", a.dependencies[k].result);
        count("GetSampleTemporalOffset", a.offset.result);
        p.offsetOk = a.offset.Ok();
        p.offset = a.offset.Ok() ? a.offset.value : 0;
        if (m_bKeep && p.type == 'I' && a.sample > 0 && ++m_Syncs >= kGopPictureLimit) m_bKeep = false;
        // Keeping also ends at kGopSampleLimit pictures. Once m_bKeep is false it stays false
        // until the next BeginTrack.
        if (m_bKeep && t.pictures.size() >= kGopSampleLimit) m_bKeep = false;
        if (m_bKeep) t.pictures.push_back(p);
    }
    // Records how many samples the walk visited and its stop line. The stop line is empty when the
    // track was walked to the end.
    void EndTrack(const TrackAnswers&, acfUInt64 walked, const std::string& stopped) override {
        m_Tracks.back().walked = walked;
        m_Tracks.back().summary = stopped;
    }
    // Moves the tracks out. Call it only after the walk is finished.
    std::vector<Track> Take() { return std::move(m_Tracks); }

private:
    // A picture's dependencies shown beside it.
    static constexpr size_t kShownDependencies = 16;
    std::vector<Track> m_Tracks;
    acfUInt64 m_Syncs = 0;
    // True while pictures are still being kept for the current track. BeginTrack sets it only for
    // video tracks.
    bool m_bKeep = false;
};

// --- the GOP picture ----------------------------------------------------------------

// The temporal offset is given per display position: display position n shows
// stored sample n + offset(n). Over the kept pictures (samples 0 to k-1, in both
// orders) this gives each stored sample its display position, or -1 when the
// answers put it outside the kept ones.
struct Orders {
    std::vector<acfSInt64> shown;      // per display position: the stored sample, or -1
    std::vector<acfSInt64> displayOf;  // per stored sample: its display position, or -1
};

// Example: suppose the stored order is I, P, B, B, and the offsets read per display position are
// 0, +1, +1, -2. Then shown is [0, 2, 3, 1], displayOf is [0, 3, 1, 2], and display order is I, B,
// B, P.
Orders OrdersOf(const std::vector<Picture>& pictures) {
    Orders o;
    const acfSInt64 k = static_cast<acfSInt64>(pictures.size());
    o.shown.assign(pictures.size(), -1);
    o.displayOf.assign(pictures.size(), -1);
    for (acfSInt64 d = 0; d < k; ++d) {
        const Picture& p = pictures[static_cast<size_t>(d)];
        // A picture whose offset call failed leaves its display position showing nothing.
        if (!p.offsetOk) continue;
        const acfSInt64 sample = d + p.offset;
        // An offset pointing before sample 0, or past the last kept picture, leaves the position
        // at -1.
        if (sample < 0 || sample >= k) continue;
        o.shown[static_cast<size_t>(d)] = sample;
        // If two display positions name the same stored sample, the first position keeps it.
        if (o.displayOf[static_cast<size_t>(sample)] < 0) o.displayOf[static_cast<size_t>(sample)] = d;
    }
    return o;
}

struct Gop {
    std::vector<std::string> stored, display, depends;
};

// Labels each picture with its type letter and display position. With the OrdersOf example, stored
// reads "I0 P3 B1 B2" and display reads "I0 B1 B2 P3".
Gop DrawGop(const std::vector<Picture>& pictures) {
    const Orders o = OrdersOf(pictures);
    auto label = [&](acfUInt64 sample) {
        // A dependency past the kept pictures cannot be placed, so it prints as "#" followed by
        // the sample number.
        if (sample >= pictures.size()) return "#" + U64(sample);
        const acfSInt64 d = o.displayOf[static_cast<size_t>(sample)];
        // The sample number is used as an index into pictures, on the premise that the kept
        // pictures are samples 0 to k-1. An unknown display position prints "?".
        return std::string(1, pictures[static_cast<size_t>(sample)].type) + (d < 0 ? std::string("?") : std::to_string(d));
    };
    Gop g;
    for (const Picture& p : pictures) {
        g.stored.push_back(label(p.sample));
        std::string d = label(p.sample) + ":";
        // A picture with no recorded dependencies shows "-" after its label.
        if (p.dependencies.empty()) d += " -";
        for (const acfUInt64 dep : p.dependencies) d += " " + label(dep);
        g.depends.push_back(d);
    }
    // A display position whose stored sample is unknown shows a bare "?".
    for (const acfSInt64 sample : o.shown) g.display.push_back(sample < 0 ? "?" : label(static_cast<acfUInt64>(sample)));
    return g;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    // The separator goes between items only. An empty list gives an empty string.
    for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
    return out;
}

// --- one clip -----------------------------------------------------------------------

struct ClipReport {
    std::string file;
    Verdict verdict;
    std::vector<Track> tracks;
    ACFRESULT mappingResult = ACF_OK;
    MasterClip master;
    bool asked = false;  // the master clip and the mapping were asked for
};

// The audio format by name: PCM, its bits and byte order (AVI's PCM is little-endian).
std::string AudioFormatName(const Descriptor& d, const std::string& fileKind) {
    std::string order;
    // The byte order comes from the compression name first; CompressionName's PCM label contains
    // "big-endian". An AVI file with no order in its name is taken as little-endian.
    if (d.compression.find("big-endian") != std::string::npos) order = " big-endian";
    else if (d.compression.find("little-endian") != std::string::npos || fileKind == "AVI") order = " little-endian";
    // For example, a pcm descriptor with 16 bits in an AVI file gives "PCM 16-bit little-endian".
    const std::string kind = d.kind == "pcm" ? "PCM" : d.compression.empty() ? "audio" : d.compression;
    return Printf("%s %u-bit%s", kind.c_str(), d.bits, order.c_str());
}

void PrintText(const ClipReport& c) {
    PrintVerdictText(c.verdict);
    // A clip that was not asked shows only its verdict lines.
    if (!c.asked) return;
    const Mob* source = FindMob(c.master, "source");
    const Mob* master = FindMob(c.master, "master");
    if (ACFFAILED(c.mappingResult)) std::printf("  GetSampleMapping failed: %s\n", FormatResult(c.mappingResult).c_str());
    std::printf("  %-5s %-5s %9s %8s %6s  %-19s %-13s %s\n", "track", "kind", "samples", "channels", "stride",
                "edit rate", "duration", "format (master clip)");
    for (const Track& t : c.tracks) {
        const Slot* slot = nullptr;
        if (source) {
            for (const Slot& s : source->slots)
                if (s.slotID == t.number + 1 && !slot) slot = &s;
        }
        // The descriptor is found by the track number's index, which works because ReadMob keeps a
        // descriptor at each index even when one fails.
        const Descriptor* d = t.number < c.master.descriptors.size() ? &c.master.descriptors[t.number] : nullptr;
        std::string format = "-";
        if (d && (d->kind == "mpeg_video" || d->kind == "cdci"))
            format = Printf("%ux%u (stored %ux%u%s), %s, %s", d->displayWidth, d->displayHeight, d->width, d->height,
                            d->storedFrameHeight ? " per field" : "", d->compression.c_str(), d->layout.c_str());
        else if (d && !d->kind.empty())
            format = Printf("%d Hz, %s", d->audioRate.denominator ? d->audioRate.numerator / d->audioRate.denominator : 0,
                            AudioFormatName(*d, c.verdict.sniff.kind).c_str());
        const std::string samples = ACFFAILED(t.samplesResult) ? "error " + FormatResult(t.samplesResult) : U64(t.samples);
        const std::string channels = ACFFAILED(t.channelsResult) ? "error" : std::to_string(t.channels);
        // Stride is shown only for audio tracks. Edit rate and duration are shown only when a slot
        // matched.
        std::printf("  %-5u %-5s %9s %8s %6s  %-19s %-13s %s\n", t.number, t.kind.empty() ? "?" : t.kind.c_str(),
                    samples.c_str(), channels.c_str(), t.kind == "audio" ? U64(t.stride).c_str() : "-",
                    slot ? (RateText(slot->editRate) + " (" + DecimalRate(slot->editRate.numerator, slot->editRate.denominator) + ")").c_str() : "-",
                    slot ? DurationText(slot->length, slot->editRate).c_str() : "-", format.c_str());
    }
    if (!c.master.Ok()) {
        // ACF_FALSE is explained by the verdict's reason when there is one, and ACF_E_NOTIMPL as
        // unsupported. Any other result gets no explanation.
        const std::string why = c.master.result == ACF_FALSE && !c.verdict.masterReason.empty()
                                    ? " (" + c.verdict.masterReason + ")"
                                : c.master.result == ACF_E_NOTIMPL ? " (not supported by this plug-in)"
                                                                   : "";
        std::printf("  master clip: none: %s answered %s%s\n", c.master.step.c_str(), FormatResult(c.master.result).c_str(),
                    why.c_str());
    } else {
        if (master && master->hasTimecode)
            std::printf("  timecode %s (%u fps%s)\n",
                        TimecodeText(master->timecode.startFrame, master->timecode.fps, master->timecode.drop != 0).c_str(),
                        master->timecode.fps, master->timecode.drop ? ", drop frame" : "");
        for (const Mob& mob : c.master.mobs)
            std::printf("  %-6s mob \"%s\" %s\n", mob.kind.c_str(), mob.name.c_str(), mob.mobID.c_str());
        std::printf("  locator %s\n", c.master.locator.empty() ? "none" : c.master.locator.c_str());
    }
    // The GOP picture is drawn only for tracks that kept pictures, which means video tracks only.
    for (const Track& t : c.tracks) {
        if (t.pictures.empty()) continue;
        const Gop g = DrawGop(t.pictures);
        std::printf("  GOPs of track %u (picture type and display position; the first %zu pictures)\n", t.number,
                    t.pictures.size());
        std::printf("    stored   %s\n", Join(g.stored, " ").c_str());
        std::printf("    display  %s\n", Join(g.display, " ").c_str());
        std::printf("    depends  %s\n", Join(g.depends, ", ").c_str());
    }
    acfUInt64 failed = 0;
    for (const Track& t : c.tracks) {
        if (!t.summary.empty()) std::printf("  %s\n", t.summary.c_str());
        for (const auto& f : t.failures) failed += f.second;
    }
    std::string calls;
    // Failure counts are merged across tracks into one count per call name, printed like "
    // (GetSampleSize 2, GetSamplePosition 1)".
    std::map<std::string, acfUInt64> all;
    for (const Track& t : c.tracks)
        for (const auto& f : t.failures) all[f.first] += f.second;
    for (const auto& f : all) calls += (calls.empty() ? " (" : ", ") + f.first + " " + U64(f.second);
    if (!calls.empty()) calls += ")";
    std::printf("  %s failed call%s%s; more: msphost samples, msphost aaf\n", U64(failed).c_str(), failed == 1 ? "" : "s",
                calls.c_str());
}

// The codec in a word or two: MPEG-2, DV25, DV50; a label without a short name whole.
std::string ShortCodec(const std::string& compression) {
    // rfind with position 0 tests whether the name starts with "MPEG-2".
    if (compression.rfind("MPEG-2", 0) == 0) return "MPEG-2";
    if (compression.find("DV 25") != std::string::npos) return "DV25";
    if (compression.find("DV 50") != std::string::npos) return "DV50";
    return compression.empty() ? "?" : compression;
}

// --brief: one line per clip, as mediainfo's templates give it: verdict, duration,
// the video as WIDTHxHEIGHT codec rate, start timecode, audio channels, file. A clip
// that does not link keeps its reason on stderr; "-" stands for what it lacks.
void PrintBrief(const ClipReport& c) {
    // Each column stays "-" when the clip was not asked or no answer supplied it.
    std::string duration = "-", video = "-", timecode = "-", audio = "-";
    if (c.asked) {
        const Mob* source = FindMob(c.master, "source");
        const Mob* master = FindMob(c.master, "master");
        acfUInt32 channels = 0;
        bool hasAudio = false;
        for (const Track& t : c.tracks) {
            // Channels are summed over every audio track whose channel count was answered. For
            // example, two stereo tracks give "4ch".
            if (t.kind == "audio" && !ACFFAILED(t.channelsResult)) {
                channels += t.channels;
                hasAudio = true;
            }
            // Duration is set by each video track until one of them supplies a picture descriptor.
            // After that, video is set and the remaining video tracks are skipped.
            if (t.kind != "video" || video != "-") continue;
            const Slot* slot = nullptr;
            if (source)
                for (const Slot& s : source->slots)
                    if (s.slotID == t.number + 1 && !slot) slot = &s;
            const Descriptor* d = t.number < c.master.descriptors.size() ? &c.master.descriptors[t.number] : nullptr;
            if (slot) duration = DurationText(slot->length, slot->editRate);
            if (d && (d->kind == "mpeg_video" || d->kind == "cdci"))
                video = Printf("%ux%u %s", d->displayWidth, d->displayHeight, ShortCodec(d->compression).c_str()) +
                        (slot ? " " + RateText(slot->editRate) : std::string());
        }
        if (hasAudio) audio = std::to_string(channels) + "ch";
        if (master && master->hasTimecode)
            timecode = TimecodeText(master->timecode.startFrame, master->timecode.fps, master->timecode.drop != 0);
    }
    // Fixed column widths line the clips up one under another. A longer value pushes the columns
    // after it to the right.
    std::printf("%-19s  %-12s  %-27s  %-11s  %-4s  %s\n", c.verdict.Word(), duration.c_str(), video.c_str(),
                timecode.c_str(), audio.c_str(), c.verdict.file.c_str());
    PrintRefusal(c.verdict);
}

// Each clip is one JSON object on one line. VerdictJson supplies the members before "tracks".
void PrintJson(const ClipReport& c) {
    std::printf("{%s", VerdictJson(c.verdict, c.file).c_str());
    if (!c.asked) {
        std::printf("}\n");
        return;
    }
    std::printf(", \"tracks\": [");
    for (size_t i = 0; i < c.tracks.size(); ++i) {
        const Track& t = c.tracks[i];
        // A failed samples or channels answer, or an unknown kind, is written as null.
        std::printf("%s{\"track\": %u, \"kind\": %s, \"samples\": %s, \"channels\": %s", i ? ", " : "", t.number,
                    t.kind.empty() ? "null" : JsonString(t.kind).c_str(),
                    ACFFAILED(t.samplesResult) ? "null" : U64(t.samples).c_str(),
                    ACFFAILED(t.channelsResult) ? "null" : std::to_string(t.channels).c_str());
        if (t.kind == "audio") std::printf(", \"stride\": %s", U64(t.stride).c_str());
        std::printf(", \"walked\": %s", U64(t.walked).c_str());
        if (!t.summary.empty()) std::printf(", \"stopped\": %s", JsonString(t.summary).c_str());
        if (!t.pictures.empty()) {
            const Orders o = OrdersOf(t.pictures);
            std::printf(", \"gop\": [");
            for (size_t k = 0; k < t.pictures.size(); ++k) {
                const Picture& p = t.pictures[k];
                std::printf("%s{\"sample\": %s, \"type\": \"%c\", \"display\": %lld, \"dependencies\": [", k ? ", " : "",
                            U64(p.sample).c_str(), p.type, static_cast<long long>(o.displayOf[k]));
                for (size_t j = 0; j < p.dependencies.size(); ++j)
                    std::printf("%s%s", j ? ", " : "", U64(p.dependencies[j]).c_str());
                std::printf("]}");
            }
            std::printf("], \"display_order\": [");
            for (size_t d = 0; d < o.shown.size(); ++d)
                std::printf("%s%lld", d ? ", " : "", static_cast<long long>(o.shown[d]));
            std::printf("]");
        }
        std::printf(", \"failed_calls\": {");
        bool first = true;
        for (const auto& f : t.failures) {
            std::printf("%s%s: %s", first ? "" : ", ", JsonString(f.first).c_str(), U64(f.second).c_str());
            first = false;
        }
        std::printf("}}");
    }
    std::printf("], \"master_clip\": {\"result\": %s", ResultNumber(c.master.result).c_str());
    if (!c.master.Ok()) {
        // The two closing braces end both master_clip and the clip object, because nothing more is
        // written for a failed master clip.
        std::printf(", \"step\": %s}}\n", JsonString(c.master.step).c_str());
        return;
    }
    const Mob* master = FindMob(c.master, "master");
    if (master && master->hasTimecode)
        std::printf(", \"timecode\": %s, \"start_frame\": %lld, \"fps\": %u, \"drop\": %s",
                    JsonString(TimecodeText(master->timecode.startFrame, master->timecode.fps, master->timecode.drop != 0))
                        .c_str(),
                    static_cast<long long>(master->timecode.startFrame), master->timecode.fps,
                    master->timecode.drop ? "true" : "false");
    std::printf(", \"mobs\": [");
    for (size_t i = 0; i < c.master.mobs.size(); ++i) {
        const Mob& m = c.master.mobs[i];
        std::printf("%s{\"kind\": %s, \"name\": %s, \"mob_id\": %s, \"slots\": [", i ? ", " : "", JsonString(m.kind).c_str(),
                    JsonString(m.name).c_str(), JsonString(m.mobID).c_str());
        for (size_t k = 0; k < m.slots.size(); ++k) {
            const Slot& s = m.slots[k];
            std::printf("%s{\"slot_id\": %u, \"name\": %s, \"edit_rate\": {\"num\": %d, \"den\": %d}, \"length\": %lld}", k ? ", " : "",
                        s.slotID, JsonString(s.name).c_str(), s.editRate.numerator, s.editRate.denominator,
                        static_cast<long long>(s.length));
        }
        std::printf("]}");
    }
    std::printf("], \"locator\": %s, \"descriptors\": [", JsonString(c.master.locator).c_str());
    for (size_t i = 0; i < c.master.descriptors.size(); ++i) {
        const Descriptor& d = c.master.descriptors[i];
        std::printf("%s{\"kind\": %s, \"compression\": %s", i ? ", " : "", JsonString(d.kind).c_str(),
                    JsonString(d.compression).c_str());
        // Any kind other than the two picture kinds, including an empty one, is written with the
        // audio fields.
        if (d.kind == "mpeg_video" || d.kind == "cdci")
            std::printf(", \"width\": %u, \"height\": %u, \"display_width\": %u, \"display_height\": %u, "
                        "\"frame_layout\": %s",
                        d.width, d.height, d.displayWidth, d.displayHeight, JsonString(d.layout).c_str());
        else
            std::printf(", \"audio_rate\": {\"num\": %d, \"den\": %d}, \"bits\": %u, \"channels\": %u, \"format\": %s",
                        d.audioRate.numerator, d.audioRate.denominator, d.bits, d.channels,
                        JsonString(AudioFormatName(d, c.verdict.sniff.kind)).c_str());
        std::printf("}");
    }
    std::printf("]}}\n");
}

int InfoClip(kphost::CKpHost& host, const std::string& clip, const InfoOptions& options, Verdict* found) {
    // The master clip the verdict makes is the one printed: its mob IDs count from
    // the fixed one, whatever other clips came before.
    if (options.fixedIdentity) {
        // This happens before Assess, so the mob IDs the verdict's master clip gets start from the
        // fixed identity.
        const ACFRESULT fixed = FixAafIdentity();
        if (ACFFAILED(fixed)) {
            std::fprintf(stderr, "msphost: clip %s: AAFLayerFixIdentity failed: %s\n", ShownPath(clip).c_str(),
                         FormatResult(fixed).c_str());
            // Nothing about the clip is assessed or printed in this case.
            return kExitCallFailed;
        }
    }
    ClipReport c;
    c.file = clip;
    CInfoWalk walk;
    AssessOptions assess;
    assess.all = options.all;
    // Assess's walk calls into CInfoWalk, so the track facts come from that one walk rather than a
    // second pass.
    assess.visitor = &walk;
    c.verdict = Assess(host, clip, assess);
    *found = c.verdict;
    int status = c.verdict.status;
    // A clip hidden by --problems prints nothing but keeps its status.
    if (HiddenByProblemsOnly(c.verdict, options.problemsOnly)) return status;
    // A clip the plug-in takes: its facts as the verdict's walk asked them.
    if (!Refused(c.verdict) && c.verdict.opened.mapping) {
        c.asked = true;
        c.master = ReadMasterClip(c.verdict);
        c.tracks = walk.Take();
    }
    if (options.json) {
        PrintJson(c);
        PrintRefusal(c.verdict);
    } else if (options.brief) {
        PrintBrief(c);
    } else {
        PrintText(c);
    }
    // Flushing after each clip puts its output out before the next clip is assessed.
    std::fflush(stdout);
    return status;
}

}  // namespace

int ParseInfoArgs(const std::vector<std::string>& args, InfoOptions* options) {
    // Each flag writes into options directly while parsing. Words that are not options become
    // clips.
    const std::vector<Option> table = {
        Flag("--json", &options->json),
        Flag("--all", &options->all),
        Flag("--problems", &options->problemsOnly),
        Flag("--fixed-identity", &options->fixedIdentity),
        Flag("--brief", &options->brief),
    };
    OptionRules rules;
    rules.command = "info";
    const int parsed = ParseOptions(args, table, rules, &options->clips);
    // The conflict is checked only after a successful parse, so any earlier usage error is
    // reported first.
    if (parsed == kExitOk && options->brief && options->json) {
        std::fprintf(stderr, "msphost: --brief and --json do not go together (see --help)\n");
        return kExitUsage;
    }
    return parsed;
}

int RunInfo(kphost::CKpHost& host, const InfoOptions& options) {
    // The clip list is expanded first. RunClips then calls InfoClip for each clip, and the JSON
    // flag is passed on to it.
    return RunClips(ExpandClips(options.clips), options.json, [&](const std::string& clip, Verdict* verdict) {
        return InfoClip(host, clip, options, verdict);
    });
}

std::vector<std::string> BundledClips(const std::string& exeDir) {
    // u8path reads exeDir as UTF-8, so non-ASCII install paths resolve on every platform.
    const std::filesystem::path dir = std::filesystem::u8path(exeDir);
    // The installed share directory is tried first, then a samples directory beside the
    // executable. The first one holding any clip wins.
    const std::filesystem::path candidates[] = {dir / ".." / "share" / "msphost" / "samples", dir / "samples"};
    for (const auto& candidate : candidates) {
        std::error_code error;
        // Errors are reported through error_code, so a missing directory just moves on to the next
        // candidate.
        if (!std::filesystem::is_directory(candidate, error)) continue;
        std::vector<std::string> clips;
        for (const auto& entry : std::filesystem::directory_iterator(candidate, error)) {
            // The extension is lowercased so that ".MP4" and ".Avi" match too.
            std::string ext = entry.path().extension().u8string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            if ((ext == ".mp4" || ext == ".avi") && entry.is_regular_file(error))
                clips.push_back(entry.path().lexically_normal().u8string());
        }
        // Sorted so clips come in the same order on every run, whatever order the directory
        // listing gave.
        std::sort(clips.begin(), clips.end());
        // A directory with no .mp4 or .avi files falls through to the next candidate. When none
        // has any, the result is an empty list.
        if (!clips.empty()) return clips;
    }
    return {};
}

// The master clip is read again from the verdict's opened file. A refused clip, or one whose
// master clip fails, gives a default ClipTiming.
ClipTiming ReadClipTiming(const Verdict& verdict) {
    ClipTiming timing;
    if (Refused(verdict)) return timing;
    const MasterClip clip = ReadMasterClip(verdict);
    if (!clip.Ok()) return timing;
    const Mob* master = FindMob(clip, "master");
    // The name comes from the master mob even when the timecode below comes from a source mob.
    if (master != nullptr) timing.name = master->name;
    // The master mob's timecode, else the first a source mob carries.
    const Mob* timed = master != nullptr && master->hasTimecode ? master : nullptr;
    for (const Mob& mob : clip.mobs)
        if (timed == nullptr && mob.hasTimecode) timed = &mob;
    // A timecode is used only with a positive frame rate and a start frame that is not negative.
    // Otherwise hasTimecode stays false.
    if (timed != nullptr && timed->timecode.fps > 0 && timed->timecode.startFrame >= 0) {
        timing.hasTimecode = true;
        timing.startFrame = timed->timecode.startFrame;
        timing.fps = timed->timecode.fps;
        timing.drop = timed->timecode.drop != 0;
    }
    return timing;
}

}  // namespace msphost
