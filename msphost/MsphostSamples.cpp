// msphost samples: the walk over every sample of a clip's tracks; and the helpers
// the commands share.
#include "MsphostSamples.h"

#include <cerrno>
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

namespace {


// The answer of one call: its value, or the failure code in its place.
template <class T>
struct Answer {
    ACFRESULT result = ACF_OK;
    T value{};
    bool Ok() const { return ACFSUCCEEDED(result); }
};

}  // namespace

size_t Utf8Length(const std::string& text, size_t i) {
    const size_t n = text.size();
    if (i >= n) return 0;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || len > n - i) return 0;
    const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
    bool valid = (c1 & 0xC0) == 0x80 && !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 > 0x9F) &&
                 !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F);
    for (size_t k = 2; valid && k < len; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    return valid ? len : 0;
}

// JSON text of a string: escapes what JSON requires; bytes that are not UTF-8
// become U+FFFD, so that every line stays a valid document.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (const size_t len = Utf8Length(text, i); len != 0) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

// A clip the host cannot read is not supported, whatever the plug-in would say.
bool CanReadFile(const std::string& path, std::string* why) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::u8path(path);
    if (!std::filesystem::is_regular_file(file, error)) {
        *why = error ? error.message() : "not a regular file";
        return false;
    }
#ifdef _WIN32
    FILE* stream = _wfopen(file.c_str(), L"rb");
#else
    FILE* stream = std::fopen(file.c_str(), "rb");
#endif
    if (stream == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    std::fclose(stream);
    return true;
}

std::string TimecodeText(long long frame, long long fps, bool drop) {
    if (fps <= 0 || frame < 0) return "?";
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

std::string JsonError(ACFRESULT result) {
    return "{\"error\": " + std::to_string(static_cast<unsigned long>(static_cast<acfUInt32>(result))) + "}";
}

namespace {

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
std::string TextHex(const Answer<acfUInt64>& a) {
    if (!a.Ok()) return TextError(a.result);
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(a.value));
    return text;
}

template <class T>
Answer<T> Count(CSampleWalk& walk, const char* call, Answer<T> a) {
    if (!a.Ok()) walk.CountFailure(call);
    return a;
}

}  // namespace

// Reports the tracks (all, or only the one asked for). Returns kExitOk, or
// kExitCallFailed when a call about a whole track failed.
int CSampleWalk::Tracks(const SamplesOptions& options) {
    const acfUInt32 count = m_pMapping->GetNumberOfTracks();
    if (!m_bJson) std::printf("  %u track%s\n", count, count == 1 ? "" : "s");
    // A track asked for beyond the count is asked all the same: its calls fail.
    if (options.oneTrack) return Track(options.track);
    int status = kExitOk;
    for (acfUInt32 track = 0; track < count; ++track) {
        if (m_bJson && track > 0) std::fputs(", ", stdout);
        if (Track(track) != kExitOk) status = kExitCallFailed;
    }
    return status;
}

acfUInt64 CSampleWalk::FailureCount() const {
    acfUInt64 total = 0;
    for (const auto& f : m_Failures) total += f.second;
    return total;
}


int CSampleWalk::Track(acfUInt32 track) {
    int status = kExitOk;
    Answer<acfUInt64> samples, stride;
    Answer<acfUInt32> channels;
    samples.result = m_pMapping->GetNumberOfSamples(track, &samples.value);
    Count(*this, "GetNumberOfSamples", samples);
    channels.result = m_pMapping->GetNumberOfChannels(track, &channels.value);
    Count(*this, "GetNumberOfChannels", channels);
    // Only audio tracks have a stride: the kind is what the interface answers.
    stride.result = m_pMapping->GetSampleStride(track, &stride.value);
    const bool audio = stride.Ok();
    const bool video = stride.result == ACF_E_NOTIMPL;
    if (!audio && !video) CountFailure("GetSampleStride");
    if (!samples.Ok() || !channels.Ok() || (!audio && !video)) status = kExitCallFailed;

    if (m_bJson) {
        const std::string kind = audio ? "\"audio\"" : video ? "\"video\"" : JsonError(stride.result);
        std::printf("{\"track\": %u, \"kind\": %s, \"samples\": %s, \"channels\": %s", track, kind.c_str(),
                    JsonValue(samples).c_str(), JsonValue(channels).c_str());
        if (audio) std::printf(", \"stride\": %s", JsonValue(stride).c_str());
    } else {
        const std::string kind =
            audio ? "audio" : video ? "video" : "kind unknown (" + TextError(stride.result) + ")";
        std::printf("  track %u: %s, %s samples, %s channel%s", track, kind.c_str(), TextValue(samples).c_str(),
                    TextValue(channels).c_str(), channels.Ok() && channels.value == 1 ? "" : "s");
        if (audio) std::printf(", stride %s", TextValue(stride).c_str());
        std::printf("\n");
    }
    if (samples.Ok() && video) Video(track, samples.value);
    if (samples.Ok() && audio) Audio(track, samples.value);
    if (m_bJson) std::fputs("}", stdout);
    return status;
}

void CSampleWalk::Video(acfUInt32 track, acfUInt64 samples) {
    if (m_bJson) std::fputs(", \"entries\": [", stdout);
    else
        std::printf("    %8s %12s %10s %12s %-24s %6s\n", "sample", "position", "size", "properties",
                    "dependencies", "offset");
    msphost::CFailureRun run(m_bAll);
    acfUInt64 sample = 0;
    for (; sample < samples; ++sample) {
        Answer<acfUInt64> position, size, properties;
        Answer<acfUInt32> dependencies;
        Answer<acfSInt64> offset;
        position.result = m_pMapping->GetSamplePosition(track, sample, &position.value);
        Count(*this, "GetSamplePosition", position);
        size.result = m_pMapping->GetSampleSize(track, sample, &size.value);
        Count(*this, "GetSampleSize", size);
        properties.result = m_pMapping->GetSampleProperties(track, sample, &properties.value, &dependencies.value);
        Count(*this, "GetSampleProperties", properties);
        // A count beyond any picture's is asked only this far.
        constexpr acfUInt32 kMaxDependencies = 256;
        std::vector<Answer<acfUInt64>> list;
        if (properties.Ok()) {
            const acfUInt32 n = dependencies.value < kMaxDependencies ? dependencies.value : kMaxDependencies;
            for (acfUInt32 k = 0; k < n; ++k) {
                Answer<acfUInt64> d;
                d.result = FaultedSampleCall("GetSampleDependency", sample,
                                             m_pMapping->GetSampleDependency(track, sample, k, &d.value));
                list.push_back(Count(*this, "GetSampleDependency", d));
            }
        }
        offset.result = m_pMapping->GetSampleTemporalOffset(track, sample, &offset.value);
        Count(*this, "GetSampleTemporalOffset", offset);
        const ACFRESULT results[] = {position.result, size.result, properties.result, offset.result};
        ACFRESULT worst = ACF_OK;
        for (const ACFRESULT r : results)
            if (ACFFAILED(r) && !ACFFAILED(worst)) worst = r;
        const bool goOn = run.Step(sample, worst);

        if (m_bJson) {
            // The dependencies answered; a failed one is its own field, by its number.
            std::string deps = "[", failedDeps;
            for (size_t k = 0; k < list.size(); ++k) {
                if (list[k].Ok()) {
                    deps += (deps.size() > 1 ? ", " : "") + std::to_string(list[k].value);
                } else {
                    failedDeps += (failedDeps.empty() ? "" : ", ") + std::string("{\"dependency\": ") + std::to_string(k) +
                                  ", \"error\": " + std::to_string(static_cast<unsigned long>(static_cast<acfUInt32>(list[k].result))) + "}";
                }
            }
            deps += "]";
            if (!properties.Ok()) deps = "null";
            if (!failedDeps.empty()) deps += ", \"failed_dependencies\": [" + failedDeps + "]";
            std::printf("%s{\"sample\": %llu, \"position\": %s, \"size\": %s, \"properties\": %s, "
                        "\"dependencies\": %s, \"temporal_offset\": %s}",
                        sample ? ", " : "", static_cast<unsigned long long>(sample), JsonValue(position).c_str(),
                        JsonValue(size).c_str(), JsonValue(properties).c_str(), deps.c_str(),
                        JsonValue(offset).c_str());
        } else {
            std::string deps;
            if (!properties.Ok()) deps = "-";
            for (size_t k = 0; k < list.size(); ++k) deps += (k ? ", " : "") + TextValue(list[k]);
            if (deps.empty()) deps = "-";
            std::printf("    %8llu %12s %10s %12s %-24s %6s\n", static_cast<unsigned long long>(sample),
                        TextValue(position).c_str(), TextValue(size).c_str(), TextHex(properties).c_str(),
                        deps.c_str(), TextValue(offset).c_str());
        }
        if (!goOn) {
            ++sample;
            break;
        }
    }
    if (m_bJson) std::fputs("]", stdout);
    if (run.Stopped()) Stop(run.Summary(track, sample, samples));
}

// The one line that ends a track whose walk stopped on a run of failures.
void CSampleWalk::Stop(const std::string& summary) {
    if (m_bJson) std::printf(", \"stopped\": %s", JsonString(summary).c_str());
    else std::printf("    %s\n", summary.c_str());
}

// From sample 0 by contiguous runs; a run of 0 samples (or one whose length
// could not be had) is reported and the walk steps one sample on.
void CSampleWalk::Audio(acfUInt32 track, acfUInt64 samples) {
    if (m_bJson) std::fputs(", \"runs\": [", stdout);
    else std::printf("    %8s %12s %6s %10s %10s\n", "sample", "position", "size", "samples", "bytes");
    bool first = true;
    msphost::CFailureRun run(m_bAll);
    for (acfUInt64 sample = 0; sample < samples;) {
        Answer<acfUInt64> position, size, contiguousSamples, contiguousBytes;
        position.result = m_pMapping->GetSamplePosition(track, sample, &position.value);
        Count(*this, "GetSamplePosition", position);
        size.result = m_pMapping->GetSampleSize(track, sample, &size.value);
        Count(*this, "GetSampleSize", size);
        contiguousSamples.result =
            m_pMapping->GetNumberOfContiguousSamples(track, sample, &contiguousSamples.value);
        Count(*this, "GetNumberOfContiguousSamples", contiguousSamples);
        contiguousBytes.result = m_pMapping->GetNumberOfContiguousBytes(track, sample, &contiguousBytes.value);
        Count(*this, "GetNumberOfContiguousBytes", contiguousBytes);
        if (m_bJson) {
            std::printf("%s{\"sample\": %llu, \"position\": %s, \"size\": %s, \"contiguous_samples\": %s, "
                        "\"contiguous_bytes\": %s}",
                        first ? "" : ", ", static_cast<unsigned long long>(sample), JsonValue(position).c_str(),
                        JsonValue(size).c_str(), JsonValue(contiguousSamples).c_str(),
                        JsonValue(contiguousBytes).c_str());
        } else {
            std::printf("    %8llu %12s %6s %10s %10s\n", static_cast<unsigned long long>(sample),
                        TextValue(position).c_str(), TextValue(size).c_str(), TextValue(contiguousSamples).c_str(),
                        TextValue(contiguousBytes).c_str());
        }
        first = false;
        const acfUInt64 step = contiguousSamples.Ok() && contiguousSamples.value > 0 ? contiguousSamples.value : 1;
        const ACFRESULT results[] = {position.result, size.result, contiguousSamples.result,
                                     contiguousBytes.result};
        ACFRESULT worst = ACF_OK;
        for (const ACFRESULT r : results)
            if (ACFFAILED(r) && !ACFFAILED(worst)) worst = r;
        const bool goOn = run.Step(sample, worst);
        sample = step > samples - sample ? samples : sample + step;
        if (!goOn) {
            if (m_bJson) std::fputs("]", stdout);
            Stop(run.Summary(track, sample, samples));
            return;
        }
    }
    if (m_bJson) std::fputs("]", stdout);
}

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
    std::printf("%s\n", walk.FailureCount() ? ")" : "");
}

}  // namespace msphost
