// msphost: the stand-in host on the command line. Loads a media-stream plug-in the
// way the editor does, runs a command on the clips given (info by default, on the
// bundled sample clips without any), then releases everything, shuts the plug-in
// down and checks that it may be unloaded. It uses only the interfaces the editor
// uses.
//
// Exit status, the highest that applies: 0 success, 1 a clip links with problems, 2
// usage error, 3 a clip does not link (missing, a directory, empty or unreadable, or
// no master clip included), 4 a plug-in call failed, 5 the plug-in could not be
// loaded, registered or started.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "KpHost.h"
#include "Msphost.h"
#include "MsphostClips.h"
#include "MsphostInfo.h"
#include "MsphostOptions.h"
#include "MsphostSamples.h"
#include "MsphostVerdict.h"
#ifdef KP_HAVE_FRAMES
#include "MsphostFrames.h"
#endif

using namespace msphost;
using kphost::CHostPtr;
using kphost::CKpHost;
using kphost::FormatResult;
using kphost::FormatUID;

#ifndef KP_MSPHOST_VERSION
#define KP_MSPHOST_VERSION "0.0"
#endif

namespace {

#ifndef KP_PLUGIN_FILE_NAME
#ifdef _WIN32
#define KP_PLUGIN_FILE_NAME "MSP_CorvaneTelvioMP4.dll"
#else
#define KP_PLUGIN_FILE_NAME "MSP_CorvaneTelvioMP4.so"
#endif
#endif

struct Options {
    std::string plugin;
    std::string command;  // "" for the default: info on the clips, or the bundled ones
    std::vector<std::string> args;
    bool log = false;      // the plug-in's log messages and the session's own lines
    bool version = false;
};

void PrintRegistration(const CKpHost& host, const std::string& pluginPath) {
    const kphost::PluginRegistration& plugin = host.Plugin();
    std::printf("plug-in %s\n", plugin.name.c_str());
    std::printf("  library       %s\n", pluginPath.c_str());
    std::printf("  plug-in ID    %s\n", FormatUID(plugin.pluginID).c_str());
    std::printf("  numbers       %u, %u\n", plugin.majorVersion, plugin.minorVersion);
    std::printf("  vendor        %s %s\n", plugin.vendorName.c_str(), FormatUID(plugin.vendorID).c_str());
    std::printf("  components    %u (flags %u)\n", plugin.componentCount, plugin.pluginFlags);
    for (const auto& attribute : plugin.attributes) {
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

// plugin: the registration as the editor reads it, and the start-up and shut-down.
int RunPlugin(Session&, const std::vector<std::string>&) { return kExitOk; }
int PreparePlugin(Session& session, const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "msphost: plugin takes no clip (see --help)\n");
        return kExitUsage;
    }
    session.SetVerbose(true);
    return kExitOk;
}

// info (the default command): without a clip, the bundled sample clips.
int InfoOptionsOf(Session& session, const std::vector<std::string>& args, msphost::InfoOptions* options) {
    const int parsed = msphost::ParseInfoArgs(args, options);
    if (parsed != kExitOk) return parsed;
    if (options->clips.empty()) {
        options->clips = msphost::BundledClips(session.ExeDir());
        if (options->clips.empty()) {
            std::fprintf(stderr, "msphost: no clip given and no bundled sample clips beside msphost in %s (see --help)\n",
                         session.ExeDir().c_str());
            return kExitUsage;
        }
    }
    return kExitOk;
}
int RunInfo(Session& session, const std::vector<std::string>& args) {
    msphost::InfoOptions options;
    const int parsed = InfoOptionsOf(session, args, &options);
    if (parsed != kExitOk) return parsed;
    return msphost::RunInfo(session.Host(), options);
}
// Before the plug-in is loaded: usage errors first, and a JSON stdout kept free of
// the session's own lines.
int PrepareInfo(Session& session, const std::vector<std::string>& args) {
    msphost::InfoOptions options;
    const int parsed = InfoOptionsOf(session, args, &options);
    if (parsed == kExitOk && options.json) session.SetReportStream(stderr);
    return parsed;
}


// --- samples: the whole sample map of each clip, through ISampleMapping alone ----


// One clip: its verdict, then every sample through GetSampleMapping, from the one
// walk the verdict makes.
int SampleClip(Session& session, const std::string& clip, const SamplesOptions& options, Verdict* found) {
    const bool json = options.json;
    CSampleWalk walk(json, options);
    AssessOptions assess;
    assess.all = options.all;
    assess.visitor = &walk;
    const Verdict verdict = Assess(session.Host(), clip, assess);
    *found = verdict;
    if (HiddenByProblemsOnly(verdict, options.problemsOnly)) return verdict.status;
    if (json) std::printf("{%s", VerdictJson(verdict, clip).c_str());
    if (Refused(verdict)) {
        if (json) std::fputs(", \"tracks\": []}\n", stdout);
        PrintRefusal(verdict);
        std::fflush(stdout);
        return verdict.status;
    }
    if (!json) PrintVerdictText(verdict);
    else PrintRefusal(verdict);
    auto finish = [&](int status) {
        PrintFailures(clip, walk, json);
        // Reads that failed during the walk: each a read-error, and the status of a failed call.
        std::vector<std::string> lines;
        for (const std::string& line : ReadErrorLines(session.Host().LogMessages()))
            if (std::none_of(verdict.problems.begin(), verdict.problems.end(),
                             [&](const Problem& p) { return p.code == "read-error" && p.text == line; }))
                lines.push_back(line);
        if (json) {
            std::fputs(", \"read_errors\": [", stdout);
            for (size_t k = 0; k < lines.size(); ++k)
                std::printf("%s{\"code\": \"read-error\", \"text\": %s}", k ? ", " : "", JsonString(lines[k]).c_str());
            std::fputs("]", stdout);
        } else {
            for (const std::string& line : lines) std::printf("clip %s: read-error: %s\n", clip.c_str(), line.c_str());
        }
        if (!lines.empty() && status < kExitCallFailed) status = kExitCallFailed;
        if (json) std::fputs("}\n", stdout);
        std::fflush(stdout);
        if (walk.FailureCount() > 0 && status < kExitProblems) status = kExitProblems;
        return status > verdict.status ? status : verdict.status;
    };
    if (json) std::fputs(", \"tracks\": ", stdout);
    AMA::ISampleMapping* mapping = verdict.opened.mapping.Get();
    if (!mapping) {
        walk.CountFailure("GetSampleMapping");
        if (json) std::fputs(JsonError(ACF_E_POINTER).c_str(), stdout);
        else std::printf("  GetSampleMapping failed: %s\n", FormatResult(ACF_E_POINTER).c_str());
        return finish(kExitCallFailed);
    }
    if (json) std::fputs("[", stdout);
    const int status = walk.Print(mapping, mapping->GetNumberOfTracks());
    if (json) std::fputs("]", stdout);
    if (json && !walk.Note().empty()) std::printf(", \"note\": %s", JsonString(walk.Note()).c_str());
    return finish(status);
}

int ParseSamplesOptions(const std::vector<std::string>& args, SamplesOptions* options) {
    const std::vector<Option> table = {
        Flag("--json", &options->json),
        Flag("--all", &options->all),
        Flag("--problems", &options->problemsOnly),
        Value("--track", "a track number", [options](const std::string& number) {
            const bool digits = !number.empty() && number.size() <= 10 &&
                                number.find_first_not_of("0123456789") == std::string::npos;
            const unsigned long long value = digits ? std::stoull(number) : 0;
            if (!digits || value > 0xFFFFFFFFull) return false;
            options->oneTrack = true;
            options->track = static_cast<acfUInt32>(value);
            return true;
        }),
    };
    OptionRules rules;
    rules.command = "samples";
    const int parsed = ParseOptions(args, table, rules, &options->clips);
    if (parsed != kExitOk) return parsed;
    if (options->clips.empty()) {
        std::fprintf(stderr, "msphost: samples needs a clip (see --help)\n");
        return kExitUsage;
    }
    return kExitOk;
}

int RunSamples(Session& session, const std::vector<std::string>& args) {
    SamplesOptions options;
    const int parsed = ParseSamplesOptions(args, &options);
    if (parsed != kExitOk) return parsed;
    return RunClips(ExpandClips(options.clips), options.json, [&](const std::string& clip, Verdict* verdict) {
        return SampleClip(session, clip, options, verdict);
    });
}

// Before the plug-in is loaded: usage errors first, and a JSON stdout kept free of
// the session's own lines.
int PrepareSamples(Session& session, const std::vector<std::string>& args) {
    SamplesOptions options;
    const int parsed = ParseSamplesOptions(args, &options);
    if (parsed == kExitOk && options.json) session.SetReportStream(stderr);
    return parsed;
}

#ifdef KP_HAVE_FRAMES
int RunFrames(Session& session, const std::vector<std::string>& args) {
    return msphost::RunFrames(session.Host(), args);
}
// stdout carries the pictures' checksums: the session's own lines go to stderr.
int PrepareFrames(Session& session, const std::vector<std::string>& args) {
    session.SetReportStream(stderr);
    return msphost::CheckFramesArgs(args);
}
#else
int RunFrames(Session&, const std::vector<std::string>&) { return kExitUsage; }
int PrepareFrames(Session&, const std::vector<std::string>&) {
    std::fprintf(stderr, "msphost: frames is not in this build (it needs libavcodec, libavutil and libswscale)\n");
    return kExitUsage;
}
#endif

struct Command {
    const char* name;     // "" for the default command
    const char* usage;
    const char* summary;
    bool printRegistration;
    int (*run)(Session&, const std::vector<std::string>&);
    // Optional: checks the arguments before the plug-in is loaded (kExitOk or
    // kExitUsage). A command with it also takes options of its own.
    int (*prepare)(Session&, const std::vector<std::string>&);
};

const Command kCommands[] = {
    {"", "[CLIP|DIR...] [--brief | --json] [--problems] [--all] [--fixed-identity]", "info on the clips given, or on the bundled sample clips without any", false,
     RunInfo, PrepareInfo},
    {"info", "[CLIP|DIR...] [--brief | --json] [--problems] [--all] [--fixed-identity]",
     "for each clip what the editor gets: the verdict and its problems; the tracks as\n"
     "      the sample mapping gives them (kind, samples, channels, stride) with the edit\n"
     "      rate (and frame rate), duration and format (picture shown and stored,\n"
     "      compression, frame layout; audio rate and format)\n"
     "      of the master clip; its start timecode (hh:mm:ss:ff, ';' with drop frame),\n"
     "      master and source mob names and IDs and locator, or one line saying why the\n"
     "      editor gets no master clip; the first GOPs of the video in stored and display\n"
     "      order with what each picture depends on; the failed calls. --brief: one\n"
     "      line per clip: verdict, duration, WIDTHxHEIGHT codec rate, start timecode,\n"
     "      audio channels, file. --json: one document per clip and line (rates as the\n"
     "      plug-in gives them). --fixed-identity: mob IDs the AAF layer makes\n"
     "      count from one fixed ID for each clip (as aaf --fixed-identity), so that two\n"
     "      runs print the same. Without a clip: the bundled sample clips",
     false, RunInfo, PrepareInfo},
    {"samples", "CLIP|DIR... [--track N] [--json] [--problems] [--all]",
     "for each clip the verdict and, through its sample mapping, every video\n"
     "      sample (position, size, properties, dependencies, temporal offset) and every\n"
     "      audio run (position, sample size, contiguous samples and bytes), as a table or\n"
     "      as one JSON document per clip and line (--json); a failed call is shown in\n"
     "      place and counted. --track N: only that track. A track's walk stops after\n"
     "      1000 consecutive samples or runs failing with one result, with one summary\n"
     "      line (the result, the first failing sample, the samples not walked); --all\n"
     "      walks every sample",
     false, RunSamples, PrepareSamples},
#ifdef KP_HAVE_FRAMES
    {"frames", "CLIP|DIR... [--md5] [--seek N]... [--sheet FILE.png [--count K]]",
     "decodes each clip's video as the editor does: every sample's bytes where the\n"
     "      sample mapping puts them, in sample order, stamped with the display position\n"
     "      the temporal offsets give; checks that the pictures come out stamped 0, 1,\n"
     "      2, ... --md5: one line per picture in display order as ffmpeg's framemd5\n"
     "      prints it, and the MD5 of each audio track's bytes read by its contiguous\n"
     "      runs. --seek N: display picture N decoded from its sample and the samples\n"
     "      its dependencies name, followed on (the samples with the decoder's picture\n"
     "      types, and the MD5). --sheet FILE.png: K pictures (default 12, at most the\n"
     "      clip's) spread evenly from the first to the last, each decoded as --seek\n"
     "      does, as thumbnails with timecode and the plug-in's picture type (on red\n"
     "      with the decoder's type when they differ), under the clip's name, start\n"
     "      timecode and duration. A picture the answers do not produce in its place\n"
     "      gives status 4; problems with one sample go to stderr",
     false, RunFrames, PrepareFrames},
#else
    // Not in --help without the decoding libraries; says so when called.
    {"frames", "", nullptr, false, RunFrames, PrepareFrames},
#endif
    {"aaf", kAafUsage, kAafSummary, false, RunAaf, PrepareAaf},
    {"plugin", "",
     "the plug-in's registration as the editor reads it (plug-in and components: names,\n"
     "      IDs, version numbers), its log messages, ACFShutdown and ACFCanUnloadNow",
     true, RunPlugin, PreparePlugin},
};

const char* const kExitTable =
    "exit status, the same in every command (the highest that applies):\n"
    "  0  every clip links\n"
    "  1  some clip links with problems (failed calls about single samples included)\n"
    "  2  usage error\n"
    "  3  some clip does not link (no file, no permission, empty, another format or\n"
    "     codec, cut short, the plug-in does not take it, or no master clip), or a\n"
    "     folder could not be read\n"
    "  4  a call on a clip as a whole failed unexpectedly, or a file could not be written\n"
    "  5  the plug-in could not be loaded, registered or started\n";

const char* const kClipsText =
    "A CLIP may be a folder (DIR): it is walked with its subfolders, each folder's\n"
    "entries in the byte order of their names, for files named .mp4 or .avi in any\n"
    "case; links to files are followed, links to folders are not; names starting with\n"
    "'.' (and hidden entries on Windows) are skipped; a file reached twice is taken\n"
    "once. After more than one clip, a summary: clips per verdict, the duration of\n"
    "the clips that link, the clips that do not link with their reasons, the entries\n"
    "skipped and the folders that could not be read (--json: a last document\n"
    "{\"summary\": {...}}).\n"
    "--problems (info, samples, aaf): only the clips with a problem are shown; the\n"
    "summary stays. On a terminal, a run longer than a second shows its progress on\n"
    "stderr (never with --json).\n";

// One command's usage, for msphost COMMAND --help.
void PrintCommandHelp(const Command& command) {
    const bool clips = std::strcmp(command.name, "plugin") != 0;
    std::printf("usage: msphost [--plugin PATH] [--log] %s%s%s\n\n      %s\n\n%s%s%s", command.name,
                *command.name ? " " : "", command.usage, command.summary ? command.summary : "",
                clips ? kClipsText : "", clips ? "\n" : "", kExitTable);
}

void PrintHelp() {
    std::printf(
        "usage: msphost [--plugin PATH] [--log] [COMMAND] [ARGS...]\n"
        "       msphost [CLIP...]     (info; without a clip, on the bundled sample clips)\n"
        "\n"
        "Loads the media-stream plug-in as the editor does (ACFRegisterPlugin,\n"
        "ACFRegisterComponent, ACFStartup), runs the command, releases everything, shuts\n"
        "the plug-in down and checks ACFCanUnloadNow.\n"
        "\n"
        "options:\n"
        "  --plugin PATH  the plug-in library (default: %s beside msphost, or in\n"
        "                 ../plugin from msphost's folder, as the packages lay it out)\n"
        "  --log          show the plug-in's log messages, ACFShutdown and ACFCanUnloadNow\n"
        "  --version      msphost's version and the plug-in's registration numbers\n"
        "  --help         this text (also: msphost help [COMMAND])\n"
        "\n"
        "commands:\n",
        KP_PLUGIN_FILE_NAME);
    for (const Command& command : kCommands)
        if (command.summary) std::printf("  msphost %s%s%s\n      %s\n", command.name, *command.name ? " " : "", command.usage,
                    command.summary);
    std::printf(
        "\n"
        "Every command that reads clips gives each clip a verdict: links, links with\n"
        "problems (each with a code and a sentence), or does not link (one line on stderr\n"
        "saying why). --json: one JSON document per clip and line (JSON Lines) with\n"
        "\"file\", \"verdict\", \"problems\", \"result\" and \"log\". COMMAND --help: that\n"
        "command alone.\n\n%s\n%s", kClipsText, kExitTable);
}

std::string ExecutableDir(const char* argv0) {
    std::error_code error;
    std::filesystem::path exe;
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]));
    if (n > 0 && n < sizeof buffer / sizeof buffer[0]) exe = std::filesystem::path(std::wstring(buffer, n));
#elif defined(__APPLE__)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) == 0) exe = buffer;
#else
    exe = std::filesystem::read_symlink("/proc/self/exe", error);
#endif
    if (exe.empty() && argv0 != nullptr) exe = std::filesystem::absolute(std::filesystem::u8path(argv0), error);
    return exe.parent_path().u8string();
}

// The plug-in beside msphost (the build tree), else in ../plugin from it (the
// package's layout, where the plug-in's folder holds it alone); the first when
// neither is there, for the message that says so.
std::string DefaultPlugin(const std::string& exeDir) {
    const std::filesystem::path beside = std::filesystem::u8path(exeDir) / KP_PLUGIN_FILE_NAME;
    const std::filesystem::path packaged = std::filesystem::u8path(exeDir) / ".." / "plugin" / KP_PLUGIN_FILE_NAME;
    std::error_code error;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(packaged, error))
        return packaged.lexically_normal().u8string();
    return beside.u8string();
}

// The command a first word names, or null.
const Command* FindCommand(const std::string& word) {
    for (const Command& command : kCommands)
        if (*command.name && word == command.name) return &command;
    return nullptr;
}

// Every command's name, for the line that says a word is none of them.
std::string CommandNames() {
    std::string names;
    for (const Command& command : kCommands)
        if (*command.name && command.summary) names += (names.empty() ? "" : ", ") + std::string(command.name);
    return names;
}

// A first word that names no file and has no path separator nor extension was
// meant as a command (a mistyped one); a clip is a path.
bool LooksLikeCommand(const std::string& word) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::u8path(word), error)) return false;
    return word.find_first_of("/\\.:") == std::string::npos;
}

// 0 when parsed, kExitUsage (reason printed) or -1 for --help.
int ParseArgs(int argc, char** argv, Options* options) {
    // The command is the first word that is no option (nor --plugin's path); a
    // command with options of its own gets its options and "--" passed on.
    const Command* command = nullptr;
    int commandIndex = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--plugin") {
            ++i;
        } else if (arg.size() <= 1 || arg[0] != '-') {
            // "help" and "help COMMAND", as many tools take them, when no file is so named.
            if (arg == "help" && LooksLikeCommand(arg)) {
                const Command* asked = i + 1 < argc ? FindCommand(argv[i + 1]) : nullptr;
                options->command = asked ? asked->name : "";
                return -1;
            }
            command = FindCommand(arg);
            if (command) commandIndex = i;
            else if (LooksLikeCommand(arg)) {
                std::fprintf(stderr, "msphost: %s is neither a command (%s) nor a file (see --help)\n", arg.c_str(),
                             CommandNames().c_str());
                return kExitUsage;
            }
            break;
        }
    }
    // Without a command word the default command's options are taken.
    const Command* effective = command != nullptr ? command : &kCommands[0];
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        if (i != commandIndex) words.emplace_back(argv[i]);
    auto help = [&](const std::string*) {
        options->command = command ? command->name : "";
        return -1;
    };
    auto plugin = [&](const std::string& path) {
        options->plugin = path;
        return !path.empty();
    };
    const std::vector<Option> table = {
        {"--help", false, help},
        {"-h", false, help},
        Flag("--log", &options->log),
        Flag("--version", &options->version),
        Value("--plugin", "a path", plugin),
    };
    OptionRules rules;
    // A command with options of its own gets them, and "--", passed on.
    rules.passOthers = effective->prepare != nullptr;
    std::vector<std::string> args;
    const int parsed = ParseOptions(words, table, rules, &args);
    if (parsed != 0) return parsed;
    // Anything else is a clip of the default command (write ./NAME for a clip
    // named like a command).
    options->command = command ? command->name : "";
    options->args = std::move(args);
    return 0;
}

int Run(int argc, char** argv) {
    Options options;
    const int parsed = ParseArgs(argc, argv, &options);
    if (parsed == -1) {
        const Command* asked = FindCommand(options.command);
        if (asked && asked->summary) PrintCommandHelp(*asked);
        else PrintHelp();
        return kExitOk;
    }
    if (parsed != 0) return parsed;

    const Command* command = nullptr;
    for (const Command& candidate : kCommands)
        if (options.command == candidate.name) command = &candidate;
    if (command == nullptr) return kExitUsage;

    const std::string dir = ExecutableDir(argc > 0 ? argv[0] : nullptr);
    if (options.plugin.empty()) options.plugin = DefaultPlugin(dir);

    Session session;
    session.SetExeDir(dir);
    session.SetVerbose(options.log);
    if (options.version) {
        std::printf("msphost %s\n", KP_MSPHOST_VERSION);
        int status = session.Begin(options.plugin);
        if (status == kExitOk) {
            const kphost::PluginRegistration& plugin = session.Host().Plugin();
            std::printf("plug-in %s %u, %u (%s)\n", plugin.name.c_str(), plugin.majorVersion, plugin.minorVersion,
                        options.plugin.c_str());
            for (const kphost::ComponentRegistration& component : session.Host().Components())
                std::printf("component %s %u, %u\n", component.name.c_str(), component.majorVersion,
                            component.minorVersion);
        }
        const int ended = session.End();
        return ended > status ? ended : status;
    }
    if (command->prepare) {
        const int prepared = command->prepare(session, options.args);
        if (prepared != kExitOk) return prepared;
    }
    int status = session.Begin(options.plugin);
    if (status == kExitOk) {
        if (command->printRegistration) PrintRegistration(session.Host(), options.plugin);
        status = command->run(session, options.args);
    }
    const int ended = session.End();
    return ended > status ? ended : status;
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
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

}  // namespace

#ifdef _WIN32
// Arguments in UTF-16 from the system, passed on in UTF-8 like everywhere else, so
// that any clip path arrives whole; output lines end in LF as in the other builds.
int wmain(int argc, wchar_t** wargv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? static_cast<size_t>(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, &arg[0], n, nullptr, nullptr);
        arg.resize(std::strlen(arg.c_str()));
        args.push_back(arg);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return Main(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Main(argc, argv); }
#endif
