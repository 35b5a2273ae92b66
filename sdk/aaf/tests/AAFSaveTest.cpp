// Saving graphs as AAF files. The files are read back by an independent reader
// (aaf_read.py, on python3-olefile), which checks the compound-file structure and
// rebuilds the JSON dump; it must equal the dump of the graph in memory.
#include "AAF.h"
#include "AAFDataDefs.h"
#include "AAFLayerDump.h"
#include "AAFLayerFaults.h"
#include "AAFLayerIdentity.h"
#include "AAFLayerSave.h"
#include "AAFResult.h"
#include "AAFStoredObjectIDs.h"
#include "CAAFBuiltinDefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#if defined(_WIN32)
// On Windows the POSIX names popen and pclose are mapped to the C runtime's _popen and _pclose, so
// ScriptAccepts is written once for both platforms.
#define popen _popen
#define pclose _pclose
#endif

namespace {

namespace fs = std::filesystem;

// SP is shorthand for the SDK's smart pointer, which every builder below returns so that objects
// are released when the pointer goes out of scope.
template <class T>
using SP = IAAFSmartPointer<T>;

// Builds the product identification every Graph opens its file with; the name strings and the
// version are static because the struct keeps only pointers to them, and these must stay valid
// after this function returns.
aafProductIdentification_t Ident() {
    static aafCharacter company[] = L"Telvio";
    static aafCharacter product[] = L"AAF layer tests";
    static aafProductVersion_t pv = {1, 2, 3, 4, kAAFVersionBeta};
    aafProductIdentification_t id{};
    id.companyName = company;
    id.productName = product;
    id.productID = {0x1905E9A3, 0xA91A, 0x4A2F, {0x91, 0x33, 0xA2, 0xEE, 0x16, 0x99, 0x9B, 0x7D}};
    id.productVersion = &pv;
    return id;
}

// Converts a path to the wide text that the open and save functions take; every path handed to
// AAFFileOpenNewModify and AAFLayerSaveAs goes through it.
std::wstring Wide(const fs::path& p) { return p.wstring(); }

// Runs a Python script on the files; true when it exits with status 0.
bool ScriptAccepts(const char* script, const std::vector<fs::path>& files, std::string* output) {
    // The interpreter comes from the KP_PYTHON3 macro, and each file is appended in double quotes
    // so that paths with spaces or non-ASCII names reach the script as one argument.
    std::string cmd = std::string(KP_PYTHON3) + " " + script;
    for (const fs::path& f : files) cmd += " \"" + f.string() + "\"";
    // Standard error is merged into the captured output, so the reader's complaints appear in the
    // failure message of the calling EXPECT.
    cmd += " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
    // pclose gives the child's wait status, which is 0 only for a normal exit with status 0; a
    // failed popen also counts as refusal.
    return pclose(p) == 0;
}

// Reads a whole file into memory for byte comparisons; a file that cannot be opened yields an
// empty vector.
std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the reader on the files (each beside its expected dump FILE.json).
bool ReaderAccepts(const std::vector<fs::path>& files, std::string* output) {
    // The reader takes several files in one run, so RandomGraphsReadBackEqual starts Python once
    // for all its saves.
    return ScriptAccepts(AAF_READ_SCRIPT, files, output);
}

// Queries another interface of an object; a failed query is recorded as a non-fatal failure and
// returns an empty pointer, so the test goes on and later calls show where it broke.
template <class T>
SP<T> QI(IUnknown* from, REFIID iid) {
    SP<T> p;
    EXPECT_EQ(AAFRESULT_SUCCESS, from->QueryInterface(iid, (void**)&p));
    return p;
}

// One file of the layer with the builders the tests share.
struct Graph {
    // The open file: with a path the layer creates a new modifiable file, without one a transient
    // file held only in memory.
    SP<IAAFFile> file;
    SP<IAAFHeader> header;
    SP<IAAFDictionary> dict;
    // Builtin class and data definitions looked up through dict; held in a unique_ptr so the
    // destructor can release it before the file is closed.
    std::unique_ptr<CAAFBuiltinDefs> defs;

    // An empty path opens a transient file that is only written through AAFLayerSaveAs; a
    // non-empty one opens a new file there, which NewFileIsWrittenBySaveAndByClose shows does not
    // exist on disk until Save or Close.
    explicit Graph(const std::wstring& newPath = std::wstring()) {
        aafProductIdentification_t ident = Ident();
        if (newPath.empty()) {
            EXPECT_EQ(AAFRESULT_SUCCESS, AAFFileOpenTransient(&ident, &file));
        } else {
            EXPECT_EQ(AAFRESULT_SUCCESS, AAFFileOpenNewModify(newPath.c_str(), 0, &ident, &file));
        }
        // Header and dictionary are taken once here; every builder creates its objects from dict's
        // class definitions by way of defs.
        EXPECT_EQ(AAFRESULT_SUCCESS, file->GetHeader(&header));
        EXPECT_EQ(AAFRESULT_SUCCESS, header->GetDictionary(&dict));
        defs.reset(new CAAFBuiltinDefs(dict));
    }
    // Releases defs while the file is still open, then closes the file; Close's result is ignored,
    // so closing a file a test has already closed does no harm here.
    ~Graph() {
        defs.reset();
        if (file) file->Close();
    }

    // Creates an instance of the class cd describes and returns it as interface iid; failure is
    // non-fatal and gives an empty pointer.
    template <class T>
    SP<T> Create(IAAFClassDef* cd, REFIID iid) {
        SP<T> p;
        EXPECT_EQ(AAFRESULT_SUCCESS, cd->CreateInstance(iid, (IUnknown**)&p));
        return p;
    }
    // Builds a sequence holding one Timecode component: length in edit units, start as a frame
    // offset, fps and the drop flag; MasterClip asks for 300 frames from 107892 at 30 fps with
    // drop frame, and RandomGraph draws every value.
    SP<IAAFSegment> TimecodeSequence(aafLength_t length, aafFrameOffset_t start, aafUInt16 fps, bool drop) {
        // The sequence's data definition is timecode, matching the single timecode component it
        // holds.
        SP<IAAFSequence> seq = Create<IAAFSequence>(defs->cdSequence(), IID_IAAFSequence);
        EXPECT_EQ(AAFRESULT_SUCCESS, seq->Initialize(defs->ddTimecode()));
        SP<IAAFTimecode> tc = Create<IAAFTimecode>(defs->cdTimecode(), IID_IAAFTimecode);
        aafTimecode_t t = {start, drop ? kAAFTcDrop : kAAFTcNonDrop, fps};
        EXPECT_EQ(AAFRESULT_SUCCESS, tc->Initialize(length, &t));
        EXPECT_EQ(AAFRESULT_SUCCESS, seq->AppendComponent(QI<IAAFComponent>(tc, IID_IAAFComponent)));
        return QI<IAAFSegment>(seq, IID_IAAFSegment);
    }

    // A master clip shaped like the plug-in's: master mob and file source mob with
    // timecode, a picture and a sound slot, a multiple descriptor with MPEG video and
    // PCM sub-descriptors, and a network locator. Returns the MPEG descriptor.
    SP<IAAFMPEGVideoDescriptor> MasterClip() {
        // 30000/1001 is the edit rate of every video and timecode slot in the clip and the sample
        // rate of the video descriptors.
        const aafRational_t rate = {30000, 1001};
        SP<IAAFMob> master = Create<IAAFMob>(defs->cdMasterMob(), IID_IAAFMob);
        SP<IAAFMob> source = Create<IAAFMob>(defs->cdSourceMob(), IID_IAAFMob);
        EXPECT_EQ(AAFRESULT_SUCCESS, master->SetName(L"C0001"));
        EXPECT_EQ(AAFRESULT_SUCCESS, source->SetName(L"C0001.MP4"));
        aafMobID_t sourceID;
        EXPECT_EQ(AAFRESULT_SUCCESS, source->GetMobID(&sourceID));

        SP<IAAFMultipleDescriptor> multi =
            Create<IAAFMultipleDescriptor>(defs->cdMultipleDescriptor(), IID_IAAFMultipleDescriptor);
        SP<IAAFFileDescriptor> multiFile = QI<IAAFFileDescriptor>(multi, IID_IAAFFileDescriptor);
        // Lengths count units of the descriptor's sample rate: 300 frames at 30000/1001 is 300 ×
        // 1001 / 30000 = 10.01 seconds.
        EXPECT_EQ(AAFRESULT_SUCCESS, multiFile->SetLength(300));
        EXPECT_EQ(AAFRESULT_SUCCESS, multiFile->SetSampleRate(rate));
        SP<IAAFMPEGVideoDescriptor> mpeg =
            Create<IAAFMPEGVideoDescriptor>(defs->cdMPEGVideoDescriptor(), IID_IAAFMPEGVideoDescriptor);
        EXPECT_EQ(AAFRESULT_SUCCESS, mpeg->SetMaxGOP(15));
        EXPECT_EQ(AAFRESULT_SUCCESS, mpeg->SetBitRate(50000000));
        EXPECT_EQ(AAFRESULT_SUCCESS, mpeg->SetProfileAndLevel(0x82));
        SP<IAAFCDCIDescriptor> cdci = QI<IAAFCDCIDescriptor>(mpeg, IID_IAAFCDCIDescriptor);
        EXPECT_EQ(AAFRESULT_SUCCESS, cdci->SetHorizontalSubsampling(2));
        EXPECT_EQ(AAFRESULT_SUCCESS, cdci->SetVerticalSubsampling(1));
        SP<IAAFDigitalImageDescriptor> image = QI<IAAFDigitalImageDescriptor>(mpeg, IID_IAAFDigitalImageDescriptor);
        EXPECT_EQ(AAFRESULT_SUCCESS, image->SetStoredView(1088, 1920));
        EXPECT_EQ(AAFRESULT_SUCCESS, image->SetDisplayView(1080, 1920, 0, 0));
        EXPECT_EQ(AAFRESULT_SUCCESS, image->SetImageAspectRatio(aafRational_t{16, 9}));
        // Two line map entries, 42 and 0, counted by the 2 passed with them.
        aafInt32 lines[2] = {42, 0};
        EXPECT_EQ(AAFRESULT_SUCCESS, image->SetVideoLineMap(2, lines));
        SP<IAAFFileDescriptor> mpegFile = QI<IAAFFileDescriptor>(mpeg, IID_IAAFFileDescriptor);
        EXPECT_EQ(AAFRESULT_SUCCESS, mpegFile->SetLength(300));
        EXPECT_EQ(AAFRESULT_SUCCESS, mpegFile->SetSampleRate(rate));
        // The MPEG descriptor is appended first, so it is FileDescriptors{0} in the object paths
        // ChecksRefuseWhatReadersReject expects in the log.
        EXPECT_EQ(AAFRESULT_SUCCESS, multi->AppendSubDescriptor(mpegFile));
        SP<IAAFPCMDescriptor> pcm = Create<IAAFPCMDescriptor>(defs->cdPCMDescriptor(), IID_IAAFPCMDescriptor);
        EXPECT_EQ(AAFRESULT_SUCCESS, pcm->Initialize());
        EXPECT_EQ(AAFRESULT_SUCCESS, pcm->SetBlockAlign(6));
        EXPECT_EQ(AAFRESULT_SUCCESS, pcm->SetAverageBPS(288000));
        SP<IAAFSoundDescriptor> sound = QI<IAAFSoundDescriptor>(pcm, IID_IAAFSoundDescriptor);
        EXPECT_EQ(AAFRESULT_SUCCESS, sound->SetChannelCount(2));
        EXPECT_EQ(AAFRESULT_SUCCESS, sound->SetAudioSamplingRate(aafRational_t{48000, 1}));
        EXPECT_EQ(AAFRESULT_SUCCESS, sound->SetQuantizationBits(24));
        SP<IAAFFileDescriptor> pcmFile = QI<IAAFFileDescriptor>(pcm, IID_IAAFFileDescriptor);
        // The sound runs as long as the picture: 10.01 seconds × 48000 = 480480 samples at the PCM
        // sample rate.
        EXPECT_EQ(AAFRESULT_SUCCESS, pcmFile->SetLength(480480));
        EXPECT_EQ(AAFRESULT_SUCCESS, pcmFile->SetSampleRate(aafRational_t{48000, 1}));
        EXPECT_EQ(AAFRESULT_SUCCESS, multi->AppendSubDescriptor(pcmFile));
        SP<IAAFNetworkLocator> net = Create<IAAFNetworkLocator>(defs->cdNetworkLocator(), IID_IAAFNetworkLocator);
        SP<IAAFLocator> loc = QI<IAAFLocator>(net, IID_IAAFLocator);
        // A percent-escaped space and a non-ASCII character in the URL exercise text storage and
        // the dump comparison.
        EXPECT_EQ(AAFRESULT_SUCCESS, loc->SetPath(L"file:///media/card/C0001%20\u00E9.MP4"));
        // The locator goes on the multiple descriptor, which becomes the source mob's single
        // essence descriptor with the two sub-descriptors below it.
        SP<IAAFEssenceDescriptor> essence = QI<IAAFEssenceDescriptor>(multi, IID_IAAFEssenceDescriptor);
        EXPECT_EQ(AAFRESULT_SUCCESS, essence->AppendLocator(loc));
        SP<IAAFSourceMob> src = QI<IAAFSourceMob>(source, IID_IAAFSourceMob);
        EXPECT_EQ(AAFRESULT_SUCCESS, src->SetEssenceDescriptor(essence));

        SP<IAAFTimelineMobSlot> slot;
        // The source mob gets slot 3, a timecode named TC1 at the clip rate; slot is an
        // out-parameter that every later append overwrites.
        EXPECT_EQ(AAFRESULT_SUCCESS, source->AppendNewTimelineSlot(rate, TimecodeSequence(300, 107892, 30, true), 3,
                                                                   L"TC1", 0, &slot));
        // Slots 1 and 2 of the source mob are picture and sound with nil references, 300 frames at
        // the clip rate and 480480 samples at 48000/1; the master's clips below refer to these
        // slot IDs.
        EXPECT_EQ(AAFRESULT_SUCCESS, src->AddNilReference(1, 300, defs->ddPicture(), rate));
        EXPECT_EQ(AAFRESULT_SUCCESS, src->AddNilReference(2, 480480, defs->ddSound(), aafRational_t{48000, 1}));
        // The master mob gets the same timecode slot 3 as the source.
        EXPECT_EQ(AAFRESULT_SUCCESS, master->AppendNewTimelineSlot(rate, TimecodeSequence(300, 107892, 30, true), 3,
                                                                   L"TC1", 0, &slot));
        // One entry per master track: its data definition, the slot ID it takes on the master and
        // refers to on the source, and its name.
        struct Track {
            IAAFDataDef* dd;
            aafSlotID_t id;
            const wchar_t* name;
        };
        for (const Track& t : {Track{defs->ddPicture(), 1, L"V1"}, Track{defs->ddSound(), 2, L"A1"}}) {
            SP<IAAFSourceClip> clip = Create<IAAFSourceClip>(defs->cdSourceClip(), IID_IAAFSourceClip);
            // Each clip runs 300 edit units of its master slot, whose rate is the clip's
            // 30000/1001, from position 0 of the source slot with the same ID.
            EXPECT_EQ(AAFRESULT_SUCCESS, clip->Initialize(t.dd, 300, aafSourceRef_t{sourceID, t.id, 0}));
            EXPECT_EQ(AAFRESULT_SUCCESS,
                      master->AppendNewTimelineSlot(rate, QI<IAAFSegment>(clip, IID_IAAFSegment), t.id, t.name, 0, &slot));
            // The physical track number is set equal to the slot ID, 1 for V1 and 2 for A1.
            EXPECT_EQ(AAFRESULT_SUCCESS, QI<IAAFMobSlot>(slot, IID_IAAFMobSlot)->SetPhysicalNum(t.id));
        }
        // Master is added before source, so the source mob is Mobs{1} and a mob a test adds later
        // is Mobs{2}, as the logged paths in ChecksRefuseWhatReadersReject show.
        EXPECT_EQ(AAFRESULT_SUCCESS, header->AddMob(master));
        EXPECT_EQ(AAFRESULT_SUCCESS, header->AddMob(source));
        // Only the MPEG descriptor is returned, as the object the spoiling cases change; the mobs
        // stay reachable through the header.
        return mpeg;
    }
};

// Fixture giving each test an empty directory of its own and resetting the layer's global fault
// switch and fixed identity around it.
class AAFSave : public ::testing::Test {
protected:
    // Faults are cleared first so that none left set by an earlier test fires here.
    void SetUp() override {
        AAFLayerClearFaults();
        // The directory is named after the test, so Listing sees only this test's files; removing
        // it before creating it clears anything an aborted earlier run left behind.
        dir = fs::path(::testing::TempDir()) /
              (std::string("aafsave-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Turns fixed identity off so later tests get their mob IDs, time stamps and platform from the
    // clock and generator again, then removes every file written.
    void TearDown() override {
        AAFLayerClearFaults();
        AAFLayerFixIdentity(nullptr);
        fs::remove_all(dir);
    }

    // Saves the graph and its in-memory dump beside it.
    void SaveWithDump(IUnknown* file, const fs::path& path) {
        // ASSERT here returns only from this helper, not from the test; on failure the save log is
        // printed.
        ASSERT_EQ(AAFRESULT_SUCCESS, AAFLayerSaveAs(file, Wide(path).c_str())) << AAFLayerSaveLogString();
        // The dump goes to PATH.json, for example C0001.aaf.json, which the reader compares with
        // what it rebuilds from the file; it is taken after the save, so it shows the same graph.
        std::ofstream(path.string() + ".json") << AAFLayerDumpJSONString(file);
    }
    // Names of the directory's entries, sorted so comparisons do not depend on directory order;
    // tests use it to prove that no temporary or partial file is left.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The per-test directory made in SetUp and removed in TearDown.
    fs::path dir;
};

// Saves a master clip twice to one path, first through the file and then through the header, and
// checks that the reader accepts the result.
TEST_F(AAFSave, MasterClipOpensInOtherReadersAndReadsBackAsItsDump) {
    Graph g;
    g.MasterClip();
    const fs::path path = dir / "C0001.aaf";
    SaveWithDump(g.file, path);
    // Saving again replaces the file; the header face saves the same graph.
    SaveWithDump(g.header, path);
    std::string out;
    EXPECT_TRUE(ReaderAccepts({path}, &out)) << out;
    // Exactly two entries shows that replacing the file left no temporary beside it.
    EXPECT_EQ((std::vector<std::string>{"C0001.aaf", "C0001.aaf.json"}), Listing());
}

// The reader's checks of required properties and of the file's own type definitions
// refuse files spoiled the ways strict readers report.
TEST_F(AAFSave, ReaderRefusesWhatStrictReadersReport) {
    Graph g;
    g.MasterClip();
    const fs::path path = dir / "C0001.aaf";
    SaveWithDump(g.file, path);
    std::string out;
    // The valid save is handed to a separate script, AAF_READ_REJECTS_SCRIPT; the test passes when
    // that script exits with 0, and its output is shown otherwise.
    EXPECT_TRUE(ScriptAccepts(AAF_READ_REJECTS_SCRIPT, {path}, &out)) << out;
}

// Streams of 4096 bytes and more leave the mini stream for sectors of their own;
// many entries take several directory and FAT sectors.
TEST_F(AAFSave, BigStreamsAndManyObjectsTakeSectorsOfTheirOwn) {
    Graph g;
    g.MasterClip();
    // 300 extra master mobs give many directory entries, enough to need several directory and FAT
    // sectors beside the clip's own objects.
    for (int i = 0; i < 300; ++i) {
        SP<IAAFMob> mob = g.Create<IAAFMob>(g.defs->cdMasterMob(), IID_IAAFMob);
        if (i == 0) {
            // Only the first mob gets a name of 20000 characters; in UTF-16 with its terminator
            // that is 40002 bytes, far past the 4096-byte cutoff of the mini stream.
            ASSERT_EQ(AAFRESULT_SUCCESS, mob->SetName(std::wstring(20000, L'\u00E9').c_str()));
        }
        ASSERT_EQ(AAFRESULT_SUCCESS, g.header->AddMob(mob));
    }
    const fs::path path = dir / "big.aaf";
    SaveWithDump(g.file, path);
    // A 512-byte FAT sector holds 128 four-byte entries, each for one 512-byte sector, so it
    // covers 65536 bytes; a larger file needs a second FAT sector.
    EXPECT_GT(fs::file_size(path), 128u * 512);  // more than one FAT sector covers
    std::string out;
    EXPECT_TRUE(ReaderAccepts({path}, &out)) << out;
}

// A file opened with a path is written by Save and again by Close, and AAFFileOpenNewModify
// refuses bad arguments without handing out a file.
TEST_F(AAFSave, NewFileIsWrittenBySaveAndByClose) {
    const fs::path path = dir / "new.aaf";
    {
        Graph g(Wide(path));
        EXPECT_FALSE(fs::exists(path));  // nothing before Save
        g.MasterClip();
        ASSERT_EQ(AAFRESULT_SUCCESS, g.file->Save());
        EXPECT_TRUE(fs::exists(path));
        // The bytes after the first Save, kept to show that Close writes the file again.
        const std::vector<std::uint8_t> saved = FileBytes(path);
        SP<IAAFMob> extra = g.Create<IAAFMob>(g.defs->cdMasterMob(), IID_IAAFMob);
        ASSERT_EQ(AAFRESULT_SUCCESS, g.header->AddMob(extra));
        // The dump is taken after the extra mob is added and before Close, so the reader compares
        // the closed file against the graph that holds it.
        std::ofstream(path.string() + ".json") << AAFLayerDumpJSONString(g.file);
        ASSERT_EQ(AAFRESULT_SUCCESS, g.file->Close());
        EXPECT_TRUE(FileBytes(path) != saved);  // written again, with the extra mob (the reader compares)
        // After Close the file takes no more saves; the destructor's Close at the end of this
        // block is ignored.
        EXPECT_EQ(AAFRESULT_NOT_OPEN, g.file->Save());
    }
    std::string out;
    EXPECT_TRUE(ReaderAccepts({path}, &out)) << out;

    aafProductIdentification_t ident = Ident();
    // f starts NULL and each refused open must leave it NULL, which the last line checks.
    IAAFFile* f = NULL;
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFFileOpenNewModify(NULL, 0, &ident, &f));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFFileOpenNewModify(L"x.aaf", 0, NULL, &f));
    // This mode flag is refused as not implemented.
    EXPECT_EQ(AAFRESULT_NOT_IMPLEMENTED, AAFFileOpenNewModify(L"x.aaf", 0x4, &ident, &f));
    // An empty path names no file and is refused as not writeable.
    EXPECT_EQ(AAFRESULT_NOT_WRITEABLE, AAFFileOpenNewModify(L"", 0, &ident, &f));
    EXPECT_EQ(NULL, f);
}

// Each case spoils one value of a whole clip; the save fails, names the object and
// the property, and leaves nothing behind.
TEST_F(AAFSave, ChecksRefuseWhatReadersReject) {
    // One case: a name for the trace, the change made to a good clip, the result the save must
    // return and a text the save log must contain.
    struct Case {
        const char* name;
        std::function<void(Graph&, IAAFMPEGVideoDescriptor*)> spoil;
        HRESULT result;
        const char* logged;
    };
    const Case cases[] = {
        {"aspect ratio without denominator",
         [](Graph&, IAAFMPEGVideoDescriptor* mpeg) {
             // 0/0 has a zero denominator; the setter takes it and only the save refuses it.
             ASSERT_EQ(AAFRESULT_SUCCESS, QI<IAAFDigitalImageDescriptor>(mpeg, IID_IAAFDigitalImageDescriptor)
                                              ->SetImageAspectRatio(aafRational_t{0, 0}));
         },
         AAFRESULT_ILLEGAL_VALUE, "MPEGVideoDescriptor at /Header-2/Content-3b03/Mobs-1901{1}/EssenceDescription-4701/"
                                  "FileDescriptors-3f01{0}: property DigitalImageDescriptor.ImageAspectRatio has a zero denominator"},
        {"frame layout beyond its byte",
         [](Graph&, IAAFMPEGVideoDescriptor* mpeg) {
             // 300 does not fit in one byte, whose largest value is 255; the setter takes it and
             // only the save refuses it.
             ASSERT_EQ(AAFRESULT_SUCCESS, QI<IAAFDigitalImageDescriptor>(mpeg, IID_IAAFDigitalImageDescriptor)
                                              ->SetFrameLayout(static_cast<aafFrameLayout_t>(300)));
         },
         AAFRESULT_ILLEGAL_VALUE, "property DigitalImageDescriptor.FrameLayout holds 300"},
        {"source mob without descriptor",
         [](Graph& g, IAAFMPEGVideoDescriptor*) {
             // A source mob added with no essence descriptor; as the third mob added it is Mobs{2}
             // in the logged path.
             SP<IAAFMob> bare = g.Create<IAAFMob>(g.defs->cdSourceMob(), IID_IAAFMob);
             ASSERT_EQ(AAFRESULT_SUCCESS, g.header->AddMob(bare));
         },
         AAFRESULT_PROP_NOT_PRESENT, "SourceMob at /Header-2/Content-3b03/Mobs-1901{2}: required property SourceMob.EssenceDescription is missing"},
        {"PCM sampling rate left 0/0 by Initialize",
         [](Graph& g, IAAFMPEGVideoDescriptor*) {
             // A source mob whose PCM descriptor sets everything but the audio sampling rate,
             // which Initialize leaves at 0/0.
             SP<IAAFMob> mob = g.Create<IAAFMob>(g.defs->cdSourceMob(), IID_IAAFMob);
             SP<IAAFPCMDescriptor> pcm = g.Create<IAAFPCMDescriptor>(g.defs->cdPCMDescriptor(), IID_IAAFPCMDescriptor);
             ASSERT_EQ(AAFRESULT_SUCCESS, pcm->Initialize());
             ASSERT_EQ(AAFRESULT_SUCCESS, pcm->SetAverageBPS(96000));
             SP<IAAFFileDescriptor> fd = QI<IAAFFileDescriptor>(pcm, IID_IAAFFileDescriptor);
             ASSERT_EQ(AAFRESULT_SUCCESS, fd->SetLength(1));
             ASSERT_EQ(AAFRESULT_SUCCESS, fd->SetSampleRate(aafRational_t{48000, 1}));
             ASSERT_EQ(AAFRESULT_SUCCESS, QI<IAAFSourceMob>(mob, IID_IAAFSourceMob)
                                              ->SetEssenceDescriptor(QI<IAAFEssenceDescriptor>(pcm, IID_IAAFEssenceDescriptor)));
             ASSERT_EQ(AAFRESULT_SUCCESS, g.header->AddMob(mob));
         },
         AAFRESULT_ILLEGAL_VALUE, "property SoundDescriptor.AudioSamplingRate has a zero denominator"},
        {"name beyond a 16-bit value size",
         [](Graph& g, IAAFMPEGVideoDescriptor*) {
             SP<IAAFMob> mob = g.Create<IAAFMob>(g.defs->cdMasterMob(), IID_IAAFMob);
             // 32767 characters plus the terminator are 32768 UTF-16 units, 65536 bytes, one more
             // than a 16-bit size holds, so the API takes the name and only the save refuses it.
             const std::wstring longest(32767, L'n');  // taken by the API, 65536 bytes stored
             ASSERT_EQ(AAFRESULT_SUCCESS, mob->SetName(longest.c_str()));
             ASSERT_EQ(AAFRESULT_SUCCESS, g.header->AddMob(mob));
         },
         AAFRESULT_BAD_SIZE, "property Mob.Name takes 65536 bytes, more than 65535"},
    };
    // Each case starts from a fresh graph and the same target, so an empty Listing after each
    // shows that a refused save writes neither the target nor a temporary.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g;
        SP<IAAFMPEGVideoDescriptor> mpeg = g.MasterClip();
        c.spoil(g, mpeg);
        const fs::path path = dir / "spoilt.aaf";
        EXPECT_EQ(c.result, AAFLayerSaveAs(g.file, Wide(path).c_str()));
        // find searches the whole log, so the expected text can be a full message with its object
        // path or only the property part.
        EXPECT_NE(std::string::npos, AAFLayerSaveLogString().find(c.logged)) << AAFLayerSaveLogString();
        EXPECT_TRUE(Listing().empty());
    }
}

// Saves to paths that cannot be written fail with NOT_WRITEABLE, leave an existing target as it
// was and leave no other file.
TEST_F(AAFSave, PathsThatCannotBeWrittenLeaveNoPartialFile) {
    Graph g;
    g.MasterClip();
    // The parent directory does not exist.
    EXPECT_EQ(AAFRESULT_NOT_WRITEABLE, AAFLayerSaveAs(g.file, Wide(dir / "missing" / "x.aaf").c_str()));
    fs::create_directory(dir / "folder");
    // The target is an existing directory; the save must fail and leave it a directory.
    EXPECT_EQ(AAFRESULT_NOT_WRITEABLE, AAFLayerSaveAs(g.file, Wide(dir / "folder").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ((std::vector<std::string>{"folder"}), Listing());

    // A read-only target and a full disk, through the fault switch (the tests run as root).
    const fs::path target = dir / "kept.aaf";
    // The target holds the three bytes "old", so a size of 3 shows it was not replaced.
    std::ofstream(target) << "old";
    const HRESULT denied = AAFRESULT_NOT_WRITEABLE;
    // The fault switch is set at each of three steps of a save in turn, creating, writing and
    // replacing; each time the save must return the set result and leave the target and the
    // listing unchanged.
    const char* steps[] = {"AAFFileIO::Create", "AAFFileIO::Write", "AAFFileIO::Replace"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        ASSERT_EQ(S_OK, AAFLayerSetFault(step, 1, denied));
        EXPECT_EQ(denied, AAFLayerSaveAs(g.file, Wide(target).c_str()));
        EXPECT_EQ(3u, fs::file_size(target));  // the old file is untouched
        EXPECT_EQ((std::vector<std::string>{"folder", "kept.aaf"}), Listing());
    }
    // A fault other than NOT_WRITEABLE comes back as it was set; the next save succeeds with no
    // clearing in between, so this fault is spent by the one failing save.
    ASSERT_EQ(S_OK, AAFLayerSetFault("AAFFileIO::Write", 1, AAFRESULT_NOMEMORY));
    EXPECT_EQ(AAFRESULT_NOMEMORY, AAFLayerSaveAs(g.file, Wide(target).c_str()));
    EXPECT_EQ(AAFRESULT_SUCCESS, AAFLayerSaveAs(g.file, Wide(target).c_str()));
    // The successful save replaced the 3-byte target with a full file.
    EXPECT_GT(fs::file_size(target), 3u);

    // A null file or a null path is refused before any file work.
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFLayerSaveAs(NULL, L"x"));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFLayerSaveAs(g.file, NULL));
    SP<IAAFMob> mob = g.Create<IAAFMob>(g.defs->cdMasterMob(), IID_IAAFMob);
    // A mob is neither a file nor a header, so it is refused as an invalid object.
    EXPECT_EQ(AAFRESULT_INVALID_OBJ, AAFLayerSaveAs(mob, Wide(target).c_str()));
    ASSERT_EQ(AAFRESULT_SUCCESS, g.file->Close());
    // A closed file cannot be saved.
    EXPECT_EQ(AAFRESULT_NOT_OPEN, AAFLayerSaveAs(g.file, Wide(target).c_str()));
}

// A failed save says why in the system's words; the temporary file beside the
// target has a short name of its own, so any name the file system takes saves.
TEST_F(AAFSave, FailedSavesGiveTheSystemsReason) {
    Graph g;
    g.MasterClip();
    // Checks that a save to path returns result, that the log holds the system's text for the
    // reason as std::strerror gives it, and that nothing exists at the path afterwards.
    auto failsWith = [&](const fs::path& path, HRESULT result, const std::string& reason) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(result, AAFLayerSaveAs(g.file, Wide(path).c_str()));
        const std::string log = AAFLayerSaveLogString();
        EXPECT_NE(std::string::npos, log.find(reason)) << log;
        // exists with an error_code does not throw; for a name past the limit it reports false and
        // sets the error.
        std::error_code error;  // an overlong name cannot even be looked up
        EXPECT_FALSE(fs::exists(path, error));
    };
    // A missing directory gives the system's ENOENT text.
    failsWith(dir / "missing" / "x.aaf", AAFRESULT_NOT_WRITEABLE, std::strerror(ENOENT));
    // A full disk, through the fault switch: the write fails as the system's would.
    ASSERT_EQ(S_OK, AAFLayerSetFault("AAFFileIO::Write", 1, AAFRESULT_NOT_WRITEABLE));
    // The injected write fault is logged with the system's text for a full disk, ENOSPC.
    failsWith(dir / "full.aaf", AAFRESULT_NOT_WRITEABLE, std::strerror(ENOSPC));
#if !defined(_WIN32)
    // Names up to the file system's limit save; one byte more is the system's refusal.
    const long limit = pathconf(dir.string().c_str(), _PC_NAME_MAX);
    // A result of -1 or a very small limit would make the name arithmetic below meaningless, so
    // the test stops there.
    ASSERT_GT(limit, 20);
    // The name is exactly limit bytes long: with a limit of 255 it is 251 'n' followed by ".aaf".
    const std::string longest = std::string(static_cast<size_t>(limit) - 4, 'n') + ".aaf";
    ASSERT_EQ(AAFRESULT_SUCCESS, AAFLayerSaveAs(g.file, Wide(dir / longest).c_str())) << AAFLayerSaveLogString();
    EXPECT_TRUE(fs::exists(dir / longest));
    // One more 'n' makes limit + 1 bytes, 256 for that limit, which the system refuses with
    // ENAMETOOLONG.
    failsWith(dir / ("n" + longest), AAFRESULT_NOT_WRITEABLE, std::strerror(ENAMETOOLONG));
    // Only the longest name's file is left; neither failing save left a file.
    EXPECT_EQ((std::vector<std::string>{longest}), Listing());  // no temporary file left
    if (geteuid() != 0) {  // root writes anywhere
        fs::create_directory(dir / "locked");
        // Read and search but no write permission on the directory, so creating a file in it fails
        // with EACCES.
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        failsWith(dir / "locked" / "x.aaf", AAFRESULT_NOT_WRITEABLE, std::strerror(EACCES));
        // Write permission is restored so TearDown can remove the directory.
        fs::permissions(dir / "locked", fs::perms::owner_all);
    }
#endif
}

// The path reaches the system as it names the file: AAFLayerSaveAs's text as UTF-8
// bytes (POSIX) or UTF-16 (Windows); AAFLayerSaveAsBytes's bytes as they are.
TEST_F(AAFSave, PathsReachTheSystemWhole) {
    Graph g;
    g.MasterClip();
    // The name mixes accented Latin, CJK and a character beyond the 16-bit range, which a 16-bit
    // wchar_t holds as a surrogate pair.
    const std::wstring name = L"\u00E9t\u00E9 \u65E5\u672C\u8A9E \U0001F3AC.aaf";
    const char* utf8 = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x8E\xAC.aaf";
    // The wide directory and name are joined with "/" and given to the text form of the save.
    ASSERT_EQ(AAFRESULT_SUCCESS, AAFLayerSaveAs(g.file, (Wide(dir) + L"/" + name).c_str())) << AAFLayerSaveLogString();
    EXPECT_TRUE(fs::exists(dir / fs::u8path(utf8)));
    // The directory must hold the saved file and nothing else.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator()));  // no temporary file left
#if !defined(_WIN32)
    EXPECT_EQ((std::vector<std::string>{utf8}), Listing());
    // Bytes that are not UTF-8 stay what they are.
    const std::string bytes = (dir / "x\xE9\xFF.aaf").string();
    ASSERT_EQ(AAFRESULT_SUCCESS, AAFLayerSaveAsBytes(g.file, bytes.c_str())) << AAFLayerSaveLogString();
    EXPECT_TRUE(fs::exists(fs::path(bytes)));
    std::string out;
    // The dump is written beside the raw-byte path so the reader can check this file too.
    std::ofstream(bytes + ".json") << AAFLayerDumpJSONString(g.file);
    EXPECT_TRUE(ReaderAccepts({fs::path(bytes)}, &out)) << out;
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFLayerSaveAsBytes(g.file, NULL));
    // An empty byte path is refused as not writeable, like the empty wide path given to
    // AAFFileOpenNewModify.
    EXPECT_EQ(AAFRESULT_NOT_WRITEABLE, AAFLayerSaveAsBytes(g.file, ""));
#endif
}

// ---------------------------------------------------------------------------
// Graphs built at random through the API (seeded, bounded), saved and read back.

class RandomGraph {
public:
    // Holds the graph by reference; every pick comes from a Mersenne Twister seeded with seed, so
    // one seed always rebuilds the same sequence of API calls.
    RandomGraph(Graph& g, unsigned seed) : m_g(g), m_rnd(seed) {}

    // Adds 1 to 4 mobs, each source or master with equal chance; a name is set three times in
    // four, each source mob gets a descriptor, and each mob gets 0 to 4 timeline slots before it
    // is added to the header.
    void Build() {
        const int mobs = Pick(1, 4);
        for (int i = 0; i < mobs; ++i) {
            const bool source = Pick(0, 1) == 1;
            SP<IAAFMob> mob = m_g.Create<IAAFMob>(source ? m_g.defs->cdSourceMob() : m_g.defs->cdMasterMob(), IID_IAAFMob);
            // Pick(0, 3) is nonzero three times in four, so about one mob in four keeps no name.
            if (Pick(0, 3)) {
                ASSERT_EQ(AAFRESULT_SUCCESS, mob->SetName(Text().c_str()));
            }
            if (source) {
                ASSERT_EQ(AAFRESULT_SUCCESS, QI<IAAFSourceMob>(mob, IID_IAAFSourceMob)
                                                 ->SetEssenceDescriptor(QI<IAAFEssenceDescriptor>(Descriptor(0), IID_IAAFEssenceDescriptor)));
            }
            const int slots = Pick(0, 4);
            for (int s = 0; s < slots; ++s) {
                SP<IAAFTimelineMobSlot> slot;
                // Slot IDs are drawn from 0 to 9 with no regard to the others, so one mob can hold
                // the same slot ID twice; the origin is drawn from -5 to 5.
                ASSERT_EQ(AAFRESULT_SUCCESS, mob->AppendNewTimelineSlot(Rate(), Segment(0), static_cast<aafSlotID_t>(Pick(0, 9)),
                                                                        Text().c_str(), Pick(-5, 5), &slot));
                if (Pick(0, 1)) {
                    // Half the slots get a physical number from 1 to 8.
                    ASSERT_EQ(AAFRESULT_SUCCESS, QI<IAAFMobSlot>(slot, IID_IAAFMobSlot)->SetPhysicalNum(Pick(1, 8)));
                }
            }
            ASSERT_EQ(AAFRESULT_SUCCESS, m_g.header->AddMob(mob));
        }
    }

private:
    // A uniform integer in [lo, hi], both ends included.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rnd); }
    // Numerator 1 to 60000 and denominator 1 to 1001, never zero, so the save's zero-denominator
    // check never refuses a drawn rate.
    aafRational_t Rate() { return aafRational_t{Pick(1, 60000), Pick(1, 1001)}; }
    // 0 to 12 characters from kChars; the upper index is the element count minus 2, the last
    // element before the terminating null, so the null is never picked.
    std::wstring Text() {
        static const wchar_t kChars[] = L"aZ09 _-.%\u00E9\u4E2D\U0001F3AC";
        std::wstring s;
        const int n = Pick(0, 12);
        for (int i = 0; i < n; ++i) s += kChars[Pick(0, static_cast<int>(sizeof kChars / sizeof kChars[0]) - 2)];
        return s;
    }
    // One of four builtin data definitions, each with chance 1 in 4.
    IAAFDataDef* Kind() {
        switch (Pick(0, 3)) {
            case 0: return m_g.defs->ddPicture();
            case 1: return m_g.defs->ddkAAFPicture();
            case 2: return m_g.defs->ddSound();
            default: return m_g.defs->ddkAAFSound();
        }
    }

    // At depth 0 four kinds are possible, filler, source clip, timecode sequence or a sequence of
    // fillers; at any other depth the last is left out, so sequences never nest.
    SP<IAAFSegment> Segment(int depth) {
        switch (Pick(0, depth ? 2 : 3)) {
            case 0: {
                SP<IAAFFiller> f = m_g.Create<IAAFFiller>(m_g.defs->cdFiller(), IID_IAAFFiller);
                EXPECT_EQ(AAFRESULT_SUCCESS, f->Initialize(Kind(), Pick(0, 1000)));
                return QI<IAAFSegment>(f, IID_IAAFSegment);
            }
            case 1: {
                SP<IAAFSourceClip> c = m_g.Create<IAAFSourceClip>(m_g.defs->cdSourceClip(), IID_IAAFSourceClip);
                // Half the clips keep this value-initialized source ID; the other half take the ID
                // of a new master mob that is never added to the header.
                aafSourceRef_t ref{};
                if (Pick(0, 1)) {
                    EXPECT_EQ(AAFRESULT_SUCCESS, QI<IAAFMob>(m_g.Create<IAAFMob>(m_g.defs->cdMasterMob(), IID_IAAFMob), IID_IAAFMob)->GetMobID(&ref.sourceID));
                }
                // Source slot 0 to 5 and start 0 to 100000, with no check against any real slot.
                ref.sourceSlotID = static_cast<aafSlotID_t>(Pick(0, 5));
                ref.startTime = Pick(0, 100000);
                EXPECT_EQ(AAFRESULT_SUCCESS, c->Initialize(Kind(), Pick(0, 100000), ref));
                return QI<IAAFSegment>(c, IID_IAAFSegment);
            }
            case 2:
                // Length 0 to 5000, start 0 to 2000000, 24 to 60 fps and drop frame with chance 1
                // in 2.
                return m_g.TimecodeSequence(Pick(0, 5000), Pick(0, 2000000), static_cast<aafUInt16>(Pick(24, 60)), Pick(0, 1) == 1);
            default: {
                SP<IAAFSequence> seq = m_g.Create<IAAFSequence>(m_g.defs->cdSequence(), IID_IAAFSequence);
                // The sequence and its fillers share one data definition, chosen once here.
                IAAFDataDef* kind = Pick(0, 1) ? m_g.defs->ddPicture() : m_g.defs->ddSound();
                EXPECT_EQ(AAFRESULT_SUCCESS, seq->Initialize(kind));
                const int n = Pick(0, 3);
                for (int i = 0; i < n; ++i) {
                    SP<IAAFFiller> f = m_g.Create<IAAFFiller>(m_g.defs->cdFiller(), IID_IAAFFiller);
                    EXPECT_EQ(AAFRESULT_SUCCESS, f->Initialize(kind, Pick(0, 1000)));
                    EXPECT_EQ(AAFRESULT_SUCCESS, seq->AppendComponent(QI<IAAFComponent>(f, IID_IAAFComponent)));
                }
                return QI<IAAFSegment>(seq, IID_IAAFSegment);
            }
        }
    }

    void Locators(IUnknown* desc) {
        SP<IAAFEssenceDescriptor> ed = QI<IAAFEssenceDescriptor>(desc, IID_IAAFEssenceDescriptor);
        const int n = Pick(0, 2);
        for (int i = 0; i < n; ++i) {
            SP<IAAFLocator> loc = QI<IAAFLocator>(m_g.Create<IAAFNetworkLocator>(m_g.defs->cdNetworkLocator(), IID_IAAFNetworkLocator), IID_IAAFLocator);
            if (Pick(0, 3)) {
                EXPECT_EQ(AAFRESULT_SUCCESS, loc->SetPath((L"file:///" + Text()).c_str()));
            }
            EXPECT_EQ(AAFRESULT_SUCCESS, ed->AppendLocator(loc));
        }
    }

    // At depth 0 the pick covers a multiple descriptor, a CDCI or MPEG descriptor, or a plain or
    // PCM sound descriptor; deeper calls start the pick at 1, so children of a multiple descriptor
    // are never multiple and recursion stops at depth 1. Cases 1 and 2 both build CDCI or MPEG.
    SP<IAAFFileDescriptor> Descriptor(int depth) {
        SP<IAAFFileDescriptor> fd;
        switch (Pick(depth ? 1 : 0, 3)) {
            case 0: {
                SP<IAAFMultipleDescriptor> m = m_g.Create<IAAFMultipleDescriptor>(m_g.defs->cdMultipleDescriptor(), IID_IAAFMultipleDescriptor);
                const int n = Pick(0, 3);
                // Each child gets its own length, rate and locators from the recursive call.
                for (int i = 0; i < n; ++i) EXPECT_EQ(AAFRESULT_SUCCESS, m->AppendSubDescriptor(Descriptor(depth + 1)));
                fd = QI<IAAFFileDescriptor>(m, IID_IAAFFileDescriptor);
                break;
            }
            case 1:
            case 2: {
                const bool mpeg = Pick(0, 1) == 1;
                // An MPEG descriptor is made from its own class and used through its CDCI
                // interface, so the shared settings below apply to both kinds.
                SP<IAAFCDCIDescriptor> c = mpeg ? QI<IAAFCDCIDescriptor>(m_g.Create<IAAFMPEGVideoDescriptor>(m_g.defs->cdMPEGVideoDescriptor(), IID_IAAFMPEGVideoDescriptor), IID_IAAFCDCIDescriptor)
                                                : m_g.Create<IAAFCDCIDescriptor>(m_g.defs->cdCDCIDescriptor(), IID_IAAFCDCIDescriptor);
                if (mpeg) {
                    SP<IAAFMPEGVideoDescriptor> m = QI<IAAFMPEGVideoDescriptor>(c, IID_IAAFMPEGVideoDescriptor);
                    if (Pick(0, 1)) {
                        EXPECT_EQ(AAFRESULT_SUCCESS, m->SetMaxGOP(static_cast<aafUInt16>(Pick(0, 65535))));
                    }
                    if (Pick(0, 1)) {
                        EXPECT_EQ(AAFRESULT_SUCCESS, m->SetBitRate(static_cast<aafUInt32>(Pick(0, 0x7FFFFFFF))));
                    }
                    if (Pick(0, 1)) {
                        EXPECT_EQ(AAFRESULT_SUCCESS, m->SetProfileAndLevel(static_cast<aafUInt8>(Pick(0, 255))));
                    }
                }
                if (Pick(0, 1)) {
                    EXPECT_EQ(AAFRESULT_SUCCESS, c->SetVerticalSubsampling(static_cast<aafUInt32>(Pick(1, 2))));
                }
                if (Pick(0, 1)) {
                    EXPECT_EQ(AAFRESULT_SUCCESS, c->SetColorSiting(static_cast<aafColorSiting_t>(Pick(0, 6))));
                }
                SP<IAAFDigitalImageDescriptor> d = QI<IAAFDigitalImageDescriptor>(c, IID_IAAFDigitalImageDescriptor);
                // The stored view is always set; sampled and display views are each set half the
                // time, with widths fixed at 720 and 1280 and offsets from -9 to 9.
                EXPECT_EQ(AAFRESULT_SUCCESS, d->SetStoredView(static_cast<aafUInt32>(Pick(0, 4096)), static_cast<aafUInt32>(Pick(0, 4096))));
                if (Pick(0, 1)) {
                    EXPECT_EQ(AAFRESULT_SUCCESS, d->SetSampledView(static_cast<aafUInt32>(Pick(0, 4096)), 720, Pick(-9, 9), Pick(-9, 9)));
                }
                if (Pick(0, 1)) {
                    EXPECT_EQ(AAFRESULT_SUCCESS, d->SetDisplayView(static_cast<aafUInt32>(Pick(0, 4096)), 1280, Pick(-9, 9), Pick(-9, 9)));
                }
                if (Pick(0, 1)) {
                    EXPECT_EQ(AAFRESULT_SUCCESS, d->SetCompression(aafUID_t{static_cast<aafUInt32>(Pick(0, 1 << 30)), 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}));
                }
                // The line map holds 1 to 4 entries, each from -1 to 600.
                std::vector<aafInt32> lines(static_cast<size_t>(Pick(1, 4)));
                for (aafInt32& l : lines) l = Pick(-1, 600);
                EXPECT_EQ(AAFRESULT_SUCCESS, d->SetVideoLineMap(static_cast<aafUInt32>(lines.size()), lines.data()));
                fd = QI<IAAFFileDescriptor>(c, IID_IAAFFileDescriptor);
                break;
            }
            default: {
                const bool pcm = Pick(0, 1) == 1;
                SP<IAAFSoundDescriptor> s;
                if (pcm) {
                    SP<IAAFPCMDescriptor> p = m_g.Create<IAAFPCMDescriptor>(m_g.defs->cdPCMDescriptor(), IID_IAAFPCMDescriptor);
                    // Initialize comes before the other setters, as in MasterClip; the audio
                    // sampling rate it leaves at 0/0 is set below for both kinds, so drawn sound
                    // descriptors never meet the zero-denominator refusal.
                    EXPECT_EQ(AAFRESULT_SUCCESS, p->Initialize());
                    EXPECT_EQ(AAFRESULT_SUCCESS, p->SetBlockAlign(static_cast<aafUInt16>(Pick(1, 32))));
                    EXPECT_EQ(AAFRESULT_SUCCESS, p->SetAverageBPS(static_cast<aafUInt32>(Pick(0, 1 << 24))));
                    s = QI<IAAFSoundDescriptor>(p, IID_IAAFSoundDescriptor);
                } else {
                    s = m_g.Create<IAAFSoundDescriptor>(m_g.defs->cdSoundDescriptor(), IID_IAAFSoundDescriptor);
                }
                EXPECT_EQ(AAFRESULT_SUCCESS, s->SetChannelCount(static_cast<aafUInt32>(Pick(0, 16))));
                EXPECT_EQ(AAFRESULT_SUCCESS, s->SetAudioSamplingRate(aafRational_t{Pick(8000, 192000), 1}));
                EXPECT_EQ(AAFRESULT_SUCCESS, s->SetQuantizationBits(static_cast<aafUInt32>(Pick(8, 32))));
                if (Pick(0, 1)) {
                    EXPECT_EQ(AAFRESULT_SUCCESS, s->SetCompression(aafUID_t{7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}}));
                }
                fd = QI<IAAFFileDescriptor>(s, IID_IAAFFileDescriptor);
                break;
            }
        }
        // Every descriptor, at any depth, gets a length from 0 to 2^30, a rate from Rate and its
        // locators.
        EXPECT_EQ(AAFRESULT_SUCCESS, fd->SetLength(Pick(0, 1 << 30)));
        EXPECT_EQ(AAFRESULT_SUCCESS, fd->SetSampleRate(Rate()));
        Locators(fd);
        return fd;
    }

    // The graph outlives this builder; RandomGraphsReadBackEqual makes a temporary builder for
    // each seed.
    Graph& m_g;
    std::mt19937 m_rnd;
};

// Builds and saves graphs for seeds 1 to 24, each with its dump, and gives all the files to the
// reader in one run.
TEST_F(AAFSave, RandomGraphsReadBackEqual) {
    std::vector<fs::path> files;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        Graph g;
        RandomGraph(g, seed).Build();
        // ASSERT failures in Build return only from Build, so the test stops here rather than
        // saving a half-built graph.
        if (HasFatalFailure()) return;
        files.push_back(dir / ("random-" + std::to_string(seed) + ".aaf"));
        SaveWithDump(g.file, files.back());
    }
    std::string out;
    EXPECT_TRUE(ReaderAccepts(files, &out)) << out;
}

// Values the clock, the random generator and the platform would give, fixed. The
// first mob ID's Data1 is at its top, so that the second one wraps to 0.
aafLayerFixedIdentity_t Fixed() {
    static const aafCharacter kPlatform[] = L"reproducible \u00E9 \U0001F3AC";
    // Value-initialized, so any field not set below is zero.
    aafLayerFixedIdentity_t f{};
    // Year 2001, month 2, day 3 and time 4:05:06 with 7 hundredths, which kTimeStampBytes must
    // find stored.
    f.timeStamp = aafTimeStamp_t{{2001, 2, 3}, {4, 5, 6, 7}};
    f.generationAUID = aafUID_t{0x0A0B0C0D, 0x1E1F, 0x2021, {0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89}};
    f.firstMobID = aafMobID_t{{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00},
                              0x13, 0, 0, 0,
                              {0xFFFFFFFFu, 0x5152, 0x5354, {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80}}};
    // kPlatform is static, so the pointer stored in f stays valid after return.
    f.platform = kPlatform;
    return f;
}

// The fixed values as the file stores them, worked out by hand: UTF-16LE text with
// its terminator, the AUID's fields little-endian, the time stamp as year (16 bits),
// month, day, hour, minute, second, hundredths.
const std::vector<std::uint8_t> kPlatformBytes = {
    'r', 0, 'e', 0, 'p', 0, 'r', 0, 'o', 0, 'd', 0, 'u', 0, 'c', 0, 'i', 0, 'b', 0, 'l', 0, 'e', 0, ' ', 0,
    0xE9, 0, ' ', 0, 0x3C, 0xD8, 0xAC, 0xDF, 0, 0};
// Data1 0x0A0B0C0D is stored as 0D 0C 0B 0A, Data2 0x1E1F as 1F 1E and Data3 0x2021 as 21 20; the
// eight Data4 bytes keep their order.
const std::vector<std::uint8_t> kGenerationBytes = {0x0D, 0x0C, 0x0B, 0x0A, 0x1F, 0x1E, 0x21, 0x20,
                                                    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89};
// 2001 is 0x07D1, stored low byte first as D1 07, followed by 2, 3, 4, 5, 6, 7.
const std::vector<std::uint8_t> kTimeStampBytes = {0xD1, 0x07, 2, 3, 4, 5, 6, 7};
// The start of the platform text the layer writes when not fixed: "AAF layer (".
const std::vector<std::uint8_t> kOwnPlatformBytes = {'A', 0, 'A', 0, 'F', 0, ' ', 0, 'l', 0, 'a', 0,
                                                     'y', 0, 'e', 0, 'r', 0, ' ', 0, '(', 0};

// True when part occurs anywhere in bytes as one contiguous run.
bool Holds(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Returns the name of the header's mob with id, or "(none)" when no such mob is found; the buffer
// size is passed in bytes and holds names of up to 63 characters with the terminator.
std::wstring MobName(IAAFHeader* header, const aafMobID_t& id) {
    SP<IAAFMob> mob;
    if (header->LookupMob(id, &mob) != AAFRESULT_SUCCESS) return L"(none)";
    aafCharacter name[64] = {};
    EXPECT_EQ(AAFRESULT_SUCCESS, mob->GetName(name, sizeof name));
    return name;
}

// The same graph built twice with the fixed values gives the same bytes: nothing
// from the clock, the random generator or the build platform reaches the file.
TEST_F(AAFSave, FixedIdentityGivesTheSameBytesForTheSameGraph) {
    const aafLayerFixedIdentity_t fixed = Fixed();
    // The second mob made must carry the first ID with Data1 wrapped from 0xFFFFFFFF to 0 and
    // every other field unchanged.
    aafMobID_t secondID = fixed.firstMobID;
    secondID.material.Data1 = 0;
    std::vector<std::vector<std::uint8_t>> files;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Set again at the start of each run, so both runs give their mobs the same IDs.
        ASSERT_EQ(AAFRESULT_SUCCESS, AAFLayerFixIdentity(&fixed));  // the mob IDs start again
        Graph g;
        g.MasterClip();
        // The mobs have the IDs of the sequence in the order they were made.
        EXPECT_EQ(std::wstring(L"C0001"), MobName(g.header, fixed.firstMobID));
        // MasterClip creates the master mob before the source mob, so the source mob gets the
        // second ID.
        EXPECT_EQ(std::wstring(L"C0001.MP4"), MobName(g.header, secondID));
        const fs::path path = dir / ("run-" + std::to_string(run) + ".aaf");
        ASSERT_EQ(AAFRESULT_SUCCESS, AAFLayerSaveAs(g.file, Wide(path).c_str())) << AAFLayerSaveLogString();
        files.push_back(FileBytes(path));
        ASSERT_FALSE(files.back().empty());
    }
    // The two files must match byte for byte; on failure their sizes are shown.
    EXPECT_TRUE(files[0] == files[1]) << "sizes " << files[0].size() << " and " << files[1].size();
    EXPECT_TRUE(Holds(files[0], kPlatformBytes));
    EXPECT_TRUE(Holds(files[0], kGenerationBytes));
    EXPECT_TRUE(Holds(files[0], kTimeStampBytes));
    // With the platform fixed, the layer's own platform text must not appear.
    EXPECT_FALSE(Holds(files[0], kOwnPlatformBytes));
}

// A refused setting keeps the one in force; NULL gives the clock, random IDs and the
// platform's own name back.
TEST_F(AAFSave, FixedIdentityRefusesBadPlatformsAndTurnsOff) {
    const aafLayerFixedIdentity_t fixed = Fixed();
    ASSERT_EQ(AAFRESULT_SUCCESS, AAFLayerFixIdentity(&fixed));
    // bad copies the setting in force and also changes its generation AUID, so a later file still
    // holding kGenerationBytes shows the refused calls kept none of bad's fields.
    aafLayerFixedIdentity_t bad = fixed;
    bad.generationAUID.Data1 = 0;
    bad.platform = nullptr;
    // A null platform is refused.
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFLayerFixIdentity(&bad));
    // 32768 UTF-16 units take 65536 bytes even without a terminator; the setting is refused with
    // BAD_SIZE.
    const std::wstring tooLong(32768, L'p');
    bad.platform = tooLong.c_str();
    EXPECT_EQ(AAFRESULT_BAD_SIZE, AAFLayerFixIdentity(&bad));
    {
        // Scoped so this graph's file is closed before fixed identity is turned off.
        Graph g;
        g.MasterClip();
        // The kept setting still gives the first mob made the fixed first ID.
        EXPECT_EQ(std::wstring(L"C0001"), MobName(g.header, fixed.firstMobID));
        const fs::path path = dir / "kept.aaf";
        ASSERT_EQ(AAFRESULT_SUCCESS, AAFLayerSaveAs(g.file, Wide(path).c_str())) << AAFLayerSaveLogString();
        const std::vector<std::uint8_t> bytes = FileBytes(path);
        EXPECT_TRUE(Holds(bytes, kPlatformBytes));
        EXPECT_TRUE(Holds(bytes, kGenerationBytes));
    }

    // NULL turns fixed identity off.
    ASSERT_EQ(AAFRESULT_SUCCESS, AAFLayerFixIdentity(nullptr));
    Graph g;
    g.MasterClip();
    // Without the setting, mob IDs are generated, so the fixed first ID names no mob.
    EXPECT_EQ(std::wstring(L"(none)"), MobName(g.header, fixed.firstMobID));
    const fs::path path = dir / "own.aaf";
    ASSERT_EQ(AAFRESULT_SUCCESS, AAFLayerSaveAs(g.file, Wide(path).c_str())) << AAFLayerSaveLogString();
    const std::vector<std::uint8_t> bytes = FileBytes(path);
    // The layer's own platform text comes back, and none of the fixed values reach the file.
    EXPECT_TRUE(Holds(bytes, kOwnPlatformBytes));
    EXPECT_FALSE(Holds(bytes, kPlatformBytes));
    EXPECT_FALSE(Holds(bytes, kGenerationBytes));
    EXPECT_FALSE(Holds(bytes, kTimeStampBytes));
}

}  // namespace
