// The host's component factory on its own components, without a plug-in loaded.
#include <gtest/gtest.h>

#include "HostObject.h"
#include "KpHost.h"
#include "acfxml.h"

using namespace kphost;
using UTIL::IACFXmlParser;

namespace {

TEST(HostFactoryTest, XmlReaderIsNotAggregatableAndAnswersOnlyItsInterfaces) {
    CKpHost host;
    const int baseline = LiveHostObjects();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(ACF_CLASS_E_NOAGGREGATION,
              host.ComponentFactory()->CreateInstance(CompID_ACFXmlReader, host.HostUnknown(), IID_IACFUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(ACF_E_NOINTERFACE, host.CreateComponent(CompID_ACFXmlReader, IID_IACFXmlDomElement, &out));

    // The reader the factory makes is counted among the host's objects and runs
    // through the host's fault switch.
    CHostPtr<IACFXmlParser> parser;
    ASSERT_EQ(ACF_OK, host.CreateComponent(CompID_ACFXmlReader, IID_IACFXmlParser, &parser));
    EXPECT_EQ(baseline + 1, LiveHostObjects());
    host.Faults().Fail(EHostCall::Xml, ACF_E_OUTOFMEMORY);
    EXPECT_EQ(ACF_E_OUTOFMEMORY, parser->Close());
    host.Faults().Clear();
    EXPECT_EQ(ACF_OK, parser->Close());
    parser.Reset();
    EXPECT_EQ(baseline, LiveHostObjects());
}

}  // namespace
