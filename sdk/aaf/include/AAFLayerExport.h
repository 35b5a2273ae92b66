// Symbol export of the AAF layer's shared library.
#ifndef AAF_LAYER_EXPORT_H
#define AAF_LAYER_EXPORT_H

#if defined(_WIN32)
#if defined(AAF_LAYER_BUILD)
#define AAF_LAYER_API __declspec(dllexport)
#else
#define AAF_LAYER_API __declspec(dllimport)
#endif
#else
#define AAF_LAYER_API __attribute__((visibility("default")))
#endif

#endif
