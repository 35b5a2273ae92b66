/*
 * Keeps a process-wide table of fault switches, one per AMA::Faults::Point, guarded by one mutex.
 * Set arms a switch, FaultHit at library entry points consumes it and picks the failing calls,
 * GetTriggered reports how many fired, and Clear or ClearAll disarm.
 */
#include "AMAFaults.h"

#include <mutex>

#include "AMAUtilInternal.h"

namespace {

struct Switch {
    ACFRESULT result = ACF_OK;
    acfUInt32 skip = 0;
    acfUInt32 times = 0;
    acfUInt32 triggered = 0;
};

struct Switches {
    std::mutex lock;
    Switch points[AMA::Faults::kPointCount];
};

Switches& Get() {
    static Switches s;
    return s;
}

bool Valid(AMA::Faults::Point point) { return point < AMA::Faults::kPointCount; }

}  // namespace

namespace AMA {
namespace Faults {

void Set(Point point, ACFRESULT result, acfUInt32 skip, acfUInt32 times) {
    if (!Valid(point)) return;
    Switches& s = Get();
    std::lock_guard<std::mutex> guard(s.lock);
    s.points[point] = Switch{result, skip, times, 0};
}

void Clear(Point point) {
    if (!Valid(point)) return;
    Switches& s = Get();
    std::lock_guard<std::mutex> guard(s.lock);
    s.points[point] = Switch{};
}

void ClearAll() {
    Switches& s = Get();
    std::lock_guard<std::mutex> guard(s.lock);
    for (Switch& sw : s.points) sw = Switch{};
}

acfUInt32 GetTriggered(Point point) {
    if (!Valid(point)) return 0;
    Switches& s = Get();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.points[point].triggered;
}

}  // namespace Faults

namespace Internal {

// A times of 0 means disarmed. Example: Set(p, r, 2, 1) lets two calls pass, fails the third with
// r, then disarms; kAlways keeps failing without counting down. Callers pass a point below
// kPointCount, since only the public functions check it.
bool FaultHit(Faults::Point point, ACFRESULT* pResult) {
    Switches& s = Get();
    std::lock_guard<std::mutex> guard(s.lock);
    Switch& sw = s.points[point];
    if (sw.times == 0) return false;
    if (sw.skip > 0) {
        --sw.skip;
        return false;
    }
    if (sw.times != Faults::kAlways) --sw.times;
    ++sw.triggered;
    *pResult = sw.result;
    return true;
}

}  // namespace Internal
}  // namespace AMA
