// msphost samples: the walk over every sample of a clip's tracks; and the helpers
// the commands share.
#include "MsphostSamples.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "HostTypes.h"
#include "Msphost.h"
#include "MsphostWalk.h"

namespace msphost {

using kphost::FormatResult;

// Formats a frame count as HH:MM:SS:FF, with ';' before the frames when drop is set, or returns
// "?" for a negative frame or a non-positive rate. With drop set and a counting rate of 30 or
// more, the two frame numbers skipped each minute, except every tenth minute, are added back. At
// 30 fps drop, frame 1800 becomes 1802, which prints as 00:01:00;02.
std::string TimecodeText(long long frame, long long fps, bool drop) {
    if (fps <= 0 || frame < 0) return "?";
    // The rates 60, 50 and 48 count in pairs at half the rate. At 60 fps, frame 7 splits into odd
    // 1 and frame 3 at a rate of 30, and ff becomes 2*3+1, giving 00:00:00:07.
    const bool halved = fps == 60 || fps == 50 || fps == 48;
    const long long r = halved ? fps / 2 : fps;
    long long odd = 0;
    if (halved) {
        odd = frame % 2;
        frame /= 2;
    }
    if (drop && r >= 30) {
        const long long perMinute = 60 * r - 2;
        const long long perTen = 10 * perMinute + 2;
        const long long tens = frame / perTen;
        const long long rest = frame % perTen;
        // Each full ten-minute block adds 18 (2 in each of nine minutes). The first two frames of
        // a block belong to its tenth minute, which keeps all its numbers, so they add nothing.
        frame += 18 * tens + (rest < 2 ? 0 : 2 * ((rest - 2) / perMinute));
    }
    long long ff = frame % r;
    const long long ss = frame / r % 60;
    const long long mm = frame / (60 * r) % 60;
    const long long hh = frame / (3600 * r);
    if (halved) ff = 2 * ff + odd;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld", hh, mm, ss, drop ? ';' : ':', ff);
    return text;
}

namespace {

// A value the plug-in answered prints as a decimal number, and a failed call prints as {"error":
// N}.
std::string JsonValue(const Answer<acfUInt64>& a) {
    return a.Ok() ? std::to_string(a.value) : JsonError(a.result);
}
std::string JsonValue(const Answer<acfUInt32>& a) {
    return a.Ok() ? std::to_string(a.value) : JsonError(a.result);
}
std::string JsonValue(const Answer<acfSInt64>& a) {
    return a.Ok() ? std::to_string(a.value) : JsonError(a.result);
}

std::string TextError(ACFRESULT result) { return "error " + FormatResult(result); }

template <class T>
std::string TextValue(const Answer<T>& a) {
    return a.Ok() ? std::to_string(a.value) : TextError(a.result);
}
// Pads to at least eight hex digits, so 5 prints as 0x00000005.
std::string TextHex(const Answer<acfUInt64>& a) {
    if (!a.Ok()) return TextError(a.result);
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(a.value));
    return text;
}

}  // namespace

// Formats into a 512-byte buffer first. vsnprintf returns the full length even when it truncates,
// so a longer line is formatted again into a string of exactly that size. That second pass needs a
// fresh va_start because the first one used up args. An encoding error (n < 0) adds nothing.
void CSampleWalk::Add(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof line) {
        m_Out.append(line, static_cast<size_t>(n));
        return;
    }
    std::string longer(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&longer[0], longer.size(), format, args);
    va_end(args);
    longer.resize(static_cast<size_t>(n));
    m_Out += longer;
}

// Runs once the walk is done and writes the collected text to stdout after the track count. When
// one track was asked for and not yet shown, it walks only that track if it exists, or notes its
// absence otherwise. The result is kExitCallFailed if any shown track failed its sample count, its
// channel count or its kind.
int CSampleWalk::Print(AMA::ISampleMapping* mapping, acfUInt32 count) {
    // A track the clip does not have is a fact about the clip, not a failed call
    // (cards mix clips with two and with four audio tracks).
    if (m_Options.oneTrack && !m_bShownOne && m_Options.track < count) {
        std::map<std::string, uint64_t> ignored;  // beyond the tracks the verdict's walk believed
        WalkTrackAt(mapping, m_Options.track, m_Options.all, *this, &ignored);
    } else if (m_Options.oneTrack && !m_bShownOne) {
        m_Note = "no track " + std::to_string(m_Options.track) + " (the clip has " + std::to_string(count) + " track" +
                 (count == 1 ? "" : "s") + ")";
    }
    // The count is printed here, before m_Out, so it leads the output even though the track lines
    // were collected first.
    if (!m_bJson) std::printf("  %u track%s\n", count, count == 1 ? "" : "s");
    std::fputs(m_Out.c_str(), stdout);
    if (!m_bJson && !m_Note.empty()) std::printf("  %s\n", m_Note.c_str());
    return m_bHadTrackFailure ? kExitCallFailed : kExitOk;
}

// Sums the per-call failure counts, so two failed GetSampleSize calls and one failed
// GetSampleProperties give 3.
acfUInt64 CSampleWalk::FailureCount() const {
    acfUInt64 total = 0;
    for (const auto& f : m_Failures) total += f.second;
    return total;
}

void CSampleWalk::BeginTrack(const TrackAnswers& t) {
    if (!Shown(t.number)) return;
    if (m_Options.oneTrack) m_bShownOne = true;
    Count("GetNumberOfSamples", t.samples);
    Count("GetNumberOfChannels", t.channels);
    const bool audio = t.Audio();
    const bool video = t.Video();
    // A track that is neither audio nor video counts as one failed GetSampleStride.
    if (!audio && !video) CountFailure("GetSampleStride");
    if (!t.samples.Ok() || !t.channels.Ok() || (!audio && !video)) m_bHadTrackFailure = true;

    if (m_bJson) {
        // m_bFirstShown puts a comma between JSON track objects, but none before the first.
        if (!m_bFirstShown) m_Out += ", ";
        const std::string kind = audio ? "\"audio\"" : video ? "\"video\"" : JsonError(t.stride.result);
        Add("{\"track\": %u, \"kind\": %s, \"samples\": %s, \"channels\": %s", t.number, kind.c_str(),
            JsonValue(t.samples).c_str(), JsonValue(t.channels).c_str());
        if (audio) Add(", \"stride\": %s", JsonValue(t.stride).c_str());
    } else {
        const std::string kind = audio ? "audio" : video ? "video" : "kind unknown (" + TextError(t.stride.result) + ")";
        Add("  track %u: %s, %s samples, %s channel%s", t.number, kind.c_str(), TextValue(t.samples).c_str(),
            TextValue(t.channels).c_str(), t.channels.Ok() && t.channels.value == 1 ? "" : "s");
        if (audio) Add(", stride %s", TextValue(t.stride).c_str());
        m_Out += "\n";
    }
    m_bFirstShown = false;
    // Reset so the first sample of each track gets no leading comma.
    m_bFirstEntry = true;
    // The entries or runs array opens only when the sample count was answered and the kind is
    // known; EndTrack closes it under the same condition.
    if (!t.samples.Ok()) return;
    if (video) {
        if (m_bJson) m_Out += ", \"entries\": [";
        else Add("    %8s %12s %10s %12s %-24s %6s\n", "sample", "position", "size", "properties", "dependencies", "offset");
    } else if (audio) {
        if (m_bJson) m_Out += ", \"runs\": [";
        else Add("    %8s %12s %6s %10s %10s\n", "sample", "position", "size", "samples", "bytes");
    }
}

void CSampleWalk::Sample(const TrackAnswers& t, const SampleAnswers& a) {
    if (!Shown(t.number)) return;
    const unsigned long long sample = a.sample;
    Count("GetSamplePosition", a.position);
    Count("GetSampleSize", a.size);
    const char* separator = m_bFirstEntry ? "" : ", ";
    m_bFirstEntry = false;
    // Non-video tracks report contiguous runs instead of properties and dependencies.
    if (!t.Video()) {
        Count("GetNumberOfContiguousSamples", a.contiguousSamples);
        Count("GetNumberOfContiguousBytes", a.contiguousBytes);
        if (m_bJson)
            Add("%s{\"sample\": %llu, \"position\": %s, \"size\": %s, \"contiguous_samples\": %s, \"contiguous_bytes\": %s}",
                separator, sample, JsonValue(a.position).c_str(), JsonValue(a.size).c_str(),
                JsonValue(a.contiguousSamples).c_str(), JsonValue(a.contiguousBytes).c_str());
        else
            Add("    %8llu %12s %6s %10s %10s\n", sample, TextValue(a.position).c_str(), TextValue(a.size).c_str(),
                TextValue(a.contiguousSamples).c_str(), TextValue(a.contiguousBytes).c_str());
        return;
    }
    Count("GetSampleProperties", a.properties);
    for (const Answer<acfUInt64>& d : a.dependencies) Count("GetSampleDependency", d);
    Count("GetSampleTemporalOffset", a.offset);
    // For example, dependencies answering 3, failing, then 5 give "dependencies": [3, 5] with
    // "failed_dependencies": [{"dependency": 1, "error": N}].
    if (m_bJson) {
        // The dependencies answered; a failed one is its own field, by its number.
        std::string deps = "[", failedDeps;
        for (size_t k = 0; k < a.dependencies.size(); ++k) {
            const Answer<acfUInt64>& d = a.dependencies[k];
            if (d.Ok()) {
                deps += (deps.size() > 1 ? ", " : "") + std::to_string(d.value);
            } else {
                failedDeps += (failedDeps.empty() ? "" : ", ") + std::string("{\"dependency\": ") + std::to_string(k) +
                              ", \"error\": " + std::to_string(static_cast<unsigned long>(static_cast<acfUInt32>(d.result))) + "}";
            }
        }
        deps += "]";
        // A failed properties call turns the list into null, but any failed dependencies are still
        // added after it.
        if (!a.properties.Ok()) deps = "null";
        if (!failedDeps.empty()) deps += ", \"failed_dependencies\": [" + failedDeps + "]";
        Add("%s{\"sample\": %llu, \"position\": %s, \"size\": %s, \"properties\": %s, \"dependencies\": %s, "
            "\"temporal_offset\": %s}",
            separator, sample, JsonValue(a.position).c_str(), JsonValue(a.size).c_str(), JsonValue(a.properties).c_str(),
            deps.c_str(), JsonValue(a.offset).c_str());
    } else {
        std::string deps;
        if (!a.properties.Ok()) deps = "-";
        for (size_t k = 0; k < a.dependencies.size(); ++k) deps += (k ? ", " : "") + TextValue(a.dependencies[k]);
        // A video sample with no dependencies shows "-" in the text column.
        if (deps.empty()) deps = "-";
        Add("    %8llu %12s %10s %12s %-24s %6s\n", sample, TextValue(a.position).c_str(), TextValue(a.size).c_str(),
            TextHex(a.properties).c_str(), deps.c_str(), TextValue(a.offset).c_str());
    }
}

// Closes the entries array only where BeginTrack opened one; in JSON the track object is always
// closed. The sample count parameter is not used.
void CSampleWalk::EndTrack(const TrackAnswers& t, acfUInt64, const std::string& stopped) {
    if (!Shown(t.number)) return;
    if (t.samples.Ok() && (t.Video() || t.Audio())) {
        if (m_bJson) m_Out += "]";
        // The one line that ends a track whose walk stopped on a run of failures.
        if (!stopped.empty()) {
            if (m_bJson) Add(", \"stopped\": %s", JsonString(stopped).c_str());
            else Add("    %s\n", stopped.c_str());
        }
    }
    if (m_bJson) m_Out += "}";
}

// In JSON this continues an object the caller left open, hence the leading comma. In text it
// prints one line, such as "clip X: 3 failed calls (GetSampleSize 2, GetSampleProperties 1)", with
// the calls in the order Failures() yields them.
void PrintFailures(const std::string& clip, const CSampleWalk& walk, bool json) {
    if (json) {
        std::printf(", \"failed_calls\": {\"count\": %llu, \"calls\": {",
                    static_cast<unsigned long long>(walk.FailureCount()));
        bool first = true;
        for (const auto& f : walk.Failures()) {
            std::printf("%s%s: %llu", first ? "" : ", ", JsonString(f.first).c_str(),
                        static_cast<unsigned long long>(f.second));
            first = false;
        }
        std::fputs("}}", stdout);
        return;
    }
    std::printf("clip %s: %llu failed call%s", clip.c_str(), static_cast<unsigned long long>(walk.FailureCount()),
                walk.FailureCount() == 1 ? "" : "s");
    const char* separator = " (";
    for (const auto& f : walk.Failures()) {
        std::printf("%s%s %llu", separator, f.first.c_str(), static_cast<unsigned long long>(f.second));
        separator = ", ";
    }
    // With no failures the loop printed no " (", so nothing is closed.
    std::printf("%s\n", walk.FailureCount() ? ")" : "");
}

}  // namespace msphost
