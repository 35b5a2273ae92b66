// telvio-recover CUT.mp4 [--like GOOD.mp4] --out NEW.mp4
//
// Rebuilds a recording cut off before its index (moov) was written into a new clip
// the plug-in links: every picture and audio sample wholly in the file, found by
// walking the media data with a healthy clip from the same card as the pattern. The
// damaged file is only read; the new one is written under a temporary name and
// renamed when complete.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "KpByteReader.h"
#include "KpQTFile.h"
#include "PictureCheck.h"
#include "RecoverFile.h"
#include "RecoverReference.h"
#include "RecoverScan.h"
#include "RecoverWrite.h"

using namespace kprecover;
namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: telvio-recover CUT.mp4 [--like GOOD.mp4] --out NEW.mp4 [--trace]\n"
    "  Rebuilds a clip whose recording was cut off before its index was written into\n"
    "  NEW.mp4, with a healthy clip from the same card as the pattern: --like, or else\n"
    "  the newest clip in CUT's folder that links and matches its pictures. CUT is only\n"
    "  read; NEW must not exist. --trace: each candidate picture end and its decode\n"
    "  on stderr.\n"
    "exit status: 0 recovered, 1 nothing could be recovered or written, 2 usage error\n";

// The kept bytes are copied through one buffer of 4 MiB.
constexpr size_t kCopyBlock = size_t(4) << 20;

// Returns exit status 1, the "nothing could be recovered or written" case.
int Fail(const std::string& clip, const std::string& text) {
    std::fprintf(stderr, "telvio-recover: clip %s: %s\n", clip.c_str(), text.c_str());
    return 1;
}

std::string Utf8(const fs::path& p) {
    // u8string gives char8_t bytes, which are copied unchanged into a std::string for messages.
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The plug-in's reader takes the clip, with a clip XML and a video track.
bool Links(const fs::path& path) {
    // An exception while opening or parsing counts as not linking, as do a nonzero parse result
    // and an XML length of 0.
    try {
        CKpQTFile reader(CKpByteSource::File(CKpString(path.wstring().c_str())));
        if (reader.Parse(false) != 0) return false;
        if (reader.GetMP4XMLString(nullptr) == 0) return false;
        // (MPEG-2 sample entries outside the reader's tag table link too: the
        // pictures themselves are matched against the cut clip's.)
        for (const auto& t : reader.GetTrackList())
            if (t->wType == VIDEO_CHANNEL) return true;
    } catch (...) {
    }
    return false;
}

std::string PictureText(const PictureStart& s) {
    uint32_t num = 0, den = 1;
    SequenceFrameRate(s, &num, &den);
    char rate[32];
    // Used only in messages: %.4g prints 29.97 for 30000/1001.
    std::snprintf(rate, sizeof rate, "%.4g", den ? double(num) / den : 0.0);
    return std::to_string(s.nWidth) + "x" + std::to_string(s.nHeight) + " at " + rate + " fps";
}

// Why a reference does not fit the cut clip's first sequence header, or empty.
std::string Mismatch(const Reference& ref, const PictureStart& s) {
    // The reference video's size must equal the cut clip's, and timescale/delta must equal the
    // sequence's rate. The rates are compared by cross-multiplying in 64 bits, so 30000/1001
    // matches both a timescale of 30000 with delta 1001 and 60000 with 2002.
    const RefTrack& v = ref.tracks[ref.nVideo];
    uint32_t num = 0, den = 1;
    if (!SequenceFrameRate(s, &num, &den)) return "the cut clip's frame rate code is reserved";
    if (v.nWidth != s.nWidth || v.nHeight != s.nHeight)
        return "its pictures are " + std::to_string(v.nWidth) + "x" + std::to_string(v.nHeight);
    if (uint64_t(v.nTimescale) * den != uint64_t(v.nDelta) * num)
        return "its frame rate is " + std::to_string(v.nTimescale) + "/" + std::to_string(v.nDelta);
    return std::string();
}

bool LoadFrom(const fs::path& path, Reference* ref, std::string* why) {
    CInputFile f;
    if (!f.Open(path, why)) return false;
    return LoadReference(f, ref, why);
}

// What FindMediaData yields: the range for the scan and the header position for the rewrite.
struct CutLayout {
    MediaData media;
    MdatHeader header;
};

// The damaged file's top-level boxes up to its media data.
bool FindMediaData(CInputFile& file, CutLayout* out, std::string* why) {
    // Boxes are followed from offset 0 by their sizes, up to 1024 of them; a read that falls short
    // ends the walk as "no media data".
    uint64_t pos = 0;
    uint64_t widePos = UINT64_MAX;
    uint8_t head[16];
    for (int guard = 0; guard < 1024; ++guard) {
        if (!file.ReadExact(pos, head, 8)) break;
        CKpByteReader r(head, sizeof head);
        uint64_t size = r.U32BE(0);
        const uint32_t type = r.U32BE(4);
        uint64_t header = 8;
        // Size 1 means a 64-bit size follows the type, which makes the header 16 bytes.
        if (size == 1) {
            if (!file.ReadExact(pos + 8, head + 8, 8)) break;
            size = r.U64BE(8);
            header = 16;
        }
        if (type == FourCC("mdat")) {
            out->header.nPosition = pos;
            out->header.nHeaderBytes = static_cast<uint32_t>(header);
            // An 8-byte wide box directly before an 8-byte mdat header is recorded so that the
            // header can grow to 16 bytes over it.
            if (widePos != UINT64_MAX && widePos + 8 == pos && header == 8) {
                out->header.bWideBefore = true;
                out->header.nPosition = widePos;
            }
            MediaData& m = out->media;
            m.nStart = pos + header;
            // By default the data runs to the file's end and is not known to be whole.
            m.nDataEnd = file.Size();
            m.bWhole = false;
            // A size that ends inside the file at a moov (or the file's end) is taken.
            uint64_t end = 0;
            // The declared size is taken only if it ends at the file's end or directly before a
            // box typed moov; a size of 0, or one past the end, leaves the data running to the
            // file's end.
            if (size >= header && KpAddU64(pos, size, end) && end <= file.Size()) {
                uint8_t next[8];
                if (end == file.Size() || (file.ReadExact(end, next, 8) && CKpByteReader(next, 8).U32BE(4) == FourCC("moov"))) {
                    m.nDataEnd = end;
                    m.bWhole = true;
                }
            }
            return true;
        }
        // A complete moov before the mdat means the recording was finished.
        if (type == FourCC("moov") && size >= header && size <= file.Size() - pos) {
            *why = "it has its index (moov): it is not cut short; nothing to recover";
            return false;
        }
        // A size below its header or past the file's end cannot be followed; comparing it with
        // Size() - pos keeps pos + size from overflowing.
        if (size < header || size > file.Size() - pos) break;
        // Only the last such wide box is remembered.
        if (type == FourCC("wide") && size == 8) widePos = pos;
        pos += size;
    }
    *why = "no media data (mdat) found at its start";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cutArg, likeArg, outArg;
    bool trace = false;
    // Options may come in any order; the first argument not starting with '-' is the cut clip, and
    // a second one is an error.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--trace") {
            trace = true;
        } else if ((a == "--like" || a == "--out") && i + 1 < argc) {
            (a == "--like" ? likeArg : outArg) = argv[++i];
        } else if (!a.empty() && a[0] != '-' && cutArg.empty()) {
            cutArg = a;
        } else {
            std::fprintf(stderr, "telvio-recover: unknown or incomplete argument '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (cutArg.empty() || outArg.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const fs::path cutPath = PathFromUtf8(cutArg);
    const fs::path outPath = PathFromUtf8(outArg);
    std::error_code ec;
    // Checked only when --out already exists; equivalent compares the files themselves, so another
    // path to the same file is caught too.
    if (fs::exists(outPath, ec) && fs::equivalent(cutPath, outPath, ec))
        return Fail(cutArg, "--out names the damaged file itself; it is only ever read");

    CInputFile cut;
    std::string why;
    if (!cut.Open(cutPath, &why)) return Fail(cutArg, why);
    CutLayout layout;
    if (!FindMediaData(cut, &layout, &why)) return Fail(cutArg, why);
    PictureStart first;
    // The first picture's sequence header is what every reference candidate is matched against.
    if (!FirstPictureStart(cut, layout.media, &first))
        return Fail(cutArg, "no MPEG-2 sequence header at the start of its media data");

    // The reference.
    Reference ref;
    std::string refName;
    if (!likeArg.empty()) {
        const fs::path likePath = PathFromUtf8(likeArg);
        if (!LoadFrom(likePath, &ref, &why)) return Fail(cutArg, "the clip given with --like, " + likeArg + ", cannot be followed: " + why);
        if (!Links(likePath)) return Fail(cutArg, "the clip given with --like, " + likeArg + ", does not link");
        const std::string m = Mismatch(ref, first);
        if (!m.empty())
            return Fail(cutArg, "the clip given with --like, " + likeArg + ", does not match its pictures (" +
                                    PictureText(first) + "): " + m);
        refName = likeArg;
    } else {
        fs::path folder = cutPath.parent_path();
        if (folder.empty()) folder = ".";
        struct Entry {
            fs::path path;
            fs::file_time_type time;
        };
        std::vector<Entry> entries;
        // An error during listing ends it quietly; the entries listed so far are still tried.
        for (fs::directory_iterator it(folder, ec), endIt; !ec && it != endIt; it.increment(ec)) {
            const fs::path p = it->path();
            std::string ext = Utf8(p.extension());
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            std::error_code e2;
            // Only regular files with an .mp4 extension, in any letter case, are kept, and never
            // the cut clip itself.
            if (ext != ".mp4" || !it->is_regular_file(e2) || fs::equivalent(p, cutPath, e2)) continue;
            entries.push_back({p, fs::last_write_time(p, e2)});
        }
        // Newest first; ties by name.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.time != b.time ? a.time > b.time : a.path.filename() < b.path.filename();
        });
        // The first candidate that loads, matches the cut clip's pictures and links is taken;
        // Links, which parses with the plug-in's reader, runs last.
        for (const Entry& e : entries) {
            Reference candidate;
            std::string ignored;
            if (!LoadFrom(e.path, &candidate, &ignored) || !Mismatch(candidate, first).empty() || !Links(e.path)) continue;
            ref = std::move(candidate);
            refName = Utf8(e.path);
            break;
        }
        if (refName.empty())
            return Fail(cutArg, "no clip in its folder links and matches its pictures (" + PictureText(first) +
                                    "); name one from the same camera with --like");
    }

    CPictureCheck check;
    // The picture decoder must open before the scan; the lambda maps its three verdicts one to one
    // onto EDecode, and trace lines go to stderr only with --trace.
    if (!check.Open(&why)) return Fail(cutArg, why);
    const ScanResult scan =
        ScanMediaData(cut, layout.media, ref, [&check](const std::vector<uint8_t>& seq, const uint8_t* p, size_t n, bool own) {
            const CPictureCheck::EVerdict v = check.Decode(seq, p, n, own);
            return v == CPictureCheck::kClean ? EDecode::kClean : v == CPictureCheck::kTrailing ? EDecode::kTrailing : EDecode::kBroken;
        }, trace ? ScanTrace([](const std::string& line) { std::fprintf(stderr, "telvio-recover: %s\n", line.c_str()); }) : ScanTrace());
    if (scan.pictures.empty()) return Fail(cutArg, "no picture could be recovered: " + scan.stop);

    const RefTrack& video = ref.tracks[ref.nVideo];
    // Rounded frames per second: (30000 + 500) / 1001 gives 30, and 60000/1001 gives 60, which
    // FitClipXml counts in pairs.
    const uint32_t fps = static_cast<uint32_t>((uint64_t(video.nTimescale) + video.nDelta / 2) / video.nDelta);
    const std::string xml = FitClipXml(ref.xml, scan.first, scan.pictures.size(), fps);
    const std::vector<uint8_t> moov = BuildMoov(ref, scan, xml);

    std::vector<uint8_t> mdatHeader;
    uint64_t headerAt = 0;
    // The header bytes are worked out before the output is created, so a size that does not fit
    // leaves no new file.
    if (!MdatHeaderBytes(layout.header, scan.nEnd, &mdatHeader, &headerAt))
        return Fail(cutArg, "its media data passes 4 GiB and its mdat header has no room for a 64-bit size");

    COutputFile out;
    if (!out.Create(outPath, &why)) return Fail(cutArg, "the new file " + outArg + " " + why);
    std::vector<uint8_t> block(kCopyBlock);
    // Bytes 0 to nEnd are copied unchanged except for the mdat header. The header is patched per
    // block by absolute offset, so a header that straddles two blocks is still written whole.
    for (uint64_t pos = 0; pos < scan.nEnd;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), scan.nEnd - pos));
        if (!cut.ReadExact(pos, block.data(), n)) return Fail(cutArg, "reading it failed at offset " + std::to_string(pos));
        // The mdat header, given its size.
        for (size_t i = 0; i < mdatHeader.size(); ++i)
            if (headerAt + i >= pos && headerAt + i < pos + n) block[static_cast<size_t>(headerAt + i - pos)] = mdatHeader[i];
        if (!out.Write(block.data(), n)) return Fail(cutArg, "writing " + outArg + " failed (disk full?)");
        pos += n;
    }
    // The moov follows the last kept byte directly; whatever lay after nEnd in the damaged file is
    // not copied.
    if (!out.Write(moov.data(), moov.size())) return Fail(cutArg, "writing " + outArg + " failed (disk full?)");
    // Only after every write has succeeded is the file committed under its final name.
    if (!out.Commit(&why)) return Fail(cutArg, "the new file " + outArg + " " + why);

    // The report: one line per clip.
    std::vector<uint64_t> perTrack(ref.tracks.size(), 0);
    // perTrack is indexed by reference track; the video entry stays 0.
    for (const RecoveredChunk& c : scan.audio) perTrack[c.nTrack] += c.nSamples;
    std::string audio;
    int number = 0;
    for (size_t i = 0; i < ref.tracks.size(); ++i) {
        if (ref.tracks[i].bVideo) continue;
        audio += (audio.empty() ? "" : ", ") + std::to_string(perTrack[i]);
        ++number;
    }
    // The bytes the scan did not take; 0 when it took the whole file.
    const uint64_t leftOut = cut.Size() - scan.nEnd;
    std::string tail;
    if (leftOut == 0) tail = "nothing left out";
    else if (scan.stop.empty() && layout.media.bWhole)
        tail = std::to_string(leftOut) + " bytes left out at the end (the index the recording did not finish)";
    else
        tail = std::to_string(leftOut) + " bytes left out at the end (" + (scan.stop.empty() ? "not media data" : scan.stop) + ")";
    std::printf("clip %s: recovered %zu pictures and %s audio samples (%d track%s) into %s, like %s; %s\n", cutArg.c_str(),
                scan.pictures.size(), audio.empty() ? "no" : audio.c_str(), number, number == 1 ? "" : "s", outArg.c_str(),
                refName.c_str(), tail.c_str());
    for (const std::string& note : ref.notes) std::printf("  note: %s\n", note.c_str());
    // The video track's 0 is part of perTrack, so this prints only when no audio track got a
    // sample, which means BuildMoov left out every audio trak.
    if (number > 0 && std::all_of(perTrack.begin(), perTrack.end(), [](uint64_t n) { return n == 0; }))
        std::printf("  note: no audio sample lies wholly before the cut: the new clip has no audio tracks\n");
    return 0;
}
