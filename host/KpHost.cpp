/*
 * Drives one plug-in library through its life. Load maps it, Register reads the plug-in and
 * component definitions, Startup and Shutdown bracket its use, and Finish or the destructor unload
 * it when the plug-in allows. A CHostContext shared with the host object and attribute callback
 * carries the registered components, the class-factory entry point, attributes, log and fault
 * switches, so every access to its guarded data from here takes its lock. CreateComponent,
 * CreateByInterface, OpenClip and TakeAAFFile make plug-in objects through the host object, so
 * fault switches apply to them too.
 */
#include "KpHost.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "AAF.h"
#include "AMAFaults.h"
#include "HostComponents.h"
#include "HostObject.h"
#include "HostStrings.h"

namespace kphost {
namespace {

// More components than this in one plug-in is taken as a broken definition.
constexpr acfUInt32 kMaxComponents = 64;

}  // namespace

// Both objects share the context, and each CHostPtr takes over the one reference the object was
// created with.
CKpHost::CKpHost() : m_Context(std::make_shared<CHostContext>()) {
    m_pHost = CHostPtr<IACFUnknown>(NewHostObject(m_Context));
    m_pCallback = CHostPtr<AMA::IAttributeCallback>(NewAttributeCallback(m_Context));
}

CKpHost::~CKpHost() {
    if (IsLoaded()) Finish();
    if (IsLoaded()) {
        // The plug-in still has live objects: unmapping its code would turn every
        // later call on them into a jump into nothing.
        std::lock_guard<std::mutex> guard(m_Context->lock);
        // Clearing the entry point makes later CreateInstance calls on a kept host object answer
        // not available instead of calling into the abandoned library.
        m_Context->getClassFactory = nullptr;
        m_Library.Abandon();
    }
    {
        std::lock_guard<std::mutex> guard(m_Context->lock);
        // The echo is dropped so log messages from objects the plug-in still holds no longer reach
        // it once this host is gone.
        m_Context->logEcho = nullptr;
    }
}

bool CKpHost::Load(const std::string& path) {
    m_LoadError.clear();
    if (IsLoaded()) {
        m_LoadError = "a plug-in is loaded already";
        return false;
    }
    // m_LoadError names the reason on failure. The entry point is published under the lock because
    // the host object reads it from there.
    if (!m_Library.Open(path, &m_LoadError)) return false;
    std::lock_guard<std::mutex> guard(m_Context->lock);
    m_Context->getClassFactory = m_Library.GetClassFactory;
    return true;
}

IACFComponentFactory* CKpHost::ComponentFactory() const {
    // The host object's identity is its component-factory face.
    return static_cast<IACFComponentFactory*>(m_pHost.Get());
}

// Rebuilds all records. Old data is cleared first, so a failed run leaves nothing from an earlier
// one, and m_LastStep names the call that failed.
ACFRESULT CKpHost::Register() {
    m_LastStep = "ACFRegisterPlugin";
    m_Plugin = PluginRegistration();
    m_Components.clear();
    {
        std::lock_guard<std::mutex> guard(m_Context->lock);
        m_Context->components.clear();
    }
    if (!IsLoaded()) return ACF_E_UNEXPECTED;

    CHostPtr<IACFPluginDefinition> plugin;
    ACFRESULT r = m_Library.RegisterPlugin(m_pHost.Get(), plugin.Out());
    if (ACFFAILED(r)) return r;
    const PluginRegistration* pluginData = plugin ? PluginDefinitionData(plugin.Get()) : nullptr;
    // Only a host-made, initialized definition is accepted, and a count above kMaxComponents is
    // treated as a broken definition.
    if (pluginData == nullptr || !pluginData->initialized || pluginData->componentCount > kMaxComponents)
        return ACF_E_UNEXPECTED;
    m_Plugin = *pluginData;

    std::vector<ComponentRegistration> components;
    for (acfUInt32 index = 0; index < m_Plugin.componentCount; ++index) {
        m_LastStep = "ACFRegisterComponent(" + std::to_string(index) + ")";
        CHostPtr<IACFComponentDefinition> component;
        r = m_Library.RegisterComponent(m_pHost.Get(), index, component.Out());
        if (ACFFAILED(r)) return r;
        const ComponentRegistration* data = component ? ComponentDefinitionData(component.Get()) : nullptr;
        if (data == nullptr || !data->initialized) return ACF_E_UNEXPECTED;
        components.push_back(*data);
    }
    // Components reach the context only after every one has registered, so the host object never
    // resolves IDs from a half-finished registration.
    m_Components = components;
    {
        std::lock_guard<std::mutex> guard(m_Context->lock);
        m_Context->components = std::move(components);
    }
    m_LastStep.clear();
    return ACF_OK;
}

ACFRESULT CKpHost::Startup() {
    if (!IsLoaded()) return ACF_E_UNEXPECTED;
    // Started even when ACFStartup fails part-way: Shutdown then balances whatever
    // the plug-in did start.
    m_bStarted = true;
    return m_Library.Startup(m_pHost.Get());
}

ACFRESULT CKpHost::Shutdown() {
    if (!IsLoaded()) return ACF_E_UNEXPECTED;
    // The flag clears even if ACFShutdown fails, so Finish does not call it a second time.
    m_bStarted = false;
    return m_Library.Shutdown(m_pHost.Get());
}

ACFRESULT CKpHost::CanUnloadNow() {
    if (!IsLoaded()) return ACF_E_UNEXPECTED;
    return m_Library.CanUnloadNow(m_pHost.Get());
}

bool CKpHost::Unload() {
    if (!IsLoaded()) return true;
    // Objects still alive would keep code of the library in use.
    if (CanUnloadNow() != ACF_OK) return false;
    {
        std::lock_guard<std::mutex> guard(m_Context->lock);
        // The entry point is cleared before Close so the host object stops calling into the
        // library.
        m_Context->getClassFactory = nullptr;
        m_Context->components.clear();
    }
    m_Library.Close();
    return true;
}

// failedStep, when given, ends as "load", the registration call from m_LastStep, or "ACFStartup"
// on failure, and is empty on success.
ACFRESULT CKpHost::Start(const std::string& path, std::string* failedStep) {
    std::string ignored;
    std::string& step = failedStep ? *failedStep : ignored;
    step = "load";
    if (!Load(path)) return ACF_E_FAIL;
    ACFRESULT r = Register();
    if (ACFFAILED(r)) {
        step = m_LastStep;
        return r;
    }
    step = "ACFStartup";
    r = Startup();
    if (ACFFAILED(r)) return r;
    step.clear();
    return ACF_OK;
}

ACFRESULT CKpHost::Finish() {
    if (!IsLoaded()) return ACF_E_UNEXPECTED;
    // Shutdown's result is ignored. The answer is CanUnloadNow's, and the library is closed only
    // when that answer is ACF_OK.
    if (m_bStarted) Shutdown();
    const ACFRESULT answer = CanUnloadNow();
    if (answer == ACF_OK) Unload();
    return answer;
}

ACFRESULT CKpHost::CreateComponent(const acfUID& compID, acfIID iid, void** ppOut) {
    // Goes through the host object, without aggregation, so plug-in precedence and fault switches
    // apply.
    return ComponentFactory()->CreateInstance(compID, nullptr, iid, ppOut);
}

ACFRESULT CKpHost::CreateByInterface(acfIID iid, void** ppOut) {
    if (ppOut == nullptr) return ACF_E_POINTER;
    *ppOut = nullptr;
    // Components without a factory or without the interface are passed over; any
    // other failure is the answer unless a later component succeeds.
    ACFRESULT failure = ACF_OK;
    bool sawNoInterface = false;
    // Components are tried in registration order. Example: a first answer of
    // ACF_CLASS_E_CLASSNOTAVAILABLE and a second of ACF_E_NOINTERFACE give ACF_E_NOINTERFACE. If a
    // third answered ACF_E_FAIL, the result would be ACF_E_FAIL, since the first such code is
    // kept.
    for (const ComponentRegistration& component : m_Components) {
        const ACFRESULT r = CreateComponent(component.compID, iid, ppOut);
        if (ACFSUCCEEDED(r)) return r;
        if (r == ACF_E_NOINTERFACE) sawNoInterface = true;
        else if (r != ACF_CLASS_E_CLASSNOTAVAILABLE && failure == ACF_OK) failure = r;
    }
    if (failure != ACF_OK) return failure;
    return sawNoInterface ? ACF_E_NOINTERFACE : ACF_CLASS_E_CLASSNOTAVAILABLE;
}

namespace {

// The test seam that counts the containers the host makes: with KPHOST_TRACE_OPENS
// naming a file, one line "container PATH" is appended to it per container made.
void TraceContainer(const std::string& path) {
    // Read on every call, and the file is opened and closed each time, so each line is flushed
    // before the call returns.
    const char* log = std::getenv("KPHOST_TRACE_OPENS");
    if (log == nullptr || *log == '\0') return;
    if (FILE* out = std::fopen(log, "a")) {
        std::fprintf(out, "container %s\n", path.c_str());
        std::fclose(out);
    }
}

}  // namespace

ACFRESULT CKpHost::OpenClip(const std::string& path, CHostPtr<AMA::IMediaContainer>* container,
                            std::string* failedStep, bool withAttributeCallback) {
    std::string ignored;
    std::string& step = failedStep ? *failedStep : ignored;
    if (container == nullptr) return ACF_E_POINTER;
    // The slot is emptied first, so a failure leaves the caller holding nothing; made releases a
    // half-set-up container on any early return.
    container->Reset();

    step = "create container";
    CHostPtr<AMA::IMediaContainer> made;
    ACFRESULT r = CreateByInterface(IID_IMediaContainer, made.OutVoid());
    if (ACFFAILED(r)) return r;
    if (!made) return ACF_E_UNEXPECTED;
    // Traced only once a container exists, so the lines count containers actually made.
    TraceContainer(path);

    if (withAttributeCallback) {
        step = "SetAttributeCallback";
        // The callback is set before the file path, so it is in place when the plug-in receives
        // the path.
        r = made->SetAttributeCallback(m_pCallback.Get());
        if (ACFFAILED(r)) return r;
    }

    step = "make path string";
    CHostPtr<IACFString> pathString;
    r = MakeHostString(path, pathString.Out());
    if (ACFFAILED(r)) return r;

    step = "SetFilePath";
    r = made->SetFilePath(pathString.Get());
    if (ACFFAILED(r)) return r;

    step.clear();
    *container = std::move(made);
    return ACF_OK;
}

ACFRESULT CKpHost::TakeAAFFile(AMA::IMediaContainer* container, CHostPtr<IAAFFile>* file, std::string* failedStep) {
    std::string ignored;
    std::string& step = failedStep ? *failedStep : ignored;
    if (container == nullptr || file == nullptr) return ACF_E_POINTER;
    file->Reset();

    step = "GetAAFMasterClips";
    CHostPtr<AMA::IAAFClips> clips;
    ACFRESULT r = container->GetAAFMasterClips(clips.Out());
    if (ACFFAILED(r)) return r;
    if (!clips) return ACF_E_POINTER;

    step = "IAAFClips::Count";
    // Only the first clip's metadata is taken; an empty collection gives ACF_E_BOUNDS.
    if (clips->Count() < 1) return ACF_E_BOUNDS;

    step = "IAAFClips::GetMetadata";
    IAAFFile* raw = nullptr;
    r = clips->GetMetadata(0, &raw);
    if (ACFFAILED(r)) return r;
    if (raw == nullptr) return ACF_E_POINTER;
    // The collection adds no reference for us: the one the container added for it is
    // ours to release, once.
    *file = CHostPtr<IAAFFile>(raw);
    step.clear();
    return ACF_OK;
}

void CKpHost::SetAttribute(const std::string& name, const std::string& value) {
    // Taken under the context lock, which the attribute callback also takes while reading.
    std::lock_guard<std::mutex> guard(m_Context->lock);
    m_Context->attributes[name] = value;
}

void CKpHost::RemoveAttribute(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_Context->lock);
    m_Context->attributes.erase(name);
}

void CKpHost::ClearAttributes() {
    std::lock_guard<std::mutex> guard(m_Context->lock);
    m_Context->attributes.clear();
}

std::vector<LogMessage> CKpHost::LogMessages() const {
    std::lock_guard<std::mutex> guard(m_Context->lock);
    // Returns a copy, so the caller can read it without holding the lock.
    return m_Context->log;
}

bool CKpHost::HasLogMessage(acfUInt32 level, const std::string& text) const {
    std::lock_guard<std::mutex> guard(m_Context->lock);
    for (const LogMessage& message : m_Context->log)
        if (message.level == level && message.text == text) return true;
    return false;
}

void CKpHost::ClearLog() {
    std::lock_guard<std::mutex> guard(m_Context->lock);
    m_Context->log.clear();
    // Resets the overflow count too, so kMaxLog new messages fit again.
    m_Context->droppedLog = 0;
}

void CKpHost::SetLogEcho(std::function<void(const LogMessage&)> echo) {
    std::lock_guard<std::mutex> guard(m_Context->lock);
    m_Context->logEcho = std::move(echo);
}

CHostFaults& CKpHost::Faults() { return *m_Context->faults; }

void CKpHost::ClearAllFaults() {
    m_Context->faults->Clear();
    // Clears the host's switches and the utility library's own switches together.
    AMA::Faults::ClearAll();
}

// Maps a few exact property values to a letter; any other value, even one bit different, gives
// '?'.
char PictureTypeOfProperties(acfUInt64 properties) {
    switch (properties) {
    case 0x500401:
        return 'I';
    case 0x700801:
        return 'P';
    case 0x301001:
    case 0x302001:
        return 'B';
    default:
        return '?';
    }
}

}  // namespace kphost
