/*
 * Reads a reference clip's moov into a tree of boxes and derives the audio/video layout its muxer
 * used. LoadReference scans the top-level boxes for the moov and the first mdat and hands the moov
 * body to ParseBoxes. ParseBoxes recurses into container types and keeps every other box as raw
 * body bytes, which SerializeBox can write back with recomputed sizes. ReadTrack takes each media
 * track's time scale, size and timing facts, and appends that track's chunks. The chunks from all
 * tracks are sorted by file offset into runs of audio between video chunks; the file is rejected
 * unless each run repeats one audio order, and the bounds of how far audio runs ahead of video are
 * recorded.
 */
#include "RecoverReference.h"

#include <algorithm>
#include <map>

#include "KpByteReader.h"

namespace kprecover {

namespace {

// Limits on what a clip may contain: nesting depth, boxes per container, moov size (256 MiB), XML
// size (4 MiB), and the gap between the mdat body and the first chunk (64 KiB).
constexpr int kMaxDepth = 12;
constexpr size_t kMaxBoxes = 4096;                  // per container
constexpr uint64_t kMaxMoovBytes = uint64_t(256) << 20;
constexpr uint32_t kMaxXmlBytes = 4u << 20;
constexpr uint64_t kMaxLeadingBytes = 64 * 1024;

// Only these types are parsed into children; all others, meta among them, keep their bytes, and
// ReadXml parses meta on its own.
bool IsContainer(uint32_t type) {
    switch (type) {
    case FourCC("moov"):
    case FourCC("trak"):
    case FourCC("mdia"):
    case FourCC("minf"):
    case FourCC("stbl"):
    case FourCC("edts"):
        return true;
    default:
        return false;
    }
}

// A table's entries: count at offset 4 of the body, entries of width from 8; the
// count must fit in the body before anything is sized by it.
bool TableEntries(const Box& box, uint64_t width, uint64_t countOffset, uint32_t* count) {
    // Example, stco (width 4, count offset 4): the count sits in body bytes 4..7 after version and
    // flags; a count of 3 needs 12 bytes from offset 8, so the body needs at least 20 bytes. The
    // product goes through KpMulU64 and is rejected when that call fails.
    CKpByteReader r(box.body.data(), box.body.size());
    if (!r.Has(countOffset, 4)) return false;
    *count = r.U32BE(countOffset);
    uint64_t bytes = 0;
    return KpMulU64(*count, width, bytes) && r.Has(countOffset + 4, bytes);
}

struct Chunk {
    uint64_t offset;
    size_t track;     // index into Reference::tracks
    uint32_t samples;
};

}  // namespace

// Bytes outside printable ASCII show as '?', keeping error messages printable; 0x6D6F6F76 gives
// "moov".
std::string FourCCText(uint32_t type) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((type >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// Returns the first child of that type; later duplicates are never found.
Box* Box::Child(uint32_t kind) {
    for (Box& c : children)
        if (c.type == kind) return &c;
    return nullptr;
}
const Box* Box::Child(uint32_t kind) const {
    for (const Box& c : children)
        if (c.type == kind) return &c;
    return nullptr;
}

bool ParseBoxes(const uint8_t* data, size_t size, int depth, std::vector<Box>* out, std::string* why) {
    if (depth > kMaxDepth) {
        *why = "boxes nested deeper than any clip's";
        return false;
    }
    CKpByteReader r(data, size);
    uint64_t pos = 0;
    // A tail of fewer than 8 bytes ends the loop without an error.
    while (r.Has(pos, 8)) {
        uint64_t boxSize = r.U32BE(pos);
        const uint32_t type = r.U32BE(pos + 4);
        uint64_t header = 8;
        // Size 1 means a 64-bit size follows the type and the header is 16 bytes; with no room for
        // it, parsing stops and what came before is kept. Size 0 runs to the end of the parent.
        if (boxSize == 1) {
            if (!r.Has(pos, 16)) break;
            boxSize = r.U64BE(pos + 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - pos;
        }
        // A size smaller than its own header, for example 4, is rejected, because pos would
        // otherwise never advance past it.
        if (boxSize < header || !r.Has(pos, boxSize)) {
            *why = "box '" + FourCCText(type) + "' runs past its parent";
            return false;
        }
        if (out->size() >= kMaxBoxes) {
            *why = "more boxes in one container than any clip has";
            return false;
        }
        Box box;
        box.type = type;
        const uint8_t* body = data + pos + header;
        const size_t bodySize = static_cast<size_t>(boxSize - header);
        if (IsContainer(type)) {
            box.bContainer = true;
            if (!ParseBoxes(body, bodySize, depth + 1, &box.children, why)) return false;
        } else {
            box.body.assign(body, body + bodySize);
        }
        out->push_back(std::move(box));
        pos += boxSize;
    }
    return true;
}

// A container's size comes from its re-serialized children, so edits below it fix up every
// enclosing size. Above 32 bits the box is written as size 1 plus a 64-bit size that counts the 8
// extra bytes: a body of 0xFFFFFFF8 gives 0x100000000 and is written as 0x100000008.
void SerializeBox(const Box& box, std::vector<uint8_t>* out) {
    std::vector<uint8_t> body;
    const std::vector<uint8_t>* bytes = &box.body;
    if (box.bContainer) {
        for (const Box& c : box.children) SerializeBox(c, &body);
        bytes = &body;
    }
    const uint64_t size = 8 + uint64_t(bytes->size());
    auto put32 = [out](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
    };
    if (size > 0xFFFFFFFFu) {
        put32(1);
        put32(box.type);
        const uint64_t large = size + 8;
        put32(static_cast<uint32_t>(large >> 32));
        put32(static_cast<uint32_t>(large));
    } else {
        put32(static_cast<uint32_t>(size));
        put32(box.type);
    }
    out->insert(out->end(), bytes->begin(), bytes->end());
}

double Reference::PictureInAudioSamples() const {
    const RefTrack& v = tracks[nVideo];
    // Example: delta 1001 at time scale 30000 with AudioRate() at 48000 gives 1601.6.
    return double(v.nDelta) * double(AudioRate()) / double(v.nTimescale);
}

uint64_t Reference::RoundBytes(uint32_t samples) const {
    uint64_t bytes = 0;
    // Bytes in one round of samples per audio track: two tracks of 3 bytes per sample at 1601
    // samples give 9606.
    for (size_t t : audioOrder) bytes += uint64_t(samples) * tracks[t].nBytesPerSample;
    return bytes;
}

namespace {

// The track's facts and its chunks (offset and sample count each).
bool ReadTrack(const Box& trak, RefTrack* track, std::vector<Chunk>* chunks, size_t index, std::string* why,
               bool* kept) {
    *kept = false;
    const Box* mdia = trak.Child(FourCC("mdia"));
    const Box* minf = mdia ? mdia->Child(FourCC("minf")) : nullptr;
    const Box* stbl = minf ? minf->Child(FourCC("stbl")) : nullptr;
    const Box* mdhd = mdia ? mdia->Child(FourCC("mdhd")) : nullptr;
    // Returning true with kept false lets the caller skip the track and add a note instead of
    // failing.
    if (!stbl || !mdhd) return true;  // not a media track: left out
    const bool video = minf->Child(FourCC("vmhd")) != nullptr;
    const bool audio = minf->Child(FourCC("smhd")) != nullptr;
    if (!video && !audio) return true;

    CKpByteReader h(mdhd->body.data(), mdhd->body.size());
    // Version 1 media headers carry 64-bit times, which puts the time scale at 20 instead of 12.
    const uint64_t tsOffset = h.Has(0, 1) && h.U8(0) == 1 ? 20 : 12;
    if (!h.Has(tsOffset, 4) || h.U32BE(tsOffset) == 0) {
        *why = "a track's media header has no time scale";
        return false;
    }
    track->bVideo = video;
    track->nTimescale = h.U32BE(tsOffset);

    const Box* stsd = stbl->Child(FourCC("stsd"));
    const Box* stts = stbl->Child(FourCC("stts"));
    const Box* stsc = stbl->Child(FourCC("stsc"));
    const Box* stsz = stbl->Child(FourCC("stsz"));
    const Box* co64 = stbl->Child(FourCC("co64"));
    const Box* stco = co64 ? co64 : stbl->Child(FourCC("stco"));
    if (!stsd || !stts || !stsc || !stsz || !stco) {
        *why = "a track lacks one of its sample tables";
        return false;
    }
    CKpByteReader d(stsd->body.data(), stsd->body.size());
    // The entry count is at 4 and the first entry at 8; 36 bytes from 8 are needed to reach the
    // width at 40 and the height at 42, and the entry's format is at 12.
    if (!d.Has(8, 36) || d.U32BE(4) == 0) {
        *why = "a track has no sample description";
        return false;
    }
    track->nEntryType = d.U32BE(12);
    if (video) {
        track->nWidth = d.U16BE(8 + 32);
        track->nHeight = d.U16BE(8 + 34);
    }

    uint32_t n = 0;
    if (!TableEntries(*stts, 8, 4, &n) || n == 0) {
        *why = "a track's time-to-sample table is empty or cut short";
        return false;
    }
    CKpByteReader t(stts->body.data(), stts->body.size());
    // The first delta is at 12, after the count and the first sample count. Every entry must carry
    // it, except that an audio track's last entry may differ.
    track->nDelta = t.U32BE(12);
    for (uint32_t i = 0; i < n; ++i)
        if (t.U32BE(12 + uint64_t(i) * 8) != track->nDelta && !(i + 1 == n && !video)) {
            *why = "a track's samples do not all last the same";
            return false;
        }
    // Audio must advance one time unit per sample, so one sample is one PCM frame.
    if (track->nDelta == 0 || (!video && track->nDelta != 1)) {
        *why = "an audio track whose samples are not one PCM sample each";
        return false;
    }

    CKpByteReader z(stsz->body.data(), stsz->body.size());
    if (!z.Has(4, 8)) {
        *why = "a track's sample-size table is cut short";
        return false;
    }
    const uint32_t common = z.U32BE(4);
    const uint32_t sizeCount = z.U32BE(8);
    if (!video) {
        // Audio needs one size for every sample, between 1 and 64 bytes per sample frame.
        if (common == 0 || common > 64) {
            *why = "an audio track without one size for every sample (not PCM)";
            return false;
        }
        track->nBytesPerSample = common;
    }

    uint32_t nChunks = 0, nStsc = 0;
    const bool wide = co64 != nullptr;
    if (!TableEntries(*stco, wide ? 8 : 4, 4, &nChunks) || !TableEntries(*stsc, 12, 4, &nStsc) || nStsc == 0) {
        *why = "a track's chunk tables are cut short";
        return false;
    }
    uint64_t nSizes = 0;
    // With a size table (common 0) its entries must fit and later bound the sample count, and
    // video keeps its largest sample.
    if (common == 0) {
        uint64_t bytes = 0;
        if (!KpMulU64(sizeCount, 4, bytes) || !z.Has(12, bytes)) {
            *why = "a track's sample-size table is cut short";
            return false;
        }
        nSizes = sizeCount;
        if (video)
            for (uint32_t i = 0; i < sizeCount; ++i) track->nMaxSample = std::max<uint64_t>(track->nMaxSample, z.U32BE(12 + uint64_t(i) * 4));
    } else if (video) {
        track->nMaxSample = common;
    }
    CKpByteReader c(stco->body.data(), stco->body.size());
    CKpByteReader s(stsc->body.data(), stsc->body.size());
    uint64_t sample = 0;
    for (uint32_t i = 0; i < nStsc; ++i) {
        const uint32_t first = s.U32BE(8 + uint64_t(i) * 12);
        const uint32_t per = s.U32BE(12 + uint64_t(i) * 12);
        // Each stsc entry covers chunks from its first up to the next entry's first, and the last
        // entry up to nChunks. Example: entries (1,10) and (3,8) with 4 chunks give chunks 1 and 2
        // with 10 samples each and chunks 3 and 4 with 8. The checks keep k-1 inside the
        // chunk-offset table.
        const uint32_t next = i + 1 < nStsc ? s.U32BE(20 + uint64_t(i) * 12) : nChunks + 1;
        if (first == 0 || next <= first || next > nChunks + 1 || per == 0) {
            *why = "a track's sample-to-chunk table is out of order";
            return false;
        }
        for (uint32_t k = first; k < next; ++k) {
            const uint64_t offset = wide ? c.U64BE(8 + uint64_t(k - 1) * 8) : c.U32BE(8 + uint64_t(k - 1) * 4);
            chunks->push_back({offset, index, per});
            sample += per;
        }
    }
    if (common == 0 && sample > nSizes) {
        *why = "a track's chunks hold more samples than its size table";
        return false;
    }
    *kept = true;
    return true;
}

std::string ReadXml(const Box& moov) {
    const Box* meta = moov.Child(FourCC("meta"));
    if (!meta) return std::string();
    std::vector<Box> children;
    std::string ignored;
    // QuickTime layout: a plain container; ISO layout: version and flags first.
    for (size_t skip : {size_t(0), size_t(4)}) {
        children.clear();
        if (meta->body.size() < skip) continue;
        if (!ParseBoxes(meta->body.data() + skip, meta->body.size() - skip, 2, &children, &ignored)) continue;
        for (const Box& c : children)
            if (c.type == FourCC("xml ") && c.body.size() >= 4 && c.body.size() - 4 <= kMaxXmlBytes) {
                std::string text(c.body.begin() + 4, c.body.end());
                const size_t zero = text.find('\0');
                if (zero != std::string::npos) text.resize(zero);
                return text;
            }
    }
    return std::string();
}

}  // namespace

bool LoadReference(CInputFile& file, Reference* ref, std::string* why) {
    // The moov among the top-level boxes.
    uint64_t pos = 0, moovPos = 0, moovSize = 0, moovHeader = 0, mediaStart = UINT64_MAX;
    uint8_t head[16];
    // At most 65536 top-level boxes; the scan ends where 8 header bytes can no longer be read.
    for (int guard = 0; guard < 1 << 16 && file.ReadExact(pos, head, 8); ++guard) {
        CKpByteReader r(head, 16);
        uint64_t size = r.U32BE(0);
        const uint32_t type = r.U32BE(4);
        uint64_t header = 8;
        if (size == 1) {
            if (!file.ReadExact(pos + 8, head + 8, 8)) break;
            size = r.U64BE(8);
            header = 16;
        } else if (size == 0) {
            size = file.Size() - pos;
        }
        if (size < header || size > file.Size() - pos) {
            // A bad box after a moov has been seen ends the scan and keeps that moov; one before
            // it fails the load.
            if (moovSize != 0) break;
            *why = "its boxes run past the end of the file";
            return false;
        }
        if (type == FourCC("mdat") && mediaStart == UINT64_MAX) mediaStart = pos + header;
        // When there are several moov boxes, the last one is used.
        if (type == FourCC("moov")) {
            moovPos = pos;
            moovSize = size;
            moovHeader = header;
        }
        pos += size;
    }
    if (moovSize == 0) {
        *why = "it has no moov";
        return false;
    }
    if (moovSize > kMaxMoovBytes) {
        *why = "its moov is larger than any clip's";
        return false;
    }
    // The 256 MiB limit above makes this size fit size_t.
    std::vector<uint8_t> bytes(static_cast<size_t>(moovSize - moovHeader));
    if (!file.ReadExact(moovPos + moovHeader, bytes.data(), bytes.size())) {
        *why = "its moov cannot be read";
        return false;
    }
    ref->moov = Box();
    ref->moov.type = FourCC("moov");
    ref->moov.bContainer = true;
    if (!ParseBoxes(bytes.data(), bytes.size(), 1, &ref->moov.children, why)) return false;

    const Box* mvhd = ref->moov.Child(FourCC("mvhd"));
    if (!mvhd || mvhd->body.size() < 24) {
        *why = "it has no movie header";
        return false;
    }
    CKpByteReader mh(mvhd->body.data(), mvhd->body.size());
    // The 24-byte minimum covers both positions: 12..15 for version 0 and 20..23 for version 1.
    ref->nMovieTimescale = mh.U32BE(mh.U8(0) == 1 ? 20 : 12);
    if (ref->nMovieTimescale == 0) {
        *why = "its movie header has no time scale";
        return false;
    }

    std::vector<Chunk> chunks;
    ref->tracks.clear();
    bool haveVideo = false;
    for (size_t i = 0; i < ref->moov.children.size(); ++i) {
        const Box& child = ref->moov.children[i];
        if (child.type != FourCC("trak")) continue;
        RefTrack track;
        // nTrak is the index among moov's children, not among the tracks that are kept.
        track.nTrak = i;
        bool kept = false;
        // The index passed is the one this track gets if it is pushed below, so the chunks name
        // the right entry.
        if (!ReadTrack(child, &track, &chunks, ref->tracks.size(), why, &kept)) return false;
        if (!kept) {
            ref->notes.push_back("a track that is neither video nor audio is left out");
            continue;
        }
        if (track.bVideo && haveVideo) {
            *why = "it has more than one video track";
            return false;
        }
        if (track.bVideo) {
            haveVideo = true;
            ref->nVideo = ref->tracks.size();
        }
        ref->tracks.push_back(track);
    }
    if (!haveVideo) {
        *why = "it has no video track";
        return false;
    }
    if (ref->tracks.size() > 64) {
        *why = "it has more tracks than any clip";
        return false;
    }
    ref->xml = ReadXml(ref->moov);
    if (ref->xml.empty()) {
        *why = "it has no clip XML";
        return false;
    }

    // The layout, from the chunks in file order.
    std::sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.offset < b.offset; });
    // The first chunk must start at most 64 KiB past the first mdat's body; that gap becomes
    // nLeadingBytes.
    if (chunks.empty() || mediaStart == UINT64_MAX || chunks.front().offset < mediaStart ||
        chunks.front().offset - mediaStart > kMaxLeadingBytes) {
        *why = "its samples do not start at the start of its media data";
        return false;
    }
    ref->nLeadingBytes = chunks.front().offset - mediaStart;
    ref->audioOrder.clear();
    const RefTrack& video = ref->tracks[ref->nVideo];
    // Runs: the audio chunks between two video chunks (run 0 before the first).
    std::vector<std::vector<Chunk>> runs(1);
    std::vector<uint32_t> picturesAfter;  // pictures through the video chunk before run k (k >= 1)
    uint32_t pictures = 0;
    // Example: V, A1, A2, V, A1, A2 gives run 0 empty, run 1 [A1,A2], run 2 [A1,A2], and
    // picturesAfter holds the pictures through each video chunk.
    for (const Chunk& c : chunks) {
        if (c.track == ref->nVideo) {
            pictures += c.samples;
            ref->nMaxPicturesPerChunk = std::max(ref->nMaxPicturesPerChunk, c.samples);
            runs.emplace_back();
            picturesAfter.push_back(pictures);
        } else {
            runs.back().push_back(c);
        }
    }
    // The order of one round: the audio tracks as the first run with audio has them.
    for (const auto& run : runs) {
        for (const Chunk& c : run) {
            // The order is read from the first run holding audio, until a track repeats.
            if (std::find(ref->audioOrder.begin(), ref->audioOrder.end(), c.track) != ref->audioOrder.end()) break;
            ref->audioOrder.push_back(c.track);
        }
        if (!ref->audioOrder.empty()) break;
    }
    size_t audioTracks = 0;
    for (const RefTrack& t : ref->tracks) audioTracks += t.bVideo ? 0 : 1;
    // That order must name every audio track once, and there must be at least one.
    if (ref->audioOrder.size() != audioTracks || audioTracks == 0) {
        *why = "its audio tracks do not take turns in one order after each video chunk (a layout the tool "
               "does not follow)";
        return false;
    }
    const uint32_t rate = ref->tracks[ref->audioOrder.front()].nTimescale;
    for (size_t t : ref->audioOrder)
        if (ref->tracks[t].nTimescale != rate) {
            *why = "its audio tracks have different sample rates";
            return false;
        }
    const size_t k = ref->audioOrder.size();
    ref->nChunkSamples = 0;
    bool first = true;
    double minLead = 0, maxLead = 0;
    bool haveLead = false;
    uint64_t audioSamples = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        const auto& run = runs[r];
        if (run.size() % k != 0) {
            *why = "a run of its audio chunks is not whole rounds of one chunk per track";
            return false;
        }
        const bool lastRun = r + 1 == runs.size();
        for (size_t i = 0; i < run.size(); ++i) {
            const Chunk& c = run[i];
            // Every chunk must match its slot in the order and the sample count of its round's
            // first chunk, run[i - i % k].
            if (c.track != ref->audioOrder[i % k] || c.samples != run[i - i % k].samples) {
                *why = "its audio chunks do not take turns in one order with one size per round";
                return false;
            }
            if (first) {
                ref->nChunkSamples = c.samples;
                first = false;
            }
            // Only the last run, the flush at the recording's end, may differ.
            if (c.samples != ref->nChunkSamples && !lastRun) {
                *why = "its audio chunks are not all the same size";
                return false;
            }
        }
        const uint32_t rounds = static_cast<uint32_t>(run.size() / k);
        // One chunk per round is counted because all tracks in a round hold the same samples, so
        // audioSamples is per-track audio written through run r.
        for (size_t i = 0; i < run.size(); i += k) audioSamples += run[i].samples;
        // Run 0, the audio before the first video chunk, only sets nFirstRounds and takes no part
        // in the lead bounds.
        if (r == 0) {
            ref->nFirstRounds = rounds;
            continue;
        }
        if (lastRun) continue;
        ref->nMaxRounds = std::max(ref->nMaxRounds, rounds);
        if (rounds == 0) ref->bZeroRoundRuns = true;
        // Lead is audio written minus the audio length of the pictures before this run. Example:
        // 3200 samples after 1 picture of 1001/30000 at 48000 gives 3200 - 1601.6 = 1598.4.
        const double lead = double(audioSamples) -
                            double(picturesAfter[r - 1]) * double(video.nDelta) * double(rate) / double(video.nTimescale);
        if (!haveLead) {
            minLead = maxLead = lead;
            haveLead = true;
        } else {
            minLead = std::min(minLead, lead);
            maxLead = std::max(maxLead, lead);
        }
    }
    // A lead needs a run that is neither first nor last, so at least two video chunks;
    // nChunkSamples stays 0 if no audio chunk was seen.
    if (ref->nChunkSamples == 0 || !haveLead) {
        *why = "it is too short to show how its muxer lays out audio and video (fewer than two video chunks "
               "with audio between)";
        return false;
    }
    ref->dMinLead = minLead;
    ref->dMaxLead = maxLead;
    return true;
}

}  // namespace kprecover
