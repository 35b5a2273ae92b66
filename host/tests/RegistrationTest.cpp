// Loading, registration, start-up and shut-down of the built plug-in through the
// stand-in host, and the entry points' argument checks.
#include <tuple>

#include "AMAUIDs.h"
#include "HostTestSupport.h"

namespace kphost_test {
namespace {

// Compares through acfUID's equality, so the checks below stay plain boolean expectations and
// their failure messages can print FormatUID's readable form instead.
bool SameUID(const acfUID& a, const acfUID& b) { return a == b; }

// Reads the plug-in definition the host recorded during registration and checks each field; the
// description must be the only attribute, typed as a Unicode string with its length field holding
// 0xFFFFFFFF.
TEST_F(PluginTest, RegistersThePluginIdentity) {
    const kphost::PluginRegistration& plugin = Host().Plugin();
    EXPECT_EQ("MSP_CorvaneTelvioMP4_64bit", plugin.name);
    EXPECT_EQ("Corvane Corporation", plugin.vendorName);
    EXPECT_TRUE(SameUID(AVID_AMA_VendorID, plugin.vendorID));
    EXPECT_EQ(1u, plugin.majorVersion);
    EXPECT_EQ(5007u, plugin.minorVersion);
    EXPECT_EQ(4u, plugin.componentCount);
    EXPECT_EQ(1u, plugin.pluginFlags);
    // Asserted, so the lookup below runs only when exactly one attribute was registered.
    ASSERT_EQ(1u, plugin.attributes.size());
    const kphost::DefinitionAttribute* description = plugin.FindAttribute(ACFATTR_Definition_Description);
    ASSERT_NE(nullptr, description);
    EXPECT_TRUE(SameUID(ACFTypeID_UnicodeString, description->typeID));
    EXPECT_EQ(0xFFFFFFFFu, description->length);
    EXPECT_EQ("Corvane Telvio MP4 Media Stream Plug-in (MSP)", description->text);
}

// Gathers the plug-in ID and each component's compID and classID (nine identifiers for four
// components). All of them must differ from each other and from every host-defined identifier. The
// names also fix the order, so index 0 is the container and 3 the clip collection.
TEST_F(PluginTest, RegistersFourComponentsWithDistinctOwnIdentifiers) {
    const char* names[] = {"TelvioMP4MediaContainer", "TelvioMP4MediaStream", "TelvioMP4SampleMapping",
                           "TelvioClips"};
    // Asserted because Component uses at(), which would throw if fewer than four were registered.
    ASSERT_EQ(4u, Host().Components().size());
    std::vector<acfUID> own = {Host().Plugin().pluginID};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const kphost::ComponentRegistration& c = Component(i);
        EXPECT_EQ(names[i], c.name);
        EXPECT_TRUE(SameUID(ACFCompType_AvidMediaAccess, c.compType));
        EXPECT_EQ(1u, c.majorVersion);
        EXPECT_EQ(5007u, c.minorVersion);
        own.push_back(c.compID);
        own.push_back(c.classID);
    }
    // k starts past i, so each pair is compared once; each identifier is also compared with every
    // host identifier.
    for (size_t i = 0; i < own.size(); ++i) {
        for (size_t k = i + 1; k < own.size(); ++k)
            EXPECT_FALSE(SameUID(own[i], own[k])) << kphost::FormatUID(own[i]) << " used twice";
        for (const acfUID& hostId : HostIdentifiers())
            EXPECT_FALSE(SameUID(own[i], hostId)) << kphost::FormatUID(own[i]) << " is a host identifier";
    }
}

// The editor finds the plug-in and its components by these across releases: they
// never change.
TEST_F(PluginTest, OwnIdentifiersAreTheFixedOnes) {
    // Compared in FormatUID's braced text, so a failure shows a readable value.
    EXPECT_EQ("{2675929D-A197-4AB3-ADA5-C56AFCD180D2}", kphost::FormatUID(Host().Plugin().pluginID));
    const char* expected[4][2] = {
        {"{C9D5F5DE-B1AF-4936-B37F-93ADD4E0D89F}", "{DD58E69A-E168-423B-9794-E1E807D3CB67}"},
        {"{AE52C9D9-59AC-433F-8F4D-61BAC9A194AF}", "{D354BE58-EA0F-4EB1-BDC8-DA5587C9B328}"},
        {"{F031314E-0F74-408D-ADB4-11F4DA52C496}", "{01D5FB11-C4AF-4E70-A8CF-31A65DF28DC3}"},
        {"{DA952C23-57C0-451A-8DBF-349E6BDD2309}", "{01C242EA-2A9C-44C8-8609-5B3545295B1E}"},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i][0], kphost::FormatUID(Component(i).compID));
        EXPECT_EQ(expected[i][1], kphost::FormatUID(Component(i).classID));
    }
}

// Scans the whole log captured since SetUp started the plug-in. At least one copy of the message
// must exist, and each copy must carry level 16 and the logger name with the _64bit ending.
TEST_F(PluginTest, StartupNamesTheLoggerAndAnnouncesItself) {
    bool found = false;
    for (const kphost::LogMessage& m : Host().LogMessages()) {
        if (m.text == "MSP_CorvaneTelvioMP4 loaded") {
            found = true;
            EXPECT_EQ(16u, m.level);
            EXPECT_EQ("MSP_CorvaneTelvioMP4_64bit", m.logger);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(PluginTest, EntryPointsCheckTheirArguments) {
    IACFPluginDefinition* plugin = nullptr;
    // RegisterPlugin reports a null host or a null out-parameter as ACF_E_POINTER.
    EXPECT_EQ(ACF_E_POINTER, Entry().RegisterPlugin(nullptr, &plugin));
    EXPECT_EQ(ACF_E_POINTER, Entry().RegisterPlugin(HostUnknown(), nullptr));

    // A non-null sentinel that is never dereferenced; if it survives a refused call, the entry
    // point wrote nothing to the out-parameter.
    IACFComponentDefinition* const untouched = reinterpret_cast<IACFComponentDefinition*>(0x1234);
    // Each case gives whether a host is passed, the component index, whether an out pointer is
    // passed, and the result required. Indexes 4 and 0xFFFFFFFF lie past the four components.
    struct Case {
        bool host;
        acfUInt32 index;
        bool out;
        ACFRESULT expected;
    } cases[] = {
        {false, 0, true, ACF_E_POINTER},
        {true, 0, false, ACF_E_POINTER},
        {true, 4, false, ACF_E_POINTER},  // the null out is seen before the index
        {true, 4, true, ACF_E_INVALIDARG},
        {true, 0xFFFFFFFFu, true, ACF_E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        IACFComponentDefinition* component = untouched;
        EXPECT_EQ(c.expected, Entry().RegisterComponent(c.host ? HostUnknown() : nullptr, c.index,
                                                        c.out ? &component : nullptr));
        // Only the invalid-index cases must leave the out-parameter as the sentinel; the
        // pointer-error cases are not held to that.
        if (c.expected == ACF_E_INVALIDARG) {
            EXPECT_EQ(untouched, component);
        }
    }

    void* factory = nullptr;
    // GetClassFactory and CanUnloadNow report null arguments as ACF_E_INVALIDARG, unlike
    // RegisterPlugin's ACF_E_POINTER.
    EXPECT_EQ(ACF_E_INVALIDARG, Entry().GetClassFactory(nullptr, Component(0).classID, IID_IACFClassFactory, &factory));
    EXPECT_EQ(ACF_E_INVALIDARG,
              Entry().GetClassFactory(HostUnknown(), Component(0).classID, IID_IACFClassFactory, nullptr));
    EXPECT_EQ(ACF_E_INVALIDARG, Entry().CanUnloadNow(nullptr));
    // None of the refused calls may have left an object alive.
    EXPECT_EQ(ACF_OK, CanUnloadNow());
}

// Compares live host objects before and after a second Register. Equality means every definition
// from the repeat was released. A count of four, not eight, means the component list was rebuilt
// rather than appended to.
TEST_F(PluginTest, RegistrationCanBeRepeatedWithoutLeaks) {
    // The editor registers again after a rescan; every definition is released.
    const int hostObjects = kphost::LiveHostObjects();
    ASSERT_EQ(ACF_OK, Host().Register());
    EXPECT_EQ(4u, Host().Components().size());
    EXPECT_EQ(hostObjects, kphost::LiveHostObjects());
    EXPECT_EQ(ACF_OK, CanUnloadNow());
}

class LoadTest : public PluginTest {
protected:
    // Clearing m_bStart makes SetUp skip start-up, so each test loads and starts the plug-in
    // itself.
    LoadTest() { m_bStart = false; }
};

TEST_F(LoadTest, RefusesWhatIsNotAPluginLibrary) {
    // Each case pairs a path with text the load error must contain: a missing file names its path,
    // and a library without ACFRegisterPlugin names that entry point.
    const std::tuple<const char*, const char*> cases[] = {
        {"/nonexistent/libMSP.so", "/nonexistent/libMSP.so"},
        {NotAPluginPath(), "entry point ACFRegisterPlugin missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        EXPECT_FALSE(Host().Load(std::get<0>(c)));
        EXPECT_FALSE(Host().IsLoaded());
        EXPECT_NE(std::string::npos, Host().LoadError().find(std::get<1>(c))) << Host().LoadError();
        // The error must be a single line, and a failed load must leave the host unloaded.
        EXPECT_EQ(std::string::npos, Host().LoadError().find('\n'));
    }
}

// Start-up keeps the log service and nothing else of the host's; shut-down gives it
// back, and answers 0 again when there is nothing left to end.
TEST_F(LoadTest, StartupHoldsTheLogServiceUntilShutdown) {
    ASSERT_TRUE(Host().Load(PluginPath()));
    ASSERT_EQ(ACF_OK, Host().Register());
    IACFUnknown* host = HostUnknown();
    // Reads the host's reference count without changing it: AddRef then Release leaves the count
    // as it was and returns it.
    auto refs = [host] {
        host->AddRef();
        return host->Release();
    };
    const acfUInt32 hostRefs = refs();
    const int hostObjects = kphost::LiveHostObjects();
    ASSERT_EQ(ACF_OK, Host().Startup());
    // An unchanged host count means start-up gave back every host reference it took except through
    // the one new object counted next.
    EXPECT_EQ(hostRefs, refs()) << "the component factory is released after start-up";
    // Exactly one extra live host object after start-up: the log service the plug-in keeps.
    EXPECT_EQ(hostObjects + 1, kphost::LiveHostObjects()) << "the log service";
    EXPECT_EQ(ACF_OK, Host().Shutdown());
    EXPECT_EQ(hostObjects, kphost::LiveHostObjects());
    // A second shut-down, with nothing left to end, must still answer ACF_OK.
    EXPECT_EQ(ACF_OK, Entry().Shutdown(HostUnknown())) << "0 whatever the utility library reports";
    EXPECT_EQ(ACF_OK, CanUnloadNow());
}

TEST_F(LoadTest, FullLifecycleEndsUnloadable) {
    ASSERT_TRUE(Host().Load(PluginPath()));
    ASSERT_EQ(ACF_OK, Host().Register());
    ASSERT_EQ(ACF_OK, Host().Startup());
    {
        CHostPtr<AMA::IMediaContainer> container = MakeContainer();
        ASSERT_TRUE(container);
        // A live container keeps the library busy: CanUnloadNow fails until the scope above
        // releases it.
        EXPECT_EQ(ACF_E_FAIL, CanUnloadNow());
    }
    EXPECT_EQ(ACF_OK, CanUnloadNow());
    EXPECT_EQ(ACF_OK, Host().Shutdown());
    EXPECT_EQ(ACF_OK, CanUnloadNow());
    EXPECT_TRUE(Host().Unload());
    EXPECT_FALSE(Host().IsLoaded());
    // The plug-in can be loaded again into the same process.
    std::string step;
    // Start runs the whole load-register-start sequence again on the same host; step names the
    // stage that failed.
    ASSERT_EQ(ACF_OK, Host().Start(PluginPath(), &step)) << step;
    // The level 16 announcement proves the second start-up really ran.
    EXPECT_TRUE(Host().HasLogMessage(16, "MSP_CorvaneTelvioMP4 loaded"));
}

}  // namespace
}  // namespace kphost_test
