/*
 * Keeps a list of failure rules and per-kind call counters, all guarded by one mutex. Fail and
 * FailFor append rules, Check is what host objects call on each entry, and Clear drops the rules
 * and the counters together.
 */
#include "HostFaults.h"

namespace kphost {

void CHostFaults::Fail(EHostCall call, ACFRESULT code, unsigned nth) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Rules.push_back(Rule{call, false, acfUID{}, code, nth, 0});
}

void CHostFaults::FailFor(EHostCall call, const acfUID& id, ACFRESULT code, unsigned nth) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Rules.push_back(Rule{call, true, id, code, nth, 0});
}

void CHostFaults::Clear() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Rules.clear();
    m_Calls.fill(0);
    m_Fired = 0;
}

unsigned CHostFaults::Calls(EHostCall call) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Calls[static_cast<size_t>(call)];
}

unsigned CHostFaults::Fired() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Fired;
}

// Each call counts once in m_Calls whatever the rules say. The first rule in set order that fires
// decides the code. For Fail(Xml, code, 2), the first Xml call passes, the second fails, and the
// third passes because seen is then 3. A rule with an ID never matches a call that gives none.
ACFRESULT CHostFaults::Check(EHostCall call, const acfUID* id) {
    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_Calls[static_cast<size_t>(call)];
    ACFRESULT result = ACF_OK;
    // Every matching rule counts the call, so that several nth-rules stay independent.
    for (Rule& rule : m_Rules) {
        if (rule.call != call) continue;
        if (rule.hasId && (id == nullptr || *id != rule.id)) continue;
        ++rule.seen;
        if ((rule.nth == 0 || rule.seen == rule.nth) && result == ACF_OK) result = rule.code;
    }
    if (result != ACF_OK) ++m_Fired;
    return result;
}

}  // namespace kphost
