// msphost: the stand-in host on the command line. Loads a media-stream plug-in the
// way the editor does, prints its registration, opens each clip given in a media
// container, then releases everything, shuts the plug-in down and reports whether
// it may be unloaded. It uses only the interfaces the editor uses.
//
// Exit status, the highest that applies: 0 success, 2 usage error, 3 a clip is not
// supported (missing or unreadable included), 4 a plug-in call failed, 5 the plug-in
// could not be loaded, registered or started.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "KpHost.h"

using kphost::CHostPtr;
using kphost::CKpHost;
using kphost::FormatResult;
using kphost::FormatUID;

namespace {

// The codes rise with severity, so results are combined by keeping the larger one, as RunClips'
// raise and the end of Run do. For example, an unsupported clip (3) followed by a failed call (4)
// ends with 4, in either order.
enum ExitCode { kExitOk = 0, kExitUsage = 2, kExitUnsupported = 3, kExitCallFailed = 4, kExitPluginFailed = 5 };

#ifndef KP_PLUGIN_FILE_NAME
#ifdef _WIN32
// The default plug-in file name, which can be overridden by defining KP_PLUGIN_FILE_NAME at build
// time. When --plugin is not given, Run joins this name to the executable's directory.
#define KP_PLUGIN_FILE_NAME "MSP_CorvaneTelvioMP4.dll"
#else
#define KP_PLUGIN_FILE_NAME "MSP_CorvaneTelvioMP4.so"
#endif
#endif

// ParseArgs fills this in. plugin stays empty unless --plugin was given, and Run then substitutes
// the default path. args holds the positional words left after any command name has been removed.
struct Options {
    std::string plugin;
    std::string command;  // "" for the default: registration and clips
    std::vector<std::string> args;
};

// One run of the host: the plug-in loaded, registered and started, then finished.
class Session {
public:
    // Returns kExitOk or kExitPluginFailed (the reason printed).
    int Begin(const std::string& pluginPath) {
        // The echo is installed before Load, so messages logged while the plug-in loads, registers
        // and starts are printed too. End removes it only after Finish.
        m_Host.SetLogEcho([](const kphost::LogMessage& m) {
            std::printf("log %u [%s]: %s\n", m.level, m.logger.c_str(), m.text.c_str());
        });
        if (!m_Host.Load(pluginPath)) {
            std::fprintf(stderr, "msphost: cannot load plug-in %s: %s\n", pluginPath.c_str(),
                         m_Host.LoadError().c_str());
            return kExitPluginFailed;
        }
        // Registration spans more than one plug-in entry point, so LastStep reports which one
        // returned the failing result.
        ACFRESULT r = m_Host.Register();
        if (ACFFAILED(r)) {
            std::fprintf(stderr, "msphost: plug-in %s: %s failed: %s\n", pluginPath.c_str(),
                         m_Host.LastStep().c_str(), FormatResult(r).c_str());
            return kExitPluginFailed;
        }
        // Run calls End even after a failure here. End shuts down only when IsStarted reports
        // true, and otherwise goes straight to Finish.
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
        // If no library is loaded, there is nothing to shut down or finish, and the result is
        // success.
        if (!m_Host.IsLoaded()) return kExitOk;
        const bool started = m_Host.IsStarted();
        if (started) {
            const ACFRESULT r = m_Host.Shutdown();
            std::printf("ACFShutdown: %s\n", FormatResult(r).c_str());
        }
        // Only ACF_OK counts as "may unload". Any other result, including a non-failing one,
        // prints "objects still alive" and gives kExitCallFailed.
        const ACFRESULT answer = m_Host.Finish();
        std::printf("ACFCanUnloadNow: %s (%s)\n", FormatResult(answer).c_str(),
                    answer == ACF_OK ? "may unload" : "objects still alive");
        // The echo is cleared last, so anything logged during Shutdown and Finish is still
        // printed.
        m_Host.SetLogEcho(nullptr);
        return answer == ACF_OK ? kExitOk : kExitCallFailed;
    }

    CKpHost& Host() { return m_Host; }

private:
    CKpHost m_Host;
};

// This is called only after Begin succeeded. It prints the plug-in's fields, its attributes, then
// each component numbered from 0 in the order Components() returns them.
void PrintRegistration(const CKpHost& host, const std::string& pluginPath) {
    const kphost::PluginRegistration& plugin = host.Plugin();
    std::printf("plug-in %s\n", plugin.name.c_str());
    std::printf("  library       %s\n", pluginPath.c_str());
    std::printf("  plug-in ID    %s\n", FormatUID(plugin.pluginID).c_str());
    std::printf("  numbers       %u, %u\n", plugin.majorVersion, plugin.minorVersion);
    std::printf("  vendor        %s %s\n", plugin.vendorName.c_str(), FormatUID(plugin.vendorID).c_str());
    std::printf("  components    %u (flags %u)\n", plugin.componentCount, plugin.pluginFlags);
    for (const auto& attribute : plugin.attributes) {
        // Only the description attribute has a readable label. Every other attribute is shown by
        // its UID.
        const char* label = attribute.first == ACFATTR_Definition_Description ? "description" : nullptr;
        if (label) std::printf("  %-13s %s\n", label, attribute.second.text.c_str());
        else std::printf("  attribute     %s = %s\n", FormatUID(attribute.first).c_str(), attribute.second.text.c_str());
    }
    for (size_t i = 0; i < host.Components().size(); ++i) {
        const kphost::ComponentRegistration& component = host.Components()[i];
        std::printf("component %zu %s\n", i, component.name.c_str());
        std::printf("  component ID  %s\n", FormatUID(component.compID).c_str());
        std::printf("  type          %s\n", FormatUID(component.compType).c_str());
        std::printf("  class ID      %s\n", FormatUID(component.classID).c_str());
        std::printf("  numbers       %u, %u\n", component.majorVersion, component.minorVersion);
    }
}

// A clip the host cannot read is not supported, whatever the plug-in would say.
bool CanReadFile(const std::string& path, std::string* why) {
    // The error_code overloads turn filesystem problems into a message instead of an exception,
    // which would otherwise reach main and end the whole run.
    std::error_code error;
    // u8path reads the argument as UTF-8 and converts it to the native form, so on Windows
    // non-ASCII names reach the wide-character calls below.
    const std::filesystem::path file = std::filesystem::u8path(path);
    // If the status query set an error, its message is the reason. Otherwise the generic text is
    // used.
    if (!std::filesystem::is_regular_file(file, error)) {
        *why = error ? error.message() : "not a regular file";
        return false;
    }
#ifdef _WIN32
    // Windows opens the wide native path with _wfopen. Elsewhere the native path is already narrow
    // and fopen takes it directly.
    FILE* stream = _wfopen(file.c_str(), L"rb");
#else
    FILE* stream = std::fopen(file.c_str(), "rb");
#endif
    // fopen leaves its reason in errno, and strerror turns it into the printed text.
    if (stream == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    // The file is only opened and closed, never read. Being able to open it is what counts as
    // readable.
    std::fclose(stream);
    return true;
}

// The default command: a container per clip, given its path, asked whether it
// supports the file.
int RunClips(Session& session, const std::vector<std::string>& clips) {
    // status keeps the highest code seen across all clips, so a later success never hides an
    // earlier problem.
    int status = kExitOk;
    auto raise = [&status](int code) {
        if (code > status) status = code;
    };
    for (const std::string& clip : clips) {
        std::string why;
        // An unreadable clip counts as unsupported (3). No container is opened and the plug-in is
        // not asked about it.
        if (!CanReadFile(clip, &why)) {
            std::printf("clip %s: not supported (cannot read: %s)\n", clip.c_str(), why.c_str());
            raise(kExitUnsupported);
            continue;
        }
        CHostPtr<AMA::IMediaContainer> container;
        std::string step;
        // On failure, OpenClip names the call that failed in step, and that name is printed with
        // the result.
        ACFRESULT r = session.Host().OpenClip(clip, &container, &step);
        if (ACFFAILED(r)) {
            std::printf("clip %s: %s failed: %s\n", clip.c_str(), step.c_str(), FormatResult(r).c_str());
            raise(kExitCallFailed);
            continue;
        }
        // A failing result is a call failure (4). Exactly 1 means supported. Any other non-failing
        // value counts as not supported (3).
        r = container->IsContainerSupported();
        if (ACFFAILED(r)) {
            std::printf("clip %s: IsContainerSupported failed: %s\n", clip.c_str(), FormatResult(r).c_str());
            raise(kExitCallFailed);
        } else if (r == 1) {
            std::printf("clip %s: supported\n", clip.c_str());
        } else {
            std::printf("clip %s: not supported\n", clip.c_str());
            raise(kExitUnsupported);
        }
    }
    return status;
}

// One row of the command table. An empty name marks the default command. printRegistration decides
// whether PrintRegistration runs before run. run receives the session and the positional words
// left after the command name.
struct Command {
    const char* name;     // "" for the default command
    const char* usage;
    const char* summary;
    bool printRegistration;
    int (*run)(Session&, const std::vector<std::string>&);
};

// With only the unnamed entry, no first word ever names a command, so every positional word is
// passed on as a clip.
const Command kCommands[] = {
    {"", "[CLIP...]", "print the registration; open each clip in a media container", true, RunClips},
};

void PrintHelp() {
    std::printf(
        "usage: msphost [--plugin PATH] [COMMAND] [ARGS...]\n"
        "\n"
        "Loads the media-stream plug-in as the editor does (ACFRegisterPlugin,\n"
        "ACFRegisterComponent, ACFStartup), runs the command, releases everything, shuts\n"
        "the plug-in down and reports ACFCanUnloadNow.\n"
        "\n"
        "options:\n"
        "  --plugin PATH  the plug-in library (default: %s beside msphost)\n"
        "  --help         this text\n"
        "\n"
        "commands:\n",
        KP_PLUGIN_FILE_NAME);
    // The default command's empty name is followed by no extra space, so its line reads "msphost
    // [CLIP...]".
    for (const Command& command : kCommands)
        std::printf("  msphost %s%s%s\n      %s\n", command.name, *command.name ? " " : "", command.usage,
                    command.summary);
    std::printf(
        "\n"
        "exit status (the highest that applies): 0 success; 2 usage error; 3 a clip is not\n"
        "supported (missing or unreadable included); 4 a plug-in call failed; 5 the plug-in\n"
        "could not be loaded, registered or started.\n");
}

// The platform's own query is tried first, then argv[0] made absolute against the current
// directory. If both fail, the result is empty, and Run's join then yields just the file name, a
// path relative to the current directory.
std::string ExecutableDir(const char* argv0) {
    std::error_code error;
    std::filesystem::path exe;
#ifdef _WIN32
    wchar_t buffer[32768];
    // A count equal to the buffer size means the path was truncated, so only a smaller count is
    // accepted.
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]));
    if (n > 0 && n < sizeof buffer / sizeof buffer[0]) exe = std::filesystem::path(std::wstring(buffer, n));
#elif defined(__APPLE__)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    // A nonzero return means the buffer was too small. exe then stays empty and the argv[0]
    // fallback applies.
    if (_NSGetExecutablePath(buffer, &size) == 0) exe = buffer;
#else
    // A failure here is left in error and ignored. The empty path alone triggers the fallback.
    exe = std::filesystem::read_symlink("/proc/self/exe", error);
#endif
    if (exe.empty() && argv0 != nullptr) exe = std::filesystem::absolute(std::filesystem::u8path(argv0), error);
    return exe.parent_path().u8string();
}

// 0 when parsed, kExitUsage (reason printed) or -1 for --help.
int ParseArgs(int argc, char** argv, Options* options) {
    bool optionsDone = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--", every word, including ones that start with '-', is positional.
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && (arg == "--help" || arg == "-h")) {
            return -1;
        } else if (!optionsDone && arg == "--plugin") {
            // A missing or empty next word is a usage error. Otherwise that word is consumed as
            // the path, and a later --plugin replaces an earlier one.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "msphost: --plugin needs a path (see --help)\n");
                return kExitUsage;
            }
            options->plugin = argv[++i];
        } else if (!optionsDone && arg.rfind("--plugin=", 0) == 0) {
            // 9 is the length of "--plugin=", so the rest of the word is the path.
            options->plugin = arg.substr(9);
            if (options->plugin.empty()) {
                std::fprintf(stderr, "msphost: --plugin needs a path (see --help)\n");
                return kExitUsage;
            }
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "msphost: unknown option %s (see --help)\n", arg.c_str());
            return kExitUsage;
        } else {
            positional.push_back(arg);
        }
    }
    // A first word naming a command selects it; anything else is a clip of the
    // default command (write ./NAME for a clip named like a command).
    if (!positional.empty()) {
        for (const Command& command : kCommands) {
            // Nameless entries are skipped, so an empty first argument cannot select the default
            // command by name.
            if (*command.name && positional.front() == command.name) {
                options->command = command.name;
                positional.erase(positional.begin());
                break;
            }
        }
    }
    options->args = std::move(positional);
    return 0;
}

int Run(int argc, char** argv) {
    Options options;
    const int parsed = ParseArgs(argc, argv, &options);
    if (parsed == -1) {
        PrintHelp();
        return kExitOk;
    }
    if (parsed != 0) return parsed;

    // The default entry's empty name matches the empty command that ParseArgs leaves when no
    // command word was given.
    const Command* command = nullptr;
    for (const Command& candidate : kCommands)
        if (options.command == candidate.name) command = &candidate;
    if (command == nullptr) return kExitUsage;

    if (options.plugin.empty()) {
        // argv[0] is used only when argc guarantees it exists.
        const std::string dir = ExecutableDir(argc > 0 ? argv[0] : nullptr);
        options.plugin = (std::filesystem::u8path(dir) / KP_PLUGIN_FILE_NAME).u8string();
    }

    Session session;
    // The command runs only when the plug-in loaded, registered and started.
    int status = session.Begin(options.plugin);
    if (status == kExitOk) {
        if (command->printRegistration) PrintRegistration(session.Host(), options.plugin);
        status = command->run(session, options.args);
    }
    // End runs even when Begin failed, and the worse of the two codes is returned. For example,
    // clips giving 3 with objects still alive give 4.
    const int ended = session.End();
    return ended > status ? ended : status;
}

}  // namespace

int main(int argc, char** argv) {
    // Any exception escaping Run, such as one from filesystem or allocation calls, is printed and
    // turned into kExitCallFailed.
    try {
        const int status = Run(argc, argv);
        std::fflush(stdout);
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "msphost: unexpected failure: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "msphost: unexpected failure\n");
    }
    return kExitCallFailed;
}
