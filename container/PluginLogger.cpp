#include "PluginLogger.h"

namespace AMA {
namespace Impl {

namespace {
AMALogger g_Logger;
}  // namespace

AMALogger& GetPluginLogger() { return g_Logger; }

}  // namespace Impl
}  // namespace AMA
