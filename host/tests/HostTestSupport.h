// Fixture of the integration tests: the built plug-in library loaded through the
// stand-in host with dlopen, registered and started as the editor does it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AMAFaults.h"
#include "HostObject.h"
#include "KpHost.h"

namespace kphost_test {

using kphost::CHostPtr;
using kphost::CKpHost;
using kphost::EHostCall;

// The plug-in built beside the tests.
const char* PluginPath();
// A shared library of the build that is not a plug-in.
const char* NotAPluginPath();

// Identifiers the host defines; the plug-in's own must differ from all of them.
const std::vector<acfUID>& HostIdentifiers();

// Starts the plug-in in SetUp (unless m_bStart is cleared in the constructor).
// TearDown clears every fault switch, shuts the plug-in down and requires that the
// plug-in, the utility library's strings and the host are left with no live objects.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CKpHost& Host() { return *m_Host; }
    IACFUnknown* HostUnknown() { return m_Host->HostUnknown(); }
    const kphost::CPluginLibrary& Entry() { return m_Host->Library(); }
    // The registered component of an index (0 container, 3 clip collection).
    const kphost::ComponentRegistration& Component(size_t index) { return m_Host->Components().at(index); }
    // ACFCanUnloadNow with every component released, for checks inside a test.
    ACFRESULT CanUnloadNow() { return m_Host->CanUnloadNow(); }

    CHostPtr<AMA::IMediaContainer> MakeContainer();
    CHostPtr<IACFString> MakeString(const std::string& utf8);

    bool m_bStart = true;  // cleared by tests that drive start-up themselves

private:
    std::unique_ptr<CKpHost> m_Host;
    int m_HostObjectsBefore = 0;
    acfUInt32 m_StringsBefore = 0;
};

}  // namespace kphost_test
