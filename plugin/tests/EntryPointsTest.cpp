// The six entry points against a small recording host: registration values,
// argument checks, class factories, unload answer, start-up and its failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ACFPtr.h"
#include "ACFUnknown.h"
#include "AMAFaults.h"
#include "AMAInterfaces.h"
#include "AMALogService.h"
#include "AMAUtil.h"
#include "TelvioMP4Plugin.h"
#include "TelvioMP4UIDs.h"

namespace {

// A definition that records what the plug-in tells it.
class CRecordingDefinition : public IACFPluginDefinition, public IACFComponentDefinition {
public:
    // One object serves as both the plug-in and the component definition; IACFUnknown maps to the
    // plug-in side, and each interface handed out is AddRef'd so TearDown can expect the count
    // back at 0.
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        *ppOut = nullptr;
        if (iid == IID_IACFUnknown || iid == IID_IACFPluginDefinition)
            *ppOut = static_cast<IACFPluginDefinition*>(this);
        else if (iid == IID_IACFComponentDefinition)
            *ppOut = static_cast<IACFComponentDefinition*>(this);
        else
            return ACF_E_NOINTERFACE;
        AddRef();
        return ACF_OK;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    // Counts only and never deletes: the object is a member of the host.
    ACFMETHOD_(acfUInt32, Release)() override { return --m_Refs; }
    ACFMETHOD(DefineAttribute)(const acfUID& attr, const acfUID& type, const void* pValue, acfUInt32 length) override {
        // An injected failure returns before anything is recorded.
        if (ACFFAILED(m_FailAttribute)) return m_FailAttribute;
        m_AttributeID = attr;
        m_TypeID = type;
        m_Length = length;
        // Copies the value as a zero-terminated wide string.
        m_Description = static_cast<const wchar_t*>(pValue);
        return ACF_OK;
    }
    ACFMETHOD(InitializePlugin)(const acfUID& pluginID, acfUInt32 major, acfUInt32 minor, const acfWChar* name,
                                const acfUID& vendorID, const acfWChar* vendor, acfUInt32 count,
                                acfUInt32 flags) override {
        m_ID = pluginID;
        // Four numbers here against two from InitializeComponent, so the tests can tell which call
        // filled m_Numbers.
        m_Numbers = {major, minor, count, flags};
        m_Name = name;
        m_VendorID = vendorID;
        m_Vendor = vendor;
        return ACF_OK;
    }
    ACFMETHOD(InitializeComponent)(const acfUID& compID, const acfUID& compType, acfUInt32 major, acfUInt32 minor,
                                   const acfUID& classID, const acfWChar* name) override {
        // Shares m_ID, m_TypeID and m_Name with the plug-in and attribute calls: the values read
        // are those of the last call.
        m_ID = compID;
        m_TypeID = compType;
        m_Numbers = {major, minor};
        m_ClassID = classID;
        m_Name = name;
        return ACF_OK;
    }

    acfUInt32 m_Refs = 0;
    ACFRESULT m_FailAttribute = ACF_OK;
    acfUID m_ID{}, m_VendorID{}, m_ClassID{}, m_AttributeID{}, m_TypeID{};
    std::vector<acfUInt32> m_Numbers;
    std::wstring m_Name, m_Vendor, m_Description;
    acfUInt32 m_Length = 0;
};

class CRecordingLog : public IAMALogService {
public:
    // Answers every interface ID with the log service.
    ACFMETHOD(QueryInterface)(acfIID, void** ppOut) override {
        AddRef();
        *ppOut = static_cast<IAMALogService*>(this);
        return ACF_OK;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    ACFMETHOD_(acfUInt32, Release)() override { return --m_Refs; }
    ACFMETHOD(LogMessage)(const char* logger, acfUInt32 level, const char* text) override {
        // Each message becomes logger|level|text, the form the start-up test compares.
        m_Lines.push_back(std::string(logger) + "|" + std::to_string(level) + "|" + text);
        return ACF_OK;
    }
    acfUInt32 m_Refs = 0;
    std::vector<std::string> m_Lines;
};

// Host object: answers IACFDefinition and IACFComponentFactory; either can be refused.
class CFakeHost : public IACFDefinition, public IACFComponentFactory {
public:
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        *ppOut = nullptr;
        // IACFUnknown is answered even when both other interfaces are refused, through the
        // IACFDefinition base, the same pointer Host returns.
        if (iid == IID_IACFDefinition && !m_bRefuseDefinition)
            *ppOut = static_cast<IACFDefinition*>(this);
        else if (iid == IID_IACFComponentFactory && !m_bRefuseFactory)
            *ppOut = static_cast<IACFComponentFactory*>(this);
        else if (iid == IID_IACFUnknown)
            *ppOut = static_cast<IACFDefinition*>(this);
        else
            return ACF_E_NOINTERFACE;
        AddRef();
        return ACF_OK;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    ACFMETHOD_(acfUInt32, Release)() override { return --m_Refs; }
    ACFMETHOD(DefineAttribute)(const acfUID&, const acfUID&, const void*, acfUInt32) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(CreateInstance)(const acfUID& compID, IACFUnknown*, acfIID iid, void** ppOut) override {
        *ppOut = nullptr;
        // An injected failure comes first, before the component ID is looked at.
        if (ACFFAILED(m_FailCreate)) return m_FailCreate;
        // Both definition kinds hand out the same recording object.
        if (compID == ACFCompID_PluginDefinition || compID == ACFCompID_ComponentDefinition)
            return m_Definition.QueryInterface(iid, ppOut);
        // The log service is created through this factory; its count afterwards shows how many
        // references to it remain.
        if (compID == CompID_AMALogService) return m_Log.QueryInterface(iid, ppOut);
        return ACF_CLASS_E_CLASSNOTAVAILABLE;
    }

    // Starts at 1 for the test's own reference; TearDown expects 1 again, so every host reference
    // the plug-in took must be released.
    acfUInt32 m_Refs = 1;
    bool m_bRefuseDefinition = false;
    bool m_bRefuseFactory = false;
    ACFRESULT m_FailCreate = ACF_OK;
    CRecordingDefinition m_Definition;
    CRecordingLog m_Log;
};

class EntryPoints : public ::testing::Test {
protected:
    void TearDown() override {
        // Clears the fault points before the checks, so none carries into the next test.
        AMA::Faults::ClearAll();
        // Every factory and component must be gone by the end of each test.
        EXPECT_EQ(ACF_OK, ACFCanUnloadNow(Host()));
        EXPECT_EQ(1u, m_Host.m_Refs);
        EXPECT_EQ(0u, m_Host.m_Definition.m_Refs);
        EXPECT_EQ(0u, m_Host.m_Log.m_Refs);
    }
    IACFUnknown* Host() { return static_cast<IACFDefinition*>(&m_Host); }

    CFakeHost m_Host;
};

TEST_F(EntryPoints, PluginRegistration) {
    IACFPluginDefinition* pDefinition = nullptr;
    ASSERT_EQ(ACF_OK, ACFRegisterPlugin(Host(), &pDefinition));
    ASSERT_EQ(static_cast<IACFPluginDefinition*>(&m_Host.m_Definition), pDefinition);
    const CRecordingDefinition& d = m_Host.m_Definition;
    EXPECT_EQ(1u, d.m_Refs);
    EXPECT_EQ(PluginID_TelvioMP4MediaStreamPlugin, d.m_ID);
    // Major, minor, component count and flags.
    EXPECT_EQ((std::vector<acfUInt32>{1, 5007, 4, 1}), d.m_Numbers);
    EXPECT_EQ(L"MSP_CorvaneTelvioMP4_64bit", d.m_Name);
    EXPECT_EQ(AVID_AMA_VendorID, d.m_VendorID);
    EXPECT_EQ(L"Corvane Corporation", d.m_Vendor);
    EXPECT_EQ(ACFATTR_Definition_Description, d.m_AttributeID);
    EXPECT_EQ(ACFTypeID_UnicodeString, d.m_TypeID);
    EXPECT_EQ(L"Corvane Telvio MP4 Media Stream Plug-in (MSP)", d.m_Description);
    // The length the plug-in passes for a zero-terminated string.
    EXPECT_EQ(0xFFFFFFFFu, d.m_Length);
    // Releases the caller's reference so TearDown finds the definition's count at 0.
    pDefinition->Release();
}

TEST_F(EntryPoints, ComponentRegistration) {
    struct Row {
        const wchar_t* name;
        const acfUID& compID;
        const acfUID& classID;
    } rows[] = {
        {L"TelvioMP4MediaContainer", CompID_TelvioMP4Container, CLSID_TelvioMP4Container},
        {L"TelvioMP4MediaStream", CompID_TelvioMP4MediaStream, CLSID_TelvioMP4MediaStream},
        {L"TelvioMP4SampleMapping", CompID_TelvioMP4SampleMapping, CLSID_TelvioMP4SampleMapping},
        {L"TelvioClips", CompID_TelvioClips, CLSID_TelvioClips},
    };
    // The four rows, in the plug-in's index order.
    for (acfUInt32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        IACFComponentDefinition* pDefinition = nullptr;
        ASSERT_EQ(ACF_OK, ACFRegisterComponent(Host(), i, &pDefinition));
        ASSERT_NE(nullptr, pDefinition);
        const CRecordingDefinition& d = m_Host.m_Definition;
        EXPECT_EQ(rows[i].compID, d.m_ID);
        EXPECT_EQ(ACFCompType_AvidMediaAccess, d.m_TypeID);
        EXPECT_EQ((std::vector<acfUInt32>{1, 5007}), d.m_Numbers);
        EXPECT_EQ(rows[i].classID, d.m_ClassID);
        EXPECT_EQ(rows[i].name, d.m_Name);
        // Each definition is released before the next index reuses the same recording object.
        pDefinition->Release();
    }
}

TEST_F(EntryPoints, OwnIdentifiersAreDistinctFromEachOtherAndFromTheHost) {
    const acfUID* ids[] = {&PluginID_TelvioMP4MediaStreamPlugin, &CompID_TelvioMP4Container,
                           &CompID_TelvioMP4MediaStream, &CompID_TelvioMP4SampleMapping, &CompID_TelvioClips,
                           &CLSID_TelvioMP4Container, &CLSID_TelvioMP4MediaStream, &CLSID_TelvioMP4SampleMapping,
                           &CLSID_TelvioClips, &IID_IACFUnknown, &IID_IACFClassFactory, &IID_IACFDefinition,
                           &IID_IACFPluginDefinition, &IID_IACFComponentDefinition, &IID_IACFComponentFactory,
                           &IID_IACFString, &ACFCompID_PluginDefinition, &ACFCompID_ComponentDefinition,
                           &ACFATTR_Definition_Description, &ACFTypeID_UnicodeString, &IID_IMediaContainer,
                           &IID_ISampleMapping, &IID_IClips, &IID_IAAFClips, &IID_IAttributeCallback,
                           &IID_IStorageCallback, &ACFCompType_AvidMediaAccess, &AVID_AMA_VendorID,
                           &IID_IAMALogService, &CompID_AMALogService};
    // All 30 IDs are compared pairwise: 30 × 29 / 2 = 435 checks.
    for (size_t i = 0; i < std::size(ids); ++i)
        for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_NE(*ids[i], *ids[j]) << i << " " << j;
}

TEST_F(EntryPoints, RegistrationArgumentChecks) {
    // A sentinel that shows whether the call wrote to out.
    IACFComponentDefinition* pComponent = reinterpret_cast<IACFComponentDefinition*>(0x1);
    EXPECT_EQ(ACF_E_INVALIDARG, ACFRegisterComponent(Host(), 4, &pComponent));
    EXPECT_EQ(reinterpret_cast<IACFComponentDefinition*>(0x1), pComponent) << "out untouched";
    EXPECT_EQ(ACF_E_POINTER, ACFRegisterComponent(Host(), 4, nullptr)) << "null out comes before the index";
    EXPECT_EQ(ACF_E_POINTER, ACFRegisterComponent(nullptr, 0, &pComponent));
    IACFPluginDefinition* pPlugin = nullptr;
    EXPECT_EQ(ACF_E_POINTER, ACFRegisterPlugin(nullptr, &pPlugin));
    EXPECT_EQ(ACF_E_POINTER, ACFRegisterPlugin(Host(), nullptr));
}

// A failing host call after out was cleared leaves it null and keeps no reference.
TEST_F(EntryPoints, RegistrationFailuresReturnTheHostCode) {
    IACFPluginDefinition* pPlugin = reinterpret_cast<IACFPluginDefinition*>(0x1);
    IACFComponentDefinition* pComponent = reinterpret_cast<IACFComponentDefinition*>(0x1);

    // With IACFDefinition refused, plug-in registration fails with the host's ACF_E_NOINTERFACE,
    // and out has already been cleared.
    m_Host.m_bRefuseDefinition = true;
    EXPECT_EQ(ACF_E_NOINTERFACE, ACFRegisterPlugin(Host(), &pPlugin));
    EXPECT_EQ(nullptr, pPlugin);
    m_Host.m_bRefuseDefinition = false;

    m_Host.m_bRefuseFactory = true;
    // A refused factory fails both registrations, and the component sentinel is cleared to null.
    EXPECT_EQ(ACF_E_NOINTERFACE, ACFRegisterPlugin(Host(), &pPlugin));
    EXPECT_EQ(ACF_E_NOINTERFACE, ACFRegisterComponent(Host(), 0, &pComponent));
    EXPECT_EQ(nullptr, pComponent);
    m_Host.m_bRefuseFactory = false;

    // A failing code from CreateInstance comes back unchanged from both registrations.
    m_Host.m_FailCreate = ACF_RESULT(0x8ABC0030);
    EXPECT_EQ(ACF_RESULT(0x8ABC0030), ACFRegisterPlugin(Host(), &pPlugin));
    EXPECT_EQ(ACF_RESULT(0x8ABC0030), ACFRegisterComponent(Host(), 3, &pComponent));
    m_Host.m_FailCreate = ACF_OK;

    // This failure comes after the definition was created and initialized, yet out ends null and
    // TearDown still expects the definition's count back at 0.
    m_Host.m_Definition.m_FailAttribute = ACF_RESULT(0x8ABC0031);
    EXPECT_EQ(ACF_RESULT(0x8ABC0031), ACFRegisterPlugin(Host(), &pPlugin));
    EXPECT_EQ(nullptr, pPlugin);
}

TEST_F(EntryPoints, ClassFactoriesOnlyForTheCreatableComponents) {
    void* p = reinterpret_cast<void*>(0x1);
    // Registered but not creatable: no factory, and the sentinel in p is cleared.
    EXPECT_EQ(ACF_CLASS_E_CLASSNOTAVAILABLE, ACFGetClassFactory(Host(), CLSID_TelvioMP4MediaStream, IID_IACFClassFactory, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(ACF_CLASS_E_CLASSNOTAVAILABLE, ACFGetClassFactory(Host(), CLSID_TelvioMP4SampleMapping, IID_IACFClassFactory, &p));
    // A component ID where a class ID belongs is not matched.
    EXPECT_EQ(ACF_CLASS_E_CLASSNOTAVAILABLE, ACFGetClassFactory(Host(), CompID_TelvioMP4Container, IID_IACFClassFactory, &p));
    EXPECT_EQ(ACF_E_INVALIDARG, ACFGetClassFactory(nullptr, CLSID_TelvioClips, IID_IACFClassFactory, &p));
    EXPECT_EQ(ACF_E_INVALIDARG, ACFGetClassFactory(Host(), CLSID_TelvioClips, IID_IACFClassFactory, nullptr));
    // A creatable class asked for an interface its factory does not answer.
    EXPECT_EQ(ACF_E_NOINTERFACE, ACFGetClassFactory(Host(), CLSID_TelvioClips, IID_IMediaContainer, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(ACF_E_INVALIDARG, ACFCanUnloadNow(nullptr));
}

TEST_F(EntryPoints, FactoriesAndComponentsKeepTheLibraryLoaded) {
    CACFPtr<IACFClassFactory> containers, clips;
    ASSERT_EQ(ACF_OK, ACFGetClassFactory(Host(), CLSID_TelvioMP4Container, IID_IACFClassFactory, containers.OutVoid()));
    // The clips factory is asked for IACFUnknown here, then queried for IACFClassFactory below.
    ASSERT_EQ(ACF_OK, ACFGetClassFactory(Host(), CLSID_TelvioClips, IID_IACFUnknown, clips.OutVoid()));
    // Holding only the two factories is enough to refuse unloading.
    EXPECT_EQ(ACF_E_FAIL, ACFCanUnloadNow(Host()));

    CACFPtr<AMA::IMediaContainer> container;
    ASSERT_EQ(ACF_OK, containers->CreateInstance(Host(), nullptr, IID_IMediaContainer, container.OutVoid()));
    CACFPtr<IACFClassFactory> clipsFactory;
    clipsFactory.QueryFrom(clips.Get(), IID_IACFClassFactory);
    CACFPtr<AMA::IAAFClips> collection;
    ASSERT_EQ(ACF_OK, clipsFactory->CreateInstance(Host(), nullptr, IID_IAAFClips, collection.OutVoid()));
    void* p = reinterpret_cast<void*>(0x1);
    // Passing an outer object asks for aggregation, which the factory refuses, clearing p.
    EXPECT_EQ(ACF_CLASS_E_NOAGGREGATION, containers->CreateInstance(Host(), Host(), IID_IMediaContainer, &p));
    EXPECT_EQ(nullptr, p);

    // With all factories released, the two components alone still keep the library loaded until
    // the last one goes.
    containers.Reset();
    clips.Reset();
    clipsFactory.Reset();
    EXPECT_EQ(ACF_E_FAIL, ACFCanUnloadNow(Host())) << "components still alive";
    container.Reset();
    EXPECT_EQ(ACF_E_FAIL, ACFCanUnloadNow(Host()));
    collection.Reset();
    EXPECT_EQ(ACF_OK, ACFCanUnloadNow(Host()));
}

TEST_F(EntryPoints, StartupNamesTheLoggerAndShutdownReleasesTheLogService) {
    // The utility library keeps one reference to the log service until shutdown; the host's count
    // back at 1 shows the factory was released.
    ASSERT_EQ(ACF_OK, ACFStartup(Host()));
    EXPECT_EQ(1u, m_Host.m_Log.m_Refs);
    EXPECT_EQ(1u, m_Host.m_Refs) << "the factory is released after start-up";
    ASSERT_EQ(1u, m_Host.m_Log.m_Lines.size());
    EXPECT_EQ("MSP_CorvaneTelvioMP4_64bit|16|MSP_CorvaneTelvioMP4 loaded", m_Host.m_Log.m_Lines[0]);
    // Shutdown releases the log service; a second shutdown still returns ACF_OK.
    EXPECT_EQ(ACF_OK, ACFShutdown(Host()));
    EXPECT_EQ(0u, m_Host.m_Log.m_Refs);
    EXPECT_EQ(ACF_OK, ACFShutdown(Host())) << "0 whatever the utility library reports";
}

TEST_F(EntryPoints, StartupFailuresReturnTheFirstFailingCode) {
    // A null host fails in the factory query with ACF_E_POINTER.
    EXPECT_EQ(ACF_E_POINTER, ACFStartup(nullptr));
    m_Host.m_bRefuseFactory = true;
    EXPECT_EQ(ACF_E_NOINTERFACE, ACFStartup(Host()));
    m_Host.m_bRefuseFactory = false;

    // The utility library refuses to start: the logger is not named.
    AMA::Faults::Set(AMA::Faults::kInitialize, ACF_RESULT(0x8ABC0040));
    // Initialization's failing code comes back unchanged, and no reference to the log service is
    // held.
    EXPECT_EQ(ACF_RESULT(0x8ABC0040), ACFStartup(Host()));
    EXPECT_EQ(0u, m_Host.m_Log.m_Refs);

    // A failing string call after the start ends the library's start again.
    const AMA::Faults::Point points[] = {AMA::Faults::kStringCreate, AMA::Faults::kStringSetText,
                                         AMA::Faults::kStringGetText};
    // Each string step fails in turn after initialization; start-up undoes the initialization, so
    // terminating again reports ACF_E_UNEXPECTED.
    for (AMA::Faults::Point point : points) {
        SCOPED_TRACE(point);
        AMA::Faults::Set(point, ACF_RESULT(0x8ABC0041));
        EXPECT_EQ(ACF_RESULT(0x8ABC0041), ACFStartup(Host()));
        EXPECT_EQ(0u, m_Host.m_Log.m_Refs);
        EXPECT_EQ(ACF_E_UNEXPECTED, AMATerminate()) << "nothing left started";
    }
    // No failed start-up reached the log line, which is written last.
    EXPECT_TRUE(m_Host.m_Log.m_Lines.empty());
}

}  // namespace
