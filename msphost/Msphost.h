// msphost's shared pieces: the session every command runs in, the exit statuses and
// the helpers of more than one command (defined in MsphostSamples.cpp). Each
// command with a file of its own (MsphostAaf.cpp, ...) declares its entry here.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "KpHost.h"
#include "MsphostJson.h"
#include "MsphostPaths.h"

namespace msphost {

using kphost::CKpHost;
using kphost::FormatResult;

enum ExitCode { kExitOk = 0, kExitProblems = 1, kExitUsage = 2, kExitUnsupported = 3, kExitCallFailed = 4, kExitPluginFailed = 5 };

// One run of the host: the plug-in loaded, registered and started, then finished.
class Session {
public:
    // Returns kExitOk or kExitPluginFailed (the reason printed).
    int Begin(const std::string& pluginPath) {
        FILE* report = m_Report;
        if (m_bVerbose)
            m_Host.SetLogEcho([report](const kphost::LogMessage& m) {
                std::fprintf(report, "log %u [%s]: %s\n", m.level, m.logger.c_str(), m.text.c_str());
            });
        if (!m_Host.Load(pluginPath)) {
            // A copied msphost looks beside itself: name the way to point it elsewhere.
            std::fprintf(stderr, "msphost: cannot load plug-in %s: %s (give the plug-in library with --plugin PATH)\n",
                         pluginPath.c_str(), m_Host.LoadError().c_str());
            return kExitPluginFailed;
        }
        ACFRESULT r = m_Host.Register();
        if (ACFFAILED(r)) {
            std::fprintf(stderr, "msphost: plug-in %s: %s failed: %s\n", pluginPath.c_str(),
                         m_Host.LastStep().c_str(), FormatResult(r).c_str());
            return kExitPluginFailed;
        }
        r = m_Host.Startup();
        if (ACFFAILED(r)) {
            std::fprintf(stderr, "msphost: plug-in %s: ACFStartup failed: %s\n", pluginPath.c_str(),
                         FormatResult(r).c_str());
            return kExitPluginFailed;
        }
        return kExitOk;
    }

    // Shuts down and reports ACFCanUnloadNow; kExitCallFailed when objects are left.
    int End() {
        if (!m_Host.IsLoaded()) return kExitOk;
        const bool started = m_Host.IsStarted();
        if (started) {
            const ACFRESULT r = m_Host.Shutdown();
            if (m_bVerbose || ACFFAILED(r)) std::fprintf(m_Report, "ACFShutdown: %s\n", FormatResult(r).c_str());
        }
        const ACFRESULT answer = m_Host.Finish();
        // A plug-in that keeps objects alive is always reported: it changes the status.
        if (m_bVerbose || answer != ACF_OK)
            std::fprintf(answer == ACF_OK ? m_Report : stderr, "%sACFCanUnloadNow: %s (%s)\n",
                         answer == ACF_OK ? "" : "msphost: ", FormatResult(answer).c_str(),
                         answer == ACF_OK ? "may unload" : "objects still alive");
        m_Host.SetLogEcho(nullptr);
        return answer == ACF_OK ? kExitOk : kExitCallFailed;
    }

    CKpHost& Host() { return m_Host; }
    // Where the session's own lines (log messages, shut-down) go; stderr when
    // stdout carries a machine-read document. Set before Begin.
    void SetReportStream(FILE* stream) { m_Report = stream; }
    // Shows the plug-in's log messages and the start-up and shut-down lines (--log,
    // and the plugin command). Set before Begin.
    void SetVerbose(bool verbose) { m_bVerbose = verbose; }
    bool Verbose() const { return m_bVerbose; }
    const std::string& ExeDir() const { return m_ExeDir; }
    void SetExeDir(const std::string& dir) { m_ExeDir = dir; }

private:
    CKpHost m_Host;
    FILE* m_Report = stdout;
    bool m_bVerbose = false;
    std::string m_ExeDir;
};


// hh:mm:ss:ff of a start frame, ';' before the frames with drop frame (two frame
// numbers left out per minute but every tenth, at 30 frames per second and more).
// At 60, 50 and 48 frames per second the frame number counts frame pairs' halves
// as the plug-in counts them: the timecode runs at half the rate, frames doubled.
// "?" for a rate or frame below 0.
std::string TimecodeText(long long frame, long long fps, bool drop);

// --fixed-identity: the AAF layer takes fixed values for what it would take from the
// clock, the random generator and the platform, mob IDs counting from one fixed ID
// again (defined in MsphostAaf.cpp). Call before the clip's container is opened.
ACFRESULT FixAafIdentity();

// msphost aaf (MsphostAaf.cpp).
extern const char* const kAafUsage;
extern const char* const kAafSummary;
int RunAaf(Session& session, const std::vector<std::string>& args);
int PrepareAaf(Session& session, const std::vector<std::string>& args);

}  // namespace msphost
