// The stand-in host: loads a media-access plug-in library the way the editor does and
// drives it only through the framework's interfaces. Tests and msphost build on it.
//
// Order of use: Load, Register, Startup; create components; release them; Shutdown,
// CanUnloadNow, Unload (Start and Finish do each group at once). Every host call can
// be made to fail through Faults(); string calls through the utility library's
// switches (AMAFaults.h).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AMAInterfaces.h"
#include "HostFaults.h"
#include "HostPtr.h"
#include "HostTypes.h"
#include "PluginLibrary.h"

struct IAAFFile;

namespace kphost {

struct CHostContext;

class CKpHost {
public:
    CKpHost();
    // Shuts a started plug-in down; unloads it only when it reports no live objects.
    ~CKpHost();
    CKpHost(const CKpHost&) = delete;
    CKpHost& operator=(const CKpHost&) = delete;

    // --- lifecycle -------------------------------------------------------------
    // Loads the library (UTF-8 path). On failure LoadError() says why in one line.
    bool Load(const std::string& path);
    const std::string& LoadError() const { return m_LoadError; }
    // ACFRegisterPlugin, then ACFRegisterComponent for every component the plug-in
    // announced. The registration records are kept; a failure names its step.
    ACFRESULT Register();
    ACFRESULT Startup();   // ACFStartup
    ACFRESULT Shutdown();  // ACFShutdown
    ACFRESULT CanUnloadNow();
    // Unloads the library; refused (false) while the plug-in reports live objects.
    bool Unload();
    // Load, Register and Startup; on failure *failedStep names the step.
    ACFRESULT Start(const std::string& path, std::string* failedStep);
    // Shutdown (when started), then ACFCanUnloadNow, and Unload when it answered 0.
    // Returns ACFCanUnloadNow's answer.
    ACFRESULT Finish();

    bool IsLoaded() const { return m_Library.IsOpen(); }
    bool IsStarted() const { return m_bStarted; }
    // The failed step of the last Register or Start ("ACFRegisterComponent(2)").
    const std::string& LastStep() const { return m_LastStep; }

    // The entry points, for calls with arguments the editor would never pass.
    const CPluginLibrary& Library() const { return m_Library; }
    // The host object handed to every entry point (borrowed).
    IACFUnknown* HostUnknown() const { return m_pHost.Get(); }
    IACFComponentFactory* ComponentFactory() const;

    const PluginRegistration& Plugin() const { return m_Plugin; }
    const std::vector<ComponentRegistration>& Components() const { return m_Components; }

    // --- components ------------------------------------------------------------
    // Through the host's component factory, as a plug-in or the editor asks for them.
    ACFRESULT CreateComponent(const acfUID& compID, acfIID iid, void** ppOut);
    template <class T>
    ACFRESULT CreateComponent(const acfUID& compID, acfIID iid, CHostPtr<T>* out) {
        return CreateComponent(compID, iid, out->OutVoid());
    }
    // The first registered component that makes an object with this interface (how
    // the editor finds a plug-in's media container).
    ACFRESULT CreateByInterface(acfIID iid, void** ppOut);
    // A media container for a clip: created, optionally given the attribute callback,
    // and given the path (UTF-8). On failure *failedStep names the step.
    ACFRESULT OpenClip(const std::string& path, CHostPtr<AMA::IMediaContainer>* container,
                       std::string* failedStep, bool withAttributeCallback = false);
    // Takes the AAF file of a container's clip collection as the editor does: the
    // pointer GetMetadata hands out is held in *file and released exactly once.
    static ACFRESULT TakeAAFFile(AMA::IMediaContainer* container, CHostPtr<IAAFFile>* file,
                                 std::string* failedStep);

    // --- attribute callback ----------------------------------------------------
    // The host's callback (borrowed). A name without a value answers kAttributeNotFound.
    AMA::IAttributeCallback* AttributeCallback() const { return m_pCallback.Get(); }
    void SetAttribute(const std::string& name, const std::string& value);
    void RemoveAttribute(const std::string& name);
    void ClearAttributes();

    // --- logger messages -------------------------------------------------------
    std::vector<LogMessage> LogMessages() const;
    bool HasLogMessage(acfUInt32 level, const std::string& text) const;
    void ClearLog();
    // Called for every message as it arrives (from the logging thread).
    void SetLogEcho(std::function<void(const LogMessage&)> echo);

    // --- fault switches --------------------------------------------------------
    CHostFaults& Faults();
    // The host's switches and the utility library's.
    void ClearAllFaults();

private:
    std::shared_ptr<CHostContext> m_Context;
    CPluginLibrary m_Library;
    CHostPtr<IACFUnknown> m_pHost;
    CHostPtr<AMA::IAttributeCallback> m_pCallback;
    PluginRegistration m_Plugin;
    std::vector<ComponentRegistration> m_Components;
    std::string m_LoadError;
    std::string m_LastStep;
    bool m_bStarted = false;
};

// The picture type a sample's property flags (ISampleMapping) give: 'I', 'P', 'B', or '?'.
char PictureTypeOfProperties(acfUInt64 properties);

}  // namespace kphost
