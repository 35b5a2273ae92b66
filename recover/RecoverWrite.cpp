/*
 * Turns a scan's recovered pictures and audio chunks into the index of the new clip by copying the
 * reference's moov and rewriting only what depends on the recovered samples. BuildMoov groups the
 * pictures and audio chunks into per-track chunk lists and derives each track's durations,
 * composition offsets and edit. It then swaps the sample tables of each kept trak for new ones,
 * adds the fitted clip XML as moov/meta/xml and serializes the whole box. FitClipXml edits the
 * reference's XML as text through SetAttribute, converting timecodes with ToFrames, FromFrames and
 * TimecodeText. MdatHeaderBytes gives the bytes that overwrite the damaged file's mdat header so
 * that its size covers exactly the kept data.
 */
#include "RecoverWrite.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "KpByteReader.h"

namespace kprecover {

namespace {

// Appends v big-endian, most significant byte first, as box fields are stored: 0x12345678 gives 12
// 34 56 78.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}
// The high word goes first, so the 64 bits come out as one big-endian field.
void Put64(std::vector<uint8_t>* out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v >> 32));
    Put32(out, static_cast<uint32_t>(v));
}
// Overwrites four bytes in place; a field that would run past the body's end is left untouched.
void Set32(std::vector<uint8_t>& body, size_t at, uint32_t v) {
    if (at + 4 > body.size()) return;
    for (int i = 0; i < 4; ++i) body[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Set64(std::vector<uint8_t>& body, size_t at, uint64_t v) {
    Set32(body, at, static_cast<uint32_t>(v >> 32));
    Set32(body, at + 4, static_cast<uint32_t>(v));
}

// A full box's body starts with a zero version byte and three zero flag bytes, so every table
// built here is version 0 and its fields count from after those four bytes.
Box FullBox(uint32_t type, const std::vector<uint8_t>& payload) {
    Box b;
    b.type = type;
    b.body.assign(4, 0);  // version 0, flags 0
    b.body.insert(b.body.end(), payload.begin(), payload.end());
    return b;
}

// A duration field of a version-0 or version-1 header box (mvhd, tkhd, mdhd).
void SetDuration(Box* box, size_t v0Offset, size_t v1Offset, uint64_t duration) {
    // The offsets are into the body after version and flags: tkhd's duration lies at 20 in version
    // 0 and at 28 in version 1, and mdhd's and mvhd's at 16 and 24. In version 0, durations above
    // 0xFFFFFFFF are clamped rather than wrapped.
    if (!box || box->body.empty()) return;
    if (box->body[0] == 1) Set64(box->body, v1Offset, duration);
    else Set32(box->body, v0Offset, static_cast<uint32_t>(std::min<uint64_t>(duration, 0xFFFFFFFFu)));
}

// Run-length entries (count, value) of a sequence of values.
std::vector<std::pair<uint32_t, uint32_t>> Runs(const std::vector<uint32_t>& values) {
    // Adjacent equal values merge into one pair: {0, 0, 2, 2, 2} gives (2, 0), (3, 2), the
    // count-value pairs that ctts stores.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t v : values) {
        if (!runs.empty() && runs.back().second == v) ++runs.back().first;
        else runs.push_back({1, v});
    }
    return runs;
}

// The sample tables of one track, from its samples' positions and sizes grouped in chunks.
struct TrackTables {
    // File offset of each chunk's first sample, in the order the chunks are numbered.
    std::vector<uint64_t> chunkOffsets;
    // The number of samples in each chunk, parallel to chunkOffsets.
    std::vector<uint32_t> chunkSamples;
};

// The listed tables are dropped and the given ones put in their place; any other box in stbl is
// kept after them. The kept boxes are moved out of stbl->children before it is cleared.
void ReplaceTables(Box* stbl, const std::vector<Box>& tables) {
    static const uint32_t kReplaced[] = {FourCC("stts"), FourCC("ctts"), FourCC("stss"), FourCC("stps"), FourCC("sdtp"),
                                         FourCC("stsc"), FourCC("stsz"), FourCC("stco"), FourCC("co64"), FourCC("cslg")};
    std::vector<Box> kept;
    for (Box& c : stbl->children)
        if (std::find(std::begin(kReplaced), std::end(kReplaced), c.type) == std::end(kReplaced)) kept.push_back(std::move(c));
    // stsd first, as the reference has it, then the new tables.
    stbl->children.clear();
    for (Box& c : kept)
        if (c.type == FourCC("stsd")) stbl->children.push_back(std::move(c));
    for (const Box& t : tables) stbl->children.push_back(t);
    for (Box& c : kept)
        if (c.type != FourCC("stsd")) stbl->children.push_back(std::move(c));
}

// Appends stsc and the chunk offset table to out.
Box ChunkTables(const TrackTables& t, std::vector<Box>* out) {
    // stsc: runs of chunks with the same sample count.
    std::vector<uint8_t> stsc;
    // A new stsc entry starts only where the sample count changes, with 1-based chunk numbers:
    // counts {12, 12, 5} give (1, 12) and (3, 5).
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // first chunk, samples
    for (size_t i = 0; i < t.chunkSamples.size(); ++i)
        if (entries.empty() || entries.back().second != t.chunkSamples[i])
            entries.push_back({static_cast<uint32_t>(i + 1), t.chunkSamples[i]});
    Put32(&stsc, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
        Put32(&stsc, e.first);
        Put32(&stsc, e.second);
        // Every chunk points at sample description 1.
        Put32(&stsc, 1);
    }
    out->push_back(FullBox(FourCC("stsc"), stsc));
    // Only the last offset is looked at; with chunks in file order it is the largest, and once it
    // passes 32 bits the whole table uses 64-bit entries.
    const bool wide = !t.chunkOffsets.empty() && t.chunkOffsets.back() > 0xFFFFFFFFu;
    std::vector<uint8_t> co;
    Put32(&co, static_cast<uint32_t>(t.chunkOffsets.size()));
    for (uint64_t o : t.chunkOffsets) {
        if (wide) Put64(&co, o);
        else Put32(&co, static_cast<uint32_t>(o));
    }
    out->push_back(FullBox(wide ? FourCC("co64") : FourCC("stco"), co));
    return Box();
}

// Timecode text of the clip XML: frames, seconds, minutes, hours as two decimal
// digits each, the drop flag as 4 in the frames' tens digit.
std::string TimecodeText(uint32_t frames, uint32_t seconds, uint32_t minutes, uint32_t hours, bool drop, bool odd) {
    // Each field is reduced to its range before printing: frames 23, seconds 5, minutes 1 and
    // hours 10 with drop set give "63050110", and with odd set the seconds print as 85.
    char text[16];
    std::snprintf(text, sizeof text, "%02u%02u%02u%02u", (frames % 40) + (drop ? 40 : 0), seconds % 60 + (odd ? 80 : 0),
                  minutes % 60, hours % 24);
    return text;
}

// Frame count from 00:00:00:00 and back, drop-frame counting where the GOP says so.
uint64_t ToFrames(uint32_t h, uint32_t m, uint32_t s, uint32_t f, uint32_t fps, bool drop) {
    // Drop-frame counting skips 2 frame numbers per minute at 30 fps (4 at 60), except every tenth
    // minute. For example, 00:01:00;02 at 30 fps is 1802 nominal frames less 2, which is frame
    // 1800.
    const uint64_t minutes = uint64_t(h) * 60 + m;
    uint64_t n = (uint64_t(h) * 3600 + uint64_t(m) * 60 + s) * fps + f;
    if (drop) n -= 2 * ((fps + 29) / 30) * (minutes - minutes / 10);
    return n;
}
// This inverts ToFrames: n first wraps at 24 hours (144 ten-minute blocks), then the skipped
// numbers are added back before splitting. At 30 fps with drop, n = 1800 lies in block 0 with a
// rest of 1800, past the 2 dropped, so 2 is added and 1802 splits into 00:01:00;02.
void FromFrames(uint64_t n, uint32_t fps, bool drop, uint32_t* h, uint32_t* m, uint32_t* s, uint32_t* f) {
    const uint64_t dropped = drop ? 2 * ((fps + 29) / 30) : 0;
    const uint64_t perMinute = 60ull * fps - dropped;
    const uint64_t perTen = 10 * perMinute + dropped;
    n %= 24 * 6 * perTen;
    if (drop) {
        // Put back the frame numbers drop-frame counting leaves out.
        const uint64_t tens = n / perTen, rest = n % perTen;
        n += 9 * dropped * tens + (rest > dropped ? dropped * ((rest - dropped) / perMinute) : 0);
    }
    *f = static_cast<uint32_t>(n % fps);
    *s = static_cast<uint32_t>((n / fps) % 60);
    *m = static_cast<uint32_t>((n / (60ull * fps)) % 60);
    *h = static_cast<uint32_t>((n / (3600ull * fps)) % 24);
}

// Sets attribute name's value in the first element named element at or after from;
// returns the position after that element's start tag, or npos.
size_t SetAttribute(std::string* xml, const std::string& element, const std::string& name, const std::string& value,
                    size_t from = 0) {
    size_t open = xml->find("<" + element, from);
    // The element itself, not one whose name starts the same (LtcChange, LtcChangeTable).
    while (open != std::string::npos && open + 1 + element.size() < xml->size() &&
           std::string(" \t\r\n/>").find((*xml)[open + 1 + element.size()]) == std::string::npos)
        open = xml->find("<" + element, open + 1);
    // A name found at the very end of the text has no character after it and counts as not found.
    if (open == std::string::npos || open + 1 + element.size() >= xml->size()) return std::string::npos;
    const size_t close = xml->find('>', open);
    if (close == std::string::npos) return close;
    // The leading space keeps name from matching the tail of a longer attribute name: " value=" is
    // not found inside " xvalue=".
    const std::string key = " " + name + "=";
    size_t attr = xml->find(key, open);
    // The attribute counts only if it lies before this element's '>'; a match further on belongs
    // to another tag.
    if (attr == std::string::npos || attr > close) {
        // Not there: add it.
        xml->insert(open + 1 + element.size(), " " + name + "=\"" + value + "\"");
        return xml->find('>', open) + 1;
    }
    const size_t q = attr + key.size();
    // Only a quoted value is replaced; an unquoted one is left as it is and the position after the
    // tag is returned.
    if (q >= xml->size() || ((*xml)[q] != '"' && (*xml)[q] != '\'')) return close + 1;
    const size_t qEnd = xml->find((*xml)[q], q + 1);
    if (qEnd == std::string::npos || qEnd > close) return close + 1;
    // The value is spliced between the quotes, keeping whichever quote character the tag used.
    xml->replace(q + 1, qEnd - q - 1, value);
    return xml->find('>', open) + 1;
}

}  // namespace

// Elements that are absent leave the XML as it was; attributes missing from present elements are
// added.
std::string FitClipXml(const std::string& source, const PictureStart& first, uint64_t frames, uint32_t frameRate) {
    std::string xml = source;
    SetAttribute(&xml, "TargetMaterial", "umidRef", std::string(64, '0'));
    SetAttribute(&xml, "Duration", "value", std::to_string(frames));
    // Without a GOP header or a known rate, the timecodes stay as the reference has them.
    if (first.bGop && frameRate != 0) {
        // The GOP counts every frame; the XML counts pairs above 30 frames per second.
        const bool pairs = frameRate > 30;
        const uint32_t fps = frameRate;
        // Converts a frame count to the XML's timecode text. At 60 fps, frame 45 of a second is
        // written as pair 22 with the odd mark on the seconds.
        auto text = [&](uint64_t n) {
            uint32_t h, m, s, f;
            FromFrames(n, fps, first.bDropFrame, &h, &m, &s, &f);
            return pairs ? TimecodeText(f / 2, s, m, h, first.bDropFrame, (f & 1) != 0)
                         : TimecodeText(f, s, m, h, first.bDropFrame, false);
        };
        // The start frame of the first GOP's time code, with drop-frame gaps counted.
        const uint64_t start = ToFrames(first.nHours, first.nMinutes, first.nSeconds, first.nPictures, fps, first.bDropFrame);
        // The first change is the start; an "end" entry, when the reference has one, the last frame.
        size_t after = SetAttribute(&xml, "LtcChange", "value", text(start));
        if (after != std::string::npos) {
            // status="end" is searched for only after the first LtcChange's start tag, and its own
            // start tag is found by searching back from it.
            const size_t endEntry = xml.find("status=\"end\"", after);
            if (endEntry != std::string::npos) {
                const size_t open = xml.rfind("<LtcChange", endEntry);
                // The end entry must begin past the first entry's tag so that the start value is
                // not overwritten. With 250 frames the end value is start + 249 and frameCount is
                // 249; with no frames both use 0.
                if (open != std::string::npos && open >= after - 1) {
                    SetAttribute(&xml, "LtcChange", "value", text(start + (frames ? frames - 1 : 0)), open);
                    SetAttribute(&xml, "LtcChange", "frameCount", std::to_string(frames ? frames - 1 : 0), open);
                }
            }
        }
    }
    return xml;
}

std::vector<uint8_t> BuildMoov(const Reference& ref, const ScanResult& scan, const std::string& xml) {
    // ref.moov is copied, so the reference stays as loaded; ref.nVideo must name one of its
    // tracks.
    Box moov = ref.moov;
    const RefTrack& video = ref.tracks[ref.nVideo];
    const uint64_t pictures = scan.pictures.size();
    // Every picture lasts the reference's nDelta in the video media timescale.
    const uint64_t videoDuration = pictures * video.nDelta;

    // The chunks of each track, in file order.
    std::map<size_t, TrackTables> tables;
    {
        // A new video chunk starts wherever a picture does not begin where the last one ended.
        // Pictures at 100 (50 bytes), 150 (40 bytes) and 300 form a chunk at 100 with 2 samples
        // and one at 300 with 1.
        TrackTables& v = tables[ref.nVideo];
        uint64_t expected = UINT64_MAX;
        for (const RecoveredPicture& p : scan.pictures) {
            if (p.nPosition != expected) {
                v.chunkOffsets.push_back(p.nPosition);
                v.chunkSamples.push_back(0);
            }
            ++v.chunkSamples.back();
            expected = p.nPosition + p.nSize;
        }
        // Each recovered audio run is one chunk of its own track.
        for (const RecoveredChunk& c : scan.audio) {
            TrackTables& a = tables[c.nTrack];
            a.chunkOffsets.push_back(c.nPosition);
            a.chunkSamples.push_back(c.nSamples);
        }
    }
    uint64_t longest = 0;  // in movie time
    std::map<size_t, uint64_t> mediaDurations;
    for (size_t i = 0; i < ref.tracks.size(); ++i) {
        uint64_t samples = 0;
        // tables[i] creates an empty entry for a track with nothing recovered, so its count is 0.
        for (uint32_t n : tables[i].chunkSamples) samples += n;
        // Audio media time is its sample count, since its stts gives each sample a duration of 1.
        const uint64_t media = ref.tracks[i].bVideo ? videoDuration : samples;
        mediaDurations[i] = media;
        // Converted to the movie timescale with integer division: 250 pictures of 1001 at 30000
        // are 250250, which is 8341 at a movie timescale of 1000.
        longest = std::max<uint64_t>(longest, media * ref.nMovieTimescale / ref.tracks[i].nTimescale);
    }

    // Display order: composition offsets that keep every one at or above 0, and the
    // edit list starting at the first picture shown.
    int64_t shift = 0;
    // shift is the most that any picture's decode index runs ahead of its display index. Display
    // numbers 0, 3, 1, 2 in decode order give i minus display of 0, -2, 1, 1, so shift is 1.
    for (size_t i = 0; i < scan.pictures.size(); ++i)
        shift = std::max<int64_t>(shift, int64_t(i) - int64_t(scan.pictures[i].nDisplay));

    std::vector<Box> newChildren;
    for (size_t ci = 0; ci < moov.children.size(); ++ci) {
        Box& child = moov.children[ci];
        // The reference's meta is dropped so that the one carrying the new XML is the only one.
        if (child.type == FourCC("meta")) continue;  // replaced below
        if (child.type != FourCC("trak")) {
            newChildren.push_back(child);
            continue;
        }
        // Maps the trak's position among moov's children to a track index; a trak that no track
        // points at is dropped.
        size_t ti = ref.tracks.size();
        for (size_t i = 0; i < ref.tracks.size(); ++i)
            if (ref.tracks[i].nTrak == ci) ti = i;
        if (ti == ref.tracks.size()) continue;  // a track left out
        // An audio track with nothing recovered is left out: the editor would be
        // offered a track of no samples.
        if (!ref.tracks[ti].bVideo && mediaDurations[ti] == 0) continue;
        const RefTrack& track = ref.tracks[ti];
        Box trak = child;
        trak.children.erase(std::remove_if(trak.children.begin(), trak.children.end(),
                                           [](const Box& b) { return b.type == FourCC("tref"); }),
                            trak.children.end());
        Box* mdia = trak.Child(FourCC("mdia"));
        Box* minf = mdia->Child(FourCC("minf"));
        Box* stbl = minf->Child(FourCC("stbl"));
        const uint64_t media = mediaDurations[ti];
        // The track header's duration is in movie time, the media header's in the track's own
        // timescale.
        const uint64_t movie = media * ref.nMovieTimescale / track.nTimescale;
        SetDuration(trak.Child(FourCC("tkhd")), 20, 28, movie);
        SetDuration(mdia->Child(FourCC("mdhd")), 16, 24, media);
        if (Box* edts = trak.Child(FourCC("edts")))
            if (Box* elst = edts->Child(FourCC("elst"))) {
                // One edit over the whole track: its duration, and for video the
                // first picture shown as its start.
                std::vector<uint8_t> e;
                // One entry: segment duration in movie time (clamped to 32 bits), media time, then
                // rate 1.0 in 16.16 fixed point.
                Put32(&e, 1);
                Put32(&e, static_cast<uint32_t>(std::min<uint64_t>(movie, 0xFFFFFFFFu)));
                // The video edit starts at shift * nDelta, the composition time of the first
                // picture shown, so the lead that the offsets add is not played.
                Put32(&e, track.bVideo ? static_cast<uint32_t>(shift * track.nDelta) : 0);
                Put32(&e, 0x00010000);
                *elst = FullBox(FourCC("elst"), e);
            }

        std::vector<Box> newTables;
        const TrackTables& tt = tables[ti];
        std::vector<uint8_t> stts;
        if (track.bVideo) {
            // One stts entry, since every picture lasts nDelta; there are no entries when there
            // are no pictures.
            Put32(&stts, pictures ? 1 : 0);
            if (pictures) {
                Put32(&stts, static_cast<uint32_t>(pictures));
                Put32(&stts, track.nDelta);
            }
            newTables.push_back(FullBox(FourCC("stts"), stts));
            std::vector<uint32_t> offsets;
            for (size_t i = 0; i < scan.pictures.size(); ++i)
                offsets.push_back(static_cast<uint32_t>((int64_t(scan.pictures[i].nDisplay) - int64_t(i) + shift) * track.nDelta));
            const auto runs = Runs(offsets);
            std::vector<uint8_t> ctts;
            Put32(&ctts, static_cast<uint32_t>(runs.size()));
            for (const auto& r : runs) {
                Put32(&ctts, r.first);
                Put32(&ctts, r.second);
            }
            newTables.push_back(FullBox(FourCC("ctts"), ctts));
            std::vector<uint8_t> stss, stps, sdtp;
            uint32_t nSync = 0, nPartial = 0;
            for (size_t i = 0; i < scan.pictures.size(); ++i) {
                const RecoveredPicture& p = scan.pictures[i];
                // Sample numbers in stss and stps are 1-based.
                if (p.bSync) {
                    Put32(&stss, static_cast<uint32_t>(i + 1));
                    ++nSync;
                }
                if (p.bPartialSync) {
                    Put32(&stps, static_cast<uint32_t>(i + 1));
                    ++nPartial;
                }
                // depends on nothing / on others; depended on / not.
                sdtp.push_back(p.nType == 1 ? 0x26 : p.nType == 2 ? 0x16 : 0x1A);
            }
            std::vector<uint8_t> body;
            Put32(&body, nSync);
            body.insert(body.end(), stss.begin(), stss.end());
            // stss is written even with no sync sample, because a missing stss would make every
            // sample a sync sample.
            newTables.push_back(FullBox(FourCC("stss"), body));
            if (nPartial) {
                body.clear();
                Put32(&body, nPartial);
                body.insert(body.end(), stps.begin(), stps.end());
                newTables.push_back(FullBox(FourCC("stps"), body));
            }
            ChunkTables(tt, &newTables);
            std::vector<uint8_t> stsz;
            // A sample size of 0 means each picture's own size follows in the table.
            Put32(&stsz, 0);
            Put32(&stsz, static_cast<uint32_t>(pictures));
            for (const RecoveredPicture& p : scan.pictures) Put32(&stsz, static_cast<uint32_t>(p.nSize));
            newTables.push_back(FullBox(FourCC("stsz"), stsz));
            newTables.push_back(FullBox(FourCC("sdtp"), sdtp));
        } else {
            Put32(&stts, media ? 1 : 0);
            if (media) {
                // Each audio sample lasts 1, so the media duration equals the sample count.
                Put32(&stts, static_cast<uint32_t>(media));
                Put32(&stts, 1);
            }
            newTables.push_back(FullBox(FourCC("stts"), stts));
            ChunkTables(tt, &newTables);
            std::vector<uint8_t> stsz;
            // A fixed sample size and a count with no per-sample list: every audio sample has
            // nBytesPerSample bytes.
            Put32(&stsz, track.nBytesPerSample);
            Put32(&stsz, static_cast<uint32_t>(media));
            newTables.push_back(FullBox(FourCC("stsz"), stsz));
        }
        ReplaceTables(stbl, newTables);
        newChildren.push_back(std::move(trak));
    }
    moov.children = std::move(newChildren);
    // mvhd's duration is the longest track's duration in movie time.
    SetDuration(moov.Child(FourCC("mvhd")), 16, 24, longest);

    // The clip XML as moov/meta/xml (meta a plain container, xml a full box).
    Box meta;
    meta.type = FourCC("meta");
    meta.bContainer = true;
    // The XML bytes go in without a terminator, after the full box's zeroed version and flags.
    meta.children.push_back(FullBox(FourCC("xml "), std::vector<uint8_t>(xml.begin(), xml.end())));
    moov.children.push_back(meta);

    std::vector<uint8_t> out;
    SerializeBox(moov, &out);
    return out;
}

bool MdatHeaderBytes(const MdatHeader& header, uint64_t end, std::vector<uint8_t>* bytes, uint64_t* at) {
    bytes->clear();
    // With a wide box before it, the mdat itself starts 8 bytes later; size runs from the mdat's
    // start to end, header included.
    const uint64_t mdatStart = header.bWideBefore ? header.nPosition + 8 : header.nPosition;
    const uint64_t size = end - mdatStart;
    // A 16-byte header already has a 64-bit size (size field 1, then largesize), which is
    // rewritten in place.
    if (header.nHeaderBytes == 16) {
        *at = mdatStart;
        Put32(bytes, 1);
        Put32(bytes, FourCC("mdat"));
        Put64(bytes, size);
        return true;
    }
    // An 8-byte header keeps its form when the size fits 32 bits: an mdat at 0 ending at 1000 gets
    // 00 00 03 E8, then "mdat".
    if (size <= 0xFFFFFFFFu) {
        *at = mdatStart;
        Put32(bytes, static_cast<uint32_t>(size));
        Put32(bytes, FourCC("mdat"));
        return true;
    }
    if (!header.bWideBefore) return false;
    // The wide box is the room a 64-bit size takes.
    *at = header.nPosition;
    Put32(bytes, 1);
    Put32(bytes, FourCC("mdat"));
    Put64(bytes, end - header.nPosition);
    return true;
}

}  // namespace kprecover
