// Export markers of the media-access utility library (shared library AMAUtil).
#pragma once

#if defined(_WIN32)
#if defined(AMAUTIL_BUILDING)
#define AMAUTIL_API __declspec(dllexport)
#else
#define AMAUTIL_API __declspec(dllimport)
#endif
#else
#define AMAUTIL_API __attribute__((visibility("default")))
#endif
