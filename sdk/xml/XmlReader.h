// The editor's XML reader component (CompID_ACFXmlReader) on pugixml: a library of
// its own, so that the host and any test double of a host hand out the same reader.
#pragma once
#include <cstddef>
#include <functional>
#include <mutex>

#include "acfxml.h"

namespace kpxml {

// A document beyond these limits is refused with ACFXML_E_LIMIT: the plug-in walks
// the tree recursively and the text comes from an untrusted clip file.
constexpr size_t kXmlMaxDocumentBytes = size_t(4) << 20;
constexpr unsigned kXmlMaxDepth = 256;

// Asked before every call on the reader and on the nodes and lists it hands out:
// ACF_OK lets the call run, any other code is what the call returns instead.
using XmlCallGate = std::function<ACFRESULT()>;

// Makes a reader and queries it for iid. gate may be empty.
ACFRESULT CreateXmlReader(XmlCallGate gate, acfIID iid, void** ppOut);

// Reader objects alive (readers, nodes, lists), so callers can check that the
// plug-in releases what it took.
int LiveXmlObjects();

// A gate that fails calls on request, for a host without fault switches of its own.
class CXmlFaults {
public:
    // Fails the nth call from now (1 = the next one), or every call when nth is 0.
    void Fail(ACFRESULT code, unsigned nth = 0) {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Code = code;
        m_Nth = nth;
        m_Seen = 0;
        m_bArmed = true;
    }
    // Removes the switch and zeroes the counters.
    void Clear() {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bArmed = false;
        m_Seen = m_Calls = m_Fired = 0;
    }
    unsigned Calls() const {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Calls;
    }
    unsigned Fired() const {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Fired;
    }
    ACFRESULT Check() {
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_Calls;
        if (!m_bArmed) return ACF_OK;
        ++m_Seen;
        if (m_Nth != 0 && m_Seen != m_Nth) return ACF_OK;
        ++m_Fired;
        return m_Code;
    }
    // The gate to make readers with; the faults must outlive them.
    XmlCallGate Gate() {
        return [this] { return Check(); };
    }

private:
    mutable std::mutex m_Lock;
    bool m_bArmed = false;
    ACFRESULT m_Code = ACF_OK;
    unsigned m_Nth = 0, m_Seen = 0, m_Calls = 0, m_Fired = 0;
};

}  // namespace kpxml
