// Failure paths of the plug-in, made with the stand-in host's fault switches and the
// utility library's: each failing host call ends the plug-in's operation with the
// host's code, hands nothing out and leaves nothing alive.
#include "AMAUIDs.h"
#include "AMAUtil.h"
#include "HostTestSupport.h"

namespace kphost_test {
namespace {

const ACFRESULT kInjected = ACF_RESULT(0x8ABC0042);

class StartupFaultTest : public PluginTest {
protected:
    StartupFaultTest() { m_bStart = false; }
};

// Fails, in turn, every host call of a kind that registration makes. Each attempt
// must return exactly the injected code with a null out and no live objects; the
// walk ends at the first attempt whose fault no longer fires.
TEST_F(StartupFaultTest, EveryHostCallOfRegistrationCanFail) {
    ASSERT_TRUE(Host().Load(PluginPath()));
    const EHostCall kinds[] = {EHostCall::QueryInterface, EHostCall::CreateInstance, EHostCall::Definition};
    for (EHostCall kind : kinds) {
        unsigned n = 1;
        for (;; ++n) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << ", call " << n);
            const int hostObjects = kphost::LiveHostObjects();
            Host().Faults().Clear();
            Host().Faults().Fail(kind, kInjected, n);
            // The entry points themselves, to see their out-arguments.
            IACFPluginDefinition* plugin = reinterpret_cast<IACFPluginDefinition*>(1);
            ACFRESULT r = Entry().RegisterPlugin(HostUnknown(), &plugin);
            if (ACFSUCCEEDED(r)) {
                plugin->Release();
                for (acfUInt32 i = 0; i < 4 && ACFSUCCEEDED(r); ++i) {
                    IACFComponentDefinition* component = reinterpret_cast<IACFComponentDefinition*>(1);
                    r = Entry().RegisterComponent(HostUnknown(), i, &component);
                    if (ACFSUCCEEDED(r)) component->Release();
                    else EXPECT_EQ(nullptr, component);
                }
            } else {
                EXPECT_EQ(nullptr, plugin);
            }
            EXPECT_EQ(hostObjects, kphost::LiveHostObjects());
            EXPECT_EQ(ACF_OK, CanUnloadNow());
            if (Host().Faults().Fired() == 0) {
                EXPECT_EQ(ACF_OK, r);
                break;
            }
            EXPECT_EQ(kInjected, r);
        }
        // Each of the five registrations makes at least one call of every kind.
        EXPECT_GE(n - 1, 5u);
    }
}

TEST_F(StartupFaultTest, StartupFailsWithTheFirstFailingStep) {
    ASSERT_TRUE(Host().Load(PluginPath()));
    ASSERT_EQ(ACF_OK, Host().Register());
    struct Case {
        const char* what;
        void (*arm)(CKpHost&);
        ACFRESULT expected;
    } cases[] = {
        {"host refuses the component factory",
         [](CKpHost& h) { h.Faults().RefuseInterface(IID_IACFComponentFactory); }, ACF_E_NOINTERFACE},
        {"log service cannot be made",
         [](CKpHost& h) { h.Faults().FailCreate(CompID_AMALogService, kInjected); }, kInjected},
        {"utility library refuses to start",
         [](CKpHost&) { AMA::Faults::Set(AMA::Faults::kInitialize, kInjected); }, kInjected},
        {"name string cannot be made",
         [](CKpHost&) { AMA::Faults::Set(AMA::Faults::kStringCreate, kInjected, 0, AMA::Faults::kAlways); },
         kInjected},
        {"name string cannot be made once", [](CKpHost&) { AMA::Faults::Set(AMA::Faults::kStringCreate, kInjected); },
         kInjected},
        {"name string cannot be given its text",
         [](CKpHost&) { AMA::Faults::Set(AMA::Faults::kStringSetText, kInjected); }, kInjected},
        {"name string cannot give its text back",
         [](CKpHost&) { AMA::Faults::Set(AMA::Faults::kStringGetText, kInjected); }, kInjected},
    };
    EXPECT_EQ(ACF_E_POINTER, Entry().Startup(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host().ClearLog();
        c.arm(Host());
        EXPECT_EQ(c.expected, Host().Startup());
        // A failed start ends the utility library's start again: nothing is left to end.
        EXPECT_EQ(ACF_E_UNEXPECTED, AMATerminate());
        Host().ClearAllFaults();
        Host().Shutdown();
        // Without a started utility library the logger was never named.
        EXPECT_FALSE(Host().HasLogMessage(16, "MSP_CorvaneTelvioMP4 loaded"));
        EXPECT_EQ(ACF_OK, CanUnloadNow());
    }
    // And a clean start afterwards works.
    EXPECT_EQ(ACF_OK, Host().Startup());
    EXPECT_TRUE(Host().HasLogMessage(16, "MSP_CorvaneTelvioMP4 loaded"));
}

// The host's factory failing to make the container: its code, nothing handed out or
// left alive; OpenClip names the step that failed.
TEST_F(PluginTest, FailedCreateHandsOutNothingAndOpenClipNamesTheStep) {
    Host().Faults().FailCreate(Component(0).compID, kInjected);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(kInjected, Host().CreateComponent(Component(0).compID, IID_IMediaContainer, &out));
    EXPECT_EQ(nullptr, out);
    Host().ClearAllFaults();
    EXPECT_EQ(ACF_OK, CanUnloadNow());
    // OpenClip names the failed step.
    Host().Faults().RefuseInterface(IID_IACFComponentFactory);
    CHostPtr<AMA::IMediaContainer> container;
    std::string step;
    EXPECT_EQ(ACF_E_NOINTERFACE, Host().OpenClip("/nonexistent/a.mp4", &container, &step));
    EXPECT_EQ("create container", step);
    EXPECT_FALSE(container);
}

}  // namespace
}  // namespace kphost_test
