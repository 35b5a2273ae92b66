// The fault switch: counts the calls of every named operation and answers the
// chosen ones with the result a test asked for.
#include "AAFLayerFaults.h"
#include "LayerCore.h"

#include <map>
#include <mutex>
#include <string>

namespace aaflayer {

namespace {

// Keeps the state for one name. calls counts every FaultCheck made under the name, and faults maps
// an absolute call number to the result returned on that call.
struct Operation {
    aafUInt32 calls = 0;
    std::multimap<aafUInt32, HRESULT> faults;  // call number -> result
};

struct FaultTable {
    std::mutex lock;
    std::map<std::string, Operation, std::less<>> ops;
};

FaultTable& Table() {
    static FaultTable* s_table = new FaultTable;  // outlives every static destructor
    return *s_table;
}

// AAFLayerSetFault and AAFLayerCallCount treat this one alias as the other name, so both reach the
// same entry. FaultCheck looks the name up unchanged.
std::string Canonical(const char* operation) {
    std::string name(operation);
    if (name == "IAAFMultipleDescriptor::AppendSubDescriptor") name = "IAAFMultipleDescriptor::AppendFileDescriptor";
    return name;
}

}  // namespace

// Counts the call first. It then returns and removes a fault set for that call number, if there is
// one. The first call under an unknown name creates its entry.
HRESULT FaultCheck(const char* operation) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.ops.find(std::string_view(operation));
    if (it == t.ops.end()) it = t.ops.emplace(operation, Operation()).first;
    Operation& op = it->second;
    ++op.calls;
    auto f = op.faults.find(op.calls);
    if (f == op.faults.end()) return 0;
    const HRESULT hr = f->second;
    op.faults.erase(f);
    return hr;
}

}  // namespace aaflayer

HRESULT AAFLayerSetFault(const char* operation, aafUInt32 nthCall, HRESULT result) {
    // Only failure results (negative HRESULTs) and call numbers from 1 up are accepted.
    if (!operation || !*operation || nthCall == 0 || result >= 0) return E_INVALIDARG;
    try {
        auto& t = aaflayer::Table();
        std::lock_guard<std::mutex> guard(t.lock);
        aaflayer::Operation& op = t.ops[aaflayer::Canonical(operation)];
        if (nthCall > 0xFFFFFFFFu - op.calls) return E_INVALIDARG;
        // nthCall counts from now: after 3 calls, nthCall 2 fails the 5th call. The check above
        // keeps the sum within 32 bits.
        op.faults.emplace(op.calls + nthCall, result);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// Clears the call counts as well as the pending faults.
void AAFLayerClearFaults(void) {
    auto& t = aaflayer::Table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.ops.clear();
}

aafUInt32 AAFLayerCallCount(const char* operation) {
    if (!operation) return 0;
    try {
        auto& t = aaflayer::Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.ops.find(aaflayer::Canonical(operation));
        return it == t.ops.end() ? 0 : it->second.calls;
    } catch (...) {
        return 0;
    }
}
