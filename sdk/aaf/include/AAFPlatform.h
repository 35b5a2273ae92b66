// Fixed-size integer and character types of the AAF API.
#ifndef AAF_PLATFORM_H
#define AAF_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(_MSC_VER)
typedef signed char aafInt8;
typedef unsigned char aafUInt8;
typedef signed short int aafInt16;
typedef unsigned short int aafUInt16;
typedef signed long int aafInt32;
typedef unsigned long int aafUInt32;
typedef __int64 aafInt64;
typedef unsigned __int64 aafUInt64;
#else
typedef int8_t aafInt8;
typedef uint8_t aafUInt8;
typedef int16_t aafInt16;
typedef uint16_t aafUInt16;
typedef int32_t aafInt32;
typedef uint32_t aafUInt32;
typedef int64_t aafInt64;
typedef uint64_t aafUInt64;
#endif

// wchar_t everywhere: 32-bit on Linux/macOS, 16-bit on Windows.
typedef wchar_t aafWChar;
typedef wchar_t aafCharacter;

#endif
