// Preloaded into msphost by check_one_open.py (Linux): for each file the plug-in
// library itself opens with fopen (its readers' byte streams), writes "open PATH" to
// the file KPHOST_TRACE_OPENS names, and "parse PATH" when that stream first reads
// the file's first byte: a reader walking the file's boxes or chunks from the top
// (the moov parse of an MP4). A stream opened to read pictures starts elsewhere.
// Opens by anything else in the process (the sniffer, the decoder) are not counted.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Tracked {
    FILE* file;
    std::string path;
    bool parsed;
};

std::recursive_mutex g_Lock;  // the note's own fopen and fclose come back here
std::vector<Tracked>& Streams() {
    static std::vector<Tracked> streams;
    return streams;
}

template <class Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using FopenFn = FILE* (*)(const char*, const char*);

void Note(const char* kind, const std::string& path) {
    const char* log = std::getenv("KPHOST_TRACE_OPENS");
    if (log == nullptr || *log == '\0') return;
    static const FopenFn real = Real<FopenFn>("fopen");
    static const auto close = Real<int (*)(FILE*)>("fclose");
    if (FILE* out = real(log, "a")) {
        std::fprintf(out, "%s %s\n", kind, path.c_str());
        close(out);
    }
}

bool CalledFromPlugin(void* caller) {
    Dl_info info;
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr && std::strstr(info.dli_fname, "MSP_") != nullptr;
}

FILE* Open(const char* name, const char* path, const char* mode, void* caller) {
    const FopenFn real = Real<FopenFn>(name);
    FILE* file = real ? real(path, mode) : nullptr;
    if (file != nullptr && path != nullptr && CalledFromPlugin(caller)) {
        std::lock_guard<std::recursive_mutex> lock(g_Lock);
        Note("open", path);
        Streams().push_back({file, path, false});
    }
    return file;
}

// A read at offset on the stream (or its descriptor): the first at offset 0 is a parse.
void Read(FILE* file, int fd, long long offset) {
    if (offset != 0) return;
    std::lock_guard<std::recursive_mutex> lock(g_Lock);
    for (Tracked& t : Streams())
        if ((file != nullptr ? t.file == file : fileno(t.file) == fd) && !t.parsed) {
            t.parsed = true;
            Note("parse", t.path);
        }
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
    return Open("fopen", path, mode, __builtin_return_address(0));
}
__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
    return Open("fopen64", path, mode, __builtin_return_address(0));
}
__attribute__((visibility("default"))) int fclose(FILE* file) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_Lock);
        std::vector<Tracked>& streams = Streams();
        for (size_t i = 0; i < streams.size(); ++i)
            if (streams[i].file == file) {
                streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }
    static const auto real = Real<int (*)(FILE*)>("fclose");
    return real(file);
}
__attribute__((visibility("default"))) size_t fread(void* buffer, size_t size, size_t count, FILE* file) {
    Read(file, -1, ftello(file));
    static const auto real = Real<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
    return real(buffer, size, count, file);
}
__attribute__((visibility("default"))) ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    Read(nullptr, fd, offset);
    static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return real(fd, buffer, count, offset);
}
__attribute__((visibility("default"))) ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    Read(nullptr, fd, offset);
    static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    return real(fd, buffer, count, offset);
}
}
