/*
 * Holds the shared fixture for the plug-in tests. SetUp records how many host objects and strings
 * are alive, makes a fresh host and, unless m_bStart is false, starts it with the plug-in.
 * TearDown checks that both counts are back where they started. MakeContainer and MakeString
 * report a failed creation as a test failure but still return the pointer.
 */
#include "HostTestSupport.h"

#include "AMAUIDs.h"
#include "HostStrings.h"
#include "acfxml.h"

namespace kphost_test {

const char* PluginPath() { return KP_PLUGIN_PATH; }
const char* NotAPluginPath() { return KP_NOT_A_PLUGIN_PATH; }

const std::vector<acfUID>& HostIdentifiers() {
    static const std::vector<acfUID> ids = {
        IID_IACFUnknown,        IID_IACFClassFactory,          IID_IACFDefinition,      IID_IACFPluginDefinition,
        IID_IACFComponentDefinition, IID_IACFComponentFactory, IID_IACFString,          ACFCompID_PluginDefinition,
        ACFCompID_ComponentDefinition, ACFATTR_Definition_Description, ACFTypeID_UnicodeString,
        ACFCompType_AvidMediaAccess, AVID_AMA_VendorID,        IID_IMediaContainer,     IID_ISampleMapping,
        IID_IClips,             IID_IAAFClips,                 IID_IAttributeCallback,  IID_IStorageCallback,
        IID_IAMALogService,     CompID_AMALogService,          CompID_ACFXmlReader,     IID_IACFXmlParser,
        IID_IACFXmlDomElement,  IID_IACFXmlDomAttribute,       IID_IACFXmlDomNode,      IID_IACFXmlDomNameNodeList,
        IID_IACFXmlDomNodeList,
    };
    return ids;
}

void PluginTest::SetUp() {
    // Counted before the host exists, so TearDown's check covers the host itself as well as
    // whatever the test made.
    m_HostObjectsBefore = kphost::LiveHostObjects();
    m_StringsBefore = AMA::Faults::GetLiveStringCount();
    m_Host = std::make_unique<CKpHost>();
    if (!m_bStart) return;
    std::string step;
    ASSERT_EQ(ACF_OK, m_Host->Start(PluginPath(), &step)) << step << ": " << m_Host->LoadError();
}

void PluginTest::TearDown() {
    // Cleared first so that a switch a test left armed cannot fail Finish or the unload.
    m_Host->ClearAllFaults();
    if (m_Host->IsLoaded()) {
        EXPECT_EQ(ACF_OK, m_Host->Finish()) << "plug-in objects left alive";
        EXPECT_FALSE(m_Host->IsLoaded());
    }
    // The host is destroyed before the comparison, because its own objects stay counted until
    // then.
    m_Host.reset();
    EXPECT_EQ(m_HostObjectsBefore, kphost::LiveHostObjects()) << "host objects left alive";
    EXPECT_EQ(m_StringsBefore, AMA::Faults::GetLiveStringCount()) << "strings left alive";
}

CHostPtr<AMA::IMediaContainer> PluginTest::MakeContainer() {
    CHostPtr<AMA::IMediaContainer> container;
    EXPECT_EQ(ACF_OK, m_Host->CreateComponent(Component(0).compID, IID_IMediaContainer, &container));
    return container;
}

CHostPtr<IACFString> PluginTest::MakeString(const std::string& utf8) {
    CHostPtr<IACFString> text;
    EXPECT_EQ(ACF_OK, kphost::MakeHostString(utf8, text.Out()));
    return text;
}

}  // namespace kphost_test
