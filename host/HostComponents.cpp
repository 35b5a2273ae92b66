/*
 * Implements the COM-style objects the host hands to a plug-in and routes their calls into one
 * shared CHostContext. The host object answers as component factory and definition. Its
 * CreateInstance first looks for a component the plug-in registered and asks the plug-in's class
 * factory for it; otherwise it builds a plug-in or component definition, a log service or an XML
 * reader. Definitions record what the plug-in declares, so the host can read it back through
 * PluginDefinitionData and ComponentDefinitionData. Definition, attribute and factory calls
 * consult the fault switches first, and work that allocates runs inside Guarded so no C++
 * exception crosses back into plug-in code.
 */
#include "HostComponents.h"

#include <new>

#include "AMALogService.h"
#include "HostObject.h"
#include "HostPtr.h"
#include "HostStrings.h"
#include "XmlReader.h"

namespace kphost {

// Appends under the context lock up to kMaxLog entries; after that the overflow is only counted in
// droppedLog. The echo is copied under the lock and called after the lock is released. The lock is
// a plain std::mutex, so an echo that touched the context again would otherwise deadlock, and a
// concurrent SetLogEcho cannot swap the function while it runs.
void CHostContext::AddLog(LogMessage message) {
    std::function<void(const LogMessage&)> echo;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (log.size() < kMaxLog) log.push_back(message);
        else ++droppedLog;
        echo = logEcho;
    }
    if (echo) echo(message);
}

namespace {

using ContextPtr = std::shared_ptr<CHostContext>;

// Longest text the host reads from a definition: a plug-in that forgets the
// terminator must not make the host walk through its memory without end.
constexpr size_t kMaxDefinitionChars = 65536;

// Turns any exception thrown by body into a result code. bad_alloc becomes ACF_E_OUTOFMEMORY and
// anything else ACF_E_UNEXPECTED, so callers across the interface see only ACFRESULT values.
template <class Body>
ACFRESULT Guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ACF_E_OUTOFMEMORY;
    } catch (...) {
        return ACF_E_UNEXPECTED;
    }
}

// Copies one attribute value into out. Text (ACFTypeID_UnicodeString) is wide characters converted
// to UTF-8. Zero-terminated text is read up to the first zero or kMaxDefinitionChars characters;
// counted text must be a whole number of wchar_t units. Example with 2-byte wchar_t: length 10
// gives 5 characters, and length 7 gives ACF_E_INVALIDARG. Any other type is kept as raw bytes,
// must be counted and may be at most kMaxDefinitionChars bytes. typeID and length are stored
// before validation, so on failure out is partly filled and must be discarded.
ACFRESULT ReadAttribute(const acfUID& typeID, const void* pValue, acfUInt32 length, DefinitionAttribute* out) {
    if (pValue == nullptr) return ACF_E_POINTER;
    out->typeID = typeID;
    out->length = length;
    if (typeID == ACFTypeID_UnicodeString) {
        const auto* text = static_cast<const wchar_t*>(pValue);
        if (length == kACFLength_ZeroTerminated) {
            out->text = WideToUtf8(text, kMaxDefinitionChars, false);
        } else {
            if (length % sizeof(wchar_t) != 0) return ACF_E_INVALIDARG;
            const size_t chars = length / sizeof(wchar_t);
            if (chars > kMaxDefinitionChars) return ACF_E_INVALIDARG;
            // Counted text converts exactly chars units, zeros included, so an embedded zero does
            // not cut the value short.
            out->text = WideToUtf8(text, chars, true);
        }
    } else {
        if (length == kACFLength_ZeroTerminated || length > kMaxDefinitionChars) return ACF_E_INVALIDARG;
        out->text.assign(static_cast<const char*>(pValue), length);
    }
    return ACF_OK;
}

// DefineAttribute of both definition kinds: the attribute joins the definition's list.
ACFRESULT DefineAttributeInto(CHostContext& context, std::vector<std::pair<acfUID, DefinitionAttribute>>& attributes,
                              const acfUID& attributeID, const acfUID& typeID, const void* pValue,
                              acfUInt32 length) {
    // The fault switch is checked before the value is read, so an injected failure leaves the
    // attribute list untouched.
    const ACFRESULT injected = context.faults->Check(EHostCall::Definition);
    if (injected != ACF_OK) return injected;
    return Guarded([&] {
        DefinitionAttribute attribute;
        const ACFRESULT r = ReadAttribute(typeID, pValue, length, &attribute);
        // Only a value that was read without error is appended. A repeated attributeID adds a
        // second entry rather than replacing the first.
        if (ACFSUCCEEDED(r)) attributes.emplace_back(attributeID, std::move(attribute));
        return r;
    });
}

// Records what the plug-in declares in ACFRegisterPlugin. It holds the context only for its fault
// switches, and its data stays readable through PluginDefinitionData while the object lives.
class CPluginDefinition final : public IACFPluginDefinition, private CHostRefCount {
public:
    explicit CPluginDefinition(ContextPtr context) : m_Context(std::move(context)) {}

    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (ppOut == nullptr) return ACF_E_POINTER;
        *ppOut = nullptr;
        // The unknown, definition and plug-in definition IDs all yield the same face, so every
        // interface pointer of this object compares equal.
        if (iid == IID_IACFUnknown || iid == IID_IACFDefinition || iid == IID_IACFPluginDefinition)
            return AnswerFace(static_cast<IACFPluginDefinition*>(this), ppOut);
        return ACF_E_NOINTERFACE;
    }
    KPHOST_REFCOUNT_METHODS

    ACFMETHOD(DefineAttribute)(const acfUID& attributeID, const acfUID& typeID, const void* pValue,
                               acfUInt32 length) override {
        return DefineAttributeInto(*m_Context, m_Data.attributes, attributeID, typeID, pValue, length);
    }
    // Stores the plug-in's identity and marks it initialized. Calling it again overwrites these
    // fields but keeps attributes already defined. Names are read zero-terminated and capped at
    // kMaxDefinitionChars characters. A null name or vendor name is refused before anything is
    // written.
    ACFMETHOD(InitializePlugin)(const acfUID& pluginID, acfUInt32 majorVersion, acfUInt32 minorVersion,
                                const acfWChar* name, const acfUID& vendorID, const acfWChar* vendorName,
                                acfUInt32 componentCount, acfUInt32 pluginFlags) override {
        const ACFRESULT injected = m_Context->faults->Check(EHostCall::Definition);
        if (injected != ACF_OK) return injected;
        if (name == nullptr || vendorName == nullptr) return ACF_E_POINTER;
        return Guarded([&] {
            m_Data.pluginID = pluginID;
            m_Data.majorVersion = majorVersion;
            m_Data.minorVersion = minorVersion;
            m_Data.name = WideToUtf8(name, kMaxDefinitionChars);
            m_Data.vendorID = vendorID;
            m_Data.vendorName = WideToUtf8(vendorName, kMaxDefinitionChars);
            m_Data.componentCount = componentCount;
            m_Data.pluginFlags = pluginFlags;
            m_Data.initialized = true;
            return ACF_OK;
        });
    }

    const PluginRegistration& Data() const { return m_Data; }

private:
    ContextPtr m_Context;
    PluginRegistration m_Data;
};

// Follows the same pattern as CPluginDefinition, for one component from ACFRegisterComponent. Its
// classID is what later lets the host object ask the plug-in's class factory for compID.
class CComponentDefinition final : public IACFComponentDefinition, private CHostRefCount {
public:
    explicit CComponentDefinition(ContextPtr context) : m_Context(std::move(context)) {}

    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (ppOut == nullptr) return ACF_E_POINTER;
        *ppOut = nullptr;
        if (iid == IID_IACFUnknown || iid == IID_IACFDefinition || iid == IID_IACFComponentDefinition)
            return AnswerFace(static_cast<IACFComponentDefinition*>(this), ppOut);
        return ACF_E_NOINTERFACE;
    }
    KPHOST_REFCOUNT_METHODS

    ACFMETHOD(DefineAttribute)(const acfUID& attributeID, const acfUID& typeID, const void* pValue,
                               acfUInt32 length) override {
        return DefineAttributeInto(*m_Context, m_Data.attributes, attributeID, typeID, pValue, length);
    }
    // Overwrites every component field. Only name is checked for null, and it is converted before
    // initialized is set, so an allocation failure leaves initialized as it was.
    ACFMETHOD(InitializeComponent)(const acfUID& compID, const acfUID& compType, acfUInt32 majorVersion,
                                   acfUInt32 minorVersion, const acfUID& classID, const acfWChar* name) override {
        const ACFRESULT injected = m_Context->faults->Check(EHostCall::Definition);
        if (injected != ACF_OK) return injected;
        if (name == nullptr) return ACF_E_POINTER;
        return Guarded([&] {
            m_Data.compID = compID;
            m_Data.compType = compType;
            m_Data.majorVersion = majorVersion;
            m_Data.minorVersion = minorVersion;
            m_Data.classID = classID;
            m_Data.name = WideToUtf8(name, kMaxDefinitionChars);
            m_Data.initialized = true;
            return ACF_OK;
        });
    }

    const ComponentRegistration& Data() const { return m_Data; }

private:
    ContextPtr m_Context;
    ComponentRegistration m_Data;
};

// Receives every AMALogger message of the process while the utility library holds it.
class CLogService final : public IAMALogService, private CHostRefCount {
public:
    explicit CLogService(ContextPtr context) : m_Context(std::move(context)) {}

    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (ppOut == nullptr) return ACF_E_POINTER;
        *ppOut = nullptr;
        if (iid == IID_IACFUnknown || iid == IID_IAMALogService) return AnswerFace(this, ppOut);
        return ACF_E_NOINTERFACE;
    }
    KPHOST_REFCOUNT_METHODS

    ACFMETHOD(LogMessage)(const char* loggerName, acfUInt32 level, const char* message) override {
        // No fault switch applies here. A null logger name or message is stored as an empty
        // string, so AddLog always gets valid text; the level is passed through as given.
        return Guarded([&] {
            m_Context->AddLog(kphost::LogMessage{loggerName ? loggerName : "", level, message ? message : ""});
            return ACF_OK;
        });
    }

private:
    ContextPtr m_Context;
};

// Answers the plug-in's attribute queries from the name-to-value map that CKpHost fills.
class CAttributeCallback final : public AMA::IAttributeCallback, private CHostRefCount {
public:
    explicit CAttributeCallback(ContextPtr context) : m_Context(std::move(context)) {}

    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (ppOut == nullptr) return ACF_E_POINTER;
        *ppOut = nullptr;
        if (iid == IID_IACFUnknown || iid == IID_IAttributeCallback) return AnswerFace(this, ppOut);
        return ACF_E_NOINTERFACE;
    }
    KPHOST_REFCOUNT_METHODS

    ACFMETHOD(GetAttribute)(IACFString* pName, IACFString** ppValue) override {
        // The fault switch runs before the pointers are checked, so an injected code is returned
        // even for null arguments.
        const ACFRESULT injected = m_Context->faults->Check(EHostCall::AttributeQuery);
        if (injected != ACF_OK) return injected;
        if (pName == nullptr || ppValue == nullptr) return ACF_E_POINTER;
        *ppValue = nullptr;
        return Guarded([&] {
            std::string name;
            // Names longer than 4096 UTF-8 bytes are refused with ACF_E_INVALIDARG,
            // ReadHostString's default limit result.
            ACFRESULT r = ReadHostString(pName, &name, 4096);
            if (ACFFAILED(r)) return r;
            std::string value;
            {
                // The value is copied under the lock, and the IACFString is made after the lock is
                // released, so string creation never runs while CKpHost's attribute setters wait.
                // A missing name returns kAttributeNotFound with *ppValue left null.
                std::lock_guard<std::mutex> guard(m_Context->lock);
                auto found = m_Context->attributes.find(name);
                if (found == m_Context->attributes.end()) return kAttributeNotFound;
                value = found->second;
            }
            return MakeHostString(value, ppValue);
        });
    }

private:
    ContextPtr m_Context;
};

// The host object. Its identity is the IACFComponentFactory face, and it also answers as
// IACFDefinition.
class CHostUnknown final : public IACFComponentFactory, public IACFDefinition, private CHostRefCount {
public:
    explicit CHostUnknown(ContextPtr context) : m_Context(std::move(context)) {}

    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (ppOut == nullptr) return ACF_E_POINTER;
        *ppOut = nullptr;
        // Interface refusals can be injected per IID. They are checked after *ppOut is cleared, so
        // a refused call still leaves it null.
        const ACFRESULT injected = m_Context->faults->Check(EHostCall::QueryInterface, &iid);
        if (injected != ACF_OK) return injected;
        if (iid == IID_IACFUnknown || iid == IID_IACFComponentFactory)
            return AnswerFace(static_cast<IACFComponentFactory*>(this), ppOut);
        if (iid == IID_IACFDefinition) return AnswerFace(static_cast<IACFDefinition*>(this), ppOut);
        return ACF_E_NOINTERFACE;
    }
    KPHOST_REFCOUNT_METHODS

    // IACFDefinition: the host's own attributes are not kept.
    ACFMETHOD(DefineAttribute)(const acfUID&, const acfUID&, const void* pValue, acfUInt32) override {
        const ACFRESULT injected = m_Context->faults->Check(EHostCall::Definition);
        if (injected != ACF_OK) return injected;
        return pValue ? ACF_OK : ACF_E_POINTER;
    }

    // Resolution order: a component ID registered by the plug-in wins, even one equal to a host
    // ID, and only those components may be aggregated. Next come the host's own definitions, log
    // service and XML reader. Anything else gives ACF_CLASS_E_CLASSNOTAVAILABLE. A fault injected
    // for compID stops the call before either lookup.
    ACFMETHOD(CreateInstance)(const acfUID& compID, IACFUnknown* pUnkOuter, acfIID iid,
                              void** ppOut) override {
        if (ppOut == nullptr) return ACF_E_POINTER;
        *ppOut = nullptr;
        const ACFRESULT injected = m_Context->faults->Check(EHostCall::CreateInstance, &compID);
        if (injected != ACF_OK) return injected;
        return Guarded([&]() -> ACFRESULT {
            acfUID classID{};
            if (FindPluginClass(compID, &classID)) return CreatePluginComponent(classID, pUnkOuter, iid, ppOut);
            // The host's own components are not made for aggregation.
            if (pUnkOuter != nullptr) return ACF_CLASS_E_NOAGGREGATION;
            if (compID == ACFCompID_PluginDefinition) return Hand(new CPluginDefinition(m_Context), iid, ppOut);
            if (compID == ACFCompID_ComponentDefinition) return Hand(new CComponentDefinition(m_Context), iid, ppOut);
            if (compID == CompID_AMALogService) return Hand(new CLogService(m_Context), iid, ppOut);
            if (compID == CompID_ACFXmlReader) {
                // The reader's fault check holds its own reference to the fault switches rather
                // than to the whole context.
                std::shared_ptr<CHostFaults> faults = m_Context->faults;
                return kpxml::CreateXmlReader([faults] { return faults->Check(EHostCall::Xml); }, iid, ppOut);
            }
            return ACF_CLASS_E_CLASSNOTAVAILABLE;
        });
    }

private:
    // The new object starts with one reference, which held takes over. QueryInterface adds the
    // caller's reference, and held drops the first one on return. On success the count goes 1, 2,
    // 1. On an unknown iid it goes 1, 0 and the object is deleted, so nothing is left behind.
    template <class Object>
    static ACFRESULT Hand(Object* object, acfIID iid, void** ppOut) {
        CHostPtr<Object> held(object);
        return held->QueryInterface(iid, ppOut);
    }

    // Searches the registered components in order under the context lock. If the plug-in
    // registered an ID twice, the first entry wins.
    bool FindPluginClass(const acfUID& compID, acfUID* classID) const {
        std::lock_guard<std::mutex> guard(m_Context->lock);
        for (const ComponentRegistration& component : m_Context->components) {
            if (component.compID == compID) {
                *classID = component.classID;
                return true;
            }
        }
        return false;
    }

    // The registered component's class factory, asked of the plug-in each time.
    ACFRESULT CreatePluginComponent(const acfUID& classID, IACFUnknown* pUnkOuter, acfIID iid,
                                    void** ppOut) {
        // The entry point is null while no plug-in is loaded or after unloading, and then the
        // component is reported as not available. The host passes itself as the factory's host,
        // and the factory reference is released once CreateInstance returns.
        PFN_ACFGetClassFactory getClassFactory = m_Context->getClassFactory;
        if (getClassFactory == nullptr) return ACF_CLASS_E_CLASSNOTAVAILABLE;
        IACFUnknown* host = static_cast<IACFComponentFactory*>(this);
        CHostPtr<IACFClassFactory> factory;
        ACFRESULT r = getClassFactory(host, classID, IID_IACFClassFactory, factory.OutVoid());
        if (ACFFAILED(r)) return r;
        // An entry point that reports success but hands back no factory is treated as
        // ACF_E_UNEXPECTED.
        if (!factory) return ACF_E_UNEXPECTED;
        return factory->CreateInstance(host, pUnkOuter, iid, ppOut);
    }

    ContextPtr m_Context;
};

}  // namespace

// Returns the component-factory face as the object's IACFUnknown, carrying the constructor's
// single reference.
IACFUnknown* NewHostObject(const std::shared_ptr<CHostContext>& context) {
    return static_cast<IACFComponentFactory*>(new CHostUnknown(context));
}

AMA::IAttributeCallback* NewAttributeCallback(const std::shared_ptr<CHostContext>& context) {
    return new CAttributeCallback(context);
}

// dynamic_cast recognizes only definitions this file made; a definition the plug-in built itself
// yields null. The returned pointer is valid only while the definition lives, so callers copy the
// data before releasing it.
const PluginRegistration* PluginDefinitionData(IACFPluginDefinition* definition) {
    auto* own = dynamic_cast<CPluginDefinition*>(definition);
    return own ? &own->Data() : nullptr;
}

const ComponentRegistration* ComponentDefinitionData(IACFComponentDefinition* definition) {
    auto* own = dynamic_cast<CComponentDefinition*>(definition);
    return own ? &own->Data() : nullptr;
}

}  // namespace kphost
