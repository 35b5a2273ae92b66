#include "RecoverScan.h"

#include <algorithm>
#include <cmath>

#include "MPEG2Headers.h"

namespace kprecover {

namespace {

// Headers before a picture's first slice never take more than this (user data included).
constexpr size_t kHeaderWindow = 64 * 1024;
// How far the first sequence header is looked for.
constexpr uint64_t kFirstSequenceSearch = uint64_t(16) << 20;
// Bytes from a picture's start to the next picture start at most, beyond what the
// reference shows (a picture, or a picture with a run of audio after it).
constexpr uint64_t kMinPictureSearch = uint64_t(64) << 20;
// And never more, whatever a reference's tables claim: a picture is read whole to be
// decoded.
constexpr uint64_t kMaxPictureSearch = uint64_t(256) << 20;
// Candidate ends of the last picture of the media data decoded at most.
constexpr size_t kMaxFinalCandidates = 8192;
constexpr size_t kReadBlock = size_t(4) << 20;  // what the window reads at once
constexpr size_t kScanStep = 64 * 1024;          // what a start-code search asks of it

bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// The bytes from a header's start code to the next start code (or the end).
size_t ToNextStartCode(const uint8_t* data, size_t size, size_t from) {
    uint64_t skipped = 0;
    const uint8_t* next = from + 4 <= size ? NextStartCode(data + from + 4, size - from - 4, &skipped) : nullptr;
    return next ? from + 4 + static_cast<size_t>(skipped) : size;
}

}  // namespace

PictureStart::EResult ParsePictureStart(const uint8_t* data, size_t size, PictureStart* out) {
    *out = PictureStart();
    size_t at = 0;
    enum { kStart, kSequence, kGop, kPicture, kCodingExtension } state = kStart;
    for (int headers = 0; headers < 64; ++headers) {
        // Zero stuffing may stand before a start code.
        size_t zeros = 0;
        while (at + 3 <= size && data[at] == 0 && !IsStartCode(data + at) && zeros < 64) ++at, ++zeros;
        if (at + 4 > size) return PictureStart::kIncomplete;
        if (!IsStartCode(data + at)) return PictureStart::kInvalid;
        const uint8_t* h = data + at;
        const size_t left = size - at;
        const uint8_t code = h[3];
        size_t length = 0;
        if (code == 0xB3) {
            if (state != kStart) return PictureStart::kInvalid;
            if (left < 12) return PictureStart::kIncomplete;
            // marker_bit after bit_rate_value; frame_rate_code 1 to 8.
            if ((h[10] & 0x20) == 0) return PictureStart::kInvalid;
            out->nWidth = static_cast<uint16_t>((h[4] << 4) | (h[5] >> 4));
            out->nHeight = static_cast<uint16_t>(((h[5] & 0x0F) << 8) | h[6]);
            out->nFrameRateCode = h[7] & 0x0F;
            if (out->nWidth == 0 || out->nHeight == 0 || out->nFrameRateCode == 0 || out->nFrameRateCode > 8)
                return PictureStart::kInvalid;
            length = 12;
            if (h[11] & 0x02) {
                length += 64;
                if (left < length) return PictureStart::kIncomplete;
                if (h[75] & 0x01) length += 64;
            } else if (h[11] & 0x01) {
                length += 64;
            }
            state = kSequence;
        } else if (code == 0xB5) {
            if (left < 5) return PictureStart::kIncomplete;
            const uint8_t id = h[4] >> 4;
            if (id == 1) {
                if (state != kSequence) return PictureStart::kInvalid;
                if (left < 10) return PictureStart::kIncomplete;
                out->bProgressiveSequence = (h[5] & 0x08) != 0;
                out->nWidth = static_cast<uint16_t>(out->nWidth | ((((h[5] & 0x01) << 1) | (h[6] >> 7)) << 12));
                out->nHeight = static_cast<uint16_t>(out->nHeight | (((h[6] >> 5) & 0x03) << 12));
                out->nFrameRateExtN = (h[9] >> 5) & 0x03;
                out->nFrameRateExtD = h[9] & 0x1F;
                length = 10;
            } else if (id == 8) {
                if (state != kPicture) return PictureStart::kInvalid;
                if (left < 9) return PictureStart::kIncomplete;
                out->nPictureStructure = h[6] & 0x03;
                if (out->nPictureStructure == 0) return PictureStart::kInvalid;
                length = (h[8] & 0x40) ? 11 : 9;
                state = kCodingExtension;
            } else if (id == 2) {
                length = (h[4] & 0x01) ? 12 : 9;
            } else {
                length = ToNextStartCode(data, size, at) - at;
            }
        } else if (code == 0xB2) {
            length = ToNextStartCode(data, size, at) - at;
        } else if (code == 0xB8) {
            if (state != kStart && state != kSequence) return PictureStart::kInvalid;
            if (left < 8) return PictureStart::kIncomplete;
            if ((h[5] & 0x08) == 0) return PictureStart::kInvalid;  // marker_bit in time_code
            out->bGop = true;
            out->bDropFrame = (h[4] & 0x80) != 0;
            out->nHours = (h[4] >> 2) & 0x1F;
            out->nMinutes = static_cast<uint8_t>(((h[4] & 0x03) << 4) | (h[5] >> 4));
            out->nSeconds = static_cast<uint8_t>(((h[5] & 0x07) << 3) | (h[6] >> 5));
            out->nPictures = static_cast<uint8_t>(((h[6] & 0x1F) << 1) | (h[7] >> 7));
            out->bClosedGop = (h[7] & 0x40) != 0;
            out->bBrokenLink = (h[7] & 0x20) != 0;
            if (out->nHours > 23 || out->nMinutes > 59 || out->nSeconds > 59 || out->nPictures > 59)
                return PictureStart::kInvalid;
            length = 8;
            state = kGop;
        } else if (code == 0x00) {
            if (state == kPicture || state == kCodingExtension) return PictureStart::kInvalid;
            if (left < 8) return PictureStart::kIncomplete;
            out->nTemporalReference = static_cast<uint16_t>((h[4] << 2) | (h[5] >> 6));
            out->nType = (h[5] >> 3) & 0x07;
            if (out->nType < 1 || out->nType > 3) return PictureStart::kInvalid;
            const uint64_t fixed = out->nType == 1 ? 8 : 9;
            if (left < fixed) return PictureStart::kIncomplete;
            const bool extra = out->nType == 1 ? (h[7] & 0x04) != 0 : out->nType == 2 ? (h[8] & 0x40) != 0 : (h[8] & 0x04) != 0;
            length = static_cast<size_t>(fixed + (extra ? PictureHeaderExtendedSize(h, fixed, left) : 0));
            if (length > left) return PictureStart::kIncomplete;
            out->nPictureHeader = static_cast<uint32_t>(at);
            if (state == kSequence) out->nSequenceBytes = static_cast<uint32_t>(at);
            state = kPicture;
        } else if (code == 0x01) {
            // The first slice, directly after the picture's headers.
            if (state != kCodingExtension) return PictureStart::kInvalid;
            out->nHeadersEnd = static_cast<uint32_t>(at);
            return PictureStart::kValid;
        } else {
            return PictureStart::kInvalid;
        }
        if (state == kGop && out->nSequenceBytes == 0 && out->nWidth != 0) out->nSequenceBytes = static_cast<uint32_t>(at);
        if (length > left) return PictureStart::kIncomplete;
        at += length;
    }
    return PictureStart::kInvalid;
}

bool SequenceFrameRate(const PictureStart& s, uint32_t* num, uint32_t* den) {
    static const uint32_t kNum[9] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60};
    static const uint32_t kDen[9] = {1, 1001, 1, 1, 1001, 1, 1, 1001, 1};
    if (s.nFrameRateCode < 1 || s.nFrameRateCode > 8) return false;
    *num = kNum[s.nFrameRateCode] * (s.nFrameRateExtN + 1u);
    *den = kDen[s.nFrameRateCode] * (s.nFrameRateExtD + 1u);
    return true;
}

namespace {

// A forward window over the file: the bytes of [base, base + size) held at once.
class CWindow {
public:
    CWindow(CInputFile& file, uint64_t end) : m_File(file), m_End(end) {}
    // Makes [pos, pos + count) (as much of it as lies before the end) readable;
    // returns the bytes available from pos.
    size_t Hold(uint64_t pos, size_t count) {
        const uint64_t want = std::min<uint64_t>(count, pos < m_End ? m_End - pos : 0);
        if (pos >= m_Base && pos + want <= m_Base + m_Bytes.size()) return static_cast<size_t>(want);
        const size_t load = static_cast<size_t>(std::max<uint64_t>(want, std::min<uint64_t>(kReadBlock, m_End - std::min(pos, m_End))));
        m_Bytes.resize(load);
        m_Base = pos;
        const size_t got = m_File.ReadAt(pos, m_Bytes.data(), load);
        m_Bytes.resize(got);
        return std::min<size_t>(got, static_cast<size_t>(want));
    }
    const uint8_t* At(uint64_t pos) const { return m_Bytes.data() + (pos - m_Base); }

private:
    CInputFile& m_File;
    uint64_t m_End;
    uint64_t m_Base = 0;
    std::vector<uint8_t> m_Bytes;
};

struct Slice {
    uint64_t pos;
    uint8_t row;
};

// The last macroblock row's slice code of a picture.
uint32_t LastSliceRow(const PictureStart& seq, const PictureStart& pic) {
    const uint32_t h = seq.nHeight;
    if (pic.nPictureStructure != 3) return (h + 31) / 32;
    return seq.bProgressiveSequence ? (h + 15) / 16 : 2 * ((h + 31) / 32);
}

std::string Offset(uint64_t pos) { return std::to_string(pos); }

}  // namespace

bool FirstPictureStart(CInputFile& file, const MediaData& media, PictureStart* out) {
    CWindow w(file, media.nDataEnd);
    uint64_t pos = media.nStart;
    const uint64_t limit = std::min(media.nDataEnd, media.nStart + kFirstSequenceSearch);
    while (pos < limit) {
        const size_t have = w.Hold(pos, kScanStep);
        if (have < 4) return false;
        uint64_t skipped = 0;
        const uint8_t* p = NextStartCode(w.At(pos), have, &skipped);
        if (!p) {
            pos += skipped;
            continue;
        }
        const uint64_t at = pos + skipped;
        if (p[3] == 0xB3) {
            const size_t n = w.Hold(at, kHeaderWindow);
            if (ParsePictureStart(w.At(at), n, out) == PictureStart::kValid && out->nSequenceBytes != 0) return true;
        }
        pos = at + 1;
    }
    return false;
}

ScanResult ScanMediaData(CInputFile& file, const MediaData& media, const Reference& ref, const PictureDecodes& decodes,
                         const ScanTrace& trace) {
    ScanResult result;
    CWindow w(file, media.nDataEnd);
    const uint64_t end = media.nDataEnd;
    const uint32_t C = ref.nChunkSamples;
    const uint64_t roundBytes = ref.RoundBytes(C);
    const uint64_t sampleBytes = ref.RoundBytes(1);
    const double pictureSamples = ref.PictureInAudioSamples();
    uint64_t search = 8 * ref.tracks[ref.nVideo].nMaxSample + uint64_t(ref.nMaxRounds + 2) * roundBytes;
    search = std::min(std::max(search, kMinPictureSearch), kMaxPictureSearch);

    // The muxer keeps the audio within one chunk of the video: the lead after a run
    // lies in a window one chunk wide, somewhere around the leads the reference shows.
    // Each end found narrows it: the leads seen in this clip belong to the same window.
    double seenMin = ref.dMinLead, seenMax = ref.dMaxLead;
    double leadLow = seenMax - C - 0.5;
    double leadHigh = seenMin + C + 0.5;
    uint64_t pos = media.nStart + ref.nLeadingBytes;
    uint64_t audioSamples = 0;
    if (pos > end) {
        result.stop = "the media data is cut before its first chunk";
        result.nEnd = media.nStart;
        return result;
    }
    auto placeRounds = [&](uint64_t at, uint32_t rounds, uint32_t samples) {
        for (uint32_t r = 0; r < rounds; ++r)
            for (size_t t : ref.audioOrder) {
                result.audio.push_back({at, t, samples});
                at += uint64_t(samples) * ref.tracks[t].nBytesPerSample;
            }
        audioSamples += uint64_t(rounds) * samples;
        return at;
    };
    for (uint32_t r = 0; r < ref.nFirstRounds; ++r) {
        if (end - pos < roundBytes) {
            result.stop = "the first audio chunks are cut by the end of the file";
            result.nEnd = pos;
            return result;
        }
        pos = placeRounds(pos, 1, C);
    }
    result.nEnd = pos;

    std::vector<uint8_t> sequence;  // the last sequence header and its extensions
    PictureStart seq;               // its facts
    bool haveSequence = false;
    uint64_t gopBase = 0;
    uint32_t chunkPictures = 0;
    std::vector<uint8_t> picture;
    std::vector<Slice> slices;

    for (;;) {
        PictureStart start;
        const size_t headerBytes = w.Hold(pos, kHeaderWindow);
        const PictureStart::EResult parsed = ParsePictureStart(w.At(pos), headerBytes, &start);
        if (parsed != PictureStart::kValid) {
            result.stop = parsed == PictureStart::kIncomplete || pos >= end
                              ? "the next picture's headers are cut by the end of the file"
                              : "no picture starts at offset " + Offset(pos) + " where the next one should";
            break;
        }
        if (start.nSequenceBytes != 0) {
            sequence.assign(w.At(pos), w.At(pos) + start.nSequenceBytes);
            seq = start;
            haveSequence = true;
        }
        if (!haveSequence) {
            result.stop = "the first picture comes without a sequence header";
            break;
        }
        if (result.pictures.empty()) result.first = start;
        if (start.bGop) gopBase = result.pictures.size();

        // The next picture start after this picture's headers, and its slices on the way.
        slices.clear();
        uint64_t scan = pos + start.nHeadersEnd;
        uint64_t next = 0;
        bool found = false, cutShort = false;
        const uint64_t limit = std::min(end, pos + search);
        while (scan < limit) {
            const size_t have = w.Hold(scan, kScanStep);
            if (have < 4) {
                scan = end;  // no start code in the last bytes
                break;
            }
            uint64_t skipped = 0;
            const uint8_t* p = NextStartCode(w.At(scan), have, &skipped);
            if (!p) {
                scan += skipped;
                continue;
            }
            const uint64_t at = scan + skipped;
            const uint8_t code = p[3];
            if (code >= 0x01 && code <= 0xAF) {
                if (slices.size() < (1u << 20)) slices.push_back({at, code});
            } else if (code == 0xB3 || code == 0xB8 || code == 0x00) {
                PictureStart probe;
                const size_t n = w.Hold(at, kHeaderWindow);
                const PictureStart::EResult r = ParsePictureStart(w.At(at), n, &probe);
                if (r == PictureStart::kValid) {
                    next = at;
                    found = true;
                    break;
                }
                if (r == PictureStart::kIncomplete && at + n >= end) {
                    cutShort = true;
                    break;
                }
                w.Hold(scan, kScanStep);
            }
            scan = at + 1;
        }

        // Candidate ends: (end of the picture, rounds of audio after it, samples of the last round).
        struct Candidate {
            uint64_t end;
            uint32_t fullRounds;
            uint32_t lastSamples;
        };
        std::vector<Candidate> candidates;
        bool tail = false;        // the end found by the tail search: already checked
        bool atBoundary = false;  // the file ends where the next chunk would start
        const uint64_t picturesAfter = result.pictures.size() + 1;
        const uint64_t minEnd = pos + start.nHeadersEnd + 4;
        const uint32_t lastRow = LastSliceRow(seq, start);
        const bool rowSeen = std::any_of(slices.begin(), slices.end(), [&](const Slice& s) { return s.row == lastRow; });
        // A picture cannot end before its last row's slice has begun.
        auto plausible = [&](uint64_t e) {
            if (e < minEnd) return false;
            if (!rowSeen) return true;
            auto it = std::lower_bound(slices.begin(), slices.end(), e, [](const Slice& s, uint64_t v) { return s.pos + 4 < v; });
            if (it == slices.begin()) return false;
            return std::prev(it)->row == lastRow;
        };
        if (found) {
            if (chunkPictures + 1 < ref.nMaxPicturesPerChunk || ref.bZeroRoundRuns)
                if (plausible(next)) candidates.push_back({next, 0, 0});
            for (uint32_t r = 1; r <= ref.nMaxRounds + 1; ++r) {
                const double lead = double(audioSamples + uint64_t(r) * C) - double(picturesAfter) * pictureSamples;
                if (lead < leadLow || lead > leadHigh) continue;
                const uint64_t bytes = uint64_t(r) * roundBytes;
                if (next < bytes) continue;
                if (plausible(next - bytes)) candidates.push_back({next - bytes, r, 0});
            }
        } else if (media.bWhole && !cutShort && scan >= end) {
            // The last picture: the rest of the media data is its audio, rounds of C
            // samples and a last, shorter one.
            // (The flush at the end of a recording may hold more rounds than the
            // interleave does elsewhere.)
            const uint64_t most = uint64_t(ref.nMaxRounds + 3) * C;
            for (uint64_t t = 0; t <= most && candidates.size() < kMaxFinalCandidates; ++t) {
                const uint64_t bytes = t * sampleBytes;
                if (end < bytes || !plausible(end - bytes)) continue;
                candidates.push_back({end - bytes, static_cast<uint32_t>(t / C), static_cast<uint32_t>(t % C)});
            }
        } else if (!media.bWhole && (cutShort || scan >= end)) {
            // The file ends after this picture's start and no next picture follows:
            // its end lies between the start of its last row's slice and the end of
            // the file. Bytes that stop short break the decode, bytes that run on
            // leave bits after the last slice; the end is where one turns into the
            // other, found by halving, and taken only when it alone decodes cleanly.
            uint64_t lo = minEnd;
            bool zeros = false;
            for (const Slice& s : slices)
                if (s.row == lastRow) lo = std::max(lo, s.pos + 4);
            if (!rowSeen) lo = end;  // the picture is cut before its last row
            auto probe = [&](uint64_t e) {
                picture.resize(static_cast<size_t>(e - pos));
                if (file.ReadAt(pos, picture.data(), picture.size()) != picture.size()) return EDecode::kBroken;
                const EDecode d = decodes(sequence, picture.data(), picture.size(), start.nSequenceBytes != 0);
                if (trace)
                    trace("picture " + std::to_string(result.pictures.size()) + " at " + Offset(pos) + ": end " + Offset(e) +
                          " before the end of the file: " +
                          (d == EDecode::kClean ? "decodes" : d == EDecode::kTrailing ? "runs on" : "broken"));
                return d;
            };
            // The file may end exactly where the next chunk would start: the ends
            // the interleave allows before it, as for a next picture there.
            std::vector<Candidate> boundary;
            if ((chunkPictures + 1 < ref.nMaxPicturesPerChunk || ref.bZeroRoundRuns) && plausible(end))
                boundary.push_back({end, 0, 0});
            for (uint32_t r = 1; r <= ref.nMaxRounds + 1; ++r) {
                const double lead = double(audioSamples + uint64_t(r) * C) - double(picturesAfter) * pictureSamples;
                const uint64_t bytes = uint64_t(r) * roundBytes;
                if (lead >= leadLow && lead <= leadHigh && end >= bytes && plausible(end - bytes))
                    boundary.push_back({end - bytes, r, 0});
            }
            std::vector<Candidate> clean;
            for (const Candidate& c : boundary)
                if (probe(c.end) == EDecode::kClean) clean.push_back(c);
            if (clean.size() == 1) {
                candidates = clean;
                tail = true;
                atBoundary = true;
            } else if (lo < end) {
                // Otherwise gallop from the last row's slice until the bytes no longer
                // stop short, then halve towards the point where they turn.
                uint64_t hi = lo, step = 64;
                bool over = false;
                while (!over) {
                    hi = (end - lo > step && hi + step < end) ? hi + step : end;
                    over = probe(hi) != EDecode::kBroken;
                    if (!over) lo = hi;
                    if (hi == end) break;
                    step *= 2;
                }
                if (over) {
                    while (hi - lo > 1) {
                        const uint64_t mid = lo + (hi - lo) / 2;
                        (probe(mid) == EDecode::kBroken ? lo : hi) = mid;
                    }
                    // The end found must decode cleanly, and one byte more must not.
                    if (probe(hi) == EDecode::kClean) {
                        if (hi == end || probe(hi + 1) != EDecode::kClean) {
                            candidates.push_back({hi, 0, 0});
                            tail = true;
                        } else {
                            zeros = true;
                        }
                    }
                }
            }
            if (candidates.empty()) {
                result.stop = zeros ? "the end of the picture at offset " + Offset(pos) +
                                          " is not certain: the bytes after it begin with zeros, which may be its stuffing"
                                    : "the picture at offset " + Offset(pos) + " is cut by the end of the file";
                break;
            }
        } else {
            result.stop = scan >= limit && limit < end
                              ? "no next picture within " + std::to_string(search) + " bytes of the picture at offset " + Offset(pos)
                              : "the last picture's end is not certain: the media data after it is cut by the end of the file";
            break;
        }

        std::vector<const Candidate*> passing;
        if (tail) passing.push_back(&candidates.front());
        for (const Candidate& c : candidates) {
            if (tail) break;
            const uint64_t bytes = c.end - pos;
            picture.resize(static_cast<size_t>(bytes));
            if (file.ReadAt(pos, picture.data(), picture.size()) != picture.size()) continue;
            const bool ok = decodes(sequence, picture.data(), picture.size(), start.nSequenceBytes != 0) == EDecode::kClean;
            if (ok) passing.push_back(&c);
            if (trace)
                trace("picture " + std::to_string(result.pictures.size()) + " at " + Offset(pos) + " (type " +
                      std::to_string(start.nType) + "): end " + Offset(c.end) + " with " + std::to_string(c.fullRounds) +
                      " rounds of audio after it" + (c.lastSamples ? " and one of " + std::to_string(c.lastSamples) : "") +
                      ": " + (ok ? "decodes" : "fails"));
        }
        if (passing.size() != 1) {
            result.stop = "the end of the picture at offset " + Offset(pos) + " is not certain: " +
                          (candidates.empty() ? std::string("no end the interleave allows")
                           : passing.empty()  ? "none of " + std::to_string(candidates.size()) + " possible ends decodes cleanly"
                                              : std::to_string(passing.size()) + " of " + std::to_string(candidates.size()) +
                                                   " possible ends decode cleanly");
            break;
        }
        const Candidate& c = *passing.front();
        RecoveredPicture rp;
        rp.nPosition = pos;
        rp.nSize = c.end - pos;
        rp.nType = start.nType;
        rp.nDisplay = gopBase + start.nTemporalReference;
        if (start.nType == 1) {
            if (result.pictures.empty() || (start.bGop && start.bClosedGop)) rp.bSync = true;
            else rp.bPartialSync = true;
        }
        result.pictures.push_back(rp);
        uint64_t at = placeRounds(c.end, c.fullRounds, C);
        if (c.lastSamples) at = placeRounds(at, 1, c.lastSamples);
        if (c.fullRounds != 0 && c.lastSamples == 0 && found) {
            const double lead = double(audioSamples) - double(picturesAfter) * pictureSamples;
            seenMin = std::min(seenMin, lead);
            seenMax = std::max(seenMax, lead);
            leadLow = seenMax - C - 0.5;
            leadHigh = seenMin + C + 0.5;
        }
        chunkPictures = (c.fullRounds || c.lastSamples) ? 0 : chunkPictures + 1;
        result.nEnd = at;
        if (tail && atBoundary) {
            result.stop = "the file ends where the next chunk would start";
            break;
        }
        if (tail) {
            // The audio after the last picture: the chunks of its run that the file
            // holds whole, in the round's order, as long as the lead allows.
            // Past the lead the muxer keeps, a round is taken only where no picture
            // starts (the flush at a recording's end holds more).
            for (uint32_t r = 1; r <= ref.nMaxRounds + 2; ++r) {
                const double lead = double(audioSamples + C) - double(picturesAfter) * pictureSamples;
                if (lead > leadHigh) {
                    const size_t n = w.Hold(at, 8);
                    if (n < 8 || (IsStartCode(w.At(at)) && (w.At(at)[3] == 0xB3 || w.At(at)[3] == 0xB8 || w.At(at)[3] == 0x00)))
                        break;
                }
                // Nor where the moov begins (a media data whose size was not written).
                if (w.Hold(at, 8) >= 8 && std::equal(w.At(at) + 4, w.At(at) + 8, "moov")) break;
                bool whole = true;
                for (size_t t : ref.audioOrder) {
                    const uint64_t bytes = uint64_t(C) * ref.tracks[t].nBytesPerSample;
                    if (end - at < bytes) {
                        whole = false;
                        break;
                    }
                    result.audio.push_back({at, t, C});
                    at += bytes;
                }
                if (!whole) break;
                audioSamples += C;
            }
            result.nEnd = at;
            result.stop = "the media data after it is cut by the end of the file";
            break;
        }
        if (!found) {
            result.stop = "";
            break;
        }
        pos = next;
    }
    return result;
}

}  // namespace kprecover
