#include "MsphostProgress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace msphost {

namespace {

// A picture count redrawn more often than this only flickers.
constexpr double kRedraw = 0.1;
// Longer names are cut from the front: the end tells clips apart.
constexpr size_t kNameWidth = 48;

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<CProgress>& Instance() {
    static std::unique_ptr<CProgress> progress;
    return progress;
}

}  // namespace

CProgress::CProgress(bool terminal, bool json, double delay, Clock clock, Writer write)
    : m_bOn(Shows(terminal, json)),
      m_Delay(delay),
      m_Clock(std::move(clock)),
      m_Write(std::move(write)),
      m_Start(m_Clock ? m_Clock() : 0) {}

void CProgress::Clip(size_t index, size_t count, const std::string& name) {
    if (!m_bOn) return;
    const std::string shown = name.size() > kNameWidth ? "..." + name.substr(name.size() - kNameWidth + 3) : name;
    m_Clip = "clip " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + shown;
    Draw(m_Clip, true);
    m_Unit.clear();  // the clip's first count shows at once
}

void CProgress::Count(const char* unit, uint64_t done, uint64_t total) {
    if (!m_bOn) return;
    if (done >= total) {
        Clear();
        return;
    }
    // A count of another kind than the last shows at once. Called per sample: the
    // text is made only when it is drawn.
    const bool fresh = m_Unit != unit;
    if (fresh) m_Unit = unit;
    if (!Due(fresh)) return;
    const unsigned percent = total ? static_cast<unsigned>(done * 100.0 / static_cast<double>(total)) : 0;
    const std::string counts = unit + (" " + std::to_string(done)) + " of " + std::to_string(total) + " (" +
                               std::to_string(percent) + "%)";
    Draw(m_Clip.empty() ? counts : m_Clip + ", " + counts, fresh);
}

void CProgress::Clear() {
    if (!m_bOn || m_Shown == 0) return;
    m_Write("\r" + std::string(m_Shown, ' ') + "\r");
    m_Shown = 0;
}

bool CProgress::Due(bool force) const {
    const double now = m_Clock();
    if (now - m_Start < m_Delay) return false;
    return force || m_LastDraw < 0 || now - m_LastDraw >= kRedraw;
}

void CProgress::Draw(const std::string& text, bool force) {
    if (!Due(force)) return;
    m_LastDraw = m_Clock();
    // Blanks over what is left of a longer line before; no terminal escapes, so the
    // Windows console shows it too.
    std::string line = "\r" + text;
    if (m_Shown > text.size()) line += std::string(m_Shown - text.size(), ' ') + "\r" + text;
    m_Write(line);
    m_Shown = text.size();
}

void SetUpProgress(bool json) {
    double delay = 1.0;
    if (const char* after = std::getenv("MSPHOST_PROGRESS_AFTER"); after && *after) {
        char* end = nullptr;
        const double value = std::strtod(after, &end);
        if (end && *end == '\0' && value >= 0 && value < 1e6) delay = value;
    }
    Instance() = std::make_unique<CProgress>(StderrIsTerminal(), json, delay, SteadySeconds, [](const std::string& text) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    });
}

CProgress& Progress() {
    std::unique_ptr<CProgress>& progress = Instance();
    if (!progress) progress = std::make_unique<CProgress>(false, false, 0, nullptr, nullptr);
    return *progress;
}

}  // namespace msphost
