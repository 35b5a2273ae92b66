// msphost aaf: each clip's AAF master clip as the editor receives it, through
// GetAAFMasterClips and the clip collection, shown as a tree or as JSON (the AAF
// layer's dump under "mobs"), and saved as an AAF file on request (--out). The
// host saves the file the plug-in handed out; the plug-in never writes files.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "AAF.h"
#include "AAFLayerDump.h"
#include "AAFLayerIdentity.h"
#include "AAFLayerSave.h"
#include "AAFResult.h"
#include "Msphost.h"
#include "MsphostClips.h"
#include "MsphostOptions.h"
#include "MsphostVerdict.h"

namespace msphost {

const char* const kAafUsage =
    "CLIP|DIR... [--json] [--problems] [--out FILE.aaf | --out DIR/] [--fixed-identity]\n"
    "      [--master-mob-id ID] [--source-mob-id 'PATH*ID']... [--master-start-offset N]";
const char* const kAafSummary =
    "for each clip the verdict, the result of GetAAFMasterClips, the plug-in's log and\n"
    "      the master clip: mobs, slots (ID, name, physical number, segment),\n"
    "      descriptors, locator, timecode as hh:mm:ss:ff (';' with drop frame); as a tree\n"
    "      or as one JSON document per clip and line (--json: the AAF layer's dump under\n"
    "      \"mobs\", with \"file\", \"verdict\", \"problems\", \"result\", \"log\" and, once\n"
    "      saved, \"out\"). --out saves the\n"
    "      master clip as an AAF file: one clip to FILE.aaf, or each clip to DIR/NAME.aaf\n"
    "      (a trailing separator or an existing folder); a clip without one writes nothing,\n"
    "      and a failed save has its line with the system's reason while the run goes on\n"
    "      (exit status 4). Any of the three mob options sets an attribute callback that\n"
    "      answers as an editor does: the values given (--source-mob-id is repeatable, the\n"
    "      k-th for \"_AMA_SOURCEMOBIDk\"), otherwise an entry for another file, a fresh\n"
    "      master mob ID and an empty start offset. --fixed-identity: what would come from\n"
    "      the clock, the random generator and the platform is fixed for each clip (time\n"
    "      stamps 2000-01-01 00:00:00, the GenerationAUID, generated mob IDs counting up\n"
    "      from one fixed ID, the platform \"msphost --fixed-identity\", the callback's fresh\n"
    "      mob IDs), so that a clip saves to the same bytes on every run and platform";

namespace {

struct AafOptions {
    std::vector<std::string> clips;
    bool json = false;
    bool callback = false;
    bool hasMasterMobID = false;
    std::string masterMobID;
    std::vector<std::string> sourceMobIDs;
    bool hasStartOffset = false;
    std::string startOffset;
    std::string out;     // --out as given
    bool outDir = false;  // --out names a folder: one NAME.aaf per clip
    bool fixedIdentity = false;
    bool problemsOnly = false;  // --problems
};

// True for a path whose last character is '/', and on Windows also '\', so "--out clips/" counts
// as a folder even before that folder exists; an empty path is never a folder.
bool EndsWithSeparator(const std::string& path) {
    if (path.empty()) return false;
#ifdef _WIN32
    if (path.back() == '\\') return true;
#endif
    return path.back() == '/';
}

// A path for the reader: UTF-8 as it stands, each byte that is not part of a
// well-formed UTF-8 sequence as \xNN.
std::string Shown(const std::string& path) { return ShownPath(path); }

// Where --out puts a clip's master clip: the file given, or NAME.aaf in the folder
// given, NAME being the clip's file name without its extension.
std::filesystem::path OutPath(const AafOptions& options, const std::string& clip) {
    // Example: --out "masters/" with clip "shoot/A001.mov" gives "masters/A001.aaf"; without
    // outDir the clip is ignored and every clip would get the same target, which ParseAafOptions
    // prevents by allowing only one clip then.
    const std::filesystem::path out = ClipPath(options.out);
    if (!options.outDir) return out;
    // stem() drops only the last extension, and concat() appends to that temporary path, not to
    // the clip's path.
    return out / ClipPath(clip).stem().concat(".aaf");
}

// Saves the file to target; the layer's result.
HRESULT SaveTo(IAAFFile* file, const std::filesystem::path& target) {
#ifdef _WIN32
    // On Windows the path is passed in its native wide form; elsewhere it is passed as bytes.
    return AAFLayerSaveAs(file, target.c_str());
#else
    return AAFLayerSaveAsBytes(file, target.c_str());
#endif
}

// The save log in one line.
std::string SaveLogLine() {
    // The layer's log can span several lines; the result must fit into the single stderr line that
    // reports a failed save.
    std::string text = AAFLayerSaveLogString();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Trailing newlines are removed first, so "a\nb\n" becomes "a; b" rather than "a; b; ". Each
    // search resumes at the replaced position, which now holds ';'.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, "; ");
    // An empty log still gives the caller some text to put in its parentheses.
    return text.empty() ? "no save log" : text;
}

// 64 hex digits of a new UMID: a SMPTE label, a basic length, no instance, and a
// random (UUID version 4) material number.
std::string FreshMobIDText(std::mt19937_64& generator) {
    // 16 material bytes come from two 64-bit draws, each split into bytes with the lowest byte
    // first.
    uint8_t material[16];
    for (int i = 0; i < 16; i += 8) {
        const uint64_t v = generator();
        for (int k = 0; k < 8; ++k) material[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    // These two lines force the UUID version nibble to 4 and the variant bits to binary 10; for
    // example a byte 6 of 0xAB becomes 0x4B.
    material[6] = static_cast<uint8_t>((material[6] & 0x0F) | 0x40);
    material[8] = static_cast<uint8_t>((material[8] & 0x3F) | 0x80);
    // 32 fixed hex digits for label, length and instance come first, then 32 more for the material
    // bytes, giving 64 in total.
    std::string text = "060A2B340101010501010F2013000000";
    char hex[3];
    for (const uint8_t byte : material) {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += hex;
    }
    return text;
}

// --- a small reader for the layer's JSON dump ----------------------------------

struct JValue {
    // A single type covers every value the dump uses: Int also holds a Bool as 0 or 1, and arrays
    // and objects share items.
    enum class Type { Null, Int, Bool, String, Array, Object } type = Type::Null;
    long long number = 0;
    std::string text;
    std::vector<std::pair<std::string, JValue>> items;  // arrays: empty keys

    // Does a linear search and returns the first member with that key; it returns null when the
    // value has no such member, including for an array, whose keys are empty.
    const JValue* Get(const char* key) const {
        for (const auto& item : items)
            if (item.first == key) return &item.second;
        return nullptr;
    }
    // A Bool member reads as 0 or 1. A missing member or one of another type gives the fallback,
    // so callers can read optional fields without checking for them.
    long long Int(const char* key, long long fallback = 0) const {
        const JValue* v = Get(key);
        return v && (v->type == Type::Int || v->type == Type::Bool) ? v->number : fallback;
    }
    // Missing and non-string members both read as "", which the printers treat as absent, for
    // example an empty data_def is not printed.
    std::string Str(const char* key) const {
        const JValue* v = Get(key);
        return v && v->type == Type::String ? v->text : std::string();
    }
};

class JParser {
public:
    explicit JParser(const std::string& text) : m_Text(text) {}
    // Succeeds only when one value was read and nothing but whitespace follows it; trailing text
    // makes the whole parse fail.
    bool Parse(JValue* out) {
        const bool ok = Value(out, 0);
        Space();
        return ok && m_Pos == m_Text.size();
    }

private:
    void Space() {
        while (m_Pos < m_Text.size() && (m_Text[m_Pos] == ' ' || m_Text[m_Pos] == '\n' || m_Text[m_Pos] == '\r' ||
                                         m_Text[m_Pos] == '\t'))
            ++m_Pos;
    }
    // The caller must make sure m_Pos is inside the text. On success the position ends just past
    // the closing quote; text that ends before a closing quote fails.
    bool String(std::string* out) {
        if (m_Text[m_Pos] != '"') return false;
        for (++m_Pos; m_Pos < m_Text.size(); ++m_Pos) {
            char c = m_Text[m_Pos];
            if (c == '"') {
                ++m_Pos;
                return true;
            }
            if (c == '\\' && m_Pos + 1 < m_Text.size()) {
                c = m_Text[++m_Pos];
                if (c == 'n') c = '\n';
                else if (c == 't') c = '\t';
                else if (c == 'r') c = '\r';
                else if (c == 'u' && m_Pos + 4 < m_Text.size()) {
                    // The four hex digits are narrowed to a single char, and m_Pos then rests on
                    // the last digit, which the loop's ++m_Pos skips.
                    c = static_cast<char>(std::stoi(m_Text.substr(m_Pos + 1, 4), nullptr, 16));
                    m_Pos += 4;
                }
            }
            *out += c;
        }
        return false;
    }
    bool Value(JValue* out, int depth) {
        Space();
        // The depth cap of 64 nested containers limits how deep Value and PrintComponent recurse.
        if (m_Pos >= m_Text.size() || depth > 64) return false;
        const char c = m_Text[m_Pos];
        if (c == '"') {
            out->type = JValue::Type::String;
            return String(&out->text);
        }
        if (c == '{' || c == '[') {
            const bool object = c == '{';
            out->type = object ? JValue::Type::Object : JValue::Type::Array;
            ++m_Pos;
            Space();
            // An empty container closes right away. Otherwise each item is read and then must be
            // followed by ',' or the matching closer.
            if (m_Pos < m_Text.size() && m_Text[m_Pos] == (object ? '}' : ']')) {
                ++m_Pos;
                return true;
            }
            for (;;) {
                std::pair<std::string, JValue> item;
                Space();
                if (object) {
                    // Object keys must be strings followed by ':'. Array items keep the empty key
                    // the pair starts with.
                    if (m_Pos >= m_Text.size() || !String(&item.first)) return false;
                    Space();
                    if (m_Pos >= m_Text.size() || m_Text[m_Pos++] != ':') return false;
                }
                if (!Value(&item.second, depth + 1)) return false;
                out->items.push_back(std::move(item));
                Space();
                if (m_Pos >= m_Text.size()) return false;
                const char next = m_Text[m_Pos++];
                if (next == ',') continue;
                // A closer of the wrong kind, such as ']' inside an object, ends the parse with
                // failure.
                return next == (object ? '}' : ']');
            }
        }
        // Only the prefix is compared, so text such as "trueX" is taken as true and the following
        // 'X' makes the enclosing separator check fail.
        if (m_Text.compare(m_Pos, 4, "true") == 0 || m_Text.compare(m_Pos, 5, "false") == 0) {
            out->type = JValue::Type::Bool;
            out->number = c == 't';
            m_Pos += c == 't' ? 4 : 5;
            return true;
        }
        // Anything else must be an integer; stoll reads at most 24 characters, and a value it
        // cannot read, or one out of range, is a failure, not an exception.
        size_t used = 0;
        try {
            out->number = std::stoll(m_Text.substr(m_Pos, 24), &used);
        } catch (...) {
            return false;
        }
        out->type = JValue::Type::Int;
        m_Pos += used;
        return true;
    }

    // The parser holds a reference, so the text must outlive it; at its one use the parser is a
    // temporary over the dump.
    const std::string& m_Text;
    size_t m_Pos = 0;
};

// The dump without its line breaks and indentation, for a one-line document.
std::string OneLine(const std::string& json) {
    // Outside strings, each newline and the spaces that follow it are dropped and everything else
    // is kept. For example "{\n  \"mobs\": [\n    1\n  ]\n}" becomes {"mobs": [1]}.
    std::string out;
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            out += c;
            // An escaped character is copied together with its backslash, so \" does not end the
            // string and a newline inside a value is never taken for layout.
            if (c == '\\' && i + 1 < json.size()) out += json[++i];
            else if (c == '"') inString = false;
        } else if (c == '\n') {
            while (i + 1 < json.size() && json[i + 1] == ' ') ++i;
        } else {
            if (c == '"') inString = true;
            out += c;
        }
    }
    return out;
}

// --- the tree --------------------------------------------------------------------


// Two numbers under a rate or ratio are a fraction; other lists are comma-separated.
std::string ValueText(const JValue& v, bool rational = false) {
    // Null and unknown values print as "".
    switch (v.type) {
        case JValue::Type::Int:
            return std::to_string(v.number);
        case JValue::Type::Bool:
            return v.number ? "true" : "false";
        case JValue::Type::String:
            return v.text;
        case JValue::Type::Array: {
            // Only a two-item array under a rate or ratio key is a fraction. Its items also pass
            // on no rational flag, so nested arrays print with commas.
            rational = rational && v.items.size() == 2;
            // For example [30000, 1001] goes to RateFraction; a two-item array that is not both
            // integers is joined with "/" instead.
            if (rational && v.items[0].second.type == JValue::Type::Int && v.items[1].second.type == JValue::Type::Int)
                return RateFraction(v.items[0].second.number, v.items[1].second.number);
            std::string out;
            for (size_t i = 0; i < v.items.size(); ++i) out += (i ? (rational ? "/" : ", ") : "") + ValueText(v.items[i].second);
            return out;
        }
        case JValue::Type::Object: {
            std::string out;
            for (size_t i = 0; i < v.items.size(); ++i)
                out += (i ? ", " : "") + v.items[i].first + " " + ValueText(v.items[i].second);
            return out;
        }
        case JValue::Type::Null:
            break;
    }
    return "";
}

// Prints one line for the component and then each of its "components", indented two more spaces
// per level.
void PrintComponent(const JValue& c, int indent) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    const std::string kind = c.Str("kind");
    const std::string dataDef = c.Str("data_def");
    std::printf("%s%s", pad.c_str(), kind.c_str());
    if (!dataDef.empty()) std::printf(" (%s)", dataDef.c_str());
    // A timecode shows both the hh:mm:ss:ff text and the raw start frame and rate, with " drop"
    // when drop is non-zero.
    if (kind == "timecode")
        std::printf(" %s, start frame %lld, %lld fps%s", TimecodeText(c.Int("start"), c.Int("fps"), c.Int("drop") != 0).c_str(),
                    c.Int("start"), c.Int("fps"), c.Int("drop") ? " drop" : "");
    // Length is printed only when the member exists, so a length of 0 still shows while a missing
    // one does not.
    if (c.Get("length")) std::printf(", length %lld", c.Int("length"));
    if (kind == "source_clip")
        std::printf(" -> mob %s, slot %lld, start %lld", c.Str("source_mob_id").c_str(), c.Int("source_slot_id"),
                    c.Int("start_time"));
    std::printf("\n");
    if (const JValue* components = c.Get("components"))
        for (const auto& item : components->items) PrintComponent(item.second, indent + 2);
}

// Prints every member except "kind" and "sub" as a "name value" line, then recurses into the sub
// descriptors two spaces deeper.
void PrintDescriptor(const JValue& d, int indent) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    std::printf("%sdescriptor %s\n", pad.c_str(), d.Str("kind").c_str());
    for (const auto& item : d.items) {
        if (item.first == "kind" || item.first == "sub") continue;
        if (item.first == "locators") {
            for (const auto& locator : item.second.items)
                std::printf("%s  locator %s\n", pad.c_str(), locator.second.text.c_str());
            continue;
        }
        // A key containing "rate" or "ratio" is printed as a fraction when its value is a
        // two-integer array.
        const bool rational = item.first.find("rate") != std::string::npos || item.first.find("ratio") != std::string::npos;
        std::printf("%s  %s %s\n", pad.c_str(), item.first.c_str(), ValueText(item.second, rational).c_str());
    }
    if (const JValue* sub = d.Get("sub"))
        for (const auto& item : sub->items) PrintDescriptor(item.second, indent + 2);
}

// Walks "mobs", then each mob's "slots" and its descriptor; a dump without "mobs" prints nothing.
void PrintTree(const JValue& dump) {
    const JValue* mobs = dump.Get("mobs");
    if (!mobs) return;
    for (const auto& entry : mobs->items) {
        const JValue& mob = entry.second;
        std::printf("  %s mob \"%s\" %s\n", mob.Str("kind").c_str(), mob.Str("name").c_str(), mob.Str("mob_id").c_str());
        if (const JValue* slots = mob.Get("slots")) {
            for (const auto& item : slots->items) {
                const JValue& slot = item.second;
                // A missing physical number or edit rate prints "none". A missing index, slot_id
                // or origin prints 0 through Int's fallback.
                std::printf("    slot %lld: ID %lld \"%s\", physical %s, edit rate %s, origin %lld\n", slot.Int("index"),
                            slot.Int("slot_id"), slot.Str("name").c_str(),
                            slot.Get("physical_number") ? std::to_string(slot.Int("physical_number")).c_str() : "none",
                            slot.Get("edit_rate") ? ValueText(*slot.Get("edit_rate"), true).c_str() : "none", slot.Int("origin"));
                if (const JValue* segment = slot.Get("segment")) PrintComponent(*segment, 6);
            }
        }
        if (const JValue* descriptor = mob.Get("descriptor")) PrintDescriptor(*descriptor, 4);
    }
}

// --- one clip --------------------------------------------------------------------

// What --fixed-identity gives the AAF layer instead of the clock, the random
// generator and the platform's name.
const aafLayerFixedIdentity_t kFixedIdentity = {
    {{2000, 1, 1}, {0, 0, 0, 0}},
    {0x6D737068, 0x6F73, 0x4074, {0x80, 0x66, 0x69, 0x78, 0x65, 0x64, 0x00, 0x01}},
    {{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00},
     0x13, 0x00, 0x00, 0x00,
     {0x00000001, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80}}},
    L"msphost --fixed-identity",
};
// Seed of the callback's fresh mob IDs under --fixed-identity.
const uint64_t kFixedSeed = 0x6D73706866697865ull;

// A new generator for each clip: with --fixed-identity it always starts from kFixedSeed, so every
// clip draws the same IDs in the same order.
void SetAttributes(CKpHost& host, const AafOptions& options) {
    std::mt19937_64 generator(options.fixedIdentity ? kFixedSeed : std::random_device{}());
    // Each clip's attributes are built again from an empty set before the values are given.
    host.ClearAttributes();
    // The ternary draws a fresh ID only when none was given, so with a given master ID the first
    // draw goes to the source entry.
    host.SetAttribute("_AMA_MASTERMOBID", options.hasMasterMobID ? options.masterMobID : FreshMobIDText(generator));
    if (options.sourceMobIDs.empty())
        host.SetAttribute("_AMA_SOURCEMOBID0", "msphost:another-clip*" + FreshMobIDText(generator));
    for (size_t k = 0; k < options.sourceMobIDs.size(); ++k)
        host.SetAttribute("_AMA_SOURCEMOBID" + std::to_string(k), options.sourceMobIDs[k]);
    // An empty offset is set when none was given, so the attribute always has a value.
    host.SetAttribute("_AMA_MASTERSTARTOFFSET", options.hasStartOffset ? options.startOffset : std::string());
}

// Reports one clip and returns its exit status. The steps are: fix identity, set attributes,
// assess, then stop or go on to dump, optionally save, and report. *found receives the verdict,
// and saveFailed is set on it when the save fails.
int AafClip(Session& session, const std::string& clip, const AafOptions& options, Verdict* found) {
    CKpHost& host = session.Host();
    const bool json = options.json;
    // Each clip starts from the same values: its file is the same saved alone or among
    // others. What the container is made with is set before the verdict opens it.
    if (options.fixedIdentity) {
        // This is done for every clip, not once per run, so mob IDs count up from the same fixed
        // ID for each clip, whatever other clips came before it.
        const HRESULT fixed = FixAafIdentity();
        if (fixed != AAFRESULT_SUCCESS) {
            std::fprintf(stderr, "msphost: clip %s: AAFLayerFixIdentity failed: %s\n", Shown(clip).c_str(),
                         FormatResult(fixed).c_str());
            return kExitCallFailed;
        }
    }
    if (options.callback) SetAttributes(host, options);
    AssessOptions assess;
    assess.attributeCallback = options.callback;
    Verdict verdict = Assess(host, clip, assess);
    *found = verdict;
    // --problems: a clip that links cleanly is still saved, only not shown.
    const bool hidden = HiddenByProblemsOnly(verdict, options.problemsOnly);
    // Prints the clip's report at the end, or nothing when --problems hides the clip. The result
    // and log shown are the ones at that moment, so the JSON carries the result passed in, not the
    // verdict's.
    auto finish = [&](ACFRESULT result, const std::string& dump, const char* note, const std::string& written = {}) {
        if (hidden) return;
        const std::vector<kphost::LogMessage> log = host.LogMessages();
        if (json) {
            Verdict shown = verdict;
            shown.result = result;
            shown.log = log;
            // VerdictJson gives members without braces; "out" and then the dump's members are
            // added, closing the one-line document.
            std::printf("{%s, ", VerdictJson(shown, Shown(clip)).c_str());
            if (!written.empty()) std::printf("\"out\": %s, ", JsonString(Shown(written)).c_str());
            // The dump is {"mobs": [...]}: its member joins this document.
            const std::string body = dump.empty() ? std::string("\"mobs\": []") : OneLine(dump);
            // Removing the first and last character strips the braces of {"mobs": [...]}, leaving
            // "mobs": [...] to join the outer object.
            const std::string inner = dump.empty() ? body : body.substr(1, body.size() - 2);
            std::printf("%s}\n", inner.c_str());
        } else {
            PrintVerdictText(verdict);
            std::printf("  result %s%s\n", FormatResult(result).c_str(), note);
            for (const kphost::LogMessage& m : log) std::printf("  log %u: %s\n", m.level, m.text.c_str());
            if (!written.empty()) std::printf("  saved to %s\n", Shown(written).c_str());
            JValue tree;
            if (!dump.empty() && JParser(dump).Parse(&tree)) PrintTree(tree);
        }
        // The flush keeps each clip's stdout lines ahead of any stderr lines printed after them.
        std::fflush(stdout);
    };

    // A refused clip gets no dump and no save. In JSON mode it still gets its one document, with
    // an empty "mobs".
    if (Refused(verdict)) {
        if (json) {
            std::printf("{%s, \"mobs\": []}\n", VerdictJson(verdict, Shown(clip)).c_str());
            PrintRefusal(verdict);
        } else {
            PrintRefusal(verdict);
        }
        std::fflush(stdout);
        return verdict.status;
    }
    if (json) PrintRefusal(verdict);
    const kphost::CHostPtr<AMA::IAAFClips>& clips = verdict.opened.clips;
    // A failed call or a missing collection gives exit status 3 at least; for example a verdict
    // status of 1 becomes 3, and 5 stays 5.
    const ACFRESULT r = verdict.masterResult;
    if (r != ACF_OK || !clips) {
        finish(r, std::string(), " (no master clip)");
        return verdict.status > kExitUnsupported ? verdict.status : kExitUnsupported;
    }
    // The dump and save need exactly one clip in the collection and the AAF file the plug-in
    // handed out.
    if (clips->Count() != 1 || !verdict.opened.aafFile) {
        finish(ACF_E_UNEXPECTED, std::string(), " (the clip collection gives no AAF file)");
        return kExitCallFailed;
    }
    const kphost::CHostPtr<IAAFFile>& held = verdict.opened.aafFile;
    const std::string dump = AAFLayerDumpJSONString(held.Get());
    // An empty dump fails the clip, but finish still prints its report with "mobs": [].
    int status = dump.empty() ? kExitCallFailed : kExitOk;
    std::string written;
    if (!options.out.empty()) {
        const std::filesystem::path target = OutPath(options, clip);
        const HRESULT saved = SaveTo(held.Get(), target);
        if (saved == AAFRESULT_SUCCESS) {
            written = ClipPathText(target);
        } else {
            std::fprintf(stderr, "msphost: clip %s: saving the master clip to %s failed: %s (%s)\n", Shown(clip).c_str(),
                         Shown(ClipPathText(target)).c_str(), FormatResult(saved).c_str(), SaveLogLine().c_str());
            status = kExitCallFailed;
            // A failed save is reported on stderr, and the run goes on to the next clip.
            found->saveFailed = true;
        }
    }
    finish(r, dump, "", written);
    // The higher status wins, so a save failure (4) outranks a verdict of 1, and a verdict of 5
    // stays 5.
    return status > verdict.status ? status : verdict.status;
}

int ParseAafOptions(const std::vector<std::string>& args, AafOptions* options, ClipList* walked) {
    // Each mob option also sets callback, so giving any one of them makes SetAttributes answer all
    // three.
    const std::vector<Option> table = {
        Flag("--json", &options->json),
        Flag("--fixed-identity", &options->fixedIdentity),
        Flag("--problems", &options->problemsOnly),
        Value("--out", "a file or a folder", [options](const std::string& value) {
            options->out = value;
            // An empty --out value is rejected, since an empty out means "no save" elsewhere.
            return !value.empty();
        }),
        Value("--master-mob-id", "a mob ID", [options](const std::string& value) {
            options->hasMasterMobID = true;
            options->masterMobID = value;
            options->callback = true;
            return true;
        }),
        Value("--source-mob-id", "a mob ID", [options](const std::string& value) {
            options->sourceMobIDs.push_back(value);
            options->callback = true;
            return true;
        }),
        Value("--master-start-offset", "a frame number", [options](const std::string& value) {
            // Only plain digits are accepted: "120" passes, while "-5", "1.5" and "" are rejected.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
            options->hasStartOffset = true;
            options->startOffset = value;
            options->callback = true;
            return true;
        }),
    };
    OptionRules rules;
    rules.command = "aaf";
    const int parsed = ParseOptions(args, table, rules, &options->clips);
    if (parsed != kExitOk) return parsed;
    if (options->clips.empty()) {
        std::fprintf(stderr, "msphost: aaf needs a clip (see --help)\n");
        return kExitUsage;
    }
    // The folders' clips, for the checks on --out below as for the run.
    *walked = ExpandClips(options->clips);
    options->clips = walked->clips;
    if (!options->out.empty()) {
        std::error_code error;
        // An existing folder counts as a folder even without a trailing separator. If the check
        // fails, the error is ignored and the path is taken as a file.
        options->outDir = EndsWithSeparator(options->out) ||
                          std::filesystem::is_directory(ClipPath(options->out), error);
        // A file target accepts only one clip; several clips need a folder.
        if (!options->outDir && options->clips.size() > 1) {
            std::fprintf(stderr, "msphost: --out %s takes one clip; for several give a folder (--out DIR/)\n",
                         Shown(options->out).c_str());
            return kExitUsage;
        }
        // Two clips of the same name would overwrite each other's file.
        for (size_t i = 0; options->outDir && i < options->clips.size(); ++i)
            for (size_t k = 0; k < i; ++k)
                if (OutPath(*options, options->clips[i]) == OutPath(*options, options->clips[k])) {
                    // Every pair is compared, so for example shoot1/A001.mov and shoot2/A001.mxf
                    // both mapping to DIR/A001.aaf stops the run before anything is saved.
                    std::fprintf(stderr, "msphost: --out %s: clips %s and %s would both be saved as %s\n",
                                 Shown(options->out).c_str(), Shown(options->clips[k]).c_str(),
                                 Shown(options->clips[i]).c_str(),
                                 Shown(ClipPathText(OutPath(*options, options->clips[i]))).c_str());
                    return kExitUsage;
                }
    }
    return kExitOk;
}

}  // namespace

namespace {

// An interrupt while --out saves takes the half-written temporary file with it.
// Only async-signal-safe calls: the layer unlinks a path it kept, then _exit.
#ifdef _WIN32
BOOL WINAPI OnConsoleInterrupt(DWORD) {
    // Same order on both platforms: remove the layer's temporary file, then exit with 130, the
    // status a shell gives SIGINT.
    AAFLayerRemoveSaveInProgress();
    ExitProcess(130);
    return TRUE;
}
// Calls the handler directly, as an interrupt in the middle of a save would.
void InterruptSave() { OnConsoleInterrupt(CTRL_C_EVENT); }
void InstallInterruptHandlers() { SetConsoleCtrlHandler(OnConsoleInterrupt, TRUE); }
#else
extern "C" void OnInterrupt(int signal) {
    AAFLayerRemoveSaveInProgress();
    // The status is 128 plus the signal number, for example 130 for SIGINT.
    _exit(128 + signal);
}
// Raising SIGINT goes through the handler installed below, so the save is cut off exactly as a
// real interrupt would cut it.
void InterruptSave() { std::raise(SIGINT); }
void InstallInterruptHandlers() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}
#endif

}  // namespace

// Hands kFixedIdentity to the layer, which resets its fixed values and mob ID counter. AafClip
// calls it before each clip's assessment.
ACFRESULT FixAafIdentity() { return AAFLayerFixIdentity(&kFixedIdentity); }

int RunAaf(Session& session, const std::vector<std::string>& args) {
    AafOptions options;
    ClipList walked;
    const int parsed = ParseAafOptions(args, &options, &walked);
    if (parsed != kExitOk) return parsed;
    // Interrupt handling is installed only when files are written; without --out an interrupt
    // keeps its default action.
    walked.saves = !options.out.empty();
    if (walked.saves) {
        // When MSPHOST_FAULT_INTERRUPT_SAVE is set and non-empty, the layer's save hook raises an
        // interrupt in the middle of a save.
        InstallInterruptHandlers();
        // The stand-in host's switch for an interrupt in the middle of a save.
        if (const char* interrupt = std::getenv("MSPHOST_FAULT_INTERRUPT_SAVE"); interrupt && *interrupt)
            AAFLayerSetSaveHook(InterruptSave);
    }
    // --out DIR/ names a folder: made when missing, as a copy to a new folder would.
    if (options.outDir) {
        std::error_code error;
        const std::filesystem::path folder = ClipPath(options.out);
        // is_directory is checked once more after create_directories fails, so a folder created in
        // the meantime is still accepted.
        if (!std::filesystem::is_directory(folder, error) && !std::filesystem::create_directories(folder, error) &&
            !std::filesystem::is_directory(folder, error)) {
            std::fprintf(stderr, "msphost: --out %s: the folder cannot be made: %s\n", Shown(options.out).c_str(),
                         error.message().c_str());
            return kExitCallFailed;
        }
    }
    // A clip that fails in an unforeseen way is reported; the run goes on.
    return RunClips(walked, options.json, [&](const std::string& clip, Verdict* verdict) {
        // A thrown std::exception becomes status 4 for that clip; stdout is flushed first so the
        // clip's partial output comes before the error line.
        try {
            return AafClip(session, clip, options, verdict);
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "msphost: clip %s: unexpected failure: %s\n", Shown(clip).c_str(), e.what());
        }
        return static_cast<int>(kExitCallFailed);
    });
}

// The log messages are part of each clip's report: the session's own lines go to stderr.
int PrepareAaf(Session& session, const std::vector<std::string>& args) {
    AafOptions options;
    ClipList walked;
    const int parsed = ParseAafOptions(args, &options, &walked);
    // The options are parsed here only to check them and decide on the stream. Only a valid
    // command line sends the session's lines to stderr, keeping stdout for the clip reports.
    if (parsed == kExitOk) session.SetReportStream(stderr);
    return parsed;
}

}  // namespace msphost
