// msphost's progress line: clip k of n, the samples walked or pictures decoded, on
// stderr while a command works. Shown only where a person watches (stderr is a
// terminal, the output is not JSON) and only once the run has taken about a second,
// so that short runs and everything a script reads stay as they were.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace msphost {

class CProgress {
public:
    using Clock = std::function<double()>;                    // seconds, steady
    using Writer = std::function<void(const std::string&)>;  // raw text to the terminal

    // terminal: stderr is a terminal; json: the output is JSON. delay: seconds of
    // work before the line first shows.
    CProgress(bool terminal, bool json, double delay, Clock clock, Writer write);

    // Whether this run shows progress at all.
    static bool Shows(bool terminal, bool json) { return terminal && !json; }

    // The clip now worked on (index from 0).
    void Clip(size_t index, size_t count, const std::string& name);
    // Units of the clip's work done of its total: "picture" (frames decodes), "sample"
    // (the walk over a track). The line goes once done reaches total.
    void Count(const char* unit, uint64_t done, uint64_t total);
    // Takes the line away before other output; nothing when none is shown.
    void Clear();

private:
    // Whether a line may be drawn now: the delay passed, and force or the redraw time.
    bool Due(bool force) const;
    void Draw(const std::string& text, bool force);

    bool m_bOn;
    double m_Delay;
    Clock m_Clock;
    Writer m_Write;
    double m_Start;
    double m_LastDraw = -1;
    size_t m_Shown = 0;  // characters of the line on the terminal
    std::string m_Clip;  // "clip k of n: NAME"
    std::string m_Unit;  // of the last count shown
};

// The one progress line of this process, on stderr. Set up once the command knows
// whether it prints JSON; until then (and in tests) it shows nothing. The delay is
// MSPHOST_PROGRESS_AFTER seconds when set, else 1.
void SetUpProgress(bool json);
CProgress& Progress();

}  // namespace msphost
