// Start-up of the utility library, the log service it takes from the host's
// factory, the logger's formatting, and the product identification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AAFTypes.h"
#include "AMAFaults.h"
#include "AMALogService.h"
#include "AMAUtil.h"

namespace {

// One captured LogMessage call, copied into std::string members so it outlives the pointers the
// library passed.
struct Message {
    std::string logger;
    acfUInt32 level;
    std::string text;
};

// Counts references in a plain counter and never deletes itself, because it lives inside the fake
// factory. TearDown checks that the counter returns to 0.
class CFakeLogService : public IAMALogService {
public:
    // Each successful query adds a reference. That reference is the one AMAInitialize keeps and
    // later releases.
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (iid == IID_IACFUnknown || iid == IID_IAMALogService) {
            AddRef();
            *ppOut = static_cast<IAMALogService*>(this);
            return ACF_OK;
        }
        *ppOut = nullptr;
        return ACF_E_NOINTERFACE;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    ACFMETHOD_(acfUInt32, Release)() override { return --m_Refs; }
    ACFMETHOD(LogMessage)(const char* logger, acfUInt32 level, const char* text) override {
        m_Messages.push_back({logger, level, text});
        return ACF_OK;
    }
    acfUInt32 m_Refs = 0;
    std::vector<Message> m_Messages;
};

// Owns the fake service and never deletes itself. m_Refuse makes CreateInstance fail before the
// service is touched, and any other component ID gets ACF_CLASS_E_CLASSNOTAVAILABLE.
class CFakeFactory : public IACFComponentFactory {
public:
    ACFMETHOD(QueryInterface)(acfIID, void** ppOut) override {
        *ppOut = nullptr;
        return ACF_E_NOINTERFACE;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return 2; }
    ACFMETHOD_(acfUInt32, Release)() override { return 1; }
    ACFMETHOD(CreateInstance)(const acfUID& compID, IACFUnknown*, acfIID iid, void** ppOut) override {
        *ppOut = nullptr;
        if (ACFFAILED(m_Refuse)) return m_Refuse;
        if (compID != CompID_AMALogService) return ACF_CLASS_E_CLASSNOTAVAILABLE;
        return m_Service.QueryInterface(iid, ppOut);
    }
    ACFRESULT m_Refuse = ACF_OK;
    CFakeLogService m_Service;
};

class Logging : public ::testing::Test {
protected:
    // The library's state is process-wide, so AMATerminate is repeated until it fails. This undoes
    // every start a test left open before the next test runs.
    void TearDown() override {
        AMA::Faults::ClearAll();
        while (ACFSUCCEEDED(AMATerminate())) {
        }
        EXPECT_EQ(0u, m_Factory.m_Service.m_Refs) << "the log service must be released";
    }
    // Sets the name through an AMAString. It then appears as the logger field of each captured
    // message.
    AMALogger& NamedLogger() {
        AMAString name("MSP_Test");
        EXPECT_EQ(ACF_OK, m_Logger.SetName(name.InArg()));
        return m_Logger;
    }
    std::vector<Message>& Messages() { return m_Factory.m_Service.m_Messages; }

    CFakeFactory m_Factory;
    AMALogger m_Logger;
};

// "before" and "after" are written with no service held, so only the two messages in between
// arrive. The reference count is 1 while initialised and 0 after.
TEST_F(Logging, MessagesReachTheHostOnlyWhileInitialised) {
    AMALogger& log = NamedLogger();
    log.Write(1, "before");
    ASSERT_EQ(ACF_OK, AMAInitialize(&m_Factory));
    EXPECT_EQ(1u, m_Factory.m_Service.m_Refs);
    log.Write(16, "%s loaded", "MSP_Test");
    log.Write(1, "Unable to get slot count, AAFResult = 0x%x, %s(%d)", 0x80004005u, "TelvioContainer", 42);
    ASSERT_EQ(ACF_OK, AMATerminate());
    EXPECT_EQ(0u, m_Factory.m_Service.m_Refs);
    log.Write(1, "after");
    EXPECT_EQ(ACF_E_UNEXPECTED, AMATerminate()) << "no initialisation left to end";

    ASSERT_EQ(2u, Messages().size());
    EXPECT_EQ("MSP_Test", Messages()[0].logger);
    EXPECT_EQ(16u, Messages()[0].level);
    EXPECT_EQ("MSP_Test loaded", Messages()[0].text);
    EXPECT_EQ(1u, Messages()[1].level);
    EXPECT_EQ("Unable to get slot count, AAFResult = 0x80004005, TelvioContainer(42)", Messages()[1].text);
}

// The second start's query raises the count to 2, and releasing the replaced reference brings it
// back to 1. After one terminate the count is still 1, so "still on" is delivered.
TEST_F(Logging, InitialisationIsCountedAndTheLastTerminateReleases) {
    ASSERT_EQ(ACF_OK, AMAInitialize(&m_Factory));
    ASSERT_EQ(ACF_OK, AMAInitialize(&m_Factory));
    EXPECT_EQ(1u, m_Factory.m_Service.m_Refs) << "the second start replaces, never adds, the service";
    ASSERT_EQ(ACF_OK, AMATerminate());
    m_Logger.Write(1, "still on");
    EXPECT_EQ(1u, Messages().size());
    ASSERT_EQ(ACF_OK, AMATerminate());
    EXPECT_EQ(0u, m_Factory.m_Service.m_Refs);
}

// A null factory, a refusing factory and an injected fault each fail without raising initCount.
// The following terminate therefore has nothing to end.
TEST_F(Logging, FailedStartsKeepNoService) {
    EXPECT_EQ(ACF_E_POINTER, AMAInitialize(nullptr));
    m_Factory.m_Refuse = ACF_CLASS_E_CLASSNOTAVAILABLE;
    EXPECT_EQ(ACF_CLASS_E_CLASSNOTAVAILABLE, AMAInitialize(&m_Factory));
    m_Factory.m_Refuse = ACF_OK;
    AMA::Faults::Set(AMA::Faults::kInitialize, ACF_RESULT(0x8ABC0004));
    EXPECT_EQ(ACF_RESULT(0x8ABC0004), AMAInitialize(&m_Factory));
    EXPECT_EQ(0u, m_Factory.m_Service.m_Refs);
    EXPECT_EQ(ACF_E_UNEXPECTED, AMATerminate());
}

// 300 wide characters overflow the first 256-element buffer, so FormatWide retries at 512. Each
// character becomes two UTF-8 bytes, 600 in all. The u"" format is converted to wide before its %s
// is widened. The narrow "%ls" is handled by vsnprintf itself.
TEST_F(Logging, WideAndSixteenBitFormatsTakeWideStringsForPercentS) {
    ASSERT_EQ(ACF_OK, AMAInitialize(&m_Factory));
    AMALogger& log = NamedLogger();
    const std::wstring longText(300, L'\u00E4');  // beyond the first buffer
    log.Write(1, L"%s|%ls|%d", longText.c_str(), L"\u6620", 7);
    log.Write(1, u"%s(%d)", L"TelvioContainer", 12);
    log.Write(1, "%ls", L"narrow format, wide argument");
    ASSERT_EQ(3u, Messages().size());
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "\xC3\xA4";
    EXPECT_EQ(expected + "|\xE6\x98\xA0|7", Messages()[0].text);
    EXPECT_EQ("TelvioContainer(12)", Messages()[1].text);
    EXPECT_EQ("narrow format, wide argument", Messages()[2].text);
}

// 5000 x plus two brackets is 5002 characters, which FormatNarrow fits after a single resize to
// 5003. No name was set, so the logger field is empty.
TEST_F(Logging, LongNarrowMessagesAreKeptWhole) {
    ASSERT_EQ(ACF_OK, AMAInitialize(&m_Factory));
    const std::string longText(5000, 'x');
    m_Logger.Write(1, "<%s>", longText.c_str());
    ASSERT_EQ(1u, Messages().size());
    EXPECT_EQ("<" + longText + ">", Messages()[0].text);
    EXPECT_EQ("", Messages()[0].logger) << "an unnamed logger";
}

// Compares the fixed values GetProductID fills in. Of the ID's last eight bytes only Data4[7] is
// checked, and a null output pointer gives ACF_E_POINTER.
TEST(ProductID, GivesTheHostsValues) {
    aafProductIdentification_t ident{};
    ASSERT_EQ(ACF_OK, AMA::GetProductID(&ident));
    EXPECT_EQ(std::wstring(L"Avid"), ident.companyName);
    EXPECT_EQ(std::wstring(L"Avid Media Access"), ident.productName);
    EXPECT_EQ(std::wstring(L"1.0.0.1"), ident.productVersionString);
    EXPECT_EQ(0x1905E9A3u, ident.productID.Data1);
    EXPECT_EQ(0xA91Au, ident.productID.Data2);
    EXPECT_EQ(0x4A2Fu, ident.productID.Data3);
    EXPECT_EQ(0x7D, ident.productID.Data4[7]);
    ASSERT_NE(nullptr, ident.productVersion);
    EXPECT_EQ(1, ident.productVersion->major);
    EXPECT_EQ(0, ident.productVersion->minor);
    EXPECT_EQ(0, ident.productVersion->type);
    ASSERT_NE(nullptr, ident.platform);
    EXPECT_EQ(ACF_E_POINTER, AMA::GetProductID(nullptr));
}

}  // namespace
