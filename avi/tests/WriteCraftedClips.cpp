// Writes the crafted AVI files of CraftedClips.h into a folder, as NAME.avi, for
// scripts/make-avi-crafted-clips.sh (ffprobe's view of them, the fuzzing corpus).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CraftedClips.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const avitest::CraftedClip& clip : avitest::CraftedClips()) {
        const avitest::Bytes bytes = clip.build();
        std::ofstream out(folder / (std::string(clip.name) + ".avi"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
