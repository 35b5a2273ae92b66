// Tests of the in-memory AAF layer through its public API only.
#include "AAF.h"
#include "AAFClassDefUIDs.h"
#include "AAFDataDefs.h"
#include "AAFLayerDump.h"
#include "AAFLayerFaults.h"
#include "AAFResult.h"
#include "AAFStoredObjectIDs.h"
#include "CAAFBuiltinDefs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Short alias for the SDK smart pointer. The tests rely on it releasing its interface when it
// leaves scope; the block around the first mob in the header test shows this.
template <class T>
using SP = IAAFSmartPointer<T>;

// Builds the product identification every test opens a file with. The structure keeps only
// pointers to the strings and the version record. They are function-level statics so those
// pointers stay valid after this function returns.
aafProductIdentification_t HostIdent() {
    static aafCharacter company[] = L"Avid";
    static aafCharacter product[] = L"Avid Media Access";
    static aafCharacter version[] = L"1.0.0.1";
    static aafCharacter platform[] = L"MacOS";
    // Target of productVersion. The open test clears both productVersion and productVersionString
    // to show that neither is required.
    static aafProductVersion_t pv = {1, 0, 0, 0, kAAFVersionUnknown};
    aafProductIdentification_t id{};
    id.companyName = company;
    id.productName = product;
    id.productVersionString = version;
    id.productID = {0x1905E9A3, 0xA91A, 0x4A2F, {0x91, 0x33, 0xA2, 0xEE, 0x16, 0x99, 0x9B, 0x7D}};
    id.platform = platform;
    id.productVersion = &pv;
    return id;
}

// Parses 64 hex digits into an aafMobID_t: bytes 0 to 11 become the label, byte 12 the length,
// bytes 13 to 15 the instance, and bytes 16 to 31 the material. The text must hold at least 64
// characters. A pair that sscanf cannot read leaves its byte at 0, because v starts at 0 on each
// step.
aafMobID_t MobIDFromHex(const char* hex64, bool halfSwapped) {
    aafUInt8 b[32];
    for (int i = 0; i < 32; ++i) {
        unsigned v = 0;
        // Each step reads exactly two digits starting at offset 2*i, so the text needs no
        // separators; "%2x" stops after two characters even when more hex follows.
        std::sscanf(hex64 + 2 * i, "%2x", &v);
        b[i] = static_cast<aafUInt8>(v);
    }
    aafMobID_t id{};
    std::memcpy(id.SMPTELabel, b, 12);
    id.length = b[12];
    id.instanceHigh = b[13];
    id.instanceMid = b[14];
    id.instanceLow = b[15];
    const aafUInt8* m = b + 16;
    // Big-endian assembly of n bytes. For the bytes 0x12 0x34 with n = 2, v goes 0x12 and then
    // 0x1234.
    auto be = [](const aafUInt8* p, int n) {
        aafUInt32 v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    };
    // halfSwapped chooses the layout where the material's first 8 bytes go to Data4 and the last 8
    // bytes hold Data1, Data2 and Data3. Otherwise Data1 to Data3 come first and Data4 comes last.
    // The dump test later expects each mob ID printed back as the same 64 digits it was parsed
    // from.
    if (halfSwapped) {
        std::memcpy(id.material.Data4, m, 8);
        id.material.Data1 = be(m + 8, 4);
        id.material.Data2 = static_cast<aafUInt16>(be(m + 12, 2));
        id.material.Data3 = static_cast<aafUInt16>(be(m + 14, 2));
    } else {
        id.material.Data1 = be(m, 4);
        id.material.Data2 = static_cast<aafUInt16>(be(m + 4, 2));
        id.material.Data3 = static_cast<aafUInt16>(be(m + 6, 2));
        std::memcpy(id.material.Data4, m + 8, 8);
    }
    return id;
}

// Each test gets a fresh transient file, its header and dictionary, and a CAAFBuiltinDefs over
// that dictionary. The fault switches are the only thing not tied to the file, so SetUp and
// TearDown both clear them.
class AAFLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing first means a fault left armed by another test cannot fail the open or the
        // look-ups below. Faults can target AAFFileOpenTransient and dictionary look-ups, as the
        // fault test shows.
        AAFLayerClearFaults();
        aafProductIdentification_t ident = HostIdent();
        // A fatal failure in SetUp skips the test body, so no test runs with file, header or dict
        // left unset.
        ASSERT_EQ(AAFRESULT_SUCCESS, AAFFileOpenTransient(&ident, &file));
        ASSERT_EQ(AAFRESULT_SUCCESS, file->GetHeader(&header));
        ASSERT_EQ(AAFRESULT_SUCCESS, header->GetDictionary(&dict));
        // defs is a raw pointer owned by the fixture. It looks definitions up through dict, and
        // TearDown deletes it before the dictionary reference is dropped.
        defs = new CAAFBuiltinDefs(dict);
    }
    // Undoes SetUp in reverse order: the helper, then the dictionary, the header, and finally the
    // file. Close is called only when SetUp got as far as opening one.
    void TearDown() override {
        delete defs;
        dict = NULL;
        header = NULL;
        if (file) {
            file->Close();
            file = NULL;
        }
        AAFLayerClearFaults();
    }

    // Makes an instance of class cd and asks for iid in one call. It uses EXPECT, because ASSERT
    // cannot be used in a function that returns a value. On failure the test is marked failed and
    // an empty SP comes back.
    template <class T>
    SP<T> Create(IAAFClassDef* cd, REFIID iid) {
        SP<T> p;
        EXPECT_EQ(AAFRESULT_SUCCESS, cd->CreateInstance(iid, (IUnknown**)&p));
        return p;
    }
    // Static because it uses no fixture state. Like Create, it records a failure and returns an
    // empty SP, without stopping the test.
    template <class T>
    static SP<T> QI(IUnknown* from, REFIID iid) {
        SP<T> p;
        EXPECT_EQ(AAFRESULT_SUCCESS, from->QueryInterface(iid, (void**)&p));
        return p;
    }
    // A filler with both a data definition and a length. The length matters: a sequence refuses to
    // append a component that lacks one, as the growth test checks.
    SP<IAAFComponent> Filler(IAAFDataDef* dd, aafLength_t length) {
        SP<IAAFComponent> c = Create<IAAFComponent>(defs->cdFiller(), IID_IAAFComponent);
        EXPECT_EQ(AAFRESULT_SUCCESS, c->SetDataDef(dd));
        EXPECT_EQ(AAFRESULT_SUCCESS, c->SetLength(length));
        return c;
    }

    SP<IAAFFile> file;
    SP<IAAFHeader> header;
    SP<IAAFDictionary> dict;
    // Starts null, so the delete in TearDown does nothing when SetUp failed before creating the
    // helper.
    CAAFBuiltinDefs* defs = nullptr;
};

// ---------------------------------------------------------------------------

TEST(AAFLayerFile, OpenTransientChecksIdentificationAndCloseDiscardsTheFile) {
    // Only companyName and productName are required in the identification. The null checks below
    // cover the identification, the output pointer, and those two names.
    aafProductIdentification_t ok = HostIdent();
    IAAFFile* f = NULL;
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFFileOpenTransient(NULL, &f));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFFileOpenTransient(&ok, NULL));
    aafProductIdentification_t noCompany = ok;
    noCompany.companyName = NULL;
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFFileOpenTransient(&noCompany, &f));
    aafProductIdentification_t noProduct = ok;
    noProduct.productName = NULL;
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFFileOpenTransient(&noProduct, &f));
    // None of the four refused opens wrote to f.
    EXPECT_EQ(NULL, f);

    // Version text and version record are optional.
    aafProductIdentification_t minimal = ok;
    minimal.productVersionString = NULL;
    minimal.productVersion = NULL;
    // A transient file is open from the moment it is created, so Open reports ALREADY_OPEN while
    // Save succeeds.
    ASSERT_EQ(AAFRESULT_SUCCESS, AAFFileOpenTransient(&minimal, &f));
    EXPECT_EQ(AAFRESULT_ALREADY_OPEN, f->Open());
    EXPECT_EQ(AAFRESULT_SUCCESS, f->Save());

    // h is taken as a raw pointer before Close, so the test can still use and release it once the
    // file is closed.
    IAAFHeader* h = NULL;
    ASSERT_EQ(AAFRESULT_SUCCESS, f->GetHeader(&h));
    EXPECT_EQ(AAFRESULT_SUCCESS, f->Close());
    // Close works once. After it, a second Close, the getters and the dump all report NOT_OPEN.
    EXPECT_EQ(AAFRESULT_NOT_OPEN, f->Close());
    IAAFHeader* h2 = NULL;
    EXPECT_EQ(AAFRESULT_NOT_OPEN, f->GetHeader(&h2));
    IAAFDictionary* d = NULL;
    EXPECT_EQ(AAFRESULT_NOT_OPEN, f->GetDictionary(&d));
    aafUInt32 need = 0;
    EXPECT_EQ(AAFRESULT_NOT_OPEN, AAFLayerDumpJSON(f, NULL, 0, &need));
    // A header the client still holds stays usable memory after Close.
    aafNumSlots_t n = 99;
    // n starts at 99, so reading back 0 proves CountMobs wrote it and the header held no mobs.
    EXPECT_EQ(AAFRESULT_SUCCESS, h->CountMobs(kAAFAllMob, &n));
    EXPECT_EQ(0u, n);
    // Each Release reaching 0 shows that h and f were the last references to the header and the
    // file.
    EXPECT_EQ(0u, h->Release());
    EXPECT_EQ(0u, f->Release());
}

// ---------------------------------------------------------------------------

struct FaceCase {
    const char* name;
    const aafUID_t* classId;
    std::vector<const IID*> answers;
    std::vector<const IID*> refuses;
};

// A single object answers every interface of its class chain and shares one reference count across
// them. It refuses interfaces from neighbouring branches.
TEST_F(AAFLayer, OneObjectAnswersForItsWholeClassChain) {
    const FaceCase cases[] = {
        {"PCMDescriptor", &AUID_AAFPCMDescriptor,
         {&IID_IAAFPCMDescriptor, &IID_IAAFSoundDescriptor, &IID_IAAFFileDescriptor, &IID_IAAFEssenceDescriptor,
          &IID_IAAFObject},
         {&IID_IAAFCDCIDescriptor, &IID_IAAFMultipleDescriptor}},
        {"MPEGVideoDescriptor", &AUID_AAFMPEGVideoDescriptor,
         {&IID_IAAFMPEGVideoDescriptor, &IID_IAAFCDCIDescriptor, &IID_IAAFDigitalImageDescriptor,
          &IID_IAAFFileDescriptor, &IID_IAAFEssenceDescriptor},
         {&IID_IAAFSoundDescriptor}},
        {"CDCIDescriptor", &AUID_AAFCDCIDescriptor,
         {&IID_IAAFCDCIDescriptor, &IID_IAAFDigitalImageDescriptor, &IID_IAAFFileDescriptor},
         {&IID_IAAFMPEGVideoDescriptor}},
        {"MultipleDescriptor", &AUID_AAFMultipleDescriptor,
         {&IID_IAAFMultipleDescriptor, &IID_IAAFFileDescriptor, &IID_IAAFEssenceDescriptor},
         {&IID_IAAFDigitalImageDescriptor}},
        {"MasterMob", &AUID_AAFMasterMob, {&IID_IAAFMasterMob, &IID_IAAFMob, &IID_IAAFObject}, {&IID_IAAFSourceMob}},
        {"SourceMob", &AUID_AAFSourceMob, {&IID_IAAFSourceMob, &IID_IAAFMob}, {&IID_IAAFMasterMob}},
        {"TimelineMobSlot", &AUID_AAFTimelineMobSlot, {&IID_IAAFTimelineMobSlot, &IID_IAAFMobSlot}, {&IID_IAAFMob}},
        {"Sequence", &AUID_AAFSequence, {&IID_IAAFSequence, &IID_IAAFSegment, &IID_IAAFComponent}, {&IID_IAAFFiller}},
        {"SourceClip", &AUID_AAFSourceClip,
         {&IID_IAAFSourceClip, &IID_IAAFSourceReference, &IID_IAAFSegment, &IID_IAAFComponent},
         {&IID_IAAFSequence}},
        {"Filler", &AUID_AAFFiller, {&IID_IAAFFiller, &IID_IAAFSegment, &IID_IAAFComponent}, {&IID_IAAFTimecode}},
        {"Timecode", &AUID_AAFTimecode, {&IID_IAAFTimecode, &IID_IAAFSegment, &IID_IAAFComponent}, {&IID_IAAFFiller}},
        {"NetworkLocator", &AUID_AAFNetworkLocator, {&IID_IAAFNetworkLocator, &IID_IAAFLocator}, {&IID_IAAFMob}},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        IUnknown* obj = NULL;
        // Asking for IUnknown gives the identity pointer that every other interface must lead back
        // to; its count starts at 1.
        ASSERT_EQ(AAFRESULT_SUCCESS, dict->CreateInstance(*c.classId, IID_IUnknown, &obj));
        for (const IID* iid : c.answers) {
            IUnknown* face = NULL;
            ASSERT_EQ(S_OK, obj->QueryInterface(*iid, (void**)&face));
            // Every face leads back to the same identity and counts on the same object.
            IUnknown* identity = NULL;
            ASSERT_EQ(S_OK, face->QueryInterface(IID_IUnknown, (void**)&identity));
            EXPECT_EQ(obj, identity);
            // Count trace: 1 after creation, 2 after the face query, 3 after the identity query, 4
            // after this AddRef. Releasing through obj gives 3, through identity 2, and through
            // face 1. Every interface pointer adjusts the same counter.
            EXPECT_EQ(4u, identity->AddRef());
            EXPECT_EQ(3u, obj->Release());
            EXPECT_EQ(2u, identity->Release());
            EXPECT_EQ(1u, face->Release());
        }
        for (const IID* iid : c.refuses) {
            // face starts non-null (the address of obj), so the check below proves a refused query
            // writes NULL rather than leaving the pointer as it was.
            void* face = &obj;
            EXPECT_EQ(E_NOINTERFACE, obj->QueryInterface(*iid, &face));
            EXPECT_EQ(NULL, face);
        }
        // A null out pointer is refused with E_INVALIDARG, even for an interface the object does
        // have.
        EXPECT_EQ(E_INVALIDARG, obj->QueryInterface(IID_IAAFObject, NULL));
        // The count returning to 0 confirms that every reference taken inside the loop was given
        // back.
        EXPECT_EQ(0u, obj->Release());
    }
}

TEST_F(AAFLayer, DictionaryRefusesUnknownAbstractAndMismatchedRequests) {
    const aafUID_t unknown = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    IUnknown* obj = NULL;
    SP<IAAFClassDef> cd;
    SP<IAAFDataDef> dd;
    // An unknown ID fails the same way, with NO_MORE_OBJECTS, for instance creation and for both
    // look-ups.
    EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, dict->CreateInstance(unknown, IID_IUnknown, &obj));
    EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, dict->LookupClassDef(unknown, &cd));
    EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, dict->LookupDataDef(unknown, &dd));
    // kAAFDataDef_Unknown is not among the registered data definitions.
    EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, dict->LookupDataDef(kAAFDataDef_Unknown, &dd));
    // Abstract classes in the chain, such as Mob and FileDescriptor, cannot be instantiated. The
    // header class is refused with its own code, since each file already has its header.
    EXPECT_EQ(AAFRESULT_ABSTRACT_CLASS, dict->CreateInstance(AUID_AAFMob, IID_IUnknown, &obj));
    EXPECT_EQ(AAFRESULT_ABSTRACT_CLASS, dict->CreateInstance(AUID_AAFFileDescriptor, IID_IUnknown, &obj));
    EXPECT_EQ(AAFRESULT_INVALID_CLASS_ID, dict->CreateInstance(AUID_AAFHeader, IID_IUnknown, &obj));
    EXPECT_EQ(AAFRESULT_NOT_IMPLEMENTED, dict->CreateInstance(AUID_AAFRGBADescriptor, IID_IUnknown, &obj));
    // A null out pointer is refused the same way through the dictionary and through a class
    // definition.
    EXPECT_EQ(E_INVALIDARG, dict->CreateInstance(AUID_AAFSourceMob, IID_IAAFSourceMob, NULL));
    EXPECT_EQ(E_INVALIDARG, defs->cdSourceMob()->CreateInstance(IID_IAAFSourceMob, NULL));
    // The object made for a face it lacks is freed again (LeakSanitizer watches).
    EXPECT_EQ(E_NOINTERFACE, defs->cdSourceMob()->CreateInstance(IID_IAAFSequence, &obj));
    // When the requested interface is missing, obj is set to NULL rather than left holding a
    // pointer to the discarded object.
    EXPECT_EQ(NULL, obj);

    // Legacy and current data definitions are both registered and of the same kind.
    aafUID_t id;
    // ddPicture is the legacy picture definition: its AUID equals DDEF_Picture, and the dump
    // prints it as legacy_picture.
    ASSERT_EQ(AAFRESULT_SUCCESS, SP<IAAFDefObject>(QI<IAAFDefObject>(defs->ddPicture(), IID_IAAFDefObject))->GetAUID(&id));
    EXPECT_EQ(0, std::memcmp(&id, &DDEF_Picture, sizeof id));
    aafBoolean_t yes = kAAFFalse;
    EXPECT_EQ(AAFRESULT_SUCCESS, defs->ddPicture()->IsPictureKind(&yes));
    EXPECT_EQ(kAAFTrue, yes);
    // IsDataDefOf links the current picture definition to the legacy one. Sound tested against
    // picture gives false.
    EXPECT_EQ(AAFRESULT_SUCCESS, defs->ddkAAFPicture()->IsDataDefOf(defs->ddPicture(), &yes));
    EXPECT_EQ(kAAFTrue, yes);
    EXPECT_EQ(AAFRESULT_SUCCESS, defs->ddSound()->IsDataDefOf(defs->ddkAAFPicture(), &yes));
    EXPECT_EQ(kAAFFalse, yes);
}

// ---------------------------------------------------------------------------

TEST_F(AAFLayer, HeaderOwnsMobsAndKeepsTheirIdentifiersUnique) {
    // Holds each mob ID as its raw bytes, so equal IDs collapse into one entry. Fifty entries
    // after fifty mobs means fifty distinct IDs.
    std::set<std::string> ids;
    aafMobID_t first{};
    {
        SP<IAAFMob> mob = Create<IAAFMob>(defs->cdMasterMob(), IID_IAAFMob);
        ASSERT_EQ(AAFRESULT_SUCCESS, mob->SetName(L"kept"));
        ASSERT_EQ(AAFRESULT_SUCCESS, mob->GetMobID(&first));
        ASSERT_EQ(AAFRESULT_SUCCESS, header->AddMob(mob));
        // Adding the same mob a second time is reported as a duplicate mob ID.
        EXPECT_EQ(AAFRESULT_DUPLICATE_MOBID, header->AddMob(mob));
    }  // the client's reference is gone; the header keeps the mob
    SP<IAAFMob> found;
    ASSERT_EQ(AAFRESULT_SUCCESS, header->LookupMob(first, &found));
    aafCharacter name[16];
    // GetName takes the buffer size in bytes, hence sizeof name rather than the 16-character
    // count.
    ASSERT_EQ(AAFRESULT_SUCCESS, found->GetName(name, sizeof name));
    EXPECT_EQ(std::wstring(L"kept"), name);

    // New mobs get fresh IDs of the SDK's UMID form.
    for (int i = 0; i < 50; ++i) {
        SP<IAAFMob> m = Create<IAAFMob>(defs->cdSourceMob(), IID_IAAFMob);
        aafMobID_t id;
        ASSERT_EQ(AAFRESULT_SUCCESS, m->GetMobID(&id));
        // Only the first two label bytes and the length are fixed here; the set below checks that
        // the rest of each ID differs.
        EXPECT_EQ(0x06, id.SMPTELabel[0]);
        EXPECT_EQ(0x0A, id.SMPTELabel[1]);
        EXPECT_EQ(0x13, id.length);
        ids.insert(std::string(reinterpret_cast<const char*>(&id), sizeof id));
    }
    EXPECT_EQ(50u, ids.size());

    SP<IAAFMob> other = Create<IAAFMob>(defs->cdSourceMob(), IID_IAAFMob);
    aafMobID_t otherID;
    ASSERT_EQ(AAFRESULT_SUCCESS, other->GetMobID(&otherID));
    ASSERT_EQ(AAFRESULT_SUCCESS, other->SetMobID(first));  // not in a file yet: no check
    // AddMob checks the mob's ID against the mobs already in the header, so the copied ID is
    // refused and other stays detached.
    EXPECT_EQ(AAFRESULT_DUPLICATE_MOBID, header->AddMob(other));
    ASSERT_EQ(AAFRESULT_SUCCESS, other->SetMobID(otherID));
    ASSERT_EQ(AAFRESULT_SUCCESS, header->AddMob(other));
    // In the file an ID already in use is refused, the mob's own included.
    EXPECT_EQ(AAFRESULT_DUPLICATE_MOBID, other->SetMobID(first));
    // Even re-setting other's own current ID is refused once the mob is in the header.
    EXPECT_EQ(AAFRESULT_DUPLICATE_MOBID, other->SetMobID(otherID));

    // A mob of one file cannot join another file's header.
    aafProductIdentification_t ident = HostIdent();
    SP<IAAFFile> file2;
    SP<IAAFHeader> header2;
    ASSERT_EQ(AAFRESULT_SUCCESS, AAFFileOpenTransient(&ident, &file2));
    ASSERT_EQ(AAFRESULT_SUCCESS, file2->GetHeader(&header2));
    // other belongs to the first header, so the second header refuses it until RemoveMob detaches
    // it. A second RemoveMob then reports MOB_NOT_FOUND.
    EXPECT_EQ(AAFRESULT_OBJECT_ALREADY_ATTACHED, header2->AddMob(other));
    EXPECT_EQ(AAFRESULT_SUCCESS, header->RemoveMob(other));
    EXPECT_EQ(AAFRESULT_MOB_NOT_FOUND, header->RemoveMob(other));
    EXPECT_EQ(AAFRESULT_SUCCESS, header2->AddMob(other));
    EXPECT_EQ(AAFRESULT_SUCCESS, file2->Close());

    aafNumSlots_t count = 0;
    EXPECT_EQ(AAFRESULT_SUCCESS, header->CountMobs(kAAFAllMob, &count));
    // Only the mob named "kept" remains. The fifty loop mobs were never added, and other moved to
    // file2.
    EXPECT_EQ(1u, count);
    // otherID is looked up in this header only, where the moved mob no longer is.
    EXPECT_EQ(AAFRESULT_MOB_NOT_FOUND, header->LookupMob(otherID, &found));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, header->AddMob(NULL));
}

// Every child has at most one owner, and no container can take itself or an object that already
// contains it.
TEST_F(AAFLayer, ChildrenHaveOneOwner) {
    SP<IAAFMob> mob = Create<IAAFMob>(defs->cdMasterMob(), IID_IAAFMob);
    SP<IAAFSequence> seq = Create<IAAFSequence>(defs->cdSequence(), IID_IAAFSequence);
    ASSERT_EQ(AAFRESULT_SUCCESS, seq->Initialize(defs->ddPicture()));
    SP<IAAFSegment> segment = QI<IAAFSegment>(seq, IID_IAAFSegment);
    const aafRational_t rate = {25, 1};
    SP<IAAFTimelineMobSlot> slot;
    // The sequence becomes the segment of the slot with ID 1, and the mob now owns it.
    ASSERT_EQ(AAFRESULT_SUCCESS, mob->AppendNewTimelineSlot(rate, segment, 1, L"V1", 0, &slot));
    SP<IAAFTimelineMobSlot> slot2;
    // Once attached, the same segment is refused by a second new slot, and even by SetSegment on
    // the slot that already holds it.
    EXPECT_EQ(AAFRESULT_OBJECT_ALREADY_ATTACHED, mob->AppendNewTimelineSlot(rate, segment, 2, L"V2", 0, &slot2));
    EXPECT_EQ(AAFRESULT_OBJECT_ALREADY_ATTACHED, SP<IAAFMobSlot>(QI<IAAFMobSlot>(slot, IID_IAAFMobSlot))->SetSegment(segment));
    aafNumSlots_t n = 0;
    ASSERT_EQ(AAFRESULT_SUCCESS, mob->CountSlots(&n));
    EXPECT_EQ(1u, n);

    SP<IAAFComponent> filler = Filler(defs->ddPicture(), 10);
    ASSERT_EQ(AAFRESULT_SUCCESS, seq->AppendComponent(filler));
    SP<IAAFSequence> seq2 = Create<IAAFSequence>(defs->cdSequence(), IID_IAAFSequence);
    ASSERT_EQ(AAFRESULT_SUCCESS, seq2->Initialize(defs->ddPicture()));
    // The filler already belongs to seq, so seq2 cannot take it.
    EXPECT_EQ(AAFRESULT_OBJECT_ALREADY_ATTACHED, seq2->AppendComponent(filler));
    // A container never takes itself or one of its owners: no loops of references.
    EXPECT_EQ(AAFRESULT_INVALID_PARAM, seq2->AppendComponent(SP<IAAFComponent>(QI<IAAFComponent>(seq2, IID_IAAFComponent))));

    SP<IAAFMultipleDescriptor> multi = Create<IAAFMultipleDescriptor>(defs->cdMultipleDescriptor(), IID_IAAFMultipleDescriptor);
    SP<IAAFMultipleDescriptor> multi2 = Create<IAAFMultipleDescriptor>(defs->cdMultipleDescriptor(), IID_IAAFMultipleDescriptor);
    SP<IAAFFileDescriptor> multiAsFile = QI<IAAFFileDescriptor>(multi, IID_IAAFFileDescriptor);
    // A multiple descriptor cannot list itself as a sub-descriptor.
    EXPECT_EQ(AAFRESULT_INVALID_PARAM, multi->AppendFileDescriptor(multiAsFile));
    ASSERT_EQ(AAFRESULT_SUCCESS, multi2->AppendSubDescriptor(multiAsFile));
    // multi is now inside multi2, so putting multi2 inside multi would create a loop and is
    // refused.
    EXPECT_EQ(AAFRESULT_INVALID_PARAM,
              multi->AppendSubDescriptor(SP<IAAFFileDescriptor>(QI<IAAFFileDescriptor>(multi2, IID_IAAFFileDescriptor))));

    SP<IAAFLocator> loc = QI<IAAFLocator>(Create<IAAFNetworkLocator>(defs->cdNetworkLocator(), IID_IAAFNetworkLocator),
                                          IID_IAAFLocator);
    SP<IAAFEssenceDescriptor> ed = QI<IAAFEssenceDescriptor>(multi, IID_IAAFEssenceDescriptor);
    SP<IAAFEssenceDescriptor> ed2 = QI<IAAFEssenceDescriptor>(multi2, IID_IAAFEssenceDescriptor);
    ASSERT_EQ(AAFRESULT_SUCCESS, ed->AppendLocator(loc));
    // The locator belongs to multi, so multi2 cannot take it.
    EXPECT_EQ(AAFRESULT_OBJECT_ALREADY_ATTACHED, ed2->AppendLocator(loc));

    SP<IAAFSourceMob> src = Create<IAAFSourceMob>(defs->cdSourceMob(), IID_IAAFSourceMob);
    SP<IAAFSourceMob> src2 = Create<IAAFSourceMob>(defs->cdSourceMob(), IID_IAAFSourceMob);
    EXPECT_EQ(AAFRESULT_OBJECT_ALREADY_ATTACHED, src->SetEssenceDescriptor(ed));  // inside multi2
    ASSERT_EQ(AAFRESULT_SUCCESS, src->SetEssenceDescriptor(ed2));
    // ed2 now belongs to src, so a second source mob cannot take it.
    EXPECT_EQ(AAFRESULT_OBJECT_ALREADY_ATTACHED, src2->SetEssenceDescriptor(ed2));
}

// ---------------------------------------------------------------------------

TEST_F(AAFLayer, MisuseGetsTheSDKFailureCodes) {
    // PCM descriptor: nothing before Initialize, Initialize once.
    SP<IAAFPCMDescriptor> pcm;
    ASSERT_EQ(AAFRESULT_SUCCESS, dict->CreateInstance(AUID_AAFPCMDescriptor, IID_IAAFPCMDescriptor, (IUnknown**)&pcm));
    // align and bps start at 7, so a getter that writes can be told apart from one that leaves its
    // output alone.
    aafUInt16 align = 7;
    aafUInt32 bps = 7;
    // Before Initialize, both setters and getters of a PCM descriptor report NOT_INITIALIZED.
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, pcm->SetBlockAlign(4));
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, pcm->GetBlockAlign(&align));
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, pcm->SetAverageBPS(96000));
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, pcm->GetAverageBPS(&bps));
    ASSERT_EQ(AAFRESULT_SUCCESS, pcm->Initialize());
    EXPECT_EQ(AAFRESULT_ALREADY_INITIALIZED, pcm->Initialize());
    // After Initialize, block align reads 0 while average BPS is still absent. Initialize gives
    // one of them a value and not the other.
    EXPECT_EQ(AAFRESULT_SUCCESS, pcm->GetBlockAlign(&align));
    EXPECT_EQ(0u, align);
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, pcm->GetAverageBPS(&bps));
    // The sound-descriptor operations of a PCM descriptor wait for Initialize too,
    // so nothing set before it is wiped by it.
    SP<IAAFPCMDescriptor> fresh;
    ASSERT_EQ(AAFRESULT_SUCCESS, dict->CreateInstance(AUID_AAFPCMDescriptor, IID_IAAFPCMDescriptor, (IUnknown**)&fresh));
    SP<IAAFSoundDescriptor> snd = QI<IAAFSoundDescriptor>(fresh, IID_IAAFSoundDescriptor);
    aafUInt32 channels = 7;
    aafRational_t sampling = {7, 7};
    aafUID_t compression{};
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, snd->SetChannelCount(2));
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, snd->GetChannelCount(&channels));
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, snd->SetAudioSamplingRate(aafRational_t{48000, 1}));
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, snd->GetAudioSamplingRate(&sampling));
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, snd->SetQuantizationBits(24));
    // Quantization bits are read into channels here only to check the error code; the value is not
    // examined.
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, snd->GetQuantizationBits(&channels));
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, snd->SetCompression(compression));
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, snd->GetCompression(&compression));
    ASSERT_EQ(AAFRESULT_SUCCESS, fresh->Initialize());
    ASSERT_EQ(AAFRESULT_SUCCESS, snd->SetChannelCount(2));
    ASSERT_EQ(AAFRESULT_SUCCESS, snd->GetChannelCount(&channels));
    // After Initialize the sound-descriptor setters take effect, and the value reads back.
    EXPECT_EQ(2u, channels);
    // A plain sound descriptor has no Initialize and takes values at once.
    SP<IAAFSoundDescriptor> plain = Create<IAAFSoundDescriptor>(defs->cdSoundDescriptor(), IID_IAAFSoundDescriptor);
    EXPECT_EQ(AAFRESULT_SUCCESS, plain->SetChannelCount(6));

    // Timecode: Initialize once, nothing before it, drop flag 0 or 1.
    SP<IAAFTimecode> tc = Create<IAAFTimecode>(defs->cdTimecode(), IID_IAAFTimecode);
    aafTimecode_t t = {108000, kAAFTcNonDrop, 30};
    // The timecode's getter and setter both fail before Initialize.
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, tc->GetTimecode(&t));
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, tc->SetTimecode(&t));
    // A drop flag of 2 is outside the accepted 0 or 1.
    aafTimecode_t badDrop = {0, 2, 30};
    EXPECT_EQ(AAFRESULT_INVALID_TIMECODE, tc->Initialize(0, &badDrop));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, tc->Initialize(0, NULL));
    ASSERT_EQ(AAFRESULT_SUCCESS, tc->Initialize(0, &t));
    EXPECT_EQ(AAFRESULT_ALREADY_INITIALIZED, tc->Initialize(0, &t));
    SP<IAAFDataDef> tcDef;
    ASSERT_EQ(AAFRESULT_SUCCESS, SP<IAAFComponent>(QI<IAAFComponent>(tc, IID_IAAFComponent))->GetDataDef(&tcDef));
    aafUID_t tcID;
    ASSERT_EQ(AAFRESULT_SUCCESS, SP<IAAFDefObject>(QI<IAAFDefObject>(tcDef, IID_IAAFDefObject))->GetAUID(&tcID));
    // Initialize gave the component the legacy timecode definition without any SetDataDef call.
    EXPECT_EQ(0, std::memcmp(&tcID, &kAAFDataDef_LegacyTimecode, sizeof tcID));

    // CDCI: the SDK's range checks; other Initialize calls simply succeed.
    SP<IAAFCDCIDescriptor> cdci = Create<IAAFCDCIDescriptor>(defs->cdCDCIDescriptor(), IID_IAAFCDCIDescriptor);
    EXPECT_EQ(AAFRESULT_SUCCESS, cdci->Initialize());
    EXPECT_EQ(AAFRESULT_SUCCESS, cdci->Initialize());
    // Each out-of-range value is refused with BAD_PROP.
    EXPECT_EQ(AAFRESULT_BAD_PROP, cdci->SetHorizontalSubsampling(3));
    EXPECT_EQ(AAFRESULT_BAD_PROP, cdci->SetVerticalSubsampling(4));
    EXPECT_EQ(AAFRESULT_BAD_PROP, cdci->SetComponentWidth(-1));
    aafUInt32 sub = 0;
    // Initialize gives horizontal subsampling the value 1 and leaves vertical absent. The refused
    // sets above changed neither.
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, cdci->GetVerticalSubsampling(&sub));
    EXPECT_EQ(AAFRESULT_SUCCESS, cdci->GetHorizontalSubsampling(&sub));
    EXPECT_EQ(1u, sub);
    SP<IAAFDigitalImageDescriptor> image = QI<IAAFDigitalImageDescriptor>(cdci, IID_IAAFDigitalImageDescriptor);
    aafInt32 lines[3] = {21, 584, 0};
    EXPECT_EQ(AAFRESULT_NULL_PARAM, image->SetVideoLineMap(2, NULL));
    // A count of 20000 entries is refused as a bad size before any copying.
    EXPECT_EQ(AAFRESULT_BAD_SIZE, image->SetVideoLineMap(20000, lines));
    ASSERT_EQ(AAFRESULT_SUCCESS, image->SetVideoLineMap(2, lines));
    // Two entries are stored but the caller offers room for one, so SMALLBUF is returned.
    EXPECT_EQ(AAFRESULT_SMALLBUF, image->GetVideoLineMap(1, lines));

    // Source mob slots.
    SP<IAAFSourceMob> src = Create<IAAFSourceMob>(defs->cdSourceMob(), IID_IAAFSourceMob);
    // An edit rate with a zero denominator is refused.
    EXPECT_EQ(AAFRESULT_BADRATE, src->AddNilReference(1, 10, defs->ddPicture(), aafRational_t{25, 0}));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, src->AddNilReference(1, 10, NULL, aafRational_t{25, 1}));
    int sentinel = 0;
    // A pointer to a local int serves as a sentinel, so an unwanted write to the out parameter
    // would be seen.
    IAAFEssenceDescriptor* none = reinterpret_cast<IAAFEssenceDescriptor*>(&sentinel);
    EXPECT_EQ(AAFRESULT_SUCCESS, src->GetEssenceDescriptor(&none));  // none set: untouched
    EXPECT_EQ(reinterpret_cast<IAAFEssenceDescriptor*>(&sentinel), none);
    SP<IAAFMob> mob = QI<IAAFMob>(src, IID_IAAFMob);
    SP<IAAFMobSlot> slot;
    // The mob has no slots yet, so index 0 is out of range.
    EXPECT_EQ(AAFRESULT_BADINDEX, mob->GetSlotAt(0, &slot));
    aafCharacter name[8];
    aafUInt32 size = 0;
    // No name has been set, so the property is absent rather than empty.
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, mob->GetName(name, sizeof name));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, mob->SetName(NULL));
    // Names up to 32,767 characters fit a 16-bit property length as UTF-16.
    const std::wstring longest(32767, L'x');
    ASSERT_EQ(AAFRESULT_SUCCESS, mob->SetName(longest.c_str()));
    ASSERT_EQ(AAFRESULT_SUCCESS, mob->GetNameBufLen(&size));
    // 32767 characters plus the terminator make 32768 UTF-16 units; the buffer length is reported
    // in bytes.
    EXPECT_EQ(32768 * sizeof(aafCharacter), size);
    const std::wstring tooLong(32768, L'x');
    // One more character is refused, and the earlier name stays in place.
    EXPECT_EQ(AAFRESULT_BAD_SIZE, mob->SetName(tooLong.c_str()));
    ASSERT_EQ(AAFRESULT_SUCCESS, mob->GetNameBufLen(&size));
    EXPECT_EQ(32768 * sizeof(aafCharacter), size);  // unchanged
    ASSERT_EQ(AAFRESULT_SUCCESS, mob->SetName(L"clip.mp4"));
    ASSERT_EQ(AAFRESULT_SUCCESS, mob->GetNameBufLen(&size));
    EXPECT_EQ(9 * sizeof(aafCharacter), size);
    // "clip.mp4" needs 9 units including the terminator, but name holds 8, so the buffer is too
    // small.
    EXPECT_EQ(AAFRESULT_SMALLBUF, mob->GetName(name, sizeof name));

    // Components: lengths, data kinds and source references.
    SP<IAAFComponent> comp = Create<IAAFComponent>(defs->cdFiller(), IID_IAAFComponent);
    aafLength_t len = 0;
    // A negative length is refused and leaves the length absent.
    EXPECT_EQ(AAFRESULT_BAD_LENGTH, comp->SetLength(-1));
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, comp->GetLength(&len));
    SP<IAAFDataDef> noDef;
    // A missing data definition gives OBJECT_NOT_FOUND rather than PROP_NOT_PRESENT.
    EXPECT_EQ(AAFRESULT_OBJECT_NOT_FOUND, comp->GetDataDef(&noDef));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, comp->SetDataDef(NULL));
    SP<IAAFSourceClip> clip = Create<IAAFSourceClip>(defs->cdSourceClip(), IID_IAAFSourceClip);
    aafSourceRef_t ref{};
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, clip->GetSourceReference(&ref));
    ref.sourceSlotID = 5;
    ref.startTime = 7;
    ASSERT_EQ(AAFRESULT_SUCCESS, clip->SetSourceReference(ref));  // nil source: slot and start forced to 0
    ASSERT_EQ(AAFRESULT_SUCCESS, clip->GetSourceReference(&ref));
    EXPECT_EQ(0u, ref.sourceSlotID);
    EXPECT_EQ(0, ref.startTime);
}

// Data definitions come back as the dictionary's own objects, so pointer equality holds across
// getters, slots and timecodes.
TEST_F(AAFLayer, DataDefinitionsAreTheDictionarysOwnObjects) {
    SP<IAAFDataDef> looked;
    ASSERT_EQ(AAFRESULT_SUCCESS, dict->LookupDataDef(kAAFDataDef_Sound, &looked));
    SP<IAAFComponent> filler = Filler(defs->ddkAAFSound(), 5);
    SP<IAAFDataDef> first, second;
    ASSERT_EQ(AAFRESULT_SUCCESS, filler->GetDataDef(&first));
    ASSERT_EQ(AAFRESULT_SUCCESS, filler->GetDataDef(&second));
    // The filler returns the very object the dictionary looked up, and does so on every call.
    EXPECT_EQ(static_cast<IAAFDataDef*>(looked), static_cast<IAAFDataDef*>(first));
    EXPECT_EQ(static_cast<IAAFDataDef*>(first), static_cast<IAAFDataDef*>(second));

    // A slot answers with its segment's definition, the same object again.
    SP<IAAFMob> mob = Create<IAAFMob>(defs->cdMasterMob(), IID_IAAFMob);
    SP<IAAFTimelineMobSlot> slot;
    ASSERT_EQ(AAFRESULT_SUCCESS, mob->AppendNewTimelineSlot(aafRational_t{25, 1}, QI<IAAFSegment>(filler, IID_IAAFSegment),
                                                            1, L"A1", 0, &slot));
    SP<IAAFDataDef> fromSlot;
    ASSERT_EQ(AAFRESULT_SUCCESS, SP<IAAFMobSlot>(QI<IAAFMobSlot>(slot, IID_IAAFMobSlot))->GetDataDef(&fromSlot));
    // The slot reports its segment's definition, which is the same dictionary object.
    EXPECT_EQ(static_cast<IAAFDataDef*>(looked), static_cast<IAAFDataDef*>(fromSlot));

    // The timecode's own definition, set by Initialize, is the dictionary's too.
    SP<IAAFTimecode> tc = Create<IAAFTimecode>(defs->cdTimecode(), IID_IAAFTimecode);
    aafTimecode_t t = {0, kAAFTcNonDrop, 25};
    ASSERT_EQ(AAFRESULT_SUCCESS, tc->Initialize(10, &t));
    SP<IAAFDataDef> tcDef;
    ASSERT_EQ(AAFRESULT_SUCCESS, SP<IAAFComponent>(QI<IAAFComponent>(tc, IID_IAAFComponent))->GetDataDef(&tcDef));
    // The definition that Timecode Initialize sets is the dictionary's ddTimecode object.
    EXPECT_EQ(static_cast<IAAFDataDef*>(defs->ddTimecode()), static_cast<IAAFDataDef*>(tcDef));
}

// A sequence's length is the sum of its components' lengths, and an append that would push the sum
// past INT64_MAX is refused.
TEST_F(AAFLayer, SequenceLengthThatWouldOverflowIsRefused) {
    SP<IAAFSequence> seq = Create<IAAFSequence>(defs->cdSequence(), IID_IAAFSequence);
    ASSERT_EQ(AAFRESULT_SUCCESS, seq->Initialize(defs->ddPicture()));
    ASSERT_EQ(AAFRESULT_SUCCESS, seq->AppendComponent(Filler(defs->ddPicture(), INT64_MAX)));
    // INT64_MAX + 1 would overflow, so the append fails, and both the length and the component
    // count stay unchanged.
    EXPECT_EQ(AAFRESULT_BAD_LENGTH, seq->AppendComponent(Filler(defs->ddPicture(), 1)));
    aafLength_t len = 0;
    ASSERT_EQ(AAFRESULT_SUCCESS, SP<IAAFComponent>(QI<IAAFComponent>(seq, IID_IAAFComponent))->GetLength(&len));
    EXPECT_EQ(INT64_MAX, len);
    aafUInt32 n = 0;
    ASSERT_EQ(AAFRESULT_SUCCESS, seq->CountComponents(&n));
    EXPECT_EQ(1u, n);
    // A zero-length filler still fits, since INT64_MAX + 0 does not overflow.
    ASSERT_EQ(AAFRESULT_SUCCESS, seq->AppendComponent(Filler(defs->ddPicture(), 0)));
}

// Appends are checked for a kind, a kind compatible with the sequence's, and a length. Each
// accepted component adds to the sequence length.
TEST_F(AAFLayer, SequenceGrowsByItsComponentsOfMatchingKind) {
    SP<IAAFSequence> seq = Create<IAAFSequence>(defs->cdSequence(), IID_IAAFSequence);
    SP<IAAFComponent> asComp = QI<IAAFComponent>(seq, IID_IAAFComponent);
    SP<IAAFComponent> filler = Filler(defs->ddPicture(), 10);
    EXPECT_EQ(AAFRESULT_OBJECT_NOT_FOUND, seq->AppendComponent(filler));  // sequence has no kind yet
    ASSERT_EQ(AAFRESULT_SUCCESS, asComp->SetDataDef(defs->ddkAAFPicture()));
    aafLength_t len = 0;
    // Until the first append the sequence has no length at all.
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, asComp->GetLength(&len));

    // A filler of the legacy picture definition is accepted into a sequence of the current picture
    // definition.
    ASSERT_EQ(AAFRESULT_SUCCESS, seq->AppendComponent(filler));  // legacy picture into picture
    // A sound component does not match the picture sequence and is refused.
    EXPECT_EQ(AAFRESULT_INVALID_DATADEF, seq->AppendComponent(Filler(defs->ddSound(), 5)));
    SP<IAAFComponent> noLength = Create<IAAFComponent>(defs->cdFiller(), IID_IAAFComponent);
    ASSERT_EQ(AAFRESULT_SUCCESS, noLength->SetDataDef(defs->ddPicture()));
    // A component without a length is refused.
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, seq->AppendComponent(noLength));
    ASSERT_EQ(AAFRESULT_SUCCESS, seq->AppendComponent(Filler(defs->ddPicture(), 32)));

    ASSERT_EQ(AAFRESULT_SUCCESS, asComp->GetLength(&len));
    // The two accepted fillers add up: 10 + 32 = 42.
    EXPECT_EQ(42, len);
    aafUInt32 n = 0;
    ASSERT_EQ(AAFRESULT_SUCCESS, seq->CountComponents(&n));
    // Two of the four append attempts succeeded.
    EXPECT_EQ(2u, n);
    SP<IEnumAAFComponents> it;
    ASSERT_EQ(AAFRESULT_SUCCESS, seq->GetComponents(&it));
    SP<IAAFComponent> c;
    // The enumerator returns components in append order, so the first has length 10.
    ASSERT_EQ(AAFRESULT_SUCCESS, it->NextOne(&c));
    EXPECT_EQ(AAFRESULT_SUCCESS, c->GetLength(&len));
    EXPECT_EQ(10, len);
    ASSERT_EQ(AAFRESULT_SUCCESS, it->NextOne(&c));
    // After the second component the enumerator reports NO_MORE_OBJECTS.
    EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, it->NextOne(&c));
}

// ---------------------------------------------------------------------------

// A foreign object: answers IUnknown only.
struct Foreign : IUnknown {
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = IsEqualIID(riid, IID_IUnknown) ? this : NULL;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

TEST_F(AAFLayer, ObjectsFromElsewhereAreRefused) {
    Foreign foreign;
    SP<IAAFComponent> comp = Create<IAAFComponent>(defs->cdFiller(), IID_IAAFComponent);
    // Neither SetDataDef nor AddMob accepts an object the layer did not create.
    EXPECT_EQ(AAFRESULT_INVALID_OBJ, comp->SetDataDef(reinterpret_cast<IAAFDataDef*>(&foreign)));
    EXPECT_EQ(AAFRESULT_INVALID_OBJ, header->AddMob(reinterpret_cast<IAAFMob*>(&foreign)));
    aafUInt32 need = 0;
    EXPECT_EQ(AAFRESULT_INVALID_OBJ, AAFLayerDumpJSON(&foreign, NULL, 0, &need));
    // The dump takes a file or its header; a component is refused even though the layer made it.
    EXPECT_EQ(AAFRESULT_INVALID_OBJ, AAFLayerDumpJSON(comp, NULL, 0, &need));
}

// ---------------------------------------------------------------------------

TEST_F(AAFLayer, FaultSwitchFailsTheChosenCallOnly) {
    SP<IAAFMob> mob = Create<IAAFMob>(defs->cdMasterMob(), IID_IAAFMob);
    const HRESULT code = AAFRESULT_NOT_WRITEABLE;
    // Arms SetName to fail with code on its second call since the counts were cleared; the first
    // and third calls go through.
    ASSERT_EQ(S_OK, AAFLayerSetFault("IAAFMob::SetName", 2, code));
    EXPECT_EQ(AAFRESULT_SUCCESS, mob->SetName(L"a"));
    EXPECT_EQ(code, mob->SetName(L"b"));
    EXPECT_EQ(AAFRESULT_SUCCESS, mob->SetName(L"c"));
    // The failed call counts as a call too.
    EXPECT_EQ(3u, AAFLayerCallCount("IAAFMob::SetName"));
    aafCharacter name[4];
    ASSERT_EQ(AAFRESULT_SUCCESS, mob->GetName(name, sizeof name));
    EXPECT_EQ(std::wstring(L"c"), name);  // the failed call changed nothing

    // A query for one interface, on any object.
    ASSERT_EQ(S_OK, AAFLayerSetFault("IAAFMasterMob::QueryInterface", 1, AAFRESULT_INTERNAL_ERROR));
    IAAFMob* asMob = NULL;
    EXPECT_EQ(S_OK, mob->QueryInterface(IID_IAAFMob, (void**)&asMob));
    asMob->Release();
    IAAFMasterMob* master = NULL;
    EXPECT_EQ(AAFRESULT_INTERNAL_ERROR, mob->QueryInterface(IID_IAAFMasterMob, (void**)&master));
    // The failed query wrote NULL to its out pointer.
    EXPECT_EQ(NULL, master);
    // An armed fault fires once; the next query succeeds.
    EXPECT_EQ(S_OK, mob->QueryInterface(IID_IAAFMasterMob, (void**)&master));
    master->Release();

    // The two spellings of the sub-descriptor append are one operation.
    SP<IAAFMultipleDescriptor> multi =
        Create<IAAFMultipleDescriptor>(defs->cdMultipleDescriptor(), IID_IAAFMultipleDescriptor);
    SP<IAAFFileDescriptor> pcm;
    ASSERT_EQ(AAFRESULT_SUCCESS, dict->CreateInstance(AUID_AAFPCMDescriptor, IID_IAAFFileDescriptor, (IUnknown**)&pcm));
    ASSERT_EQ(S_OK, AAFLayerSetFault("IAAFMultipleDescriptor::AppendSubDescriptor", 1, AAFRESULT_NOMEMORY));
    // AppendFileDescriptor counts and fails under the AppendSubDescriptor name, and the following
    // AppendSubDescriptor call succeeds.
    EXPECT_EQ(AAFRESULT_NOMEMORY, multi->AppendFileDescriptor(pcm));
    EXPECT_EQ(AAFRESULT_SUCCESS, multi->AppendSubDescriptor(pcm));
    EXPECT_EQ(2u, AAFLayerCallCount("IAAFMultipleDescriptor::AppendSubDescriptor"));

    // Free function, and the built-in definitions helper throws on a failed look-up.
    ASSERT_EQ(S_OK, AAFLayerSetFault("AAFFileOpenTransient", 1, AAFRESULT_NOMEMORY));
    aafProductIdentification_t ident = HostIdent();
    IAAFFile* f = NULL;
    // The faulted open does not write to f.
    EXPECT_EQ(AAFRESULT_NOMEMORY, AAFFileOpenTransient(&ident, &f));
    EXPECT_EQ(NULL, f);
    ASSERT_EQ(S_OK, AAFLayerSetFault("IAAFDictionary::LookupClassDef", 1, AAFRESULT_NOMEMORY));
    // Constructing the helper does not throw. The armed LookupClassDef failure appears as an
    // exception from cdSequence.
    CAAFBuiltinDefs fresh(dict);
    EXPECT_ANY_THROW(fresh.cdSequence());

    // Bad requests set nothing; clearing drops pending faults and counts.
    EXPECT_EQ(E_INVALIDARG, AAFLayerSetFault(NULL, 1, AAFRESULT_NOMEMORY));
    EXPECT_EQ(E_INVALIDARG, AAFLayerSetFault("IAAFMob::SetName", 0, AAFRESULT_NOMEMORY));
    EXPECT_EQ(E_INVALIDARG, AAFLayerSetFault("IAAFMob::SetName", 1, AAFRESULT_SUCCESS));
    ASSERT_EQ(S_OK, AAFLayerSetFault("IAAFMob::SetName", 1, AAFRESULT_NOMEMORY));
    AAFLayerClearFaults();
    // Clearing resets the call counts to 0.
    EXPECT_EQ(0u, AAFLayerCallCount("IAAFMob::SetName"));
    // Clearing also dropped the fault armed for the first SetName call, so this call succeeds.
    EXPECT_EQ(AAFRESULT_SUCCESS, mob->SetName(L"d"));
}

// ---------------------------------------------------------------------------
// A whole clip built the way the plug-in builds it, read back through the dump.

TEST_F(AAFLayer, DumpShowsAWholeClip) {
    // Builds a master mob and a source mob the way the plug-in does, then compares the whole dump
    // text. The order of the calls decides the order of slots and sub-descriptors in that text.
    const aafRational_t rate = {25, 1};
    // sourceID is parsed in the plain layout and masterID in the half-swapped one; the dump prints
    // each back as its input digits.
    const aafMobID_t sourceID =
        MobIDFromHex("060A2B340101010101010F13130000000123456789ABCDEF0011223344556677", false);
    const aafMobID_t masterID =
        MobIDFromHex("060A2B340101010101010F0013000000060E2B347F7F2A80000003E800010002", true);

    SP<IAAFMob> master = Create<IAAFMob>(defs->cdMasterMob(), IID_IAAFMob);
    SP<IAAFMob> source = Create<IAAFMob>(defs->cdSourceMob(), IID_IAAFMob);
    ASSERT_EQ(AAFRESULT_SUCCESS, QI<IAAFMasterMob>(master, IID_IAAFMasterMob)->Initialize());
    SP<IAAFSourceMob> src = QI<IAAFSourceMob>(source, IID_IAAFSourceMob);
    ASSERT_EQ(AAFRESULT_SUCCESS, source->SetName(L"CLIP0001.MP4"));
    ASSERT_EQ(AAFRESULT_SUCCESS, master->SetName(L"CLIP0001"));
    // SetMobID before AddMob: the mobs are not in a file yet, so no uniqueness check applies.
    ASSERT_EQ(AAFRESULT_SUCCESS, src->Initialize());
    ASSERT_EQ(AAFRESULT_SUCCESS, source->SetMobID(sourceID));
    ASSERT_EQ(AAFRESULT_SUCCESS, master->SetMobID(masterID));

    // Descriptors: multiple with MPEG video and PCM, and a network locator.
    SP<IAAFMultipleDescriptor> multi =
        Create<IAAFMultipleDescriptor>(defs->cdMultipleDescriptor(), IID_IAAFMultipleDescriptor);
    ASSERT_EQ(AAFRESULT_SUCCESS, multi->Initialize());
    SP<IAAFFileDescriptor> multiFile = QI<IAAFFileDescriptor>(multi, IID_IAAFFileDescriptor);
    // 250 frames at 25/1 is 10 seconds, which matches the PCM's 480000 samples at 48000/1.
    ASSERT_EQ(AAFRESULT_SUCCESS, multiFile->SetLength(250));
    ASSERT_EQ(AAFRESULT_SUCCESS, multiFile->SetSampleRate(rate));

    SP<IAAFMPEGVideoDescriptor> mpeg =
        Create<IAAFMPEGVideoDescriptor>(defs->cdMPEGVideoDescriptor(), IID_IAAFMPEGVideoDescriptor);
    ASSERT_EQ(AAFRESULT_SUCCESS, mpeg->Initialize());
    ASSERT_EQ(AAFRESULT_SUCCESS, mpeg->SetMaxGOP(12));
    ASSERT_EQ(AAFRESULT_SUCCESS, mpeg->SetBitRate(35000000));
    // 0x44 appears in the dump as decimal 68.
    ASSERT_EQ(AAFRESULT_SUCCESS, mpeg->SetProfileAndLevel(0x44));
    SP<IAAFCDCIDescriptor> cdci = QI<IAAFCDCIDescriptor>(mpeg, IID_IAAFCDCIDescriptor);
    ASSERT_EQ(AAFRESULT_SUCCESS, cdci->Initialize());
    ASSERT_EQ(AAFRESULT_SUCCESS, cdci->SetHorizontalSubsampling(2));
    ASSERT_EQ(AAFRESULT_SUCCESS, cdci->SetVerticalSubsampling(2));
    // The dump prints the siting enum as its number, 255.
    ASSERT_EQ(AAFRESULT_SUCCESS, cdci->SetColorSiting(kAAFUnknownSiting));
    ASSERT_EQ(AAFRESULT_SUCCESS, cdci->SetComponentWidth(8));
    SP<IAAFDigitalImageDescriptor> image = QI<IAAFDigitalImageDescriptor>(mpeg, IID_IAAFDigitalImageDescriptor);
    const aafUID_t mpegLabel = {0x04010202, 0x0103, 0x0300, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03}};
    ASSERT_EQ(AAFRESULT_SUCCESS, image->SetCompression(mpegLabel));
    ASSERT_EQ(AAFRESULT_SUCCESS, image->SetImageAspectRatio(aafRational_t{16, 9}));
    // The display view is 540 of the 544 sampled lines, starting 4 lines down (544 - 540 = 4).
    ASSERT_EQ(AAFRESULT_SUCCESS, image->SetDisplayView(540, 1920, 0, 4));
    ASSERT_EQ(AAFRESULT_SUCCESS, image->SetSampledView(544, 1920, 0, 0));
    ASSERT_EQ(AAFRESULT_SUCCESS, image->SetStoredView(544, 1920));
    // The dump prints the layout enum as its number, 1.
    ASSERT_EQ(AAFRESULT_SUCCESS, image->SetFrameLayout(kAAFSeparateFields));
    aafInt32 lineMap[2] = {21, 584};
    ASSERT_EQ(AAFRESULT_SUCCESS, image->SetVideoLineMap(2, lineMap));
    SP<IAAFFileDescriptor> mpegFile = QI<IAAFFileDescriptor>(mpeg, IID_IAAFFileDescriptor);
    ASSERT_EQ(AAFRESULT_SUCCESS, mpegFile->SetSampleRate(rate));
    ASSERT_EQ(AAFRESULT_SUCCESS, mpegFile->SetLength(250));
    // Sub-descriptors keep append order, so MPEG video comes before PCM in the dump.
    ASSERT_EQ(AAFRESULT_SUCCESS, multi->AppendSubDescriptor(mpegFile));

    SP<IAAFPCMDescriptor> pcm;
    ASSERT_EQ(AAFRESULT_SUCCESS, dict->CreateInstance(AUID_AAFPCMDescriptor, IID_IAAFPCMDescriptor, (IUnknown**)&pcm));
    ASSERT_EQ(AAFRESULT_SUCCESS, pcm->Initialize());
    // 96000 bytes per second = 48000 samples × 2 channels × 2 bytes; block align 4 = 2 channels ×
    // 2 bytes.
    ASSERT_EQ(AAFRESULT_SUCCESS, pcm->SetAverageBPS(96000));
    ASSERT_EQ(AAFRESULT_SUCCESS, pcm->SetBlockAlign(4));
    SP<IAAFSoundDescriptor> sound = QI<IAAFSoundDescriptor>(pcm, IID_IAAFSoundDescriptor);
    const aafUID_t pcmLabel = {0x0F020202, 0x0301, 0x0100, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
    ASSERT_EQ(AAFRESULT_SUCCESS, sound->SetCompression(pcmLabel));
    ASSERT_EQ(AAFRESULT_SUCCESS, sound->SetChannelCount(2));
    ASSERT_EQ(AAFRESULT_SUCCESS, sound->SetAudioSamplingRate(aafRational_t{48000, 1}));
    ASSERT_EQ(AAFRESULT_SUCCESS, sound->SetQuantizationBits(16));
    SP<IAAFFileDescriptor> pcmFile = QI<IAAFFileDescriptor>(pcm, IID_IAAFFileDescriptor);
    ASSERT_EQ(AAFRESULT_SUCCESS, pcmFile->SetLength(480000));
    ASSERT_EQ(AAFRESULT_SUCCESS, pcmFile->SetSampleRate(aafRational_t{48000, 1}));
    ASSERT_EQ(AAFRESULT_SUCCESS, multi->AppendSubDescriptor(pcmFile));

    // Slots: timecode, a picture and a sound slot on each mob.
    auto addTimecode = [&](IAAFMob* mob, aafLength_t length, aafFrameOffset_t start) {
        SP<IAAFSequence> seq = Create<IAAFSequence>(defs->cdSequence(), IID_IAAFSequence);
        ASSERT_EQ(AAFRESULT_SUCCESS, seq->Initialize(defs->ddTimecode()));
        SP<IAAFComponent> comp = Create<IAAFComponent>(defs->cdTimecode(), IID_IAAFComponent);
        aafTimecode_t tc = {start, kAAFTcNonDrop, 25};
        ASSERT_EQ(AAFRESULT_SUCCESS, QI<IAAFTimecode>(comp, IID_IAAFTimecode)->Initialize(0, &tc));
        // The length is set before the append, which refuses components without one and adds this
        // length to the sequence.
        ASSERT_EQ(AAFRESULT_SUCCESS, comp->SetDataDef(defs->ddTimecode()));
        ASSERT_EQ(AAFRESULT_SUCCESS, comp->SetLength(length));
        ASSERT_EQ(AAFRESULT_SUCCESS, seq->AppendComponent(comp));
        SP<IAAFTimelineMobSlot> slot;
        ASSERT_EQ(AAFRESULT_SUCCESS,
                  mob->AppendNewTimelineSlot(rate, QI<IAAFSegment>(seq, IID_IAAFSegment), 0, L"TC1", 0, &slot));
    };
    addTimecode(source, 250, 90000);
    ASSERT_EQ(AAFRESULT_SUCCESS, src->AddNilReference(1, 250, defs->ddPicture(), rate));
    ASSERT_EQ(AAFRESULT_SUCCESS, src->AddNilReference(2, 480000, defs->ddSound(), aafRational_t{48000, 1}));
    // The master's timecode starts 10 frames earlier (89990 = 90000 - 10) and runs 260 frames,
    // covering the 10-frame filler and then the 250-frame clip.
    addTimecode(master, 260, 89990);
    // The sequence gets its kind from SetDataDef rather than Initialize and is attached to the
    // slot before it has components. The appends afterwards still give it the length 260 shown in
    // the dump.
    auto addMasterSlot = [&](IAAFDataDef* dd, aafSlotID_t id, const wchar_t* name) {
        SP<IAAFSequence> seq = Create<IAAFSequence>(defs->cdSequence(), IID_IAAFSequence);
        SP<IAAFComponent> seqComp = QI<IAAFComponent>(seq, IID_IAAFComponent);
        ASSERT_EQ(AAFRESULT_SUCCESS, seqComp->SetDataDef(dd));
        SP<IAAFTimelineMobSlot> slot;
        ASSERT_EQ(AAFRESULT_SUCCESS,
                  master->AppendNewTimelineSlot(rate, QI<IAAFSegment>(seq, IID_IAAFSegment), id, L"", 0, &slot));
        ASSERT_EQ(AAFRESULT_SUCCESS, seq->AppendComponent(Filler(dd, 10)));
        SP<IAAFSourceClip> clip = Create<IAAFSourceClip>(defs->cdSourceClip(), IID_IAAFSourceClip);
        // The clip points at the source mob's slot with the same ID: 1 for picture and 2 for
        // sound, matching the nil references added above.
        ASSERT_EQ(AAFRESULT_SUCCESS, clip->SetSourceReference(aafSourceRef_t{sourceID, id, 0}));
        SP<IAAFComponent> clipComp = QI<IAAFComponent>(clip, IID_IAAFComponent);
        ASSERT_EQ(AAFRESULT_SUCCESS, clipComp->SetDataDef(dd));
        ASSERT_EQ(AAFRESULT_SUCCESS, clipComp->SetLength(250));
        ASSERT_EQ(AAFRESULT_SUCCESS, seq->AppendComponent(clipComp));
        SP<IAAFMobSlot> named;
        // GetSlotAt takes an index, and index id is the slot just added only because the timecode
        // slot is already at index 0. addTimecode(master) must therefore run before these calls.
        ASSERT_EQ(AAFRESULT_SUCCESS, master->GetSlotAt(id, &named));
        ASSERT_EQ(AAFRESULT_SUCCESS, named->SetName(name));
    };
    addMasterSlot(defs->ddPicture(), 1, L"V1");
    addMasterSlot(defs->ddSound(), 2, L"A1");

    // Source slot names and origins, physical numbers on both mobs.
    for (IAAFMob* mob : {static_cast<IAAFMob*>(master), static_cast<IAAFMob*>(source)}) {
        aafNumSlots_t n = 0;
        ASSERT_EQ(AAFRESULT_SUCCESS, mob->CountSlots(&n));
        ASSERT_EQ(3u, n);
        for (aafUInt32 k = 0; k < n; ++k) {
            SP<IAAFMobSlot> slot;
            ASSERT_EQ(AAFRESULT_SUCCESS, mob->GetSlotAt(k, &slot));
            ASSERT_EQ(AAFRESULT_SUCCESS, slot->SetPhysicalNum(1));
            ASSERT_EQ(AAFRESULT_SUCCESS, slot->SetSlotID(k));
            if (mob == source && k > 0) {
                ASSERT_EQ(AAFRESULT_SUCCESS, slot->SetName(k == 1 ? L"V1" : L"A1"));
                // 3840 at 48000/1 covers the same time as 2 at 25/1, since one frame is 48000 / 25
                // = 1920 samples.
                ASSERT_EQ(AAFRESULT_SUCCESS, QI<IAAFTimelineMobSlot>(slot, IID_IAAFTimelineMobSlot)->SetOrigin(k == 1 ? 2 : 3840));
            }
        }
    }

    SP<IAAFNetworkLocator> netLoc = Create<IAAFNetworkLocator>(defs->cdNetworkLocator(), IID_IAAFNetworkLocator);
    ASSERT_EQ(AAFRESULT_SUCCESS, netLoc->Initialize());
    SP<IAAFLocator> loc = QI<IAAFLocator>(netLoc, IID_IAAFLocator);
    ASSERT_EQ(AAFRESULT_SUCCESS, loc->SetPath(L"file:///media/CLIP%20\u00E9.MP4"));
    SP<IAAFEssenceDescriptor> essence = QI<IAAFEssenceDescriptor>(multi, IID_IAAFEssenceDescriptor);
    ASSERT_EQ(AAFRESULT_SUCCESS, essence->AppendLocator(loc));
    // The multiple descriptor, with its locator and sub-descriptors, now belongs to the source
    // mob.
    ASSERT_EQ(AAFRESULT_SUCCESS, src->SetEssenceDescriptor(essence));

    // Mobs appear in the dump in AddMob order, master first.
    ASSERT_EQ(AAFRESULT_SUCCESS, header->AddMob(master));
    ASSERT_EQ(AAFRESULT_SUCCESS, header->AddMob(source));

    // Getters read back what the dump shows.
    SP<IAAFMobSlot> v1;
    // Index 1 on the source mob holds the nil source clip made by AddNilReference.
    ASSERT_EQ(AAFRESULT_SUCCESS, source->GetSlotAt(1, &v1));
    SP<IAAFSegment> nilSeg;
    ASSERT_EQ(AAFRESULT_SUCCESS, v1->GetSegment(&nilSeg));
    aafSourceRef_t nilRef;
    ASSERT_EQ(AAFRESULT_SUCCESS, QI<IAAFSourceClip>(nilSeg, IID_IAAFSourceClip)->GetSourceReference(&nilRef));
    EXPECT_EQ(0, nilRef.startTime);
    aafUInt32 pathBytes = 0;
    ASSERT_EQ(AAFRESULT_SUCCESS, loc->GetPathBufLen(&pathBytes));
    // The path has 26 characters; with the terminator that is 27 units, reported in bytes.
    EXPECT_EQ(27 * sizeof(aafCharacter), pathBytes);

    aafUInt32 need = 0;
    // A NULL buffer of size 0 gets SMALLBUF and the size needed, which includes the terminating
    // zero: json.size() + 1.
    EXPECT_EQ(AAFRESULT_SMALLBUF, AAFLayerDumpJSON(file, NULL, 0, &need));
    const std::string json = AAFLayerDumpJSONString(file);
    EXPECT_EQ(need, json.size() + 1);
    // Dumping the header gives the same text as dumping the file.
    EXPECT_EQ(json, AAFLayerDumpJSONString(header));
    // The expected text shows both mobs in AddMob order. Legacy definitions appear under legacy
    // names, compression IDs appear as braced groups of the aafUID_t fields, and each master
    // sequence has length 10 + 250 = 260.
    const char* expected = R"({
  "mobs": [
    {
      "kind": "master",
      "name": "CLIP0001",
      "mob_id": "060A2B340101010101010F0013000000060E2B347F7F2A80000003E800010002",
      "slots": [
        {
          "index": 0,
          "slot_id": 0,
          "name": "TC1",
          "physical_number": 1,
          "edit_rate": [25, 1],
          "origin": 0,
          "segment": {
            "kind": "sequence",
            "data_def": "legacy_timecode",
            "length": 260,
            "components": [
              {
                "kind": "timecode",
                "length": 260,
                "start": 89990,
                "fps": 25,
                "drop": false
              }
            ]
          }
        },
        {
          "index": 1,
          "slot_id": 1,
          "name": "V1",
          "physical_number": 1,
          "edit_rate": [25, 1],
          "origin": 0,
          "segment": {
            "kind": "sequence",
            "data_def": "legacy_picture",
            "length": 260,
            "components": [
              {
                "kind": "filler",
                "data_def": "legacy_picture",
                "length": 10
              },
              {
                "kind": "source_clip",
                "data_def": "legacy_picture",
                "length": 250,
                "source_mob_id": "060A2B340101010101010F13130000000123456789ABCDEF0011223344556677",
                "source_slot_id": 1,
                "start_time": 0
              }
            ]
          }
        },
        {
          "index": 2,
          "slot_id": 2,
          "name": "A1",
          "physical_number": 1,
          "edit_rate": [25, 1],
          "origin": 0,
          "segment": {
            "kind": "sequence",
            "data_def": "legacy_sound",
            "length": 260,
            "components": [
              {
                "kind": "filler",
                "data_def": "legacy_sound",
                "length": 10
              },
              {
                "kind": "source_clip",
                "data_def": "legacy_sound",
                "length": 250,
                "source_mob_id": "060A2B340101010101010F13130000000123456789ABCDEF0011223344556677",
                "source_slot_id": 2,
                "start_time": 0
              }
            ]
          }
        }
      ]
    },
    {
      "kind": "source",
      "name": "CLIP0001.MP4",
      "mob_id": "060A2B340101010101010F13130000000123456789ABCDEF0011223344556677",
      "descriptor": {
        "kind": "multiple",
        "length": 250,
        "sample_rate": [25, 1],
        "locators": ["file:///media/CLIP%20é.MP4"],
        "sub": [
          {
            "kind": "mpeg_video",
            "max_gop": 12,
            "bit_rate": 35000000,
            "profile_and_level": 68,
            "horizontal_subsampling": 2,
            "vertical_subsampling": 2,
            "color_siting": 255,
            "component_width": 8,
            "compression": "{04010202-0103-0300-060E-2B3404010103}",
            "image_aspect_ratio": [16, 9],
            "displayed_view": {
              "height": 540,
              "width": 1920,
              "x_offset": 0,
              "y_offset": 4
            },
            "sampled_view": {
              "height": 544,
              "width": 1920,
              "x_offset": 0,
              "y_offset": 0
            },
            "stored_view": {
              "height": 544,
              "width": 1920
            },
            "frame_layout": 1,
            "video_line_map": [21, 584],
            "sample_rate": [25, 1],
            "length": 250
          },
          {
            "kind": "pcm",
            "average_bps": 96000,
            "block_align": 4,
            "channel_count": 2,
            "audio_sampling_rate": [48000, 1],
            "quantization_bits": 16,
            "compression": "{0F020202-0301-0100-060E-2B3404010101}",
            "sample_rate": [48000, 1],
            "length": 480000
          }
        ]
      },
      "slots": [
        {
          "index": 0,
          "slot_id": 0,
          "name": "TC1",
          "physical_number": 1,
          "edit_rate": [25, 1],
          "origin": 0,
          "segment": {
            "kind": "sequence",
            "data_def": "legacy_timecode",
            "length": 250,
            "components": [
              {
                "kind": "timecode",
                "length": 250,
                "start": 90000,
                "fps": 25,
                "drop": false
              }
            ]
          }
        },
        {
          "index": 1,
          "slot_id": 1,
          "name": "V1",
          "physical_number": 1,
          "edit_rate": [25, 1],
          "origin": 2,
          "segment": {
            "kind": "source_clip",
            "data_def": "legacy_picture",
            "length": 250,
            "source_mob_id": "0000000000000000000000000000000000000000000000000000000000000000",
            "source_slot_id": 0,
            "start_time": 0
          }
        },
        {
          "index": 2,
          "slot_id": 2,
          "name": "A1",
          "physical_number": 1,
          "edit_rate": [48000, 1],
          "origin": 3840,
          "segment": {
            "kind": "source_clip",
            "data_def": "legacy_sound",
            "length": 480000,
            "source_mob_id": "0000000000000000000000000000000000000000000000000000000000000000",
            "source_slot_id": 0,
            "start_time": 0
          }
        }
      ]
    }
  ]
}
)";
    // The whole text is compared at once, so any change of field order, indentation or the final
    // newline fails this test.
    EXPECT_EQ(expected, json);
}

}  // namespace
