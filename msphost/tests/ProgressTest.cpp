// msphost's progress line: only on a terminal, never with JSON, only after the delay,
// and never left behind under other output.
#include <gtest/gtest.h>

#include <string>

#include "MsphostProgress.h"

namespace {

using msphost::CProgress;

struct Fixture {
    double now = 100;  // the stand-in clock, in seconds
    std::string written;
    CProgress Make(bool terminal, bool json, double delay = 1.0) {
        return CProgress(terminal, json, delay, [this] { return now; },
                         [this](const std::string& text) { written += text; });
    }
};

TEST(ProgressTest, ShowsOnlyOnATerminalWithoutJsonAfterTheDelay) {
    const struct {
        bool terminal, json;
        double elapsed;
        bool shown;
    } kCases[] = {
        {false, false, 5.0, false},  // stderr a file or a pipe
        {true, true, 5.0, false},    // JSON output
        {false, true, 5.0, false},
        {true, false, 0.5, false},   // a short run
        {true, false, 1.0, true},
        {true, false, 5.0, true},
    };
    for (const auto& c : kCases) {
        Fixture f;
        CProgress progress = f.Make(c.terminal, c.json);
        f.now += c.elapsed;
        progress.Clip(1, 5, "card/b.MP4");
        progress.Count("picture", 10, 100);
        progress.Clear();
        const std::string where = "terminal " + std::to_string(c.terminal) + ", json " + std::to_string(c.json) +
                                  ", after " + std::to_string(c.elapsed) + " s";
        if (c.shown)
            EXPECT_EQ(f.written.rfind("\rclip 2 of 5: card/b.MP4", 0), 0u) << where << ": " << f.written;
        else
            EXPECT_EQ(f.written, "") << where;
    }
}

TEST(ProgressTest, CountsRedrawAtMostTenTimesASecondAndClearWhenDone) {
    Fixture f;
    CProgress progress = f.Make(true, false, 0);
    progress.Clip(0, 1, "a.mp4");
    f.written.clear();
    progress.Count("picture", 1, 200);
    EXPECT_EQ(f.written, "\rclip 1 of 1: a.mp4, picture 1 of 200 (0%)");
    f.written.clear();
    f.now += 0.05;
    progress.Count("picture", 2, 200);
    EXPECT_EQ(f.written, "");
    f.now += 0.06;
    progress.Count("picture", 100, 200);
    EXPECT_EQ(f.written, "\rclip 1 of 1: a.mp4, picture 100 of 200 (50%)");
    // The last picture takes the line away: what follows starts on a clean line.
    f.written.clear();
    progress.Count("picture", 200, 200);
    const std::string blank(std::string("clip 1 of 1: a.mp4, picture 100 of 200 (50%)").size(), ' ');
    EXPECT_EQ(f.written, "\r" + blank + "\r");
    f.written.clear();
    progress.Clear();
    EXPECT_EQ(f.written, "") << "nothing shown, nothing to take away";
    // Another kind of count (the decode after the walk) shows at once.
    progress.Count("sample", 3, 15);
    f.written.clear();
    progress.Count("picture", 1, 15);
    EXPECT_EQ(f.written, "\rclip 1 of 1: a.mp4, picture 1 of 15 (6%)");
}

TEST(ProgressTest, AShorterLineBlanksWhatWasLeftAndLongNamesKeepTheirEnd) {
    Fixture f;
    CProgress progress = f.Make(true, false, 0);
    progress.Clip(9, 10, "a-rather-long-folder-name/another-folder/and-a-clip-name-0001.MP4");
    EXPECT_EQ(f.written, "\rclip 10 of 10: ...-name/another-folder/and-a-clip-name-0001.MP4");
    const size_t shown = f.written.size() - 1;
    f.written.clear();
    progress.Clip(10, 11, "x.avi");
    const std::string line = "clip 11 of 11: x.avi";
    EXPECT_EQ(f.written, "\r" + line + std::string(shown - line.size(), ' ') + "\r" + line);
}

}  // namespace
