// The clip metadata of a container: the clip XML walk, timecode arithmetic, the
// essence descriptors and the AAF master clip as the host receives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AAFLayerFaults.h"
#include "AAFResult.h"
#include "AMAUtil.h"
#include "CAAFBuiltinDefs.h"
#include "FakeHost.h"
#include "TestClipReader.h"
#include "TestSupport.h"

using AMA::Impl::TelvioMP4Container;
using containertest::ResultOf;
using containertest::SetPath;

namespace {

// Opens the protected build state to the tests.
class TestContainer : public TelvioMP4Container {
public:
    using TelvioMP4Container::TelvioMP4Container;
    using TelvioMP4Container::CheckedEditRate;
    using TelvioMP4Container::m_pDictionary;
    using TelvioMP4Container::m_pMultipleDescriptor;
    using TelvioMP4Container::m_pSourceMob;
};

// Material identifier used across the tests; they compare mob IDs against its conversion by
// MobIDOf rather than against raw bytes.
const char kUMID[] = "060A2B340101010501010D4313000000A1B2C3D4E5F60718293A4B5C6D7E8F90";

// The NonRealTimeMeta root counts as one nesting level, which DeepClipXmlIsNoClipXml relies on.
std::string ClipXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NonRealTimeMeta>" + body + "</NonRealTimeMeta>";
}

// A stereo camera clip: one 1920x1080i video track, one two-channel audio track.
std::string CameraXml(const char* timecode = "00000001") {
    // The default LtcChange value reads frames, seconds, minutes and hours: "00000001" is
    // 01:00:00:00, 108000 frames at 30 fps.
    return ClipXml(std::string("<TargetMaterial umidRef=\"") + kUMID + "\"/>" +
                   "<LtcChangeTable><LtcChange frameCount=\"0\" value=\"" + timecode + "\"/></LtcChangeTable>"
                   "<VideoFormat><VideoFrame videoCodec=\"MPEG2HD35_1920_1080_MP@HL\" formatFps=\"29.97i\"/>"
                   "<VideoLayout aspectRatio=\"16:9\"/></VideoFormat>"
                   "<AudioFormat><AudioRecPort audioCodec=\"LPCM16\"/></AudioFormat>");
}

// --- a view of the AAF graph through the API -------------------------------------

struct ComponentView {
    // Stays empty for a component that is none of these four.
    std::string kind;  // sequence, filler, source_clip, timecode
    // Stays -1 when the object has no IAAFComponent interface.
    aafLength_t length = -1;
    aafSourceRef_t reference{};
    aafTimecode_t timecode{};
    // Filled only for sequences, in the sequence's order.
    std::vector<ComponentView> components;
};

struct SlotView {
    aafSlotID_t id = 0;
    std::wstring name;
    aafUInt32 physical = 0;
    aafPosition_t origin = 0;
    aafRational_t rate{};
    ComponentView segment;
};

// descriptor is set only for a source mob whose essence descriptor is a multiple descriptor;
// otherwise it stays null.
struct MobView {
    bool master = false;
    std::wstring name;
    aafMobID_t id{};
    std::vector<SlotView> slots;
    CACFPtr<IAAFMultipleDescriptor> descriptor;
};

// Gives a null pointer for null input or a failed QueryInterface, so callers can test the result
// as a bool.
template <class T, class U>
CACFPtr<T> Query(U* p, REFIID iid) {
    CACFPtr<T> out;
    if (p) p->QueryInterface(iid, out.OutVoid());
    return out;
}

// A sequence is checked first, then source clip, timecode and filler; the first interface found
// decides kind. Sequences recurse into their components.
ComponentView ViewComponent(IUnknown* p) {
    ComponentView v;
    if (auto c = Query<IAAFComponent>(p, IID_IAAFComponent)) c->GetLength(&v.length);
    if (auto seq = Query<IAAFSequence>(p, IID_IAAFSequence)) {
        v.kind = "sequence";
        aafUInt32 n = 0;
        seq->CountComponents(&n);
        for (aafUInt32 i = 0; i < n; ++i) {
            CACFPtr<IAAFComponent> c;
            seq->GetComponentAt(i, c.Out());
            v.components.push_back(ViewComponent(c.Get()));
        }
    } else if (auto clip = Query<IAAFSourceClip>(p, IID_IAAFSourceClip)) {
        v.kind = "source_clip";
        clip->GetSourceReference(&v.reference);
    } else if (auto tc = Query<IAAFTimecode>(p, IID_IAAFTimecode)) {
        v.kind = "timecode";
        tc->GetTimecode(&v.timecode);
    } else if (Query<IAAFFiller>(p, IID_IAAFFiller)) {
        v.kind = "filler";
    }
    return v;
}

std::wstring MobName(IAAFMob* mob) {
    aafUInt32 bytes = 0;
    if (AAFRESULT_FAILED(mob->GetNameBufLen(&bytes))) return L"<none>";
    std::vector<aafCharacter> text(bytes / sizeof(aafCharacter) + 1);
    mob->GetName(text.data(), bytes);
    return text.data();
}

// Reads each slot's origin and edit rate through IAAFTimelineMobSlot, which every slot these tests
// build has.
MobView ViewMob(IAAFMob* mob) {
    MobView v;
    // Master or not is decided by whether the mob answers IAAFMasterMob.
    v.master = static_cast<bool>(Query<IAAFMasterMob>(mob, IID_IAAFMasterMob));
    v.name = MobName(mob);
    mob->GetMobID(&v.id);
    aafNumSlots_t n = 0;
    mob->CountSlots(&n);
    for (aafUInt32 i = 0; i < n; ++i) {
        CACFPtr<IAAFMobSlot> slot;
        mob->GetSlotAt(i, slot.Out());
        SlotView s;
        slot->GetSlotID(&s.id);
        slot->GetPhysicalNum(&s.physical);
        aafUInt32 bytes = 0;
        // A slot without a name keeps an empty string.
        if (AAFRESULT_SUCCEEDED(slot->GetNameBufLen(&bytes))) {
            std::vector<aafCharacter> text(bytes / sizeof(aafCharacter) + 1);
            slot->GetName(text.data(), bytes);
            s.name = text.data();
        }
        auto timeline = Query<IAAFTimelineMobSlot>(slot.Get(), IID_IAAFTimelineMobSlot);
        timeline->GetOrigin(&s.origin);
        timeline->GetEditRate(&s.rate);
        CACFPtr<IAAFSegment> segment;
        slot->GetSegment(segment.Out());
        s.segment = ViewComponent(segment.Get());
        v.slots.push_back(std::move(s));
    }
    // Only source mobs carry an essence descriptor to look at.
    if (auto source = Query<IAAFSourceMob>(mob, IID_IAAFSourceMob)) {
        CACFPtr<IAAFEssenceDescriptor> essence;
        source->GetEssenceDescriptor(essence.Out());
        v.descriptor = Query<IAAFMultipleDescriptor>(essence.Get(), IID_IAAFMultipleDescriptor);
    }
    return v;
}

// The master mob first, then the file source mob.
std::vector<MobView> ViewFile(IAAFFile* file) {
    // Passing a null criterion to GetMobs enumerates every mob in the header.
    std::vector<MobView> mobs;
    CACFPtr<IAAFHeader> header;
    file->GetHeader(header.Out());
    CACFPtr<IEnumAAFMobs> all;
    header->GetMobs(nullptr, all.Out());
    CACFPtr<IAAFMob> mob;
    while (all && AAFRESULT_SUCCEEDED(all->NextOne(mob.Out()))) mobs.push_back(ViewMob(mob.Get()));
    // The enumeration order is not relied on: with exactly two mobs the master is moved to the
    // front. Any other count is left as it came.
    if (mobs.size() == 2 && !mobs[0].master) std::swap(mobs[0], mobs[1]);
    return mobs;
}

// Compares the whole structure byte for byte, label and material alike.
bool SameMobID(const aafMobID_t& a, const aafMobID_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Nil means equal to a value-initialized aafMobID_t.
bool IsNil(const aafMobID_t& id) { return SameMobID(id, aafMobID_t{}); }

// A failed conversion is recorded, but the value-initialized ID is still returned, so the calling
// test keeps going.
aafMobID_t MobIDOf(const char* text) {
    aafMobID_t id{};
    EXPECT_EQ(ACF_OK, AMA::GetMobIDFromString(text, &id));
    return id;
}

// Each test checks at teardown that it released every ACF object it made and that the host's count
// is back to one.
class ClipMetadata : public ::testing::Test {
protected:
    // The object count is taken before AMAInitialize, so TearDown compares against the state
    // before anything the test made.
    void SetUp() override {
        m_Live = CACFUnknown::GetActiveObjectCount();
        ASSERT_EQ(ACF_OK, AMAInitialize(&m_Host));
        AAFLayerClearFaults();
    }
    // Faults are cleared and the container released before AMATerminate, so the object count
    // compared afterwards includes everything the container held.
    void TearDown() override {
        AAFLayerClearFaults();
        AMA::Faults::ClearAll();
        m_Container.Reset();
        AMATerminate();
        EXPECT_EQ(m_Live, CACFUnknown::GetActiveObjectCount());
        EXPECT_EQ(0, CForeignClips::s_Live);
        EXPECT_EQ(1u, m_Host.m_Refs);
    }

    // A container for a path, reading from m_Reader's records when asked.
    TestContainer& Make(const wchar_t* path = L"/clips/A001.b.MP4", bool withReader = true) {
        // Assigning replaces and releases any container from an earlier case, so loops call Make
        // once per case.
        m_Container = CACFPtr<TestContainer>(new TestContainer(nullptr));
        EXPECT_EQ(ACF_OK, m_Container->InitializeInstance(static_cast<IACFComponentFactory*>(&m_Host)));
        EXPECT_EQ(ACF_OK, SetPath(m_Container.Get(), path));
        // Without a reader the container reads the file itself when asked; the tests that use real
        // clip files rely on this.
        if (withReader) {
            // The kind the path names, as the container's own reader would have.
            auto reader = std::make_unique<CTestClipReader>(
                m_Container->GetFileType() == AMA::Impl::TELVIO_MP4 ? KpClipKind::MP4 : KpClipKind::AVI);
            // The raw pointer stays valid only while m_Container lives, because the container owns
            // the reader.
            m_Reader = reader.get();
            m_Container->SetClipReader(std::move(reader));
        }
        return *m_Container;
    }
    // Runs the clip XML walk directly, without a request, so the clip values can be checked one at
    // a time.
    ACFRESULT Walk(const std::string& xml) {
        return m_Container->ParseDOMString(static_cast<IACFComponentFactory*>(&m_Host), xml);
    }
    // The request; on success the file the collection hands out, released by the test.
    ACFRESULT Request(CACFPtr<IAAFFile>* file = nullptr) {
        // The collection is released when this returns. Only the file reference GetMetadata added
        // is kept, either attached to *file or released at once.
        CACFPtr<AMA::IAAFClips> clips;
        const ACFRESULT r = m_Container->GetAAFMasterClips(clips.Out());
        if (r == ACF_OK && file) {
            IAAFFile* raw = nullptr;
            EXPECT_EQ(ACF_OK, clips->GetMetadata(0, &raw));
            file->Attach(raw);  // the reference the container added for the collection
        } else if (r == ACF_OK) {
            IAAFFile* raw = nullptr;
            clips->GetMetadata(0, &raw);
            if (raw) raw->Release();
        }
        return r;
    }
    // An empty vector after a failed request lets the ASSERT on the mob count report it.
    std::vector<MobView> Build() {
        CACFPtr<IAAFFile> file;
        EXPECT_EQ(ACF_OK, Request(&file));
        return file ? ViewFile(file.Get()) : std::vector<MobView>();
    }
    // The edit rate a build checks once and hands to the video descriptors.
    aafRational_t EditRate() { return m_Container->CheckedEditRate(); }
    // A descriptor operation's first sub-descriptor, with the build state it needs.
    void PrepareDescriptors() {
        // InitializeAAF provides the dictionary. The multiple descriptor made next is the one that
        // CreateMPEGDescriptor, CreateDVDescriptor and CreatePCMDescriptor add sub-descriptors to.
        ASSERT_EQ(0, m_Container->InitializeAAF());
        CAAFBuiltinDefs defs(m_Container->m_pDictionary.Get());
        ASSERT_EQ(0, defs.cdMultipleDescriptor()->CreateInstance(
                         IID_IAAFMultipleDescriptor,
                         reinterpret_cast<IUnknown**>(m_Container->m_pMultipleDescriptor.Out())));
    }
    // The sub-descriptor at index, as interface T; a null pointer if it lacks that interface.
    template <class T>
    CACFPtr<T> Sub(aafUInt32 index, REFIID iid) {
        CACFPtr<IAAFFileDescriptor> file;
        EXPECT_EQ(0, m_Container->m_pMultipleDescriptor->GetFileDescriptorAt(index, file.Out()));
        return Query<T>(file.Get(), iid);
    }
    aafUInt32 SubCount() {
        aafUInt32 n = 0;
        m_Container->m_pMultipleDescriptor->CountFileDescriptors(&n);
        return n;
    }
    CFakeHost m_Host;
    CACFPtr<TestContainer> m_Container;
    CTestClipReader* m_Reader = nullptr;  // owned by the container
    // The active ACF object count at SetUp, compared again in TearDown.
    acfUInt32 m_Live = 0;
};

// --- clip XML ----------------------------------------------------------------------

TEST_F(ClipMetadata, VocabularyFillsTheClipValues) {
    // One walk per row. -1 for bits or bit rate means the clip XML gave none, and an empty profile
    // means no codec text. Rows show that a lone "16" becomes 0:16; mp4 takes progressive from
    // formatFps and avi from captureFps; the first usable audio codec's depth wins ("PCM" is
    // passed over for LPCM24); and the bit rate comes from the codec text's number in Mbit/s, e.g.
    // "HD35" gives 35000000.
    struct Case {
        const wchar_t* path;
        std::string body;
        acfUInt32 aspectN, aspectD;
        bool progressive;
        acfSInt32 bits;
        const wchar_t* profile;
        acfSInt32 bitRate;
    } cases[] = {
        {L"/c.mp4", "<VideoLayout aspectRatio=\"16:9\"/>", 16, 9, false, -1, L"", -1},
        {L"/c.mp4", "<VideoLayout aspectRatio=\"4:3\"/>", 4, 3, false, -1, L"", -1},
        {L"/c.mp4", "<VideoLayout aspectRatio=\"16\"/>", 0, 16, false, -1, L"", -1},
        {L"/c.mp4", "<VideoFrame formatFps=\"29.97p\"/>", 0, 0, true, -1, L"", -1},
        {L"/c.mp4", "<VideoFrame formatFps=\"59.94i\" captureFps=\"25P\"/>", 0, 0, false, -1, L"", -1},
        {L"/c.avi", "<VideoFrame formatFps=\"25p\" captureFps=\"25P\"/>", 0, 0, true, -1, L"", -1},
        {L"/c.avi", "<VideoFrame formatFps=\"25p\"/>", 0, 0, false, -1, L"", -1},
        // The kind of an element covers its own attributes only.
        {L"/c.mp4", "<VideoFrame><Inner formatFps=\"25p\" aspectRatio=\"4:3\"/></VideoFrame>", 0, 0, false, -1, L"", -1},
        {L"/c.mp4", "<AudioRecPort audioCodec=\"LPCM16\"/><AudioRecPort audioCodec=\"LPCM24\"/>", 0, 0, false, 16, L"", -1},
        {L"/c.mp4", "<AudioRecPort audioCodec=\"PCM\"/><AudioRecPort audioCodec=\"LPCM24\"/>", 0, 0, false, 24, L"", -1},
        {L"/c.mp4", "<AudioRecPort audioCodec=\"LPCM99999999999\"/>", 0, 0, false, -1, L"", -1},
        {L"/c.mp4", "<VideoFrame videoCodec=\"MPEG2HD35_1920_1080_MPHL\"/>", 0, 0, false, -1, L"MPHL", 35000000},
        {L"/c.mp4", "<VideoFrame videoCodec=\"AB50C_X\"/>", 0, 0, false, -1, L"X", 50000000},
        {L"/c.mp4", "<VideoFrame videoCodec=\"MPEG_X\"/>", 0, 0, false, -1, L"X", -1},
        {L"/c.mp4", "<VideoFrame videoCodec=\"X\"/>", 0, 0, false, -1, L"X", -1},
        // 3000 Mbit/s do not fit a 32-bit rate: no rate rather than a wrapped one.
        {L"/c.mp4", "<VideoFrame videoCodec=\"HD3000_X\"/>", 0, 0, false, -1, L"X", -1},
        {L"/c.mp4", "<VideoFrame videoCodec=\"HD2147_X\"/>", 0, 0, false, -1, L"X", 2147000000},
        {L"/c.mp4", "<Other umidRef=\"zz\" aspectRatio=\"4:3\" audioCodec=\"LPCM16\"/>", 0, 0, false, -1, L"", -1},
    };
    // No reader and no TargetMaterial in any row, so the source mob ID must stay nil; an umidRef
    // on another element is not read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Make(c.path, false);
        ASSERT_EQ(ACF_OK, Walk(ClipXml(c.body)));
        EXPECT_EQ(c.aspectN, m_Container->GetAspectNumerator());
        EXPECT_EQ(c.aspectD, m_Container->GetAspectDenominator());
        EXPECT_EQ(c.progressive, m_Container->IsProgressive());
        EXPECT_EQ(c.bits, m_Container->GetAudioBitsPerSample());
        EXPECT_EQ(std::wstring(c.profile), m_Container->GetVideoProfile().Str());
        EXPECT_EQ(c.bitRate, m_Container->GetVideoBitRate());
        EXPECT_TRUE(IsNil(m_Container->GetSourceMobID()));
    }
}

// "11000001" would be 01:00:00:11, so keeping "00000001" shows that a later LtcChange does not
// replace the first.
TEST_F(ClipMetadata, OnlyTheFirstTimecodeAndTheMaterialIdentifierAreTaken) {
    Make();
    ASSERT_EQ(ACF_OK, Walk(ClipXml(std::string("<TargetMaterial umidRef=\"") + kUMID +
                                   "\"/><LtcChange value=\"00000001\"/><LtcChange value=\"11000001\"/>")));
    EXPECT_TRUE(SameMobID(MobIDOf(kUMID), m_Container->GetSourceMobID()));
    EXPECT_TRUE(m_Container->HasStartTimecode());
    AMAString tc = m_Container->GetStartTimecodeText();
    EXPECT_STREQ("00000001", tc.GetUTF8String());
}

// Reader failures reach the caller unchanged; an empty document is a parse error too.
TEST_F(ClipMetadata, BadDocumentsFailWithTheReadersCode) {
    Make();
    EXPECT_EQ(ACFXML_E_PARSE, Walk("<NonRealTimeMeta><VideoFrame></NonRealTimeMeta>"));
    EXPECT_EQ(ACFXML_E_PARSE, Walk(""));
    std::string deep;
    // 300 nested elements go past the host reader's own depth limit, before the walk's bound of 64
    // matters.
    for (int i = 0; i < 300; ++i) deep += "<a>";
    for (int i = 0; i < 300; ++i) deep += "</a>";
    EXPECT_EQ(ACFXML_E_LIMIT, Walk(deep));
    // Attribute values of any length are walked.
    EXPECT_EQ(ACF_OK, Walk(ClipXml("<VideoFrame videoCodec=\"" + std::string(100000, '9') + "_P\"/>")));
    // 100000 nines give no rate at all rather than an overflowed one.
    EXPECT_EQ(-1, m_Container->GetVideoBitRate());

    // A material identifier too short to convert fails the walk with ACF_E_INVALIDARG, logs at
    // level 1, and leaves the source mob ID nil.
    EXPECT_EQ(ACF_E_INVALIDARG, Walk(ClipXml("<TargetMaterial umidRef=\"060A2B34\"/>")));
    EXPECT_TRUE(m_Host.Logged("1 Unable to convert MobID string, ACFRESULT = 0x80000003, TelvioContainer("));
    EXPECT_TRUE(IsNil(m_Container->GetSourceMobID()));

    // Every failing host call of the walk ends it with that call's code.
    const ACFRESULT kFault = ACF_RESULT(0x8ABC0042);
    // Fails the nth host call of the walk, for nth = 1, 2 and on, until the walk makes fewer than
    // nth calls. Then nothing fired, the walk must succeed, and its call count must have passed
    // 20.
    for (unsigned nth = 1;; ++nth) {
        m_Host.m_XmlFaults->Clear();
        m_Host.m_XmlFaults->Fail(kFault, nth);
        const ACFRESULT r = Walk(CameraXml());
        if (m_Host.m_XmlFaults->Fired() == 0) {
            EXPECT_EQ(ACF_OK, r);
            EXPECT_GT(nth, 20u);
            break;
        }
        EXPECT_EQ(kFault, r) << nth;
    }
}

// The walk's own bound on nesting, whatever the host's XML reader accepts: 64
// levels are read, a deeper document is no clip XML.
TEST_F(ClipMetadata, DeepClipXmlIsNoClipXml) {
    // At 64 levels the root, 62 wrappers and TargetMaterial make exactly 64 nested elements; 65 is
    // one too deep.
    for (int levels : {64, 65}) {
        SCOPED_TRACE(levels);
        // The root, levels - 2 wrappers, and the material identifier at the bottom.
        std::string body = std::string("<TargetMaterial umidRef=\"") + kUMID + "\"/>";
        for (int i = 0; i < levels - 2; ++i) body = "<a>" + body + "</a>";
        m_Host.m_Log.clear();
        Make();
        m_Reader->AddVideo(1920, 1080);
        m_Reader->m_Xml = ClipXml(body);
        CACFPtr<AMA::IAAFClips> clips;
        // Accepted: the identifier at the bottom still reaches the source mob, and nothing is
        // logged.
        if (levels == 64) {
            CACFPtr<IAAFFile> file;
            ASSERT_EQ(ACF_OK, Request(&file));
            EXPECT_TRUE(SameMobID(MobIDOf(kUMID), m_Container->GetSourceMobID()));
            EXPECT_TRUE(m_Host.m_Log.empty());
        } else {
            // Too deep: the request answers ACF_FALSE with no collection and logs the depth once.
            EXPECT_EQ(ACF_FALSE, m_Container->GetAAFMasterClips(clips.Out()));
            EXPECT_FALSE(clips);
            ASSERT_EQ(1u, m_Host.m_Log.size());
            EXPECT_TRUE(m_Host.Logged("1 Unable to read the clip XML nested deeper than 64 levels, TelvioContainer("));
            // The walk itself ends with the reader's limit code.
            EXPECT_EQ(ACFXML_E_LIMIT, Walk(ClipXml(body)));
        }
    }
}

// --- timecode ----------------------------------------------------------------------

TEST_F(ClipMetadata, ConvertTCCountsFrames) {
    // With drop at 30 fps, a minute is 60*30-2 = 1798 frames, ten minutes 10*1798+2 = 17982, and
    // an hour 6*17982 = 107892. At 48, 50 and 60 fps the count is made at half the rate and
    // doubled: 0:0:0:1 at 60 gives 2. Hours past 23 are not wrapped: 24 hours at 30 drop give
    // 2589408.
    struct Case {
        int16_t h, m, s, f;
        bool drop;
        int32_t fps;
        uint32_t frames;
    } cases[] = {
        {0, 0, 0, 0, false, 25, 0},        {0, 0, 0, 0, true, 30, 0},         {23, 59, 59, 24, false, 25, 2159999},
        {1, 0, 0, 0, true, 30, 107892},    {1, 0, 0, 0, false, 30, 108000},   {0, 10, 0, 0, true, 30, 17982},
        {0, 1, 0, 2, true, 30, 1800},      {1, 0, 0, 0, false, 60, 216000},   {1, 0, 0, 0, true, 60, 215784},
        {0, 0, 1, 0, false, 50, 50},       {0, 0, 1, 0, false, 48, 48},       {0, 0, 0, 1, false, 60, 2},
        {24, 0, 0, 0, false, 24, 2073600}, {24, 0, 0, 0, true, 30, 2589408},
    };
    for (const Case& c : cases) {
        // The preset 0xDEAD makes a call that never writes frameCount fail every row but the last.
        uint32_t frames = 0xDEAD;
        TelvioMP4Container::ConvertTC(c.h, c.m, c.s, c.f, c.drop, c.fps, frames);
        EXPECT_EQ(c.frames, frames) << c.h << ":" << c.m << ":" << c.s << ":" << c.f << " drop " << c.drop << " at "
                                    << c.fps;
    }
}

// Each text goes through the walk and then StartTimecode at 30 fps. "40000001": the frames' tens
// digit 4 sets drop and is cleared, leaving 01:00:00:00 = 107892. "00d00000": d = 13 carries the
// pair flag 8, leaving 5, so seconds 50 give 1500 + 1. "0000A000" has 10 in the minutes' tens,
// which carries no flag.
TEST_F(ClipMetadata, StartTimecodeIsReadFromTheXmlOrSetAsideWhenMalformed) {
    struct Case {
        const char* text;
        aafFrameOffset_t start;
        aafDropType_t drop;
        bool usable;
    } cases[] = {
        {"00000001", 108000, kAAFTcNonDrop, true},
        {"40000001", 107892, kAAFTcDrop, true},        // drop flag, frames 0
        {"00800001", 108001, kAAFTcNonDrop, true},     // second frame of a pair: one frame more
        {"52301223", 23 * 107892 + 17982 + 2 * 1798 + 30 * 30 + 12, kAAFTcDrop, true},
        // Flags make a tens digit hexadecimal, in either case.
        {"C0000001", 107892, kAAFTcDrop, true},        // colour frame and drop
        {"c0000001", 107892, kAAFTcDrop, true},
        {"00d00000", 30 * 50 + 1, kAAFTcNonDrop, true},  // seconds 50 with the pair flag
        // Beyond the flags a digit above 9, a non-hexadecimal character or a text too
        // short: no start timecode rather than a made-up one or a read past the text.
        {"0A000000", 0, kAAFTcNonDrop, false},  // frames' units
        {"000A0000", 0, kAAFTcNonDrop, false},  // seconds' units
        {"0000A000", 0, kAAFTcNonDrop, false},  // minutes' tens carry no flag
        {"000000F0", 0, kAAFTcNonDrop, false},  // hours' tens carry no flag
        {"0000000b", 0, kAAFTcNonDrop, false},
        {"0000001", 0, kAAFTcNonDrop, false},
        {"", 0, kAAFTcNonDrop, false},
        {"00:00:01", 0, kAAFTcNonDrop, false},
        {"0000000x", 0, kAAFTcNonDrop, false},
        {"-0000001", 0, kAAFTcNonDrop, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Make();
        ASSERT_EQ(ACF_OK, Walk(ClipXml(std::string("<LtcChange value=\"") + c.text + "\"/>")));
        // Cleared after the walk, so the count below holds only what StartTimecode logged.
        m_Host.m_Log.clear();
        const aafTimecode_t tc = m_Container->StartTimecode(30);
        EXPECT_EQ(c.start, tc.startFrame);
        EXPECT_EQ(c.drop, tc.drop);
        // fps is echoed from the argument whether or not the text was usable.
        EXPECT_EQ(30, tc.fps);
        if (c.usable) {
            EXPECT_TRUE(m_Host.m_Log.empty());
        } else {
            ASSERT_EQ(1u, m_Host.m_Log.size());
            EXPECT_TRUE(m_Host.Logged(std::string("1 Unable to use the start timecode ") + c.text + ", TelvioContainer("));
        }
    }
    m_Host.m_Log.clear();
    Make();
    // Without an LtcChange the start is 0 and nothing is logged.
    EXPECT_EQ(0, m_Container->StartTimecode(25).startFrame) << "no LtcChange";
    EXPECT_TRUE(m_Host.m_Log.empty());
}

// Start timecodes as the master clip carries them, one table over the rate families.
// Each count is worked out from the rules: the fields as hours, minutes, seconds and
// frames after the flags are taken out; per hour, ten minutes and minute
// 86400/14400/1440 at 24 fps, 90000/15000/1500 at 25, 108000/18000/1800 at 30 and
// with drop 107892/17982/1798; at 48, 50 and 60 fps the fields count pairs of frames
// at half the rate and the sum is doubled; the pair flag adds one frame.
TEST_F(ClipMetadata, StartTimecodeCountsFramesInEveryRateFamily) {
    // Each row builds a whole master clip from the reader's edit rate, so it also checks which fps
    // each rate reaches the timecode with: 24000/1001 gives 24, 48000/1001 gives 48, and
    // 60000/1001 gives 60.
    struct Case {
        int32_t num;
        uint32_t den;
        const char* text;  // frames, seconds, minutes, hours
        aafFrameOffset_t start;
        bool drop;
        aafUInt16 fps;
    } cases[] = {
        // 23.976: 23:49:59:23, 00:00:00:00
        {24000, 1001, "23594923", 23 * 86400 + 4 * 14400 + 9 * 1440 + 59 * 24 + 23, false, 24},
        {24000, 1001, "00000000", 0, false, 24},
        // 24: 01:12:38:17; 10:03:08:01 with the colour-frame flag (8) in the frames' tens
        {24, 1, "17381201", 86400 + 14400 + 2 * 1440 + 38 * 24 + 17, false, 24},
        {24, 1, "81080310", 10 * 86400 + 3 * 1440 + 8 * 24 + 1, false, 24},
        // 25: 22:58:46:24; 19:35:15:12 with the colour-frame flag on tens digit 1
        {25, 1, "24465822", 22 * 90000 + 5 * 15000 + 8 * 1500 + 46 * 25 + 24, false, 25},
        {25, 1, "92153519", 19 * 90000 + 3 * 15000 + 5 * 1500 + 15 * 25 + 12, false, 25},
        // 29.97 without drop: 06:56:37:29; 01:00:00:00 with the pair flag
        {30000, 1001, "29375606", 6 * 108000 + 5 * 18000 + 6 * 1800 + 37 * 30 + 29, false, 30},
        {30000, 1001, "00800001", 108000 + 1, false, 30},
        // 29.97 drop: 13:47:21;05; 01:00:00;09 with drop and colour frame (c)
        {30000, 1001, "45214713", 13 * 107892 + 4 * 17982 + 7 * 1798 + 21 * 30 + 5, true, 30},
        {30000, 1001, "c9000001", 107892 + 9, true, 30},
        // 48: 08:04:27:13 in pairs; 20:00:59:05 with the pair flag (D: 8 and 5)
        {48, 1, "13270408", 2 * (8 * 86400 + 4 * 1440 + 27 * 24 + 13), false, 48},
        {48, 1, "05D90020", 2 * (20 * 86400 + 59 * 24 + 5) + 1, false, 48},
        // 47.952 counts as 48: 14:11:22:11 with the pair flag (A: 8 and 2)
        {48000, 1001, "11A21114", 2 * (14 * 86400 + 14400 + 1440 + 22 * 24 + 11) + 1, false, 48},
        // 50: 09:51:32:18; 16:15:44:04 with colour frame and pair flags
        {50, 1, "18325109", 2 * (9 * 90000 + 5 * 15000 + 1500 + 32 * 25 + 18), false, 50},
        {50, 1, "84C41516", 2 * (16 * 90000 + 15000 + 5 * 1500 + 44 * 25 + 4) + 1, false, 50},
        // 59.94 drop: 12:34:56;21 (pair 10, second frame) and 02:26:59;06
        {60000, 1001, "50D63412", 2 * (12 * 107892 + 3 * 17982 + 4 * 1798 + 56 * 30 + 10) + 1, true, 60},
        {60000, 1001, "43592602", 2 * (2 * 107892 + 2 * 17982 + 6 * 1798 + 59 * 30 + 3), true, 60},
        // 60: 05:09:07:58; 07:18:38:33 with the pair flag (B: 8 and 3)
        {60, 1, "29070905", 2 * (5 * 108000 + 9 * 1800 + 7 * 30 + 29), false, 60},
        {60, 1, "16B81807", 2 * (7 * 108000 + 18000 + 8 * 1800 + 38 * 30 + 16) + 1, false, 60},
    };
    // Pins the expression of cases[15] (59.94 drop, "50D63412") to a worked number. The frames'
    // tens digit 5 is drop plus 1, giving frames 10; D carries the pair flag, giving seconds 56.
    // 2*(12*107892 + 3*17982 + 4*1798 + 56*30 + 10) + 1 = 2*1357532 + 1 = 2715065.
    ASSERT_EQ(2715065, cases[15].start);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.num) + "/" + std::to_string(c.den));
        Make();
        m_Reader->AddVideo(1920, 1080);
        m_Reader->m_Numerator = c.num;
        m_Reader->m_Denominator = c.den;
        m_Reader->m_Xml = CameraXml(c.text);
        const std::vector<MobView> mobs = Build();
        ASSERT_EQ(2u, mobs.size());
        // The master mob and the file source mob must carry the same start timecode.
        for (const MobView& mob : mobs) {
            // Slot 0 is the timecode slot; its sequence holds one timecode component.
            const aafTimecode_t& tc = mob.slots.at(0).segment.components.at(0).timecode;
            EXPECT_EQ(c.start, tc.startFrame);
            EXPECT_EQ(c.drop ? kAAFTcDrop : kAAFTcNonDrop, tc.drop);
            EXPECT_EQ(c.fps, tc.fps);
        }
        EXPECT_TRUE(m_Host.m_Log.empty());
    }
}

// --- essence descriptors ---------------------------------------------------------

TEST_F(ClipMetadata, MPEGDescriptorFollowsProfileRasterAndRate) {
    // The expected values pair the codec text's profile part, the raster height and the scan with
    // the descriptor. For 1080 interlaced each field shows 540 of 544 stored lines from offset 4;
    // for 1080 progressive it is 1080 of 1088 from offset 8; 720 shows and stores 720 either way.
    struct Case {
        const char* codec;
        uint16_t height;
        bool progressive;
        int32_t num;
        uint32_t den;
        aafUInt8 profile;
        aafUInt32 vertical;
        aafColorSiting_t siting;
        aafUInt32 displayed, yOffset, stored;
        aafFrameLayout_t layout;
        aafInt32 line1, line2;
        aafUInt16 maxGOP;
        aafUInt32 labelData2;
    } cases[] = {
        {"HD25_MP@H-14", 1080, false, 25, 1, 0x46, 2, kAAFUnknownSiting, 540, 4, 544, kAAFSeparateFields, 21, 584, 12, 0x0105},
        {"HD50_422P@HL", 1080, true, 30000, 1001, 0x82, 1, kAAFRec601, 1080, 8, 1088, kAAFFullFrame, 42, 0, 15, 0x0104},
        {"HD35_MP@HL", 1080, false, 24000, 1001, 0x44, 2, kAAFUnknownSiting, 540, 4, 544, kAAFSeparateFields, 21, 584, 15, 0x0103},
        {"HD35_OTHER", 720, false, 50, 1, 0x44, 2, kAAFUnknownSiting, 720, 0, 720, kAAFSeparateFields, 26, 0, 15, 0x0103},
        {"HD35_MP@HL", 720, true, 60000, 1001, 0x44, 2, kAAFUnknownSiting, 720, 0, 720, kAAFFullFrame, 26, 0, 15, 0x0103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.height));
        Make();
        m_Reader->AddVideo(1920, c.height);
        m_Reader->m_Numerator = c.num;
        m_Reader->m_Denominator = c.den;
        // The clip is mp4, so formatFps alone decides progressive ("25p") or interlaced ("50i").
        ASSERT_EQ(ACF_OK, Walk(ClipXml(std::string("<VideoFrame videoCodec=\"") + c.codec + "\" formatFps=\"" +
                                       (c.progressive ? "25p" : "50i") + "\"/><VideoLayout aspectRatio=\"16:9\"/>")));
        PrepareDescriptors();
        // EditRate reads the container's checked rate, as a build would hand it to the video
        // descriptors.
        ASSERT_EQ(0, m_Container->CreateMPEGDescriptor(nullptr, 0, EditRate()));
        ASSERT_EQ(1u, SubCount());
        auto mpeg = Sub<IAAFMPEGVideoDescriptor>(0, IID_IAAFMPEGVideoDescriptor);
        ASSERT_TRUE(mpeg);
        aafUInt8 profile = 0;
        aafUInt16 maxGOP = 0;
        aafUInt32 bitRate = 0;
        mpeg->GetProfileAndLevel(&profile);
        mpeg->GetMaxGOP(&maxGOP);
        EXPECT_EQ(c.profile, profile);
        EXPECT_EQ(c.maxGOP, maxGOP);
        // 0 means the bit rate property is present, because each row's codec text carries a rate.
        EXPECT_EQ(0, mpeg->GetBitRate(&bitRate));
        auto cdci = Query<IAAFCDCIDescriptor>(mpeg.Get(), IID_IAAFCDCIDescriptor);
        aafUInt32 horizontal = 0, vertical = 0;
        aafColorSiting_t siting = 0;
        aafInt32 width = 0;
        cdci->GetHorizontalSubsampling(&horizontal);
        cdci->GetVerticalSubsampling(&vertical);
        cdci->GetColorSiting(&siting);
        cdci->GetComponentWidth(&width);
        EXPECT_EQ(2u, horizontal);
        EXPECT_EQ(c.vertical, vertical);
        EXPECT_EQ(c.siting, siting);
        EXPECT_EQ(8, width);
        auto image = Query<IAAFDigitalImageDescriptor>(mpeg.Get(), IID_IAAFDigitalImageDescriptor);
        aafUID_t label{};
        image->GetCompression(&label);
        EXPECT_EQ(0x04010202u, label.Data1);
        EXPECT_EQ(c.labelData2, label.Data2);
        EXPECT_EQ(0x0300u, label.Data3);
        EXPECT_EQ(0x06, label.Data4[0]);
        aafUInt32 h = 0, w = 0, sh = 0, sw = 0, th = 0, tw = 0;
        aafInt32 x = -1, y = -1, sx = -1, sy = -1;
        image->GetDisplayView(&h, &w, &x, &y);
        image->GetSampledView(&sh, &sw, &sx, &sy);
        image->GetStoredView(&th, &tw);
        EXPECT_EQ(c.displayed, h);
        EXPECT_EQ(static_cast<aafInt32>(c.yOffset), y);
        EXPECT_EQ(0, x);
        EXPECT_EQ(c.stored, sh);
        EXPECT_EQ(0, sy);
        EXPECT_EQ(c.stored, th);
        EXPECT_EQ(1920u, w);
        EXPECT_EQ(1920u, sw);
        EXPECT_EQ(1920u, tw);
        aafFrameLayout_t layout = -1;
        image->GetFrameLayout(&layout);
        EXPECT_EQ(c.layout, layout);
        aafInt32 lines[2] = {};
        image->GetVideoLineMap(2, lines);
        EXPECT_EQ(c.line1, lines[0]);
        EXPECT_EQ(c.line2, lines[1]);
        aafRational_t aspect{};
        image->GetImageAspectRatio(&aspect);
        EXPECT_EQ(16, aspect.numerator);
        EXPECT_EQ(9, aspect.denominator);
        auto file = Query<IAAFFileDescriptor>(mpeg.Get(), IID_IAAFFileDescriptor);
        aafLength_t length = 0;
        aafRational_t rate{};
        file->GetLength(&length);
        file->GetSampleRate(&rate);
        // The length is the reader's m_Duration of 300, and the sample rate is the reader's edit
        // rate.
        EXPECT_EQ(300, length);
        EXPECT_EQ(c.num, rate.numerator);
    }
}

TEST_F(ClipMetadata, MPEGDescriptorOmitsAMissingBitRateAndFailsAnUnknownRasterOrRate) {
    Make();
    m_Reader->AddVideo(1920, 1080);
    // "MPEG_MP@HL" carries no number, so the descriptor must leave the bit rate property absent.
    ASSERT_EQ(ACF_OK, Walk(ClipXml("<VideoFrame videoCodec=\"MPEG_MP@HL\"/>")));
    PrepareDescriptors();
    ASSERT_EQ(0, m_Container->CreateMPEGDescriptor(nullptr, 0, EditRate()));
    aafUInt32 bitRate = 0;
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, Sub<IAAFMPEGVideoDescriptor>(0, IID_IAAFMPEGVideoDescriptor)->GetBitRate(&bitRate));

    // A raster outside the table ends it; an edit rate that is no frame rate ends
    // the build before any descriptor is asked for.
    m_Reader->Tracks()[0]->VideoFormat.wHeight = 1000;
    // A height of 1000 is outside the raster table: the call fails, checked through ResultOf, and
    // the height is logged.
    EXPECT_EQ(static_cast<ACFRESULT>(0x8AEA0005),
              ResultOf([&] { m_Container->CreateMPEGDescriptor(nullptr, 0, EditRate()); }));
    EXPECT_TRUE(m_Host.Logged("1 Unable to find the picture views of height 1000, TelvioContainer("));
    m_Reader->Tracks()[0]->VideoFormat.wHeight = 1080;
    // A zero denominator is refused by the request before any descriptor is asked for, and the
    // rate is logged as written.
    m_Reader->m_Denominator = 0;
    m_Reader->m_Xml = CameraXml();
    EXPECT_EQ(ACF_E_NOTIMPL, Request());
    EXPECT_TRUE(m_Host.Logged("1 Unable to use the video edit rate 30000/0, TelvioContainer("));
    // Still the one sub-descriptor made above: the refused request added nothing to this multiple
    // descriptor.
    EXPECT_EQ(1u, SubCount());
}

// nDVFrameSize counts only when the codec text has no rate. 144000 and 120000 select the 25 Mbit/s
// labels, 288000 and 240000 the 50 Mbit/s ones, and any other size keeps the 50 Mbit/s labels. The
// second line of the line map follows the rate: 335 for 25 fps, 285 for 29.97.
TEST_F(ClipMetadata, DVDescriptorLabelAndLineMapFollowProfileRateAndFrameSize) {
    struct Case {
        const char* codec;
        int32_t num;
        uint32_t den;
        aafUInt32 horizontal, vertical;
        aafUInt16 labelData2, labelData3;
        aafInt32 line2;
        uint64_t frameSize;  // as the index gives it
    } cases[] = {
        {"DV25_411", 25, 1, 4, 1, 0x0201, 0x0200, 335, 144000},        // IEC 25 Mbit/s 625/50
        {"DV25_420", 30000, 1001, 2, 2, 0x0202, 0x0100, 285, 120000},  // 25 Mbit/s 525/59
        {"DV50_422", 25, 1, 2, 1, 0x0202, 0x0400, 335, 288000},        // 50 Mbit/s 625/50
        {"DV50_422", 30000, 1001, 2, 1, 0x0202, 0x0300, 285, 240000},  // 50 Mbit/s 525/59
        // 25 frames per second written as 2500/100: the 625/50 label and line map alike.
        {"DV25_411", 2500, 100, 4, 1, 0x0201, 0x0200, 335, 144000},
        // The clip XML's bit rate rules over the frame size.
        {"DV50_422", 25, 1, 2, 1, 0x0202, 0x0400, 335, 144000},
        // A clip XML without a bit rate: the frame size tells 25 from 50 Mbit/s ...
        {"DV_411", 25, 1, 4, 1, 0x0201, 0x0200, 335, 144000},
        {"DV_411", 30000, 1001, 4, 1, 0x0202, 0x0100, 285, 120000},
        {"DV_422", 25, 1, 2, 1, 0x0202, 0x0400, 335, 288000},
        {"DV_422", 30000, 1001, 2, 1, 0x0202, 0x0300, 285, 240000},
        // ... and a size of neither keeps the 50 Mbit/s labels.
        {"DV_411", 25, 1, 4, 1, 0x0202, 0x0400, 335, 0},
        {"DV_411", 30000, 1001, 4, 1, 0x0202, 0x0300, 285, 119999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.num) + " " + std::to_string(c.frameSize));
        Make(L"/clips/A001.AVI");
        // 576 lines for the 25 fps rates, written as 25/1 or 2500/100, and 480 for 30000/1001.
        m_Reader->AddVideo(720, c.num == 25 || c.num == 2500 ? 576 : 480).VideoFormat.nDVFrameSize = c.frameSize;
        m_Reader->m_Numerator = c.num;
        m_Reader->m_Denominator = c.den;
        ASSERT_EQ(ACF_OK, Walk(ClipXml(std::string("<VideoFrame videoCodec=\"") + c.codec +
                                       "\" captureFps=\"25p\"/><VideoLayout aspectRatio=\"4:3\"/>")));
        PrepareDescriptors();
        ASSERT_EQ(0, m_Container->CreateDVDescriptor(nullptr, 0, EditRate()));
        auto cdci = Sub<IAAFCDCIDescriptor>(0, IID_IAAFCDCIDescriptor);
        ASSERT_TRUE(cdci);
        // DV gets a plain CDCI descriptor, not an MPEG one.
        EXPECT_FALSE(Query<IAAFMPEGVideoDescriptor>(cdci.Get(), IID_IAAFMPEGVideoDescriptor));
        aafUInt32 horizontal = 0, vertical = 0;
        aafColorSiting_t siting = 0;
        cdci->GetHorizontalSubsampling(&horizontal);
        cdci->GetVerticalSubsampling(&vertical);
        cdci->GetColorSiting(&siting);
        EXPECT_EQ(c.horizontal, horizontal);
        EXPECT_EQ(c.vertical, vertical);
        EXPECT_EQ(kAAFRec601, siting);
        auto image = Query<IAAFDigitalImageDescriptor>(cdci.Get(), IID_IAAFDigitalImageDescriptor);
        aafUID_t label{};
        image->GetCompression(&label);
        EXPECT_EQ(0x04010202u, label.Data1);
        EXPECT_EQ(c.labelData2, label.Data2);
        EXPECT_EQ(c.labelData3, label.Data3);
        aafInt32 lines[2] = {};
        image->GetVideoLineMap(2, lines);
        // The first line of the map is 23 in every row.
        EXPECT_EQ(23, lines[0]);
        EXPECT_EQ(c.line2, lines[1]);
    }
    // The one step of its own: making the CDCI descriptor.
    Make(L"/clips/A001.AVI");
    m_Reader->AddVideo(720, 576);
    ASSERT_EQ(ACF_OK, Walk(ClipXml("<VideoFrame videoCodec=\"DV25_411\"/>")));
    PrepareDescriptors();
    // Fails the first class-definition CreateInstance, the CDCI descriptor's; the code comes back
    // as the call's result and in the log line.
    ASSERT_EQ(S_OK, AAFLayerSetFault("IAAFClassDef::CreateInstance", 1, AAFRESULT_INTERNAL_ERROR));
    EXPECT_EQ(static_cast<ACFRESULT>(0x8AEA000A),
              ResultOf([&] { m_Container->CreateDVDescriptor(nullptr, 0, EditRate()); }));
    EXPECT_TRUE(m_Host.Logged("1 Unable to create CDCI Descriptor, AAFResult = 0x80120168, TelvioContainer("));

    // A profile outside 411, 420 and 422 has no subsampling.
    Make(L"/clips/A001.AVI");
    m_Reader->AddVideo(720, 576);
    ASSERT_EQ(ACF_OK, Walk(ClipXml("<VideoFrame videoCodec=\"DV25_444\"/>")));
    PrepareDescriptors();
    EXPECT_EQ(static_cast<ACFRESULT>(0x8AEA0005),
              ResultOf([&] { m_Container->CreateDVDescriptor(nullptr, 0, EditRate()); }));
    EXPECT_TRUE(m_Host.Logged("1 Unable to Set CDCI Descriptor subsampling of an unknown DV profile, TelvioContainer("));
    // No sub-descriptor is left behind after the failed profile.
    EXPECT_EQ(0u, SubCount());
}

// The picture aspect ratio: the clip XML's when both its terms are above zero,
// else the display aspect ratio the essence states, with the XML value set aside
// logged; the XML's as it is when the essence states none.
TEST_F(ClipMetadata, ImageAspectRatioFromTheXmlOrTheEssence) {
    // The code is matched against the raster: with 1440x1080 and 720x576, code 2 gives 4:3 and
    // code 3 gives 16:9. Code 1 gives the raster's own reduced shape, 1280x720 giving 16:9 and
    // 720x576 giving 5:4; code 4 gives 221:100. Codes 0, 5 and 15 keep the XML value, even 16:0,
    // without a log line. A lone "16" was walked as 0:16, which is what the log line names.
    struct Case {
        const wchar_t* path;
        uint16_t width, height;
        const char* layout;   // the aspectRatio value; null: no VideoLayout
        uint8_t code;         // MPEG-2 aspect_ratio_information
        bool wide;            // DV 16:9 flag
        aafInt32 num, den;
        const char* setAside;  // the value in the log line, or null for none
    } cases[] = {
        {L"/c.mp4", 1920, 1080, "16:9", 2, false, 16, 9, nullptr},
        {L"/c.mp4", 1920, 1080, nullptr, 3, false, 16, 9, nullptr},
        {L"/c.mp4", 1920, 1080, "0:0", 3, false, 16, 9, nullptr},
        {L"/c.mp4", 1920, 1080, "16:0", 3, false, 16, 9, "16:0"},
        {L"/c.mp4", 1920, 1080, "16", 3, false, 16, 9, "0:16"},
        // Anamorphic rasters: the stated ratio, never the stored raster's.
        {L"/c.mp4", 1440, 1080, "-16:-9", 3, false, 16, 9, "-16:-9"},
        {L"/c.mp4", 1440, 1080, nullptr, 2, false, 4, 3, nullptr},
        {L"/c.mp4", 720, 576, "-1:1", 3, false, 16, 9, "-1:1"},
        {L"/c.mp4", 720, 576, nullptr, 2, false, 4, 3, nullptr},
        // Square samples: the picture's own shape.
        {L"/c.mp4", 1280, 720, nullptr, 1, false, 16, 9, nullptr},
        {L"/c.mp4", 720, 576, nullptr, 1, false, 5, 4, nullptr},
        {L"/c.mp4", 1920, 1080, nullptr, 4, false, 221, 100, nullptr},
        // A reserved code, or no sequence header: today's answer.
        {L"/c.mp4", 1920, 1080, nullptr, 0, false, 0, 0, nullptr},
        {L"/c.mp4", 1920, 1080, "16:0", 5, false, 16, 0, nullptr},
        {L"/c.mp4", 1920, 1080, "16:0", 15, false, 16, 0, nullptr},
        // DV: its 16:9 flag, 4:3 without it.
        {L"/c.avi", 720, 576, "4:3", 0, true, 4, 3, nullptr},
        {L"/c.avi", 720, 576, nullptr, 0, true, 16, 9, nullptr},
        {L"/c.avi", 720, 480, "0:3", 0, false, 4, 3, "0:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + (c.layout ? c.layout : "-") +
                     " code " + std::to_string(c.code));
        m_Host.m_Log.clear();
        Make(c.path);
        m_Reader->AddVideo(c.width, c.height);
        m_Reader->m_Facts.nAspectRatioInformation = c.code;
        m_Reader->m_Facts.bDVWide = c.wide;
        const bool avi = std::wstring(c.path).find(L".avi") != std::wstring::npos;
        // DV rows need a 25 fps rate instead of the reader's 30000/1001 default.
        if (avi) m_Reader->m_Numerator = 25, m_Reader->m_Denominator = 1;
        ASSERT_EQ(ACF_OK, Walk(ClipXml(std::string("<VideoFrame videoCodec=\"") + (avi ? "DV25_411" : "HD35_MP@HL") +
                                       "\" formatFps=\"50i\" captureFps=\"50i\"/>" +
                                       (c.layout ? std::string("<VideoLayout aspectRatio=\"") + c.layout + "\"/>" : ""))));
        PrepareDescriptors();
        const int32_t made = avi ? m_Container->CreateDVDescriptor(nullptr, 0, EditRate())
                                 : m_Container->CreateMPEGDescriptor(nullptr, 0, EditRate());
        ASSERT_EQ(0, made);
        auto image = Sub<IAAFDigitalImageDescriptor>(0, IID_IAAFDigitalImageDescriptor);
        ASSERT_TRUE(image);
        // Preset to -7 so that a getter that writes nothing fails every row.
        aafRational_t aspect{-7, -7};
        image->GetImageAspectRatio(&aspect);
        EXPECT_EQ(c.num, aspect.numerator);
        EXPECT_EQ(c.den, aspect.denominator);
        if (c.setAside) {
            EXPECT_EQ(1u, m_Host.m_Log.size());
            EXPECT_TRUE(m_Host.Logged(std::string("1 Unable to use the picture aspect ratio ") + c.setAside +
                                      " of the clip XML, TelvioContainer("));
        } else {
            EXPECT_TRUE(m_Host.m_Log.empty());
        }
    }
}

// Average bytes per second are 48000 * channels * bits / 8, and the block align is channels * bits
// / 8. Example: 2 channels of 16 bits give 192000 and 4. The XML depth changes only the
// quantization bits: LPCM20 in 24-bit samples still gives 288000 and 6.
TEST_F(ClipMetadata, PCMDescriptorTakesTheTracksFormatAndTheXmlsDepth) {
    struct Case {
        const char* audioCodec;  // null: no AudioRecPort
        uint32_t channels, bits;
        uint64_t samples;
        aafUInt32 averageBPS;
        aafUInt16 blockAlign;
        aafUInt32 quantization;
        const char* setAside;  // the log line's depth when the clip XML's is not used
    } cases[] = {
        {"LPCM16", 2, 16, 19200, 192000, 4, 16, nullptr},
        {"LPCM16", 1, 16, 19200, 96000, 2, 16, nullptr},
        {"LPCM24", 4, 24, 19200, 576000, 12, 24, nullptr},
        // No depth in the clip XML: the track's own.
        {nullptr, 2, 24, 19200, 288000, 6, 24, nullptr},
        // More than 2^31 samples (12.4 hours at 48 kHz).
        {"LPCM16", 1, 16, 3000000000ull, 96000, 2, 16, nullptr},
        // 20 significant bits in 24-bit samples.
        {"LPCM20", 2, 24, 19200, 288000, 6, 20, nullptr},
        // A depth the track's samples cannot hold, or none at all: the track's own.
        {"LPCM24", 2, 16, 19200, 192000, 4, 16, "24 of a 16-bit"},
        {"LPCM0", 2, 16, 19200, 192000, 4, 16, "0 of a 16-bit"},
        {"LPCM2147483647", 1, 24, 19200, 144000, 3, 24, "2147483647 of a 24-bit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.audioCodec ? c.audioCodec : "-") + " " + std::to_string(c.bits));
        m_Host.m_Log.clear();
        Make();
        m_Reader->AddVideo(1920, 1080);
        m_Reader->AddAudio(c.channels, c.samples, c.bits);
        ASSERT_EQ(ACF_OK, Walk(ClipXml(c.audioCodec ? std::string("<AudioRecPort audioCodec=\"") + c.audioCodec + "\"/>"
                                                    : std::string())));
        PrepareDescriptors();
        // Track ID 1 is the first audio track, as CTestClipReader numbers them.
        ASSERT_EQ(0, m_Container->CreatePCMDescriptor(nullptr, 1));
        auto pcm = Sub<IAAFPCMDescriptor>(0, IID_IAAFPCMDescriptor);
        ASSERT_TRUE(pcm);
        aafUInt32 bps = 0;
        aafUInt16 align = 0;
        pcm->GetAverageBPS(&bps);
        pcm->GetBlockAlign(&align);
        EXPECT_EQ(c.averageBPS, bps);
        EXPECT_EQ(c.blockAlign, align);
        auto sound = Query<IAAFSoundDescriptor>(pcm.Get(), IID_IAAFSoundDescriptor);
        aafUInt32 channels = 0, quantization = 0;
        aafRational_t rate{};
        aafUID_t label{};
        sound->GetChannelCount(&channels);
        sound->GetQuantizationBits(&quantization);
        sound->GetAudioSamplingRate(&rate);
        sound->GetCompression(&label);
        EXPECT_EQ(c.channels, channels);
        EXPECT_EQ(c.quantization, quantization);
        EXPECT_EQ(48000, rate.numerator);
        EXPECT_EQ(1, rate.denominator);
        EXPECT_EQ(0x0F020202u, label.Data1);
        EXPECT_EQ(0x0301u, label.Data2);
        EXPECT_EQ(0x0100u, label.Data3);
        auto file = Query<IAAFFileDescriptor>(pcm.Get(), IID_IAAFFileDescriptor);
        aafLength_t length = 0;
        file->GetLength(&length);
        // The sample count goes through unchanged, even 3000000000.
        EXPECT_EQ(static_cast<aafLength_t>(c.samples), length);
        if (c.setAside) {
            EXPECT_EQ(1u, m_Host.m_Log.size());
            EXPECT_TRUE(m_Host.Logged(std::string("1 Unable to use the audio bit depth ") + c.setAside +
                                      " track, TelvioContainer("));
        } else {
            EXPECT_TRUE(m_Host.m_Log.empty());
        }
    }
    // An AVI clip's PCM is little-endian: no compression label, for the big-endian
    // one would have an editor that honours it play noise.
    Make(L"/clips/A001.AVI");
    m_Reader->AddVideo(720, 576);
    // Audio_Codec_LPCM in an AVI: no compression label, and 16 quantization bits from the XML.
    m_Reader->AddAudio(2, 19200).AudioFormat.nCodecType = Audio_Codec_LPCM;
    ASSERT_EQ(ACF_OK, Walk(ClipXml("<AudioRecPort audioCodec=\"LPCM16\"/>")));
    PrepareDescriptors();
    ASSERT_EQ(0, m_Container->CreatePCMDescriptor(nullptr, 1));
    {
        auto sound = Sub<IAAFSoundDescriptor>(0, IID_IAAFSoundDescriptor);
        ASSERT_TRUE(sound);
        aafUID_t label{};
        EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, sound->GetCompression(&label));
        aafUInt32 quantization = 0;
        sound->GetQuantizationBits(&quantization);
        EXPECT_EQ(16u, quantization);
    }
    // Audio that is not big-endian PCM has no label here.
    Make();
    // An mp4 clip with "sowt" audio and no video: the descriptor call fails and logs the codec.
    m_Reader->AddAudio(2, 100).AudioFormat.nCodecType = Audio_Codec_SOWT;
    PrepareDescriptors();
    EXPECT_EQ(static_cast<ACFRESULT>(0x8AEA0005), ResultOf([&] { m_Container->CreatePCMDescriptor(nullptr, 0); }));
    EXPECT_TRUE(m_Host.Logged(
        "1 Unable to Set Sound Descriptor Compression of audio codec 0x5000 (little-endian PCM 'sowt'), TelvioContainer("));
    EXPECT_EQ(0u, SubCount());
}

// --- the master clip -------------------------------------------------------------

void ExpectSlots(const MobView& mob, const std::vector<std::wstring>& names, const std::vector<aafUInt32>& physical) {
    // Slot IDs must equal their positions from 0, with the names and physical numbers given in
    // that order.
    ASSERT_EQ(names.size(), mob.slots.size());
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(k, mob.slots[k].id);
        EXPECT_EQ(names[k], mob.slots[k].name);
        EXPECT_EQ(physical[k], mob.slots[k].physical);
    }
}

TEST_F(ClipMetadata, StereoClipWithoutAttributeCallbackBuildsBothMobs) {
    // The names come from the part after the platform's own path separator.
#ifdef _WIN32
    Make(L"C:\\clips\\A001.b.MP4");
#else
    Make(L"/clips/A001.b.MP4");
#endif
    // The video track starts at frame 1 and the audio at 2002, in 48 kHz units.
    m_Reader->AddVideo(1920, 1080, 1);
    m_Reader->AddAudio(2, 160160).AudioFormat.nStartTime = 2002;
    m_Reader->m_Xml = CameraXml();
    const std::vector<MobView> mobs = Build();
    ASSERT_EQ(2u, mobs.size());
    const MobView& master = mobs[0];
    const MobView& source = mobs[1];
    // The master takes the file name without its last extension only; the source keeps the whole
    // file name.
    EXPECT_EQ(L"A001.b", master.name);
    EXPECT_EQ(L"A001.b.MP4", source.name);
    EXPECT_FALSE(IsNil(master.id)) << "the identifier the SDK gave it";
    EXPECT_TRUE(SameMobID(MobIDOf(kUMID), source.id));
    for (const MobView* mob : {&master, &source}) ExpectSlots(*mob, {L"TC1", L"V1", L"A1", L"A2"}, {1, 1, 1, 2});

    // Timecode slots: both start at the XML's 01:00:00:00, origin of the source's
    // at the video track's edit-list start.
    for (const MobView* mob : {&master, &source}) {
        const ComponentView& tc = mob->slots[0].segment;
        ASSERT_EQ("sequence", tc.kind);
        ASSERT_EQ(1u, tc.components.size());
        EXPECT_EQ("timecode", tc.components[0].kind);
        // 01:00:00:00 at 30 fps, over the 300 frames of m_Duration.
        EXPECT_EQ(108000, tc.components[0].timecode.startFrame);
        EXPECT_EQ(30, tc.components[0].timecode.fps);
        EXPECT_EQ(300, tc.components[0].length);
    }
    // Only the source's timecode slot gets the video start as origin; the master's stays 0.
    EXPECT_EQ(1, source.slots[0].origin);
    EXPECT_EQ(0, master.slots[0].origin);

    // Master slots: no filler, one source clip each, into the source slot of the same ID.
    for (size_t k = 1; k < 4; ++k) {
        const ComponentView& seq = master.slots[k].segment;
        ASSERT_EQ(1u, seq.components.size());
        const ComponentView& clip = seq.components[0];
        EXPECT_EQ("source_clip", clip.kind);
        // 300 frames less the start frame of 1, which is also the clip's start time.
        EXPECT_EQ(299, clip.length);
        EXPECT_EQ(k, clip.reference.sourceSlotID);
        EXPECT_EQ(1, clip.reference.startTime);
        EXPECT_TRUE(SameMobID(source.id, clip.reference.sourceID));
        EXPECT_EQ(30000, master.slots[k].rate.numerator);
    }
    // Source slots: the end of the chain, in the track's own units.
    EXPECT_EQ(1, source.slots[1].origin);
    EXPECT_EQ(300, source.slots[1].segment.length);
    for (size_t k = 2; k < 4; ++k) {
        // Audio origins and lengths stay in samples at the track's 48000 rate.
        EXPECT_EQ(2002, source.slots[k].origin);
        EXPECT_EQ(48000, source.slots[k].rate.numerator);
        EXPECT_EQ(160160, source.slots[k].segment.length);
        // A nil source ID ends the reference chain at the file source mob.
        EXPECT_TRUE(IsNil(source.slots[k].segment.reference.sourceID));
    }
    ASSERT_TRUE(source.descriptor);
    aafUInt32 subs = 0;
    source.descriptor->CountFileDescriptors(&subs);
    // One sub-descriptor for the video track, then one for the stereo audio track.
    EXPECT_EQ(2u, subs);
    CACFPtr<IAAFFileDescriptor> first, second;
    source.descriptor->GetFileDescriptorAt(0, first.Out());
    source.descriptor->GetFileDescriptorAt(1, second.Out());
    EXPECT_TRUE(Query<IAAFMPEGVideoDescriptor>(first.Get(), IID_IAAFMPEGVideoDescriptor));
    EXPECT_TRUE(Query<IAAFPCMDescriptor>(second.Get(), IID_IAAFPCMDescriptor));
    auto essence = Query<IAAFEssenceDescriptor>(source.descriptor.Get(), IID_IAAFEssenceDescriptor);
    CACFPtr<IAAFLocator> locator;
    ASSERT_EQ(0, essence->GetLocatorAt(0, locator.Out()));
    aafCharacter url[256] = {};
    locator->GetPath(url, sizeof url);
#ifdef _WIN32
    EXPECT_EQ(std::wstring(L"file:///C:/clips/A001.b.MP4"), url);
#else
    EXPECT_EQ(std::wstring(L"file:///clips/A001.b.MP4"), url);
#endif
    EXPECT_TRUE(m_Host.m_Log.empty());
}

// Each SOURCEMOBID value pairs a path with an identifier after "*". The entry naming another file
// is passed over, and the one naming this file gives the source mob its ID.
TEST_F(ClipMetadata, AttributesGiveIdentifiersAndAStartOffset) {
    const char kMaster[] = "060A2B340101010501010F2013000000111111111111411181111111111111AA";
    const char kSource[] = "060A2B340101010501010F2013000000222222222222422282222222222222BB";
    CAttributes attributes;
    attributes.m_Values = {
        {"_AMA_SOURCEMOBID0", std::string("/clips/other.MP4*") + kMaster},
        {"_AMA_SOURCEMOBID1", std::string("/clips/A001.MP4*x*") + kSource},
        {"_AMA_MASTERMOBID", kMaster},
        {"_AMA_MASTERSTARTOFFSET", std::to_string(108000 - 108000)},  // an hour before 01:00:00:00
    };
    Make(L"/clips/A001.MP4");
    m_Container->SetAttributeCallback(&attributes);
    m_Reader->AddVideo(1920, 1080);
    m_Reader->AddAudio(2, 160160);
    m_Reader->m_Xml = CameraXml();
    const std::vector<MobView> mobs = Build();
    ASSERT_EQ(2u, mobs.size());
    EXPECT_TRUE(SameMobID(MobIDOf(kMaster), mobs[0].id));
    EXPECT_TRUE(SameMobID(MobIDOf(kSource), mobs[1].id));
    EXPECT_EQ((std::vector<std::string>{"_AMA_SOURCEMOBID0", "_AMA_SOURCEMOBID1", "_AMA_MASTERMOBID",
                                        "_AMA_MASTERSTARTOFFSET"}),
              attributes.m_Asked);
    for (const MobView& mob : mobs) ExpectSlots(mob, {L"TC1", L"V1", L"A1", L"A2"}, {1, 1, 1, 2});
    const ComponentView& tc = mobs[0].slots[0].segment.components.at(0);
    // An offset equal to the start gives a master start of 0. Each master slot then opens with
    // 108000 frames of filler before the source clip, while the source's timecode keeps 108000.
    EXPECT_EQ(0, tc.timecode.startFrame);
    EXPECT_EQ(300 + 108000, tc.length);
    EXPECT_EQ(108000, mobs[1].slots[0].segment.components.at(0).timecode.startFrame);
    for (size_t k = 1; k < 4; ++k) {
        const ComponentView& seq = mobs[0].slots[k].segment;
        ASSERT_EQ(2u, seq.components.size());
        EXPECT_EQ("filler", seq.components[0].kind);
        EXPECT_EQ(108000, seq.components[0].length);
        EXPECT_TRUE(SameMobID(MobIDOf(kSource), seq.components[1].reference.sourceID));
    }
}

// The offset is the XML start less the attribute value, taken within a day. Example: "216000"
// gives 108000 - 216000 + 2592000 = 2484000 frames of filler, with the master starting at 216000.
// A value a day later than the start gives no filler. An empty value is treated as no offset.
TEST_F(ClipMetadata, MasterStartOffsetStaysWithinADay) {
    // Frames of a day at 30 fps without drop: 2592000. Start 01:00:00:00 = 108000.
    struct Case {
        std::string value;
        aafLength_t offset;
        aafFrameOffset_t masterStart;
    } cases[] = {
        {"", 0, 108000},
        {"108000", 0, 108000},
        {"0", 108000, 0},
        {"216000", 2592000 - 108000, 216000},               // after the start: across midnight
        {std::to_string(108000 + 2592000), 0, 108000},      // a day after: the same frame
        {std::to_string(216000 + 2 * 2592000), 2592000 - 108000, 216000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CAttributes attributes;
        attributes.m_Values = {{"_AMA_SOURCEMOBID0", "elsewhere*"},
                               {"_AMA_MASTERMOBID", "060A2B340101010501010F2013000000333333333333433383333333333333CC"},
                               {"_AMA_MASTERSTARTOFFSET", c.value}};
        Make();
        m_Container->SetAttributeCallback(&attributes);
        m_Reader->AddVideo(1920, 1080);
        m_Reader->m_Xml = CameraXml();
        const std::vector<MobView> mobs = Build();
        ASSERT_EQ(2u, mobs.size());
        const ComponentView& tc = mobs[0].slots[0].segment.components.at(0);
        EXPECT_EQ(c.masterStart, tc.timecode.startFrame);
        EXPECT_EQ(300 + c.offset, tc.length);
        const ComponentView& video = mobs[0].slots[1].segment;
        // Filler appears only when the offset is not zero.
        EXPECT_EQ(c.offset == 0 ? 1u : 2u, video.components.size());
        EXPECT_EQ(300 + c.offset, video.length);
    }
}

// Each channel gets its own slot, so tracks of 2, 2 and 1 channels give A1 to A5 with physical
// numbers 1 to 5.
TEST_F(ClipMetadata, StereoTracksFollowedByMoreTracksKeepTheirOwnSlots) {
    Make();
    m_Reader->AddVideo(1920, 1080);
    m_Reader->AddAudio(2, 1000);
    m_Reader->AddAudio(2, 2000);
    m_Reader->AddAudio(1, 3000);
    m_Reader->m_Xml = CameraXml();
    const std::vector<MobView> mobs = Build();
    ASSERT_EQ(2u, mobs.size());
    const std::vector<std::wstring> names = {L"TC1", L"V1", L"A1", L"A2", L"A3", L"A4", L"A5"};
    for (const MobView& mob : mobs) ExpectSlots(mob, names, {1, 1, 1, 2, 3, 4, 5});
    const aafLength_t samples[] = {0, 0, 1000, 1000, 2000, 2000, 3000};
    for (size_t k = 1; k < names.size(); ++k) {
        SCOPED_TRACE(k);
        // The master clip and the source slot it references are the same track and channel.
        const aafSlotID_t target = mobs[0].slots[k].segment.components.at(0).reference.sourceSlotID;
        // Each master reference must land on the source slot of the same name; for audio, that
        // slot's length is its track's sample count.
        ASSERT_LT(target, mobs[1].slots.size());
        EXPECT_EQ(names[k], mobs[1].slots[target].name);
        if (k >= 2) {
            EXPECT_EQ(samples[k], mobs[1].slots[target].segment.length);
        }
    }
}

// The clip XML names no material, yet the source mob gets an ID, keeps it over two requests on one
// container, and the master references it.
TEST_F(ClipMetadata, AFileWithoutIdentifierKeepsOneOfItsOwn) {
    Make();
    m_Reader->AddVideo(1920, 1080);
    m_Reader->m_Xml = ClipXml("<LtcChange value=\"00000000\"/>");
    const std::vector<MobView> first = Build();
    const std::vector<MobView> second = Build();
    ASSERT_EQ(2u, first.size());
    ASSERT_EQ(2u, second.size());
    EXPECT_FALSE(IsNil(first[1].id));
    EXPECT_TRUE(SameMobID(first[1].id, second[1].id));
    EXPECT_TRUE(SameMobID(first[1].id, second[0].slots[1].segment.components.at(0).reference.sourceID));
}

// Without an identifier from the host or the clip XML, the file source mob's is
// derived from the file's size and its metadata ranges (64 MiB of them at most):
// the same file gets the same one in every container, a change in the metadata
// another.
TEST_F(ClipMetadata, SourceMobIDIsDerivedFromTheFilesMetadata) {
    const std::string path = containertest::UniqueTempPath("identity_clip.MP4");
    const std::wstring widePath(path.begin(), path.end());
    const size_t kLimit = 64u * 1024 * 1024;
    std::vector<char> bytes(kLimit + 4096);
    // Every 4093rd byte gets a different value, so changing a byte inside a range changes what is
    // read.
    for (size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>(i / 4093);
    const auto write = [&] {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    };
    const auto sourceID = [&](std::vector<KpByteRange> ranges) {
        Make(widePath.c_str());
        m_Reader->AddVideo(1920, 1080);
        m_Reader->SetMetadataRanges(std::move(ranges));
        // A nil material identifier names no material.
        m_Reader->m_Xml = ClipXml("<TargetMaterial umidRef=\"" + std::string(64, '0') + "\"/>");
        const std::vector<MobView> mobs = Build();
        return mobs.size() == 2 ? mobs[1].id : aafMobID_t{};
    };
    // Offset and length pairs: the second range covers bytes 3000 to 3049, so 2000 lies between
    // the ranges and 3049 is the last byte inside one.
    const std::vector<KpByteRange> head = {{100, 1000}, {3000, 50}};
    write();
    const aafMobID_t first = sourceID(head);
    // The first twelve label bytes expected of a derived ID.
    static const aafUInt8 kLabel[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00};
    EXPECT_EQ(0, std::memcmp(kLabel, first.SMPTELabel, sizeof kLabel));
    EXPECT_EQ(0x13, first.length);
    EXPECT_FALSE(IsNil(first));
    EXPECT_TRUE(SameMobID(first, sourceID(head))) << "another container, the same file";

    bytes[2000] ^= 1;  // between the ranges
    write();
    EXPECT_TRUE(SameMobID(first, sourceID(head)));
    bytes[3049] ^= 1;  // the last byte of a range
    write();
    const aafMobID_t changed = sourceID(head);
    EXPECT_FALSE(SameMobID(first, changed));
    // The file size counts even when the added byte lies outside every range.
    bytes.push_back(0);  // one byte longer, outside the ranges
    write();
    EXPECT_FALSE(SameMobID(changed, sourceID(head)));
    bytes.pop_back();

    // A range that runs past the end reads what exists; beyond 64 MiB nothing counts.
    const std::vector<KpByteRange> whole = {{0, bytes.size() * 2}};
    write();
    const aafMobID_t big = sourceID(whole);
    bytes[kLimit + 10] ^= 1;
    write();
    EXPECT_TRUE(SameMobID(big, sourceID(whole)));
    bytes[kLimit - 1] ^= 1;
    write();
    EXPECT_FALSE(SameMobID(big, sourceID(whole)));
    std::remove(path.c_str());
    EXPECT_TRUE(m_Host.m_Log.empty());
}

// No clip XML answers ACF_FALSE with no collection; a null out-argument is ACF_E_INVALIDARG.
TEST_F(ClipMetadata, RequestWithoutXmlRateOrCollectionBuildsNothing) {
    // No clip XML: 1, nothing made.
    Make();
    m_Reader->AddVideo(1920, 1080);
    CACFPtr<AMA::IAAFClips> clips;
    EXPECT_EQ(ACF_FALSE, m_Container->GetAAFMasterClips(clips.Out()));
    EXPECT_FALSE(clips);
    EXPECT_EQ(ACF_E_INVALIDARG, m_Container->GetAAFMasterClips(nullptr));

    // Audio alone has the edit rate 0/0: refused before anything is counted in frames.
    Make();
    // Audio alone with the edit rate 0/0 is refused with ACF_E_NOTIMPL and the rate logged.
    m_Reader->AddAudio(2, 1000);
    m_Reader->m_Numerator = 0;
    m_Reader->m_Denominator = 0;
    m_Reader->m_Xml = CameraXml();
    EXPECT_EQ(ACF_E_NOTIMPL, m_Container->GetAAFMasterClips(clips.Out()));
    EXPECT_FALSE(clips);
    EXPECT_TRUE(m_Host.Logged("1 Unable to use the video edit rate 0/0, TelvioContainer("));

    // A clip collection that cannot be made, or one of another class: the file
    // reference and the object made for it are released, the out-argument stays null.
    for (bool wrongClass : {false, true}) {
        Make();
        m_Reader->AddVideo(1920, 1080);
        m_Reader->m_Xml = CameraXml();
        m_Host.m_bWrongClass = wrongClass;
        // Refusing the collection gives ACF_E_OUTOFMEMORY; a collection of the wrong class gives
        // ACF_E_UNEXPECTED.
        m_Host.m_RefuseCreate = wrongClass ? ACF_OK : ACF_E_OUTOFMEMORY;
        m_Host.m_RefuseCompID = CompID_TelvioClips;
        // A non-null preset shows that the call writes null on failure.
        AMA::IAAFClips* raw = reinterpret_cast<AMA::IAAFClips*>(0x1);
        EXPECT_EQ(wrongClass ? ACF_E_UNEXPECTED : ACF_E_OUTOFMEMORY, m_Container->GetAAFMasterClips(&raw));
        EXPECT_EQ(nullptr, raw);
        // The foreign collection made for the wrong-class case has been released.
        EXPECT_EQ(0, CForeignClips::s_Live);
    }
    m_Host.m_bWrongClass = false;
    m_Host.m_RefuseCreate = ACF_OK;
}

TEST_F(ClipMetadata, FailedSlotFetchIsNotUsed) {
    Make();
    m_Reader->AddVideo(1920, 1080, 1);
    m_Reader->m_Xml = CameraXml();
    // Fails the first GetSlotAt, the one that would fetch the source's timecode slot to set its
    // origin.
    ASSERT_EQ(S_OK, AAFLayerSetFault("IAAFMob::GetSlotAt", 1, AAFRESULT_BADINDEX));
    const std::vector<MobView> mobs = Build();
    ASSERT_EQ(2u, mobs.size());
    EXPECT_EQ(0, mobs[1].slots[0].origin) << "the timecode slot was not returned, so not changed";
    EXPECT_EQ(1, mobs[1].slots[1].origin);
}

}  // namespace

// What the parse left out of a clip cut short is logged once, also when the master
// clip is asked first: the recognition and the mapping read the same file again.
TEST_F(ClipMetadata, ReaderNotesLoggedOnceWhenTheMasterClipMakesTheReader) {
    // A real clip cut to three quarters, so the reader's parse leaves samples out and logs them.
    std::ifstream in(KP_MP4_CLIPS_DIR "/telvio_hdv2_closedgop.mp4", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const std::string path = containertest::UniqueTempPath("notes_cut_closedgop.mp4");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 3 / 4));
    const std::wstring widePath(path.begin(), path.end());
    const auto notes = [&] {
        size_t n = 0;
        // Counts the "samples left out" notes among the logged messages.
        for (const std::string& m : m_Host.m_Log) n += m.find(" samples left out (") != std::string::npos;
        return n;
    };
    Make(widePath.c_str(), false);
    EXPECT_EQ(ACF_OK, Request());
    const size_t told = notes();
    EXPECT_GT(told, 0u) << "the master clip's parse tells";
    // Recognition and the sample mapping parse the file again after the request, yet the note
    // count must not grow.
    EXPECT_EQ(1, m_Container->IsContainerSupported());
    CACFPtr<AMA::ISampleMapping> mapping;
    EXPECT_EQ(ACF_OK, m_Container->GetSampleMapping(mapping.Out()));
    EXPECT_EQ(told, notes()) << "and no later parse tells again";
    mapping.Reset();
    m_Container.Reset();
    std::remove(path.c_str());
}

// Clips from other muxers the plug-in cannot serve: each refused where it is found,
// with a logged reason that names what the clip holds. Recognition refuses what the
// reader meets in the file; the master clip refuses audio it has no label for.
TEST_F(ClipMetadata, ClipsFromOtherMuxersRefusedWithTheirReason) {
    // A clip that fails recognition is never asked for its master clip, and each clip must log
    // exactly its reason, once.
    struct Case {
        const char* clip;
        ACFRESULT supported;
        ACFRESULT masterClip;  // asked only of a clip that is supported
        const char* logged;
    };
    const Case cases[] = {
        {"gst_fragmented.mp4", 0, 0, "1 Fragmented MP4 (moof) is not read"},
        {"gst_mpeg4_visual.mp4", 0, 0, "1 Video codec 'mp4v' object type 0x20 is not MPEG-2"},
        {"gst_sowt.mp4", 1, static_cast<ACFRESULT>(0x8AEA0005),
         "1 Unable to Set Sound Descriptor Compression of audio codec 0x5000 (little-endian PCM 'sowt'), TelvioContainer("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        m_Host.m_Log.clear();
        const std::string path = std::string(KP_MP4_CLIPS_DIR "/refused/") + c.clip;
        const std::wstring widePath(path.begin(), path.end());
        Make(widePath.c_str(), false);
        EXPECT_EQ(c.supported, m_Container->IsContainerSupported());
        if (c.supported == 1) {
            EXPECT_EQ(c.masterClip, Request());
        }
        EXPECT_TRUE(m_Host.Logged(c.logged)) << ::testing::PrintToString(m_Host.m_Log);
        EXPECT_EQ(1u, m_Host.m_Log.size()) << "the reason alone, once";
        m_Container.Reset();
    }
}
