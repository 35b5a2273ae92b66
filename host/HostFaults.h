// Fault switches of the stand-in host: make chosen host calls fail on request so
// that the plug-in's failure paths can be walked. String-call failures live in the
// media-access utility library's own switches.
#pragma once
#include <array>
#include <mutex>
#include <vector>

#include "acfbasetypes.h"

namespace kphost {

enum class EHostCall {
    QueryInterface,   // the host object's QueryInterface; the ID is the interface asked for
    CreateInstance,   // the component factory's CreateInstance; the ID is the component ID
    Definition,       // any call on a plug-in or component definition
    AttributeQuery,   // the attribute callback's value query
    Xml,              // any call on the XML reader, its nodes and lists
    Count_
};

class CHostFaults {
public:
    // Fails the nth matching call from now (1 = the next one), or every matching call
    // when nth is 0, with the given code.
    void Fail(EHostCall call, ACFRESULT code, unsigned nth = 0);
    // The same, only for calls with this ID (interface ID or component ID).
    void FailFor(EHostCall call, const acfUID& id, ACFRESULT code, unsigned nth = 0);

    void RefuseInterface(const acfUID& iid) { FailFor(EHostCall::QueryInterface, iid, ACF_E_NOINTERFACE); }
    void FailCreate(const acfUID& compId, ACFRESULT code) { FailFor(EHostCall::CreateInstance, compId, code); }

    // Removes every switch and zeroes the counters.
    void Clear();

    // Calls of a kind seen since the last Clear, and failures made so far.
    unsigned Calls(EHostCall call) const;
    unsigned Fired() const;

    // Called by the host objects: the code to fail with, or ACF_OK.
    ACFRESULT Check(EHostCall call, const acfUID* id = nullptr);

private:
    struct Rule {
        EHostCall call;
        bool hasId;
        acfUID id;
        ACFRESULT code;
        unsigned nth;   // 0: every matching call
        unsigned seen;  // matching calls since the rule was set
    };
    mutable std::mutex m_Lock;
    std::vector<Rule> m_Rules;
    std::array<unsigned, static_cast<size_t>(EHostCall::Count_)> m_Calls{};
    unsigned m_Fired = 0;
};

}  // namespace kphost
