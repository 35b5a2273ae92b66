// The verdict per clip: the plug-in asked as the editor asks it, and the sniffer's
// facts beside its answers.
#include "MsphostVerdict.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <system_error>

#include <pugixml.hpp>

#include "AAF.h"
#include "KpHost.h"
#include "Msphost.h"
#include "MsphostProgress.h"
#include "MsphostWalk.h"

namespace msphost {

using kphost::CHostPtr;
using kphost::FormatResult;

// The three verdict words: Word returns one of them, and PrintRefusal and the JSON print them.
const char* const kLinks = "links";
const char* const kLinksWithProblems = "links with problems";
const char* const kDoesNotLink = "does not link";


namespace {

// The readers take a clip XML of at most this many bytes.
constexpr uint64_t kMaxClipXml = uint64_t(4) << 20;

// Why a path is no clip file the host can hand over, with its code, or false.
bool FileProblem(const std::string& path, Problem* problem) {
    std::error_code error;
    const std::filesystem::path file = ClipPath(path);
    // status rather than exists, so the error code can tell a missing file from one that cannot be
    // reached. no_such_file_or_directory falls through to the exists test below.
    const auto status = std::filesystem::status(file, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        // Permission denied gets its own code; any other error is not-a-file with the system's
        // message.
        const bool denied = error == std::errc::permission_denied;
        *problem = {denied ? "no-permission" : "not-a-file",
                    denied ? "no permission to reach it (" + error.message() + ")" : "cannot be reached: " + error.message()};
        return true;
    }
    if (!std::filesystem::exists(status)) {
        *problem = {"not-a-file", "no such file"};
        return true;
    }
    if (std::filesystem::is_directory(status)) {
        *problem = {"not-a-file", "a directory, not a clip file"};
        return true;
    }
    // Anything that exists but is neither a directory nor a regular file ends here.
    if (!std::filesystem::is_regular_file(status)) {
        *problem = {"not-a-file", "not a regular file"};
        return true;
    }
    // The stand-in host's fault switch for a file it may not read (root reads every file).
    const char* unreadable = std::getenv("MSPHOST_FAULT_UNREADABLE");
    std::string why;
    // When MSPHOST_FAULT_UNREADABLE is exactly this path, CanReadFile is skipped and why stays
    // empty, which the next line counts as no permission.
    if ((unreadable && *unreadable && path == unreadable) || !CanReadFile(path, &why)) {
        // An empty reason or the system text for EACCES means no permission; any other reason is
        // reported as given.
        const bool denied = why.empty() || why == std::strerror(EACCES);
        *problem = {denied ? "no-permission" : "not-a-file",
                    denied ? "no permission to read it" : "cannot be read: " + why};
        return true;
    }
    // Only a size read without error as 0 makes the file empty; a failed size read does not.
    if (std::filesystem::file_size(file, error) == 0 && !error) {
        *problem = {"empty", "an empty file (0 bytes)"};
        return true;
    }
    return false;
}

// {"a", "b"} gives "a, b"; an empty list gives "".
std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

// Why the plug-in does not take a file that is a file: what its first bytes and
// headers say.
Problem SniffedRefusal(const Sniff& s) {
    // The tests run in order and the first that fits is the reason: kind, name, codecs, cut short,
    // no video, then the general not-read.
    if (s.kind.empty()) return {"not-mp4-avi", "neither MP4 nor AVI by its first bytes"};
    // The plug-in reads a .mp4 name as MP4 and any other as AVI.
    if ((s.kind == "AVI" && s.extension == ".mp4") || (s.kind == "MP4" && s.extension == ".avi"))
        return {"extension", "an " + s.kind + " file named '" + s.extension +
                                 "': the plug-in chooses the reader by the extension"};
    // A file of the right kind under any other extension, or none, is refused by its name alone.
    if (s.extension != ".mp4" && s.extension != ".avi")
        return {"extension", "an " + s.kind + " file named " + (s.extension.empty() ? "without an extension" : "'" + s.extension + "'") +
                                 ": the plug-in takes files named .mp4 or .avi"};
    // Each foreign video stream and each audio stream with a known codec other than PCM join one
    // list, for example "H.264 video ('avc1'), AAC audio".
    std::vector<std::string> foreign;
    for (const Sniff::Stream* v : s.ForeignVideo())
        foreign.push_back(v->codec + " video" + (v->tag.empty() ? "" : " ('" + v->tag + "')"));
    for (const Sniff::Stream& a : s.streams)
        if (a.type == 'A' && !a.codec.empty() && a.codec != "PCM") foreign.push_back(a.codec + " audio");
    if (!foreign.empty())
        return {"other-codec", "an " + s.kind + " file with " + Join(foreign) + " (the plug-in reads " +
                                   (s.kind == "AVI" ? "DV" : "MPEG-2") + " video with PCM audio)"};
    if (s.CutShort())
        return {"cut-short", "an " + s.kind + " file cut short (its " + (s.kind == "AVI" ? "chunks" : "boxes") + " need " +
                                 std::to_string(s.needed) + " bytes, the file has " + std::to_string(s.size) + ")"};
    if (s.Count('V') == 0) return {"no-video", "an " + s.kind + " file without a video track"};
    return {"not-read", "an " + s.kind + " file the plug-in does not read (damaged or unlike a Telvio clip)"};
}

// Why the clip XML gives no master clip, as far as msphost can tell on its own: ""
// when the file has a document that parses.
std::string XmlFault(const std::string& clip, const Sniff& s) {
    if (s.xmlSize < 0) return "no clip XML in the file";
    if (static_cast<uint64_t>(s.xmlSize) > kMaxClipXml) return "the clip XML is larger than 4 MiB";
    // The same overflow-safe bounds the sniffer uses. A document reaching past the end gives "",
    // and so does a failed read below, since there is then nothing to parse.
    if (s.xmlOffset > s.size || static_cast<uint64_t>(s.xmlSize) > s.size - s.xmlOffset) return "";
    std::string xml(static_cast<size_t>(s.xmlSize), '\0');
    std::ifstream file(ClipPath(clip), std::ios::binary);
    file.seekg(static_cast<std::streamoff>(s.xmlOffset));
    if (!xml.empty() && !file.read(&xml[0], static_cast<std::streamsize>(xml.size()))) return "";
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    if (parsed) return "";
    // Line and column (in bytes) of the offset the parser stopped at.
    const size_t at = std::min(static_cast<size_t>(parsed.offset < 0 ? 0 : parsed.offset), xml.size());
    const size_t line = 1 + static_cast<size_t>(std::count(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    const size_t lineStart = xml.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t column = lineStart == std::string::npos || at == 0 ? at + 1 : at - lineStart;
    return "the clip XML does not parse: " + std::to_string(line) + ":" + std::to_string(column) + " " +
           parsed.description();
}

// Entries follow the map's order by call name: {"a": 2, "b": 1} gives "a 2, b 1" and a total of 3.
std::string CallsText(const std::map<std::string, uint64_t>& calls, uint64_t* total) {
    std::string text;
    *total = 0;
    for (const auto& c : calls) {
        *total += c.second;
        text += (text.empty() ? "" : ", ") + c.first + " " + std::to_string(c.second);
    }
    return text;
}

}  // namespace

const char* Verdict::Word() const {
    // A refusal outranks problems, so a verdict with both reads as does not link.
    if (!refusal.empty()) return kDoesNotLink;
    return problems.empty() ? kLinks : kLinksWithProblems;
}

namespace {

// "Unable to read N bytes at offset O of FILE: REASON", and no other "Unable to read" line.
bool IsReadErrorLine(const std::string& text) {
    static const std::string kPrefix = "Unable to read ";
    // "Unable to read 12 bytes at offset 0 of x: y" passes; "Unable to read the header" fails for
    // want of digits.
    if (text.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    size_t at = kPrefix.size();
    const size_t digits = text.find_first_not_of("0123456789", at);
    if (digits == std::string::npos || digits == at) return false;
    static const std::string kBytes = " bytes at offset ";
    return text.compare(digits, kBytes.size(), kBytes) == 0;
}

}  // namespace

// Repeats are dropped and the first occurrence kept, so a line logged many times becomes one
// problem.
std::vector<std::string> ReadErrorLines(const std::vector<kphost::LogMessage>& log) {
    std::vector<std::string> lines;
    for (const kphost::LogMessage& m : log)
        if (IsReadErrorLine(m.text) && std::find(lines.begin(), lines.end(), m.text) == lines.end())
            lines.push_back(m.text);
    return lines;
}

void Verdict::AddReadErrors() {
    // Runs more than once over the same log, from takeLog and again from Finish; the known test
    // keeps its problems from doubling.
    for (const std::string& line : ReadErrorLines(log)) {
        const bool known = std::any_of(problems.begin(), problems.end(),
                                       [&](const Problem& p) { return p.code == "read-error" && p.text == line; });
        if (!known) problems.push_back({"read-error", line});
        // The first read error becomes the refusal only when there is none yet, and it raises
        // status to at least kExitCallFailed.
        if (refusal.empty()) refusal = line;
        if (status < kExitCallFailed) status = kExitCallFailed;
    }
}

void Verdict::AddFailedCalls(const std::map<std::string, uint64_t>& calls) {
    // Counts add per call, so failures from several sources sum under each call's name.
    for (const auto& c : calls) failedCalls[c.first] += c.second;
}

// Read errors first, then a single problem summing every counted call, such as "3 calls about
// single samples failed (a 2, b 1)". Any problem at all raises status to at least 1.
void Verdict::Finish() {
    AddReadErrors();
    uint64_t total = 0;
    const std::string calls = CallsText(failedCalls, &total);
    if (total > 0)
        problems.push_back({"failed-calls", std::to_string(total) + " call" + (total == 1 ? "" : "s") +
                                                " about single samples failed (" + calls + ")"});
    if (!problems.empty() && status < 1) status = 1;
}

// Reduced by the gcd: 60000/2002 gives 30000/1001. A numerator of 0 gives 0/1, since gcd(0, den)
// is den.
std::string RateFraction(long long num, long long den) {
    if (den <= 0 || num < 0) return "?";
    const long long divisor = std::gcd(num, den);
    return std::to_string(num / divisor) + "/" + std::to_string(den / divisor);
}

std::string DecimalRate(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) return "?";
    char text[32];
    // Three decimals, then trailing zeros and a bare point are dropped: 30000/1001 prints 29.970
    // and ends as 29.97, and 25/1 ends as 25.
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(num) / den);
    std::string out = text;
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    // 29.970 reads 29.97, 23.976 stays.
    return out;
}

namespace {

// The verdict's share of the walk: each track's kind and length, and the samples
// whose bytes lie past the end of the file.
struct TrackFacts {
    acfUInt32 number = 0;
    bool video = false, audio = false;
    // The track's sample count, or 0 when it could not be read.
    uint64_t samples = 0;
    // pastEnd counts samples whose bytes reach past the end; firstPastEnd and pastEndPosition hold
    // the first such sample and its byte position.
    uint64_t pastEnd = 0, firstPastEnd = 0, pastEndPosition = 0;
};

class CVerdictWalk final : public ISampleVisitor {
public:
    // Each callback gathers the verdict's facts and then passes on to command when there is one,
    // so a single walk serves both the verdict and a command's report.
    CVerdictWalk(uint64_t fileSize, ISampleVisitor* command) : m_FileSize(fileSize), m_pCommand(command) {}
    void BeginTrack(const TrackAnswers& track) override {
        TrackFacts t;
        t.number = track.number;
        t.audio = track.Audio();
        t.video = track.Video();
        t.samples = track.samples.Ok() ? track.samples.value : 0;
        m_Tracks.push_back(t);
        if (m_pCommand) m_pCommand->BeginTrack(track);
    }
    void Sample(const TrackAnswers& track, const SampleAnswers& a) override {
        TrackFacts& t = m_Tracks.back();
        // Video samples are measured by their own size, audio by the bytes of the contiguous run.
        const Answer<acfUInt64>& bytes = t.video ? a.size : a.contiguousBytes;
        // An overflow-safe test of position plus bytes against the file size: position 900 with
        // 200 bytes in a 1000-byte file lies past the end.
        if (a.position.Ok() && bytes.Ok() && (a.position.value > m_FileSize || bytes.value > m_FileSize - a.position.value)) {
            if (t.pastEnd == 0) {
                t.firstPastEnd = a.sample;
                t.pastEndPosition = a.position.value;
            }
            // An audio run counts all its samples, at least 1, up to the track's count: with 1000
            // samples, a run of 500 starting at sample 800 adds 200.
            const uint64_t run = a.contiguousSamples.Ok() && a.contiguousSamples.value > 0 ? a.contiguousSamples.value : 1;
            t.pastEnd += t.video ? 1 : std::min<uint64_t>(run, t.samples - a.sample);
        }
        if (m_pCommand) m_pCommand->Sample(track, a);
    }
    void EndTrack(const TrackAnswers& track, acfUInt64 walked, const std::string& stopped) override {
        if (m_pCommand) m_pCommand->EndTrack(track, walked, stopped);
    }
    const std::vector<TrackFacts>& Tracks() const { return m_Tracks; }

private:
    uint64_t m_FileSize;
    ISampleVisitor* m_pCommand;
    std::vector<TrackFacts> m_Tracks;
};

// The master mob's length in seconds: its longest timeline slot; -1 when none
// gives one.
double MasterClipSeconds(IAAFFile* file) {
    CHostPtr<IAAFHeader> header;
    CHostPtr<IEnumAAFMobs> mobs;
    if (!file || file->GetHeader(header.Out()) != 0 || !header || header->GetMobs(nullptr, mobs.Out()) != 0 || !mobs)
        return -1;
    double longest = -1;
    // At most 64 mobs and 1024 slots each are looked at. Only master mobs count, and a slot whose
    // calls fail or that gives no usable length or rate is skipped.
    for (int guard = 0; guard < 64; ++guard) {
        CHostPtr<IAAFMob> mob;
        if (mobs->NextOne(mob.Out()) != 0 || !mob) break;
        CHostPtr<IAAFMasterMob> master;
        if (mob->QueryInterface(IID_IAAFMasterMob, master.OutVoid()) != 0 || !master) continue;
        aafNumSlots_t count = 0;
        if (mob->CountSlots(&count) != 0) count = 0;
        for (aafUInt32 k = 0; k < count && k < 1024; ++k) {
            CHostPtr<IAAFMobSlot> slot;
            CHostPtr<IAAFTimelineMobSlot> timeline;
            CHostPtr<IAAFSegment> segment;
            CHostPtr<IAAFComponent> component;
            aafRational_t rate{0, 0};
            aafLength_t length = -1;
            if (mob->GetSlotAt(k, slot.Out()) != 0 || !slot ||
                slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutVoid()) != 0 || !timeline ||
                timeline->GetEditRate(&rate) != 0 || slot->GetSegment(segment.Out()) != 0 || !segment ||
                segment->QueryInterface(IID_IAAFComponent, component.OutVoid()) != 0 || !component ||
                component->GetLength(&length) != 0)
                continue;
            if (length < 0 || rate.numerator <= 0 || rate.denominator <= 0) continue;
            // Length in edit units divided by the rate: 3000 units at 30000/1001 give 3000 * 1001
            // / 30000 = 100.1 seconds.
            const double seconds = static_cast<double>(length) * rate.denominator / rate.numerator;
            if (seconds > longest) longest = seconds;
        }
    }
    return longest;
}

}  // namespace

// In order: file checks and the sniff, opening, IsContainerSupported, the master clips, the sample
// mapping, then one walk of every sample whose facts are set beside the sniff's. Each early return
// takes the log first, so read errors in it become problems.
Verdict Assess(kphost::CKpHost& host, const std::string& clip, const AssessOptions& options) {
    Verdict v;
    v.file = ShownPath(clip);
    // Cleared so that this verdict sees only this clip's messages.
    host.ClearLog();
    Problem fileProblem;
    const bool noFile = FileProblem(clip, &fileProblem);
    // Without a file the sniff stays empty, with kind "" and size 0.
    if (!noFile) v.sniff = SniffFile(clip);
    // The stand-in host's fault switch for bytes that went missing after the plug-in
    // mapped them: the host takes the clip to be this many bytes long.
    if (const char* size = std::getenv("MSPHOST_FAULT_FILE_SIZE"); size && *size)
        v.sniff.size = std::strtoull(size, nullptr, 10);
    auto takeLog = [&]() {
        v.log = host.LogMessages();
        v.AddReadErrors();
    };

    CHostPtr<AMA::IMediaContainer>& container = v.opened.container;
    std::string step;
    ACFRESULT r = host.OpenClip(HostClipPath(clip), &container, &step, options.attributeCallback);
    if (ACFFAILED(r)) {
        v.result = r;
        v.refusal = step + " failed: " + FormatResult(r);
        v.problems.push_back({"call-failed", v.refusal});
        v.status = kExitCallFailed;
        takeLog();
        return v;
    }
    // The plug-in is asked even about a file the host finds no clip: its answer is
    // part of the report.
    v.supported = container->IsContainerSupported();
    // result holds the answer of the latest call; each later call overwrites it.
    v.result = v.supported;
    // For a file that is no clip, a failed call is reported through the file problem below
    // instead.
    if (ACFFAILED(v.supported) && !noFile) {
        v.refusal = "IsContainerSupported failed: " + FormatResult(v.supported);
        v.problems.push_back({"call-failed", v.refusal});
        v.status = kExitCallFailed;
        takeLog();
        return v;
    }
    // Any answer other than 1 is a refusal, with the file problem or the sniffer's reason given
    // first.
    if (noFile || v.supported != 1) {
        const Problem why = noFile ? fileProblem : SniffedRefusal(v.sniff);
        v.problems.push_back(why);
        v.refusal = why.text + "; IsContainerSupported answered " + FormatResult(v.supported);
        v.status = kExitUnsupported;
        takeLog();
        return v;
    }
    v.taken = true;

    // The master clip: none means the editor has nothing to link.
    CHostPtr<AMA::IAAFClips>& clips = v.opened.clips;
    v.masterResult = container->GetAAFMasterClips(clips.Out());
    v.result = v.masterResult;
    // The reference the container added for the editor is the editor's to release.
    CHostPtr<IAAFFile>& aafFile = v.opened.aafFile;
    IAAFFile* raw = nullptr;
    // Taken only when the call succeeded and at least one clip exists; otherwise aafFile stays
    // empty and MasterClipSeconds gives -1.
    if (v.masterResult == ACF_OK && clips && clips->Count() >= 1 && !ACFFAILED(clips->GetMetadata(0, &raw)) && raw)
        aafFile = CHostPtr<IAAFFile>(raw);
    v.seconds = MasterClipSeconds(aafFile.Get());
    // No master clip does not return here: the mapping and the walk still run, so their problems
    // are reported too.
    if (v.masterResult != ACF_OK || !clips) {
        takeLog();
        // What msphost finds wrong with the clip XML itself comes first: the plug-in
        // gives no reason of its own for those.
        std::string reason = XmlFault(clip, v.sniff);
        for (const kphost::LogMessage& m : v.log)
            if (reason.empty() && m.level <= 2) reason = m.text;
        if (reason.empty() && !v.log.empty()) reason = v.log.back().text;
        if (reason.empty() && v.masterResult == ACF_FALSE) reason = "no clip XML, or the file does not parse";
        v.masterReason = reason;
        const std::string text = "GetAAFMasterClips answered " + FormatResult(v.masterResult) +
                                 (reason.empty() ? std::string() : ": " + reason);
        v.problems.push_back({"no-master-clip", "no master clip: " + text});
        v.refusal = "no master clip (" + text + ")";
        // Nothing to link: as much a clip that does not link as one not taken.
        v.status = kExitUnsupported;
    }

    CHostPtr<AMA::ISampleMapping>& mapping = v.opened.mapping;
    // A failed mapping ends the verdict, but Finish still adds read errors and any calls counted
    // so far.
    r = container->GetSampleMapping(mapping.Out());
    if (ACFFAILED(r) || !mapping) {
        // A success that leaves the mapping null is reported as ACF_E_POINTER.
        if (!ACFFAILED(r)) r = ACF_E_POINTER;
        v.result = r;
        const std::string text = "GetSampleMapping failed: " + FormatResult(r);
        v.problems.push_back({"call-failed", text});
        if (v.refusal.empty()) v.refusal = text;
        v.status = kExitCallFailed;
        takeLog();
        v.Finish();
        return v;
    }
    // The size may come from MSPHOST_FAULT_FILE_SIZE, which makes samples beyond that size count
    // as past the end.
    CVerdictWalk walk(v.sniff.size, options.visitor);
    // Failed calls are counted into failedCalls by operation; Finish later turns them into one
    // problem.
    WalkSamples(mapping.Get(), options.all, walk, &v.failedCalls);
    const std::vector<TrackFacts>& tracks = walk.Tracks();
    takeLog();

    unsigned videoTracks = 0, audioTracks = 0;
    const TrackFacts* firstVideo = nullptr;
    for (const TrackFacts& t : tracks) {
        const char* kind = t.video ? "video" : t.audio ? "audio" : "unknown";
        // firstVideo is the first video track in walk order, used by the duration and cut-short
        // checks.
        if (t.video && ++videoTracks == 1) firstVideo = &t;
        audioTracks += t.audio;
        if (t.samples == 0)
            v.problems.push_back({"no-samples", "track " + std::to_string(t.number) + " (" + kind +
                                                    ") gives the editor 0 samples"});
        if (t.pastEnd > 0)
            v.problems.push_back({"past-end", "track " + std::to_string(t.number) + " (" + kind + "): " +
                                                  std::to_string(t.pastEnd) + " sample" + (t.pastEnd == 1 ? "" : "s") +
                                                  " lie past the end of the file (the first: sample " +
                                                  std::to_string(t.firstPastEnd) + " at byte " +
                                                  std::to_string(t.pastEndPosition) + " of a " +
                                                  std::to_string(v.sniff.size) + "-byte file)"});
    }
    // Compared only when the XML gave a duration, read as frames against the first video track's
    // sample count.
    if (firstVideo && v.sniff.xmlDuration >= 0 && static_cast<uint64_t>(v.sniff.xmlDuration) != firstVideo->samples)
        v.problems.push_back({"duration", "the clip XML gives a duration of " + std::to_string(v.sniff.xmlDuration) +
                                              " frames, the video track has " + std::to_string(firstVideo->samples) +
                                              " samples"});
    // An index-first clip cut short: the plug-in takes it and maps what is left.
    if (v.sniff.CutShort()) {
        const char* parts = v.sniff.kind == "AVI" ? "chunks" : "boxes";
        std::string text = std::string("cut short: the ") + parts + " need " + std::to_string(v.sniff.needed) +
                           " bytes, the file has " + std::to_string(v.sniff.size);
        if (firstVideo) {
            // The mapped samples less those past the end are the pictures present.
            const uint64_t present = firstVideo->samples - firstVideo->pastEnd;
            long long named = -1;
            for (const Sniff::Stream& s : v.sniff.streams)
                if (s.type == 'V' && named < 0) named = s.samples;
            // The total is the largest count known. With 100 mapped, 40 past the end and an index
            // count of 250, the text reads 60 of 250; the XML duration joins only when the index
            // gave no count.
            uint64_t pictures = std::max<uint64_t>(firstVideo->samples, named > 0 ? static_cast<uint64_t>(named) : 0);
            if (named < 0 && v.sniff.xmlDuration > 0) pictures = std::max<uint64_t>(pictures, v.sniff.xmlDuration);
            text += "; " + std::to_string(present) + " of " + std::to_string(pictures) + " pictures are present";
        }
        v.problems.push_back({"cut-short", text});
    }
    for (const Sniff::Stream* s : v.sniff.ForeignVideo())
        v.problems.push_back({"video-codec", "the video track is " + s->codec + " ('" + s->tag +
                                                 "'), not MPEG-2 nor DV: the editor cannot decode what it links"});
    // The file holds more video streams than the walk found video tracks.
    if (v.sniff.Count('V') > videoTracks)
        v.problems.push_back({"extra-video", "the file has " + std::to_string(v.sniff.Count('V')) +
                                                 " video tracks; the plug-in offers " + std::to_string(videoTracks)});
    if (v.sniff.Count('A') > audioTracks)
        v.problems.push_back({"audio-not-offered", "the file has " + std::to_string(v.sniff.Count('A')) +
                                                       " audio tracks; the plug-in offers " + std::to_string(audioTracks)});
    v.Finish();
    return v;
}

// Verdicts that were not taken or had a failed call count as refused, and they print only on
// stderr.
bool Refused(const Verdict& v) { return !v.taken || v.status >= kExitCallFailed; }

void PrintRefusal(const Verdict& v) {
    Progress().Clear();
    if (v.refusal.empty()) return;
    std::string said;
    // The plug-in's log is appended only for refused clips.
    if (Refused(v))
        for (const kphost::LogMessage& m : v.log) said += (said.empty() ? "; the plug-in said: " : " / ") + m.text;
    // stdout is flushed first so this stderr line comes after any report already written.
    std::fflush(stdout);
    std::fprintf(stderr, "msphost: clip %s: %s: %s%s\n", v.file.c_str(), kDoesNotLink, v.refusal.c_str(), said.c_str());
}

void PrintVerdictText(const Verdict& v) {
    Progress().Clear();
    if (!Refused(v)) {
        std::printf("clip %s: %s\n", v.file.c_str(), v.Word());
        for (const Problem& p : v.problems) std::printf("  problem %s: %s\n", p.code.c_str(), p.text.c_str());
    }
    PrintRefusal(v);
}

std::string VerdictJson(const Verdict& v, const std::string& shownFile) {
    // Members without enclosing braces, so the caller can place them inside a larger object.
    std::string out = "\"file\": " + JsonString(shownFile) + ", \"verdict\": \"" + v.Word() + "\", \"problems\": [";
    for (size_t i = 0; i < v.problems.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"code\": " + JsonString(v.problems[i].code) +
               ", \"text\": " + JsonString(v.problems[i].text) + "}";
    // ResultNumber gives the latest call's result; the log follows with each message's level and
    // text.
    out += "], \"result\": " + ResultNumber(v.result) + ", \"log\": [";
    for (size_t i = 0; i < v.log.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"level\": " + std::to_string(v.log[i].level) +
               ", \"text\": " + JsonString(v.log[i].text) + "}";
    return out + "]";
}

}  // namespace msphost
