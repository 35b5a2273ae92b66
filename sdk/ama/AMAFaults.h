// Fault switches of the utility library, for tests: make a chosen utility call
// fail with a chosen code. The host's own fault switches cover the host objects;
// these cover what the utility library implements itself (IACFString above all).
#pragma once
#include "AMAUtilExport.h"
#include "acfbasetypes.h"

namespace AMA {
namespace Faults {

enum Point : acfUInt32 {
    kStringCreate = 0,  // AMAString::CreateString and every new string object
    kStringSetText,     // IACFString::SetText
    kStringGetText,     // IACFString::GetText and GetLength
    kInitialize,        // AMAInitialize, before it asks for the log service
    kGetMobID,          // GetMobIDFromString
    kMakeURL,           // MakeURLPathFromFilePath
    kPointCount
};

constexpr acfUInt32 kAlways = 0xFFFFFFFFu;

// After `skip` successful calls at `point`, the next `times` calls fail with
// `result` (kAlways: until cleared). Replaces an earlier setting of that point.
AMAUTIL_API void Set(Point point, ACFRESULT result, acfUInt32 skip = 0, acfUInt32 times = 1);
AMAUTIL_API void Clear(Point point);
AMAUTIL_API void ClearAll();
// Calls that failed at `point` because of a switch, since it was last set.
AMAUTIL_API acfUInt32 GetTriggered(Point point);

// String objects of the library alive now (a leak check for tests).
AMAUTIL_API acfUInt32 GetLiveStringCount();

}  // namespace Faults
}  // namespace AMA
