// Result codes of the host component framework: 32-bit signed, negative = failure.
#pragma once
#include <cstdint>

typedef int32_t ACFRESULT;

#define ACF_RESULT(x) (static_cast<ACFRESULT>(static_cast<uint32_t>(x)))

constexpr ACFRESULT ACF_OK = 0;
constexpr ACFRESULT ACF_FALSE = 1;                                   // "no answer" / yes for the Is* queries
constexpr ACFRESULT ACF_E_NOTIMPL = ACF_RESULT(0x80000001);           // operation not supported
constexpr ACFRESULT ACF_E_OUTOFMEMORY = ACF_RESULT(0x80000002);
constexpr ACFRESULT ACF_E_INVALIDARG = ACF_RESULT(0x80000003);
constexpr ACFRESULT ACF_E_NOINTERFACE = ACF_RESULT(0x80000004);
constexpr ACFRESULT ACF_E_POINTER = ACF_RESULT(0x80000005);
constexpr ACFRESULT ACF_E_FAIL = ACF_RESULT(0x80000008);
constexpr ACFRESULT ACF_E_BOUNDS = ACF_RESULT(0x8000000C);            // clip index out of range
constexpr ACFRESULT ACF_E_UNEXPECTED = ACF_RESULT(0x8000FFFF);
constexpr ACFRESULT ACF_CLASS_E_NOAGGREGATION = ACF_RESULT(0x80040110);
constexpr ACFRESULT ACF_CLASS_E_CLASSNOTAVAILABLE = ACF_RESULT(0x80040111);

// Media-access codes.
constexpr ACFRESULT AMA_E_FILEPATH_ALREADY_SET = ACF_RESULT(0xA0000066);
constexpr ACFRESULT AMA_E_NO_FILEPATH = ACF_RESULT(0xA0000068);

inline bool ACFFAILED(ACFRESULT r) { return r < 0; }
inline bool ACFSUCCEEDED(ACFRESULT r) { return r >= 0; }
