// A tiny host for the component tests: a counted host object that answers
// IACFComponentFactory (or refuses it on request).
#pragma once
#include "ACFUnknown.h"
#include "AMAFaults.h"
#include "acfbaseapi.h"

class CFakeHost : public IACFComponentFactory {
public:
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (!ppOut) return ACF_E_POINTER;
        *ppOut = nullptr;
        if (iid == IID_IACFComponentFactory && ACFFAILED(m_RefuseFactory)) return m_RefuseFactory;
        if (iid == IID_IACFUnknown || iid == IID_IACFComponentFactory) {
            AddRef();
            *ppOut = static_cast<IACFComponentFactory*>(this);
            return ACF_OK;
        }
        return ACF_E_NOINTERFACE;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    ACFMETHOD_(acfUInt32, Release)() override { return --m_Refs; }
    ACFMETHOD(CreateInstance)(const acfUID&, IACFUnknown*, acfIID, void** ppOut) override {
        if (ppOut) *ppOut = nullptr;
        return ACF_CLASS_E_CLASSNOTAVAILABLE;
    }

    acfUInt32 m_Refs = 1;
    ACFRESULT m_RefuseFactory = ACF_OK;
};

// Checks that each test leaves no object, host reference or string behind.
class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Live = CACFUnknown::GetActiveObjectCount();
        m_Strings = AMA::Faults::GetLiveStringCount();
    }
    void TearDown() override {
        AMA::Faults::ClearAll();
        EXPECT_EQ(m_Live, CACFUnknown::GetActiveObjectCount());
        EXPECT_EQ(m_Strings, AMA::Faults::GetLiveStringCount());
        EXPECT_EQ(1u, m_Host.m_Refs);
    }

    CFakeHost m_Host;
    acfUInt32 m_Live = 0;
    acfUInt32 m_Strings = 0;
};
