// Basic types of the host component framework (stand-in written for this project).
#pragma once
#include <cstdint>
#include <cstring>

#include "acfresult.h"

typedef int8_t acfSInt8;
typedef uint8_t acfUInt8;
typedef int16_t acfSInt16;
typedef uint16_t acfUInt16;
typedef int32_t acfSInt32;
typedef uint32_t acfUInt32;
typedef int64_t acfSInt64;
typedef uint64_t acfUInt64;
typedef bool acfBool;
typedef char16_t acfUniChar;  // the framework's 16-bit text unit
typedef wchar_t acfWChar;     // the platform's wide character (32-bit on Linux/macOS, 16-bit on Windows)

// 128-bit identifier: one 32-bit, two 16-bit and eight 8-bit fields.
struct acfUID {
    acfUInt32 Data1;
    acfUInt16 Data2;
    acfUInt16 Data3;
    acfUInt8 Data4[8];
};
typedef const acfUID& acfIID;

inline bool operator==(const acfUID& a, const acfUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}
inline bool operator!=(const acfUID& a, const acfUID& b) { return !(a == b); }

// Framework interfaces use the platform's calling convention for COM-style slots.
#if defined(_WIN32)
#define ACFMETHODCALLTYPE __stdcall
#define ACFAPI extern "C" __declspec(dllexport)
#else
#define ACFMETHODCALLTYPE
#define ACFAPI extern "C" __attribute__((visibility("default")))
#endif
#define ACFMETHOD(name) virtual ACFRESULT ACFMETHODCALLTYPE name
#define ACFMETHOD_(type, name) virtual type ACFMETHODCALLTYPE name
