// The objects the stand-in host makes for a plug-in: the host object (IACFUnknown,
// IACFDefinition, IACFComponentFactory), plug-in and component definitions, the log
// service of the media-access utility library and the attribute callback. They share
// one CHostContext, which outlives any of them that a plug-in keeps too long.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AMAInterfaces.h"
#include "HostFaults.h"
#include "HostTypes.h"
#include "PluginLibrary.h"
#include "acfbaseapi.h"

namespace kphost {

struct CHostContext {
    std::shared_ptr<CHostFaults> faults = std::make_shared<CHostFaults>();

    mutable std::mutex lock;
    // Logger messages, in order; beyond kMaxLog further ones are only counted.
    static constexpr size_t kMaxLog = 100000;
    std::vector<LogMessage> log;
    size_t droppedLog = 0;
    std::function<void(const LogMessage&)> logEcho;
    // Values of the attribute callback, UTF-8 name to UTF-8 value.
    std::map<std::string, std::string> attributes;
    // Registered plug-in components (component ID to class ID) and the entry point
    // that makes their class factories; null while no plug-in is loaded.
    std::vector<ComponentRegistration> components;
    PFN_ACFGetClassFactory getClassFactory = nullptr;

    void AddLog(LogMessage message);
};

// Result of the attribute callback for a name that has no value.
constexpr ACFRESULT kAttributeNotFound = ACF_E_FAIL;

// New objects; each comes with one reference for the caller.
IACFUnknown* NewHostObject(const std::shared_ptr<CHostContext>& context);
AMA::IAttributeCallback* NewAttributeCallback(const std::shared_ptr<CHostContext>& context);

// The records behind a definition the host made; null for any other object.
const PluginRegistration* PluginDefinitionData(IACFPluginDefinition* definition);
const ComponentRegistration* ComponentDefinitionData(IACFComponentDefinition* definition);

}  // namespace kphost
