// The plug-in's one logger: made unnamed when the library is loaded, named by
// ACFStartup, destroyed when the library is unloaded.
#pragma once
#include "AMAUtil.h"

namespace AMA {
namespace Impl {

AMALogger& GetPluginLogger();

}  // namespace Impl
}  // namespace AMA
