// The plug-in's one logger: made unnamed when the library is loaded, named by
// ACFStartup, destroyed when the library is unloaded.
#pragma once
#include "AMAUtil.h"

namespace AMA {
namespace Impl {

AMALogger& GetPluginLogger();
// The log level of error messages and of notes on a clip's contents.
constexpr acfUInt32 kLogLevelError = 1;

}  // namespace Impl
}  // namespace AMA
