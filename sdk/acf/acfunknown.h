// The framework's root interface.
#pragma once
#include "acfbasetypes.h"

// 00000000-0000-0000-C000-000000000046
constexpr acfUID IID_IACFUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IACFUnknown {
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) = 0;
    ACFMETHOD_(acfUInt32, AddRef)() = 0;
    ACFMETHOD_(acfUInt32, Release)() = 0;

protected:
    // Being protected and non-virtual, this destructor keeps callers from deleting through an
    // interface pointer, so lifetime goes through Release.
    ~IACFUnknown() = default;
};
