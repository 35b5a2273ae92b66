// The AAF master-clip request through the loaded plug-in: every failing step of the
// build (made with the AAF layer's fault switch and the host's) logs its message at
// level 1 with the failing result, the source name and the line, ends the request
// with its code, hands out no clip collection and leaves nothing alive.
#include <string>

#include "AAF.h"
#include "AAFLayerFaults.h"
#include "HostTestSupport.h"

namespace kphost_test {
namespace {

// This result is injected into AAF-layer operations. Because the failing operation returns it, it
// is the AAFResult expected in the logged message.
const HRESULT kAAFFault = static_cast<HRESULT>(0x80120168);  // AAFRESULT_INTERNAL_ERROR
// A host-side result, injected into attribute queries, URL creation and the XML reader. Depending
// on the step, it appears in the log or as the request's own result.
const ACFRESULT kHostFault = ACF_RESULT(0x8ABC0042);
// Used alone as the master mob ID attribute, and after '*' in the first source mob ID attribute.
const char kMasterMobID[] = "060A2B340101010501010F2013000000111111111111411181111111111111AA";

// KP_MP4_CLIPS_DIR comes from the build. Every request in this file opens this one clip.
std::string ClipPath() { return std::string(KP_MP4_CLIPS_DIR) + "/telvio_hdv2_closedgop.mp4"; }

// Plain sets no attributes. Callback sets the source and master mob ID attributes with an empty
// start offset. CallbackWithOffset also sets the offset to "0". Both non-Plain cases pass true as
// OpenClip's last argument.
enum class Hosting { Plain, Callback, CallbackWithOffset };

class AAFMasterClipTest : public PluginTest {
protected:
    // AAF-layer switches are cleared before the base teardown, so none outlives the test that set
    // it.
    void TearDown() override {
        AAFLayerClearFaults();
        PluginTest::TearDown();
    }
    // One request on a new container; the collection, when made, released at once.
    ACFRESULT Request(Hosting setup, bool* made = nullptr) {
        // Attributes are cleared on every request, so one row's setup never carries into the next.
        Host().ClearAttributes();
        if (setup != Hosting::Plain) {
            Host().SetAttribute("_AMA_SOURCEMOBID0", "/elsewhere/clip.mp4*" + std::string(kMasterMobID));
            Host().SetAttribute("_AMA_MASTERMOBID", kMasterMobID);
            Host().SetAttribute("_AMA_MASTERSTARTOFFSET", setup == Hosting::CallbackWithOffset ? "0" : "");
        }
        CHostPtr<AMA::IMediaContainer> container;
        std::string step;
        EXPECT_EQ(ACF_OK, Host().OpenClip(ClipPath(), &container, &step, setup != Hosting::Plain)) << step;
        // The pointer starts as a non-null sentinel. This lets the else branch check that a
        // failing GetAAFMasterClips writes null, rather than leaving the old value.
        AMA::IAAFClips* clips = reinterpret_cast<AMA::IAAFClips*>(0x1);
        const ACFRESULT r = container->GetAAFMasterClips(&clips);
        // made is true only for ACF_OK together with a non-null collection.
        if (made) *made = r == ACF_OK && clips;
        if (r == ACF_OK && clips) {
            IAAFFile* file = nullptr;
            // The first item's metadata is fetched and released before the collection itself is
            // released.
            clips->GetMetadata(0, &file);
            if (file) file->Release();
            clips->Release();
        } else {
            EXPECT_EQ(nullptr, clips);
        }
        return r;
    }
    // A level-1 message that is `head` followed by a line number and ')'.
    bool Logged(const std::string& head) {
        // Only level-1 messages count. After the head, the rest must be digits ending in ')'. For
        // example, head "...TelvioContainer(" with text "...TelvioContainer(412)" leaves "412)",
        // where the first non-digit is at index 3, which is size minus 1. The size check requires
        // at least one digit.
        for (const kphost::LogMessage& m : Host().LogMessages()) {
            if (m.level != 1 || m.text.compare(0, head.size(), head) != 0) continue;
            const std::string line = m.text.substr(head.size());
            if (line.size() >= 2 && line.back() == ')' &&
                line.find_first_not_of("0123456789") == line.size() - 1)
                return true;
        }
        return false;
    }
};

// "<message>, AAFResult = 0x<result>, TelvioContainer(" before the line number.
std::string AAFMessage(const std::string& message, uint32_t result) {
    // The result is printed as lowercase hex without leading zeros, so 0x8AEA0005 becomes
    // "8aea0005". Sixteen bytes hold the eight digits and the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", result);
    return message + ", AAFResult = 0x" + hex + ", TelvioContainer(";
}

// Both the plain and the offset setup must build a collection, and neither request may log any
// level-1 message.
TEST_F(AAFMasterClipTest, TheClipBuildsAndLogsNothing) {
    bool made = false;
    EXPECT_EQ(ACF_OK, Request(Hosting::Plain, &made));
    EXPECT_TRUE(made);
    EXPECT_EQ(ACF_OK, Request(Hosting::CallbackWithOffset, &made));
    EXPECT_TRUE(made);
    for (const kphost::LogMessage& m : Host().LogMessages()) EXPECT_NE(1u, m.level) << m.text;
}

// Each row: the operation made to fail, which of its failing calls that log the
// message is meant (steps share operations and messages), the message, the code
// the request returns, and a message the caller logs after it.
TEST_F(AAFMasterClipTest, EveryFailingStepLogsItsMessageAndReturnsItsCode) {
    // occurrence picks which matching failure is checked, counting only those nth calls whose
    // failure logs the message. code is the result the request must return. then, when set, is a
    // follow-on message that must be logged with code as its AAFResult.
    struct Row {
        const char* op;
        unsigned occurrence;
        const char* message;
        uint32_t code;
        Hosting setup;
        const char* then;
    } rows[] = {
        // InitializeAAF
        {"AAFFileOpenTransient", 1, "Unable create AAF file object", 0x8AEA0003, Hosting::Plain, nullptr},
        {"IAAFFile::GetHeader", 1, "Unable to retrieve AAF file object header", 0x8AEA0009, Hosting::Plain, nullptr},
        {"IAAFHeader::GetDictionary", 1, "Unable to retrieve AAF dictionary", 0x8AEA0009, Hosting::Plain, nullptr},
        // UpdateAAF U1 to U11
        {"IAAFClassDef::CreateInstance", 1, "Unable to create Master Mob", 0x8AEA000A, Hosting::Plain, nullptr},
        {"IAAFClassDef::CreateInstance", 1, "Unable to create SFILE Mob", 0x8AEA000A, Hosting::Plain, nullptr},
        {"IAAFMasterMob::QueryInterface", 1, "Unable to query Master Mob", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFMasterMob::Initialize", 1, "Unable to initialize Master Mob", 0x80000008, Hosting::Plain, nullptr},
        {"IAAFSourceMob::QueryInterface", 1, "Unable to query SourceMob", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFMob::SetName", 1, "Unable to set Source Mob name", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFMob::SetName", 1, "Unable to set Master Mob name", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFSourceMob::Initialize", 1, "Unable to initialize Source Mob", 0x80000008, Hosting::Plain, nullptr},
        {"IAAFMob::SetMobID", 1, "Unable to create SFILE Mob ID", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFMob::SetMobID", 1, "Unable to set Mob ID", 0x8AEA0005, Hosting::Callback, nullptr},
        {"IAAFClassDef::CreateInstance", 1, "Unable to create Multiple Descriptor", 0x8AEA000A, Hosting::Plain, nullptr},
        {"IAAFMultipleDescriptor::Initialize", 1, "Unable to Initialize Multiple Descriptor", 0x8AEA000A, Hosting::Plain,
         nullptr},
        {"IAAFFileDescriptor::QueryInterface", 1, "Unable to query File Descriptor", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFFileDescriptor::SetLength", 1, "Unable to Set File Descriptor Length", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFFileDescriptor::SetSampleRate", 1, "Unable to Set File Descriptor Sample Rate", 0x8AEA0006, Hosting::Plain,
         nullptr},
        // U13 and U16: AddTimecode on the file source mob, then on the master mob
        {"IAAFClassDef::CreateInstance", 1, "Unable to create a new sequence", 0x8AEA000A, Hosting::Plain,
         "Unable to Add Timecode clip to SourceMob"},
        {"IAAFSequence::Initialize", 1, "Unable to initialize the sequence", 0x80000008, Hosting::Plain,
         "Unable to Add Timecode clip to SourceMob"},
        {"IAAFClassDef::CreateInstance", 1, "Unable to create a new component", 0x8AEA000A, Hosting::Plain,
         "Unable to Add Timecode clip to SourceMob"},
        {"IAAFTimecode::QueryInterface", 1, "Unable to query timecode", 0x8AEA0006, Hosting::Plain,
         "Unable to Add Timecode clip to SourceMob"},
        {"IAAFTimecode::Initialize", 1, "Unable to initialize the timecode component", 0x80000008, Hosting::Plain,
         "Unable to Add Timecode clip to SourceMob"},
        {"IAAFComponent::SetDataDef", 1, "Unable to set the component type", 0x8AEA0005, Hosting::Plain,
         "Unable to Add Timecode clip to SourceMob"},
        {"IAAFComponent::SetLength", 1, "Unable to set the timecode length", 0x8AEA0005, Hosting::Plain,
         "Unable to Add Timecode clip to SourceMob"},
        {"IAAFSequence::AppendComponent", 1, "Unable to add the component", 0x8AEA0005, Hosting::Plain,
         "Unable to Add Timecode clip to SourceMob"},
        {"IAAFSegment::QueryInterface", 1, "Unable to query the sequence", 0x8AEA0006, Hosting::Plain,
         "Unable to Add Timecode clip to SourceMob"},
        {"IAAFMob::AppendNewTimelineSlot", 1, "Unable to add the timecode", 0x8AEA0005, Hosting::Plain,
         "Unable to Add Timecode clip to SourceMob"},
        {"IAAFMob::AppendNewTimelineSlot", 2, "Unable to add the timecode", 0x8AEA0005, Hosting::Plain,
         "Unable to Add Timecode clip to MasterMob"},
        {"IAAFClassDef::CreateInstance", 2, "Unable to create a new sequence", 0x8AEA000A, Hosting::Plain,
         "Unable to Add Timecode clip to MasterMob"},
        // U14 and U17: the file source mob's slots
        {"IAAFTimelineMobSlot::QueryInterface", 1, "Unable to query TimelineMobSlot", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFTimelineMobSlot::QueryInterface", 2, "Unable to query TimelineMobSlot", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFDictionary::LookupDataDef", 1, "Unable to lookup definition", 0x8AEA0009, Hosting::Plain, nullptr},
        {"IAAFDictionary::LookupDataDef", 2, "Unable to lookup definition", 0x8AEA0009, Hosting::Plain, nullptr},
        {"IAAFSourceMob::AddNilReference", 1, "Unable to create physical source ref", 0x8AEA0007, Hosting::Plain, nullptr},
        {"IAAFSourceMob::AddNilReference", 2, "Unable to create physical source ref", 0x8AEA0007, Hosting::Plain, nullptr},
        // U17: CreateEmptyTimelineSlot and GenerateMasterSlot
        {"IAAFMob::AppendNewTimelineSlot", 1, "Unable to add new slot", 0x8AEA0007, Hosting::Plain, nullptr},
        {"IAAFComponent::SetDataDef", 1, "Unable to add new slot", 0x8AEA0007, Hosting::Plain, nullptr},
        {"IAAFSequence::AppendComponent", 1, "Unable to add to slot", 0x8AEA0007, Hosting::CallbackWithOffset, nullptr},
        {"IAAFComponent::SetLength", 1, "Unable to add to slot", 0x8AEA0007, Hosting::CallbackWithOffset, nullptr},
        {"IAAFSourceClip::SetSourceReference", 1, "Unable to add to slot", 0x8AEA0007, Hosting::Plain, nullptr},
        // U17: the MPEG video descriptor
        {"IAAFClassDef::CreateInstance", 1, "Unable to create MPEG Descriptor", 0x8AEA000A, Hosting::Plain, nullptr},
        {"IAAFMPEGVideoDescriptor::Initialize", 1, "Unable to initialize MPEG Descriptor", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFMPEGVideoDescriptor::SetMaxGOP", 1, "Unable to Set MPEG Descriptor MaxGOP", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFMPEGVideoDescriptor::SetBitRate", 1, "Unable to Set MPEG Descriptor BitRate", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFMPEGVideoDescriptor::SetProfileAndLevel", 1, "Unable to Set MPEG Descriptor ProfileAndLevel", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFCDCIDescriptor::QueryInterface", 1, "Unable to query CDCI Descriptor", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFCDCIDescriptor::Initialize", 1, "Unable to Initialize CDCI Descriptor", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFCDCIDescriptor::SetHorizontalSubsampling", 1, "Unable to Set CDCI Descriptor HorizontalSubsampling",
         0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFCDCIDescriptor::SetVerticalSubsampling", 1, "Unable to Set CDCI Descriptor VerticalSubsampling", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFCDCIDescriptor::SetColorSiting", 1, "Unable to Set CDCI Descriptor ColorSiting", 0x8AEA0005, Hosting::Plain,
         nullptr},
        {"IAAFCDCIDescriptor::SetComponentWidth", 1, "Unable to Set CDCI Descriptor ComponentWidth", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFDigitalImageDescriptor::QueryInterface", 1, "Unable to query Digital Image Descriptor", 0x8AEA0006,
         Hosting::Plain, nullptr},
        {"IAAFDigitalImageDescriptor::SetCompression", 1, "Unable to Set DigitalImage Descriptor Compression", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFDigitalImageDescriptor::SetImageAspectRatio", 1, "Unable to Set DigitalImage Descriptor ImageAspectRatio",
         0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFDigitalImageDescriptor::SetDisplayView", 1, "Unable to Set DigitalImage Descriptor DisplayView", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFDigitalImageDescriptor::SetSampledView", 1, "Unable to Set DigitalImage Descriptor SampledView", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFDigitalImageDescriptor::SetStoredView", 1, "Unable to Set DigitalImage Descriptor StoredView", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFDigitalImageDescriptor::SetFrameLayout", 1, "Unable to Set DigitalImage Descriptor FrameLayout", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFDigitalImageDescriptor::SetVideoLineMap", 1, "Unable to Set DigitalImage Descriptor VideoLineMap",
         0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFFileDescriptor::QueryInterface", 2, "Unable to query File Descriptor", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFFileDescriptor::SetSampleRate", 1, "Unable to Set File Descriptor SampleRate", 0x8AEA0005, Hosting::Plain,
         nullptr},
        {"IAAFFileDescriptor::SetLength", 2, "Unable to Set File Descriptor Length", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFMultipleDescriptor::AppendFileDescriptor", 1, "Unable to Append Video File Descriptor to Multiple Descriptor",
         0x8AEA0005, Hosting::Plain, nullptr},
        // U17: the PCM descriptor of the first audio track
        {"IAAFDictionary::CreateInstance", 1, "Unable to create PCM Descriptor", 0x8AEA000A, Hosting::Plain, nullptr},
        {"IAAFPCMDescriptor::Initialize", 1, "Unable to initialize PCM Descriptor", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFPCMDescriptor::SetAverageBPS", 1, "Unable to Set PCM Descriptor BPS", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFPCMDescriptor::SetBlockAlign", 1, "Unable to Set PCM Descriptor Block Align", 0x8AEA0005, Hosting::Plain,
         nullptr},
        {"IAAFSoundDescriptor::QueryInterface", 1, "Unable to query Sound Descriptor", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFSoundDescriptor::SetCompression", 1, "Unable to Set Sound Descriptor Compression", 0x8AEA0005, Hosting::Plain,
         nullptr},
        {"IAAFSoundDescriptor::SetChannelCount", 1, "Unable to Set Sound Descriptor Channel Count", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFSoundDescriptor::SetAudioSamplingRate", 1, "Unable to Set Sound Descriptor Sample Rate", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFSoundDescriptor::SetQuantizationBits", 1, "Unable to Set Sound Descriptor QuantizationBits", 0x8AEA0005,
         Hosting::Plain, nullptr},
        {"IAAFFileDescriptor::QueryInterface", 3, "Unable to query File Descriptor", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFFileDescriptor::SetLength", 3, "Unable to Set File Descriptor Length", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFFileDescriptor::SetSampleRate", 2, "Unable to Set File Descriptor Sample Rate", 0x8AEA0006, Hosting::Plain,
         nullptr},
        {"IAAFMultipleDescriptor::AppendFileDescriptor", 1, "Unable to Append Audio File Descriptor to Multiple Descriptor",
         0x8AEA0005, Hosting::Plain, nullptr},
        // U18 to U20
        {"IAAFEssenceDescriptor::QueryInterface", 1, "Unable to query Essence Descriptor", 0x8AEA0006, Hosting::Plain,
         nullptr},
        {"IAAFClassDef::CreateInstance", 1, "Unable to create a new network locator", 0x8AEA000A, Hosting::Plain, nullptr},
        {"IAAFLocator::QueryInterface", 1, "Unable to query the locator", 0x8AEA0006, Hosting::Plain, nullptr},
        {"IAAFLocator::SetPath", 1, "Unable to set the locator path", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFEssenceDescriptor::AppendLocator", 1, "Unable to add the new locator", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFSourceMob::SetEssenceDescriptor", 1, "Unable to set the descriptor", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFMob::CountSlots", 1, "Unable to get slot count", 0x8AEA0009, Hosting::Plain, nullptr},
        {"IAAFMob::CountSlots", 2, "Unable to get slot count", 0x8AEA0009, Hosting::Plain, nullptr},
        {"IAAFMob::GetSlotAt", 1, "Unable to get slot", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFMobSlot::SetPhysicalNum", 1, "Unable to get slot", 0x8AEA0005, Hosting::Plain, nullptr},
        {"IAAFHeader::AddMob", 1, "Unable to add Master Mob", 0x8AEA0008, Hosting::Plain, nullptr},
        {"IAAFHeader::AddMob", 1, "Unable to add SFILE Mob", 0x8AEA0008, Hosting::Plain, nullptr},
    };
    // Rows that name the same operation with occurrence 1 but different messages, such as the
    // Master Mob and SFILE Mob creations, are separated by the message. Each nth call whose
    // failure logs a different message is skipped.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.op << " #" << row.occurrence << ": " << row.message);
        const std::string message = AAFMessage(row.message, static_cast<uint32_t>(kAAFFault));
        AAFLayerClearFaults();
        // A clean request first confirms success and records how often the operation is called,
        // which bounds the search below.
        ASSERT_EQ(ACF_OK, Request(row.setup));
        const aafUInt32 calls = AAFLayerCallCount(row.op);
        unsigned seen = 0;
        // Each try fails only the nth call. The search stops once the wanted occurrence is reached
        // or the calls run out. For example, in the AppendNewTimelineSlot row with occurrence 2,
        // the first matching failure is the source mob's timecode and the second the master mob's.
        for (aafUInt32 nth = 1; nth <= calls && seen < row.occurrence; ++nth) {
            AAFLayerClearFaults();
            // The log is cleared before each try, so Logged sees only this request's messages.
            Host().ClearLog();
            ASSERT_EQ(S_OK, AAFLayerSetFault(row.op, nth, kAAFFault));
            bool made = true;
            const ACFRESULT r = Request(row.setup, &made);
            // A try whose failure shows a different message, or none, is not counted toward
            // occurrence.
            if (!Logged(message)) continue;
            if (++seen < row.occurrence) continue;
            EXPECT_EQ(ACF_RESULT(row.code), r);
            EXPECT_FALSE(made);
            if (row.then) {
                // The follow-on message carries the step's returned code, not the injected AAF
                // result.
                EXPECT_TRUE(Logged(AAFMessage(row.then, row.code)));
            }
        }
        // A count below occurrence means that no failure of the operation produced this message
        // often enough.
        EXPECT_EQ(row.occurrence, seen) << "the step was not reached";
    }
}

// Steps whose failure comes from the host or from an exception.
TEST_F(AAFMasterClipTest, HostAndExceptionFailuresEndTheRequestWithTheirCode) {
    // This is logged when an exception without a code is caught. It is matched like the other
    // heads, followed by the line number.
    const std::string unknown = "Received an unknown exception, TelvioContainer(";
    // The attribute queries: _AMA_SOURCEMOBID0 (U8), _AMA_SOURCEMOBID1 (not given),
    // _AMA_MASTERMOBID (U10), _AMA_MASTERSTARTOFFSET (U15).
    for (unsigned nth : {1u, 3u, 4u}) {
        SCOPED_TRACE(nth);
        Host().ClearLog();
        Host().Faults().Clear();
        Host().Faults().Fail(EHostCall::AttributeQuery, kHostFault, nth);
        EXPECT_EQ(ACF_RESULT(0x8AEA0005), Request(Hosting::Callback));
        EXPECT_TRUE(Logged(AAFMessage("Unable to get attribute value", static_cast<uint32_t>(kHostFault))));
    }
    Host().Faults().Clear();

    // Identifier texts that do not convert.
    Host().ClearLog();
    Host().ClearAttributes();
    // The path before '*' is the clip itself, and the text after it is not a valid identifier.
    Host().SetAttribute("_AMA_SOURCEMOBID0", ClipPath() + "*not-a-umid");
    CHostPtr<AMA::IMediaContainer> container;
    // One container serves both conversion cases, and clips.Out() is reused for the second
    // request.
    ASSERT_EQ(ACF_OK, Host().OpenClip(ClipPath(), &container, nullptr, true));
    CHostPtr<AMA::IAAFClips> clips;
    EXPECT_EQ(ACF_E_UNEXPECTED, container->GetAAFMasterClips(clips.Out()));
    EXPECT_TRUE(Logged("Unable to convert Source MobID string, ACFRESULT = 0x80000003, TelvioContainer("));
    // The source entry now points elsewhere with a short identifier, and the failure expected is
    // the master ID's conversion.
    Host().SetAttribute("_AMA_SOURCEMOBID0", "/elsewhere*x");
    Host().SetAttribute("_AMA_MASTERMOBID", "not-a-umid");
    EXPECT_EQ(ACF_E_UNEXPECTED, container->GetAAFMasterClips(clips.Out()));
    EXPECT_TRUE(Logged("Unable to convert Master MobID string, ACFRESULT = 0x80000003, TelvioContainer("));
    // The container is released before the next part opens its own.
    container.Reset();

    // The file URL cannot be made.
    Host().ClearLog();
    // When URL creation fails, the request ends with ACF_E_UNEXPECTED and the unknown-exception
    // message, not a message of its own.
    AMA::Faults::Set(AMA::Faults::kMakeURL, kHostFault);
    EXPECT_EQ(ACF_E_UNEXPECTED, Request(Hosting::Plain));
    EXPECT_TRUE(Logged(unknown));
    AMA::Faults::ClearAll();

    // An exception without a code inside AddTimecode (its class-definition look-up
    // throws) is a failure, not a success without a timecode slot.
    bool found = false;
    // Look-ups inside AddTimecode are searched from the 1st to the 11th call. The right one is
    // recognised by the SourceMob follow-on message carrying 0x8000FFFF, and the search stops at
    // the first match.
    for (aafUInt32 nth = 1; nth < 12 && !found; ++nth) {
        Host().ClearLog();
        AAFLayerClearFaults();
        AAFLayerSetFault("IAAFDictionary::LookupClassDef", nth, kAAFFault);
        const ACFRESULT r = Request(Hosting::Plain);
        if (!Logged(AAFMessage("Unable to Add Timecode clip to SourceMob", 0x8000FFFF))) continue;
        found = true;
        EXPECT_EQ(ACF_E_UNEXPECTED, r);
        EXPECT_TRUE(Logged(unknown));
    }
    EXPECT_TRUE(found);

    // The host's XML reader failing: its code, nothing logged by the build.
    AAFLayerClearFaults();
    // The fifth XML reader call fails, and the request returns that host result unchanged.
    Host().Faults().Fail(EHostCall::Xml, kHostFault, 5);
    EXPECT_EQ(kHostFault, Request(Hosting::Plain));
    Host().Faults().Clear();
}

}  // namespace
}  // namespace kphost_test
