// msphost frames against ffmpeg on the same generated clip: every picture decoded
// through the plug-in's answers and checksummed (frames --md5) against ffmpeg's
// framemd5, and decoded alone (frames, which checks the display order) against
// ffmpeg decoding into nothing. Both decoders single-threaded: msphost's always
// is (its pictures must come out in stream order), ffmpeg is run with -threads 1.
//
// The clip: 1920x1080 29.97i MPEG-2 long GOP (15, two B-pictures, open GOPs) at
// 4 Mbit/s, xdv2-tagged QuickTime structure as ffmpeg writes it (no sdtp, no clip
// XML: the plug-in types the pictures from their headers). One minute is encoded,
// then copied end to end to the length asked (a minute, ten, an hour), in a temporary
// folder removed at exit; the argument is the length in minutes.
//
// Counters, each for msphost and ffmpeg: CPU time (user and system, of the child
// process: the machine may be shared), wall time, and their ratios (msphost's over
// ffmpeg's; the goal is at most 1.2). The iteration time is msphost's wall time.
// The benchmark fails when the two disagree on any picture's size or checksum.
// KP_FRAMES_BENCH_MSPHOST names another msphost to time (an older build, say).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
    bool ok = false;
    double cpu = 0;   // seconds, user and system
    double wall = 0;  // seconds
    std::string failure;
};

// Runs a command (found on PATH), its output to out (or discarded), and waits.
RunResult Run(const std::vector<std::string>& command, const std::string& out) {
    RunResult result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.failure = "cannot start " + command[0];
        return result;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        result.failure = "lost " + command[0];
        return result;
    }
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // msphost's status 1 is the verdict of a clip without clip XML: it still decodes.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.ok = code == 0 || (code == 1 && command[0] != "ffmpeg");
    if (!result.ok) result.failure = command[0] + " exited with " + std::to_string(code);
    return result;
}

// The generated clips by length, in one temporary folder removed at exit.
class CClips {
public:
    ~CClips() {
        std::error_code error;
        if (!m_Dir.empty()) fs::remove_all(m_Dir, error);
    }

    // The clip of the length, made on first use; "" with *why when it cannot be.
    std::string Get(int minutes, std::string* why) {
        const auto found = m_Clips.find(minutes);
        if (found != m_Clips.end()) return found->second;
        if (m_Dir.empty()) {
            m_Dir = fs::temp_directory_path() / ("kp_frames_bench_" + std::to_string(getpid()));
            fs::create_directories(m_Dir);
        }
        const std::string minute = (m_Dir / "minute.mov").string();
        if (!fs::exists(minute)) {
            const RunResult made = Run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                        "-i", "testsrc2=s=1920x1080:r=30000/1001:d=60", "-c:v", "mpeg2video", "-flags",
                                        "+ildct+ilme", "-top", "1", "-g", "15", "-bf", "2", "-b:v", "4M", "-maxrate", "4M",
                                        "-bufsize", "2M", "-vtag", "xdv2", "-aspect", "16:9", "-f", "mov", minute},
                                       "");
            if (!made.ok) {
                *why = "cannot make the clip: " + made.failure;
                return std::string();
            }
        }
        const std::string clip = (m_Dir / ("clip_" + std::to_string(minutes) + "min.mp4")).string();
        const RunResult copied = Run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-stream_loop",
                                      std::to_string(minutes - 1), "-i", minute, "-c", "copy", "-vtag", "xdv2", "-f",
                                      "mov", clip},
                                     "");
        if (!copied.ok) {
            *why = "cannot make the clip: " + copied.failure;
            return std::string();
        }
        m_Clips[minutes] = clip;
        return clip;
    }

    fs::path Dir() const { return m_Dir; }

private:
    fs::path m_Dir;
    std::map<int, std::string> m_Clips;
};

CClips& Clips() {
    static CClips clips;
    return clips;
}

// The per-picture lines of a framemd5 listing ("0, dts, pts, duration, size, hash").
std::vector<std::string> PictureLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("0,", 0) == 0) lines.push_back(line);
    return lines;
}

// Runs both commands ("CLIP" in them stands for the clip) and reports their times;
// with checksums, their per-picture lines must agree.
void Compare(benchmark::State& state, std::vector<std::string> msphost, std::vector<std::string> ffmpeg,
             bool checksums) {
    if (const char* other = std::getenv("KP_FRAMES_BENCH_MSPHOST")) msphost[0] = other;
    std::string why;
    const std::string clip = Clips().Get(static_cast<int>(state.range(0)), &why);
    if (clip.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto* command : {&msphost, &ffmpeg})
        for (std::string& arg : *command)
            if (arg == "CLIP") arg = clip;
    const std::string outMsphost = checksums ? (Clips().Dir() / "msphost.framemd5").string() : std::string();
    const std::string outFfmpeg = checksums ? (Clips().Dir() / "ffmpeg.framemd5").string() : std::string();
    RunResult a, b;
    for (auto _ : state) {
        a = Run(msphost, outMsphost);
        b = Run(ffmpeg, outFfmpeg);
        if (!a.ok || !b.ok) {
            state.SkipWithError((a.ok ? b.failure : a.failure).c_str());
            return;
        }
        state.SetIterationTime(a.wall);
    }
    if (checksums) {
        const std::vector<std::string> got = PictureLines(outMsphost), want = PictureLines(outFfmpeg);
        if (got.empty() || got != want) {
            state.SkipWithError(("msphost and ffmpeg disagree: " + std::to_string(got.size()) + " and " +
                                 std::to_string(want.size()) + " pictures")
                                    .c_str());
            return;
        }
        state.counters["pictures"] = static_cast<double>(got.size());
    }
    state.counters["msphost_cpu_s"] = a.cpu;
    state.counters["ffmpeg_cpu_s"] = b.cpu;
    state.counters["cpu_ratio"] = b.cpu > 0 ? a.cpu / b.cpu : 0;
    state.counters["msphost_wall_s"] = a.wall;
    state.counters["ffmpeg_wall_s"] = b.wall;
    state.counters["wall_ratio"] = b.wall > 0 ? a.wall / b.wall : 0;
}

// frames --md5 against ffmpeg -threads 1 -f framemd5.
void BM_FramesMD5(benchmark::State& state) {
    Compare(state, {KP_MSPHOST_PATH, "frames", "--md5", "CLIP"},
            {"ffmpeg", "-nostdin", "-threads", "1", "-i", "CLIP", "-map", "0:v", "-f", "framemd5", "-"}, true);
}

// frames (the order check, no checksum) against ffmpeg -threads 1 decoding into nothing.
void BM_FramesDecode(benchmark::State& state) {
    Compare(state, {KP_MSPHOST_PATH, "frames", "CLIP"},
            {"ffmpeg", "-nostdin", "-threads", "1", "-i", "CLIP", "-map", "0:v", "-f", "null", "-"}, false);
}

BENCHMARK(BM_FramesMD5)->Arg(1)->Arg(10)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FramesDecode)->Arg(1)->Arg(10)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
