// msphost frames CLIP... [--md5] [--seek N]... [--sheet FILE.png [--count K]]
//
// Per clip: the plug-in's sample mapping gives the video samples' bytes, their display
// order (temporal offsets) and what each needs decoded first (dependencies); the
// pictures libavcodec makes from them are checked to come out in the order their
// stamps say, and shown as checksums, seeks or a contact sheet. Exit statuses are
// msphost's: 3 a clip not supported, 4 a failed clip-level call or a picture the
// answers did not produce in its place; a failed call about one sample is reported
// and counted only.
#include "MsphostFrames.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "ContactSheet.h"
#include "FrameDecoder.h"
#include "KpHost.h"
#include "Msphost.h"
#include "MsphostClips.h"
#include "MsphostInfo.h"
#include "MsphostProgress.h"
#include "MsphostOptions.h"
#include "MsphostVerdict.h"

namespace msphost {

namespace {

using kphost::CHostPtr;
using kphost::FormatResult;


// Used as the number of sheet pictures when --count is not given.
constexpr unsigned kDefaultSheetCount = 12;
// Upper bound enforced by the --count parser; 1000 is accepted and 1001 is refused.
constexpr unsigned kMaxSheetCount = 1000;
// Problems of one clip printed before the rest are only counted.
constexpr size_t kShownProblems = 20;

// Filled by ParseFramesOptions. clips holds the arguments that are not options, still unexpanded.
// seeks keeps the order given, repeats included. An empty sheet means no contact sheet is made.
struct FramesOptions {
    std::vector<std::string> clips;
    bool md5 = false;
    std::vector<acfUInt64> seeks;
    std::string sheet;
    unsigned count = kDefaultSheetCount;
};

// A number of up to 19 digits, or false.
bool ParseNumber(const std::string& text, acfUInt64* value) {
    // At most 19 digits keeps std::stoull below 2^64, so it cannot throw for overflow. Signs,
    // spaces and empty text are refused before the call. Leading zeros are fine: "007" gives 7.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::stoull(text);
    return true;
}

// Returns kExitOk or the first usage status found. Option parsing runs first, then the checks on
// clip count, --sheet and --count in that order.
int ParseFramesOptions(const std::vector<std::string>& args, FramesOptions* options) {
    // options->count always holds a value, because the default is preset. This flag is the only
    // record that --count appeared, for the check that it came with --sheet.
    bool countGiven = false;
    const std::vector<Option> table = {
        Flag("--md5", &options->md5),
        Value("--seek", "a display picture number", [options](const std::string& value) {
            acfUInt64 n = 0;
            if (!ParseNumber(value, &n)) return false;
            options->seeks.push_back(n);
            return true;
        }),
        Value("--sheet", "a file name", [options](const std::string& value) {
            options->sheet = value;
            // An empty file name is refused here, so an empty sheet field reliably means no
            // --sheet.
            return !value.empty();
        }),
        Value("--count", "a number of pictures from 1 to " + std::to_string(kMaxSheetCount),
              [options, &countGiven](const std::string& value) {
                  acfUInt64 n = 0;
                  // Only 1 to kMaxSheetCount passes. "0" and "1001" both fail, and so does "12x",
                  // because ParseNumber refuses it.
                  if (!ParseNumber(value, &n) || n == 0 || n > kMaxSheetCount) return false;
                  options->count = static_cast<unsigned>(n);
                  countGiven = true;
                  return true;
              }),
    };
    OptionRules rules;
    rules.command = "frames";
    const int parsed = ParseOptions(args, table, rules, &options->clips);
    if (parsed != kExitOk) return parsed;
    if (options->clips.empty()) {
        std::fprintf(stderr, "msphost: frames needs a clip (see --help)\n");
        return kExitUsage;
    }
    // Folders are expanded before counting, so a folder holding exactly one clip passes, and two
    // paths to the same file count once. This expansion is thrown away; RunFrames expands again
    // and prints the walk's notes there.
    if (!options->sheet.empty() && ExpandClips(options->clips).clips.size() != 1) {
        std::fprintf(stderr, "msphost: --sheet takes one clip (see --help)\n");
        return kExitUsage;
    }
    if (countGiven && options->sheet.empty()) {
        std::fprintf(stderr, "msphost: --count goes with --sheet (see --help)\n");
        return kExitUsage;
    }
    return kExitOk;
}

// What the full decode left at one display position.
struct Shown {
    // present marks a display position that some picture reached. md5 and size are filled only
    // with --md5.
    bool present = false;
    std::string md5;
    int size = 0;
};

// One instance per clip, built by the lambda in RunFrames. Run gives the verdict, then Decode runs
// the passes. m_Problems counts across all passes of the one clip.
class CFramesClip {
public:
    CFramesClip(const std::string& clip, const FramesOptions& options) : m_Clip(clip), m_Options(options) {}

    // The result is the larger of the verdict's status and the decode's status. A refused clip
    // stops once its verdict is printed.
    int Run(kphost::CKpHost& host, Verdict* found) {
        // The verdict first, in the words every command uses; the decode works on the
        // container and mapping it opened.
        const Verdict verdict = Assess(host, m_Clip, AssessOptions());
        *found = verdict;
        PrintVerdictText(verdict);
        if (Refused(verdict)) return verdict.status;
        const int status = Decode(verdict);
        return status > verdict.status ? status : verdict.status;
    }

    // The clip file is opened here, and the sample mapping comes from what Assess opened. Both
    // must exist before m_pVideo is built on them. Passes run in a fixed order: full decode,
    // seeks, sheet, audio.
    int Decode(const Verdict& verdict) {
        std::string why;
        if (!m_File.Open(m_Clip, &why)) {
            std::fprintf(stderr, "msphost: clip %s: %s: cannot be read: %s\n", m_Clip.c_str(), kDoesNotLink, why.c_str());
            return kExitUnsupported;
        }
        // The mapping is taken from the verdict, not fetched again, so a null there is reported as
        // a failed GetSampleMapping.
        m_Mapping = verdict.opened.mapping;
        if (!m_Mapping) {
            std::fprintf(stderr, "msphost: clip %s: GetSampleMapping failed: %s\n", m_Clip.c_str(), FormatResult(ACF_E_POINTER).c_str());
            return kExitCallFailed;
        }
        // CMappedVideo is given raw pointers. m_File and m_Mapping are declared before m_pVideo,
        // so members are destroyed in reverse order and the video object goes first.
        m_pVideo = std::make_unique<kphost::CMappedVideo>(m_Mapping.Get(), &m_File);
        if (!m_pVideo->Load(Problems(), &why)) {
            std::fprintf(stderr, "msphost: clip %s: %s\n", m_Clip.c_str(), why.c_str());
            return Finish(kExitCallFailed);
        }

        int status = kExitOk;
        // Keeps the highest status over all passes; for example, a seek failing with 4 after a
        // clean full decode leaves 4.
        auto raise = [&status](int code) {
            if (code > status) status = code;
        };
        // The full decode runs with --md5, and also when no seek or sheet was asked for, so a bare
        // "frames CLIP" still checks the display order.
        if (m_Options.md5 || (m_Options.sheet.empty() && m_Options.seeks.empty())) raise(FullDecode());
        for (const acfUInt64 n : m_Options.seeks) raise(Seek(n));
        if (!m_Options.sheet.empty()) raise(Sheet(ReadClipTiming(verdict)));
        // Audio checksums only go with --md5.
        if (m_Options.md5) raise(Audio());
        return Finish(status);
    }

private:
    // Every sink shares m_Problems, so the cap holds across passes. The progress line is cleared
    // first so a problem line does not land inside it.
    kphost::ProblemSink Problems() {
        return [this](const std::string& text) {
            Progress().Clear();
            // Post-increment prints problems numbered 0 to 19, which is 20 lines; from the 21st on
            // they are only counted.
            if (m_Problems++ < kShownProblems) std::fprintf(stderr, "msphost: clip %s: %s\n", m_Clip.c_str(), text.c_str());
        };
    }

    // Reports the overflow: 25 problems print "25 problems, the first 20 shown", while exactly 20
    // print nothing more.
    int Finish(int status) {
        if (m_Problems > kShownProblems)
            std::fprintf(stderr, "msphost: clip %s: %zu problems, the first %zu shown\n", m_Clip.c_str(), m_Problems,
                         kShownProblems);
        std::fflush(stdout);
        return status;
    }

    // Every sample in order; the pictures must come out stamped 0, 1, 2, ...
    int FullDecode() {
        // Display positions are assumed to number the same as the samples, so count sizes both the
        // sample list and the per-position table.
        const acfUInt64 count = m_pVideo->Count();
        const kphost::ProblemSink problems = Problems();
        std::vector<Shown> shown(static_cast<size_t>(count));
        // A picture is checked against due, then due becomes its stamp + 1, so one break is
        // flagged once. For stamps 0, 1, 3, 4, only 3 is reported, where 2 was due.
        acfUInt64 due = 0;  // the stamp the next picture should carry
        bool inOrder = true;
        int width = 0, height = 0;
        AVRational sar{0, 1};
        acfUInt64 decoded = 0;
        const kphost::PictureSink sink = [&](const kphost::DecodedPicture& picture) {
            Progress().Count("picture", ++decoded, count);
            // A stamp at or past count would index outside shown, so it is refused and the order
            // marked broken.
            if (!picture.stamped || picture.stamp >= count) {
                problems("a picture came out without a display position");
                inOrder = false;
                return;
            }
            if (picture.stamp != due) {
                problems("the picture stamped " + std::to_string(picture.stamp) + " came out where " +
                         std::to_string(due) + " was due");
                inOrder = false;
            }
            due = picture.stamp + 1;
            Shown& entry = shown[static_cast<size_t>(picture.stamp)];
            // A second picture at a position is reported and dropped, keeping the first. It is
            // usually also out of order: for 0, 1, 1 the second 1 arrives where 2 was due.
            if (entry.present) {
                problems("two pictures came out stamped " + std::to_string(picture.stamp));
                return;
            }
            entry.present = true;
            // The checksum is most of the walk's time: only when it is printed.
            if (m_Options.md5) entry.md5 = kphost::PictureMD5(*picture.frame, &entry.size);
            // Dimensions and aspect ratio come from the first picture that reached a position.
            if (width == 0) {
                width = picture.frame->width;
                height = picture.frame->height;
                sar = picture.frame->sample_aspect_ratio;
            }
        };
        // Every sample in sample order, 0 to count-1; the decoder must reorder them into display
        // order.
        std::vector<acfUInt64> all(static_cast<size_t>(count));
        for (acfUInt64 sample = 0; sample < count; ++sample) all[static_cast<size_t>(sample)] = sample;
        std::string why;
        int rateNum = 0, rateDen = 0;
        // The rate comes back as numerator and denominator. It is printed inverted as the time
        // base: a rate of 30000/1001 gives "#tb 0: 1001/30000".
        const bool decodeOk = m_pVideo->Decode(all, sink, problems, &why, &rateNum, &rateDen);
        Progress().Clear();  // pictures left out leave the count short of its end
        if (!decodeOk) {
            std::fprintf(stderr, "msphost: clip %s: %s\n", m_Clip.c_str(), why.c_str());
            return kExitCallFailed;
        }
        // Missing positions can only be known once the whole decode has ended.
        acfUInt64 missing = 0;
        for (acfUInt64 display = 0; display < count; ++display)
            if (!shown[static_cast<size_t>(display)].present) {
                problems("display position " + std::to_string(display) + ": no picture");
                ++missing;
            }
        // Either a gap or a break in order makes the pass fail with kExitCallFailed.
        int status = missing == 0 && inOrder ? kExitOk : kExitCallFailed;

        if (m_Options.md5) {
            std::printf("#clip: %s\n#format: frame checksums\n#version: 2\n#hash: MD5\n#software: msphost\n",
                        m_Clip.c_str());
            std::printf("#tb 0: %d/%d\n#media_type 0: video\n#codec_id 0: rawvideo\n", rateDen, rateNum);
            std::printf("#dimensions 0: %dx%d\n#sar 0: %d/%d\n", width, height, sar.num, sar.den);
            std::printf("#stream#, dts,        pts, duration,     size, hash\n");
            // Each line gives the display position as both dts and pts, with duration 1. Positions
            // with no picture have no line.
            for (acfUInt64 display = 0; display < count; ++display) {
                const Shown& entry = shown[static_cast<size_t>(display)];
                if (!entry.present) continue;
                std::printf("0, %10" PRIu64 ", %10" PRIu64 ", %8d, %8d, %s\n", static_cast<uint64_t>(display),
                            static_cast<uint64_t>(display), 1, entry.size, entry.md5.c_str());
            }
        }
        // With --md5, the text line is printed only when something went wrong, and "# " keeps it a
        // comment among the checksum lines.
        const char* lead = m_Options.md5 ? "# " : "";
        if (!m_Options.md5 || status != kExitOk)
            std::printf("%sclip %s: %s, %" PRIu64 " samples, %" PRIu64 " pictures in display order%s\n", lead,
                        m_Clip.c_str(), kphost::CodingName(m_pVideo->Coding()), static_cast<uint64_t>(count),
                        static_cast<uint64_t>(count - missing),
                        status == kExitOk ? "" : inOrder ? ", some missing" : ", NOT in the order of their stamps");
        return status;
    }

    // Pictures spread over the whole clip, each decoded from the samples its
    // dependencies name (as a seek), on a contact sheet.
    int Sheet(const ClipTiming& timing) {
        const acfUInt64 count = m_pVideo->Count();
        // One display position per cell; the sheet is sized by how many positions come back.
        const std::vector<uint64_t> positions = kphost::SheetPositions(count, m_Options.count);
        // Timecode of a display position; the display number for a clip without one.
        auto timecode = [&timing](acfUInt64 frames) {
            // Guards startFrame + frames against passing LLONG_MAX. Without a timecode, or past
            // that bound, position 42 shows as "#42".
            if (!timing.hasTimecode || frames > static_cast<acfUInt64>(LLONG_MAX - timing.startFrame))
                return "#" + std::to_string(frames);
            return TimecodeText(timing.startFrame + static_cast<long long>(frames), timing.fps, timing.drop);
        };
        kphost::SheetHeading heading;
        // Falls back to the clip's file name when the timing gives no name.
        heading.name = timing.name.empty() ? ClipPath(m_Clip).filename().u8string() : timing.name;
        if (timing.hasTimecode) {
            heading.start = timecode(0);
            // The clip's length as a timecode; "?" when count cannot be held in a long long.
            const std::string length = count > static_cast<acfUInt64>(LLONG_MAX)
                                           ? std::string("?")
                                           : TimecodeText(static_cast<long long>(count), timing.fps, timing.drop);
            heading.duration = length + "  ";
        }
        // For example, "12 PICTURES", or "1 PICTURE" for a one-picture clip.
        heading.duration += std::to_string(count) + (count == 1 ? " PICTURE" : " PICTURES");
        kphost::CContactSheet sheet(static_cast<unsigned>(positions.size()), heading);

        const kphost::ProblemSink problems = Problems();
        std::string failure;
        std::string shownList;
        size_t missing = 0;
        // Stops at the first decode or sheet failure; missing pictures only count and the loop
        // goes on.
        for (size_t cell = 0; cell < positions.size() && failure.empty(); ++cell) {
            const acfUInt64 n = positions[cell];
            Progress().Count("picture", cell, positions.size());
            // A long list shows its ends.
            constexpr size_t kEnds = 8;
            // With kEnds = 8, up to 16 positions are listed whole. For 20 cells, cells 0–7 are
            // listed, then " ...", then cells 12–19.
            if (positions.size() <= 2 * kEnds || cell < kEnds || cell >= positions.size() - kEnds)
                shownList += (shownList.empty() ? "" : " ") + std::to_string(n);
            else if (cell == kEnds)
                shownList += " ...";
            // A negative result means no sample is shown at n; the cell is left empty and counted
            // missing.
            const int64_t sample = m_pVideo->SampleAt(n);
            if (sample < 0) {
                problems("sheet: display position " + std::to_string(n) + ": no sample is shown there");
                ++missing;
                continue;
            }
            // The type the mapping gives the sample goes onto the sheet beside the type the
            // decoder found.
            const char type = m_pVideo->TypeOf(static_cast<acfUInt64>(sample));
            bool added = false;
            // The dependency decode also yields other pictures; only the first one stamped n is
            // added. After a failure nothing more is added.
            const kphost::PictureSink sink = [&](const kphost::DecodedPicture& picture) {
                if (added || !picture.stamped || picture.stamp != n || !failure.empty()) return;
                added = sheet.Add(*picture.frame, static_cast<unsigned>(cell), timecode(n), type,
                                  kphost::PictureTypeOfFrame(*picture.frame), &failure);
            };
            std::string why;
            // Only the sample's dependency set is decoded, as a seek would, so a cell proves the
            // dependencies suffice.
            if (!m_pVideo->Decode(m_pVideo->DependencySet(static_cast<acfUInt64>(sample), problems), sink, problems,
                                  &why)) {
                failure = why;
                break;
            }
            if (!added && failure.empty()) {
                problems("sheet: display position " + std::to_string(n) + ": no picture");
                ++missing;
            }
        }
        Progress().Clear();
        // The sheet is written only when every cell went through. A write failure is reported the
        // same way as a decode failure.
        if (failure.empty()) sheet.Write(m_Options.sheet, &failure);
        if (!failure.empty()) {
            std::fprintf(stderr, "msphost: clip %s: sheet %s: %s\n", m_Clip.c_str(), m_Options.sheet.c_str(), failure.c_str());
            return kExitCallFailed;
        }
        std::printf("clip %s: sheet %s, %dx%d, %s%zu of %" PRIu64 " pictures: %s\n", m_Clip.c_str(),
                    m_Options.sheet.c_str(), sheet.Width(), sheet.Height(),
                    heading.start.empty() ? "" : ("start " + heading.start + ", ").c_str(), positions.size(),
                    static_cast<uint64_t>(count), shownList.c_str());
        // A sheet with empty cells is still written, but the clip fails.
        return missing == 0 ? kExitOk : kExitCallFailed;
    }

    // Display picture n decoded from the samples its sample needs, and no others.
    int Seek(acfUInt64 n) {
        const acfUInt64 count = m_pVideo->Count();
        // A position past the clip is a usage error, not a failed call.
        if (n >= count) {
            std::fprintf(stderr, "msphost: clip %s: seek %" PRIu64 ": beyond the clip's %" PRIu64 " pictures\n",
                         m_Clip.c_str(), static_cast<uint64_t>(n),
                        static_cast<uint64_t>(count));
            return kExitUsage;
        }
        const int64_t sample = m_pVideo->SampleAt(n);
        if (sample < 0) {
            std::fprintf(stderr, "msphost: clip %s: seek %" PRIu64 ": no sample is shown there\n", m_Clip.c_str(),
                         static_cast<uint64_t>(n));
            return kExitCallFailed;
        }
        const kphost::ProblemSink problems = Problems();
        // Only these samples are decoded. A picture at n therefore shows the dependency answers
        // were enough.
        const std::vector<acfUInt64> needed = m_pVideo->DependencySet(static_cast<acfUInt64>(sample), problems);
        std::map<acfUInt64, char> decodedTypes;  // by sample
        std::string md5;
        int size = 0;
        const kphost::PictureSink sink = [&](const kphost::DecodedPicture& picture) {
            if (!picture.stamped || picture.stamp >= count) return;
            const int64_t from = m_pVideo->SampleAt(picture.stamp);
            // Each picture's stamp is mapped back to its sample, so types are listed by sample.
            if (from >= 0) decodedTypes[static_cast<acfUInt64>(from)] = kphost::PictureTypeOfFrame(*picture.frame);
            // An empty md5 after decoding means the picture at n never came out, and the seek
            // fails.
            if (picture.stamp == n) md5 = kphost::PictureMD5(*picture.frame, &size);
        };
        std::string why;
        if (!m_pVideo->Decode(needed, sink, problems, &why)) {
            std::fprintf(stderr, "msphost: clip %s: seek %" PRIu64 ": %s\n", m_Clip.c_str(), static_cast<uint64_t>(n),
                         why.c_str());
            return kExitCallFailed;
        }
        // The samples decoded, each with the type the decoder found ('-' for none).
        std::string list;
        // Samples are listed in the order of the dependency set. A sample that gave no picture
        // shows '-', for example "4:I 5:-".
        for (const acfUInt64 s : needed) {
            const auto type = decodedTypes.find(s);
            list += (list.empty() ? "" : " ") + std::to_string(s) + ":" + (type == decodedTypes.end() ? '-' : type->second);
        }
        std::printf("seek %" PRIu64 ": sample %" PRId64 ", decoded %s, %s%s\n", static_cast<uint64_t>(n), sample,
                    list.c_str(), md5.empty() ? "no picture" : "md5 ", md5.c_str());
        return md5.empty() ? kExitCallFailed : kExitOk;
    }

    // Every audio track's bytes through its contiguous runs.
    int Audio() {
        int status = kExitOk;
        const acfUInt32 tracks = m_Mapping->GetNumberOfTracks();
        for (acfUInt32 track = 0; track < tracks; ++track) {
            acfUInt64 stride = 0;
            // A track is digested only if it is not the video track and GetSampleStride answers
            // ACF_OK for it. The stride value itself is not used.
            if (track == m_pVideo->Track() || m_Mapping->GetSampleStride(track, &stride) != ACF_OK) continue;
            kphost::AudioDigest digest;
            std::string why;
            if (kphost::DigestAudioTrack(m_Mapping.Get(), track, &m_File, &digest, &why)) {
                std::printf("audio track %u: %" PRIu64 " bytes in %" PRIu64 " run%s, md5 %s\n", track,
                            static_cast<uint64_t>(digest.bytes), static_cast<uint64_t>(digest.runs),
                            digest.runs == 1 ? "" : "s", digest.md5.c_str());
            } else {
                std::fprintf(stderr, "msphost: clip %s: audio track %u: %s\n", m_Clip.c_str(), track, why.c_str());
                // One failed track sets the status but does not stop the others.
                status = kExitCallFailed;
            }
        }
        return status;
    }

    std::string m_Clip;
    // Refers to the options owned by RunFrames, which outlive every CFramesClip it builds.
    const FramesOptions& m_Options;
    kphost::CClipFile m_File;
    CHostPtr<AMA::ISampleMapping> m_Mapping;
    std::unique_ptr<kphost::CMappedVideo> m_pVideo;  // borrows m_Mapping and m_File
    // Problems reported for this clip across all passes, shown and unshown.
    size_t m_Problems = 0;
};

}  // namespace

// Parses into options that are thrown away; only the status is returned. With --sheet this still
// walks any folders given.
int CheckFramesArgs(const std::vector<std::string>& args) {
    FramesOptions options;
    return ParseFramesOptions(args, &options);
}

int RunFrames(kphost::CKpHost& host, const std::vector<std::string>& args) {
    FramesOptions options;
    const int parsed = ParseFramesOptions(args, &options);
    if (parsed != kExitOk) return parsed;
    // Always text output. Each clip gets a fresh CFramesClip, so the file, mapping and problem
    // count never carry over between clips.
    return RunClips(
        ExpandClips(options.clips), false,
        [&](const std::string& clip, Verdict* verdict) {
            CFramesClip run(clip, options);
            return run.Run(host, verdict);
        },
        options.md5 ? "# " : "");
}

}  // namespace msphost
