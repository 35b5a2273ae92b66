// The host double of the container's tests: one counted host object whose component
// factory makes the host's XML reader, the plug-in's clip collection (or one of
// another class) and a log service that keeps the plug-in's messages; any of it can
// be refused on request. Beside it the host's attribute callback, and the fixture
// that checks each test leaves nothing alive.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ACFUnknown.h"
#include "AMAFaults.h"
#include "AMALogService.h"
#include "TelvioContainer.h"
#include "TelvioMP4UIDs.h"
#include "XmlReader.h"
#include "acfbaseapi.h"

// A clip collection of another class: the container must hand it back.
class CForeignClips final : public AMA::IAAFClips {
public:
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (!ppOut) return ACF_E_INVALIDARG;
        *ppOut = nullptr;
        if (iid != IID_IACFUnknown && iid != IID_IAAFClips) return ACF_E_NOINTERFACE;
        AddRef();
        *ppOut = this;
        return ACF_OK;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    ACFMETHOD_(acfUInt32, Release)() override {
        if (--m_Refs) return m_Refs;
        --s_Live;
        delete this;
        return 0;
    }
    ACFMETHOD_(acfUInt32, Count)() override { return 1; }
    ACFMETHOD(GetMetadata)(unsigned int, IAAFFile**) override { return ACF_E_NOTIMPL; }
    static ACFRESULT Create(void** ppOut) {
        ++s_Live;
        *ppOut = static_cast<AMA::IAAFClips*>(new CForeignClips);
        return ACF_OK;
    }
    static inline int s_Live = 0;

private:
    acfUInt32 m_Refs = 1;
};

class CFakeHost : public IACFComponentFactory, public IAMALogService {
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
        if (iid == IID_IAMALogService) {
            AddRef();
            *ppOut = static_cast<IAMALogService*>(this);
            return ACF_OK;
        }
        return ACF_E_NOINTERFACE;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    ACFMETHOD_(acfUInt32, Release)() override { return --m_Refs; }
    ACFMETHOD(CreateInstance)(const acfUID& compID, IACFUnknown* pOuter, acfIID iid, void** ppOut) override {
        if (ppOut) *ppOut = nullptr;
        if (ACFFAILED(m_RefuseCreate) && compID == m_RefuseCompID) return m_RefuseCreate;
        if (compID == CompID_ACFXmlReader) return kpxml::CreateXmlReader(m_XmlFaults->Gate(), iid, ppOut);
        if (compID == CompID_TelvioClips)
            return m_bWrongClass ? CForeignClips::Create(ppOut)
                                 : AMA::Impl::TelvioClips::ACFCreate(static_cast<IACFComponentFactory*>(this), pOuter,
                                                                     iid, ppOut);
        if (compID == CompID_AMALogService) return QueryInterface(iid, ppOut);
        return ACF_CLASS_E_CLASSNOTAVAILABLE;
    }
    ACFMETHOD(LogMessage)(const char*, acfUInt32 level, const char* message) override {
        m_Log.push_back(std::to_string(level) + " " + message);
        return ACF_OK;
    }
    // The host object as the plug-in's entry points and creators take it.
    IACFUnknown* Unknown() { return static_cast<IACFComponentFactory*>(this); }
    // A message logged so far that begins with the prefix ("1 Unable to ...").
    bool Logged(const std::string& prefix) const {
        for (const std::string& m : m_Log)
            if (m.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

    acfUInt32 m_Refs = 1;
    ACFRESULT m_RefuseFactory = ACF_OK;  // the answer to a query for the component factory
    std::vector<std::string> m_Log;
    std::shared_ptr<kpxml::CXmlFaults> m_XmlFaults = std::make_shared<kpxml::CXmlFaults>();
    ACFRESULT m_RefuseCreate = ACF_OK;
    acfUID m_RefuseCompID{};
    bool m_bWrongClass = false;
};

// The host's attribute callback with the values a test gives; it counts the
// references taken, which a container borrowing it never does.
class CAttributes final : public AMA::IAttributeCallback {
public:
    ACFMETHOD(QueryInterface)(acfIID, void** ppOut) override {
        if (ppOut) *ppOut = nullptr;
        return ACF_E_NOINTERFACE;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    ACFMETHOD_(acfUInt32, Release)() override { return --m_Refs; }
    ACFMETHOD(GetAttribute)(IACFString* pName, IACFString** ppValue) override {
        AMAString name;
        name.Assign(pName);
        m_Asked.push_back(name.GetUTF8String());
        for (const auto& entry : m_Values) {
            if (entry.first != m_Asked.back()) continue;
            AMAString value(entry.second.c_str());
            return value.InArg()->QueryInterface(IID_IACFUnknown, reinterpret_cast<void**>(ppValue));
        }
        return ACF_E_FAIL;
    }
    acfUInt32 m_Refs = 1;
    std::vector<std::pair<std::string, std::string>> m_Values;
    std::vector<std::string> m_Asked;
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
