// Every field of every index chunk, set in turn to 0, 1, 2^31 and 2^32 - 1: whatever
// the reader makes of the clip, each byte range it answers lies inside the file,
// and no sample past its count is valid. A hang fails by the test's timeout.
#include <gtest/gtest.h>

#include "CraftedClips.h"

using namespace avitest;

namespace {

// One patched spot in a clip: the label shown on failure, the byte offset and the width in bytes
// that each test value overwrites.
struct Field {
    std::string what;
    size_t at, width;
};

// The fields of a super index, standard index or legacy index chunk at position at.
void AddFields(std::vector<Field>& out, const Bytes& b, size_t at) {
    const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    const CKpByteReader r(b.data(), b.size());
    const std::string where = id + "@" + std::to_string(at);
    out.push_back({where + " size", at + 4, 4});
    if (id == "idx1") {
        // Legacy entries are 16 bytes from at + 8, and only whole entries within the chunk's size
        // field count. Example: size 96 gives six entries and 24 fields, the first labelled 8, 12,
        // 16 and 20 from the chunk start.
        for (size_t e = at + 8; e + 16 <= at + 8 + r.U32LE(at + 4); e += 16)
            for (size_t f = 0; f < 16; f += 4) out.push_back({where + " entry field " + std::to_string(e - at + f), e + f, 4});
        return;
    }
    out.push_back({where + " wLongsPerEntry", at + 8, 2});
    out.push_back({where + " bIndexSubType", at + 10, 1});
    out.push_back({where + " bIndexType", at + 11, 1});
    out.push_back({where + " nEntriesInUse", at + 12, 4});
    out.push_back({where + " dwChunkId", at + 16, 4});
    // The entry count is read from the unpatched bytes, so the listed entries follow the clip as
    // built.
    const uint32_t n = r.U32LE(at + 12);
    if (id == "indx") {
        for (uint32_t i = 0; i < n; ++i) {
            // Super index entries are 16 bytes from at + 32: an 8-byte offset, a 4-byte size and a
            // 4-byte duration. Entry 1 starts at at + 48.
            const size_t e = at + 32 + size_t(i) * 16;
            out.push_back({where + " qwOffset " + std::to_string(i), e, 8});
            out.push_back({where + " dwSize " + std::to_string(i), e + 8, 4});
            out.push_back({where + " dwDuration " + std::to_string(i), e + 12, 4});
        }
        return;
    }
    out.push_back({where + " qwBaseOffset", at + 20, 8});
    for (uint32_t i = 0; i < n; ++i) {
        // Standard index entries are 8 bytes, after the 8-byte base offset at at + 20.
        const size_t e = at + 32 + size_t(i) * 8;
        out.push_back({where + " dwOffset " + std::to_string(i), e, 4});
        out.push_back({where + " dwSize " + std::to_string(i), e + 4, 4});
    }
}

std::vector<Field> IndexFields(const Clip& c) {
    std::vector<Field> out;
    // A position of zero means the clip has no such chunk.
    if (c.videoIndx) AddFields(out, c.bytes, c.videoIndx);
    if (c.audioIndx) AddFields(out, c.bytes, c.audioIndx);
    // Each later chunk of the kind is found by searching again from 4 bytes past the last hit.
    // FindID returns the size of the bytes when nothing is left, which ends the loop.
    for (const char* id : {"ix00", "ix01"})
        for (size_t at = FindIndexChunk(c.bytes, id); at < c.bytes.size(); at = FindID(c.bytes, id, at + 4))
            AddFields(out, c.bytes, at);
    if (c.idx1) AddFields(out, c.bytes, c.idx1);
    return out;
}

void ExpectAnswersInsideFile(CKpRIFFFile& file, uint64_t fileSize) {
    for (const auto& track : file.GetTrackList()) {
        for (const auto& [position, bytes] : Answers(file, *track)) {
            ASSERT_LE(position, fileSize);
            // Written as a difference, not as position + bytes, so it cannot wrap once position <=
            // fileSize holds.
            ASSERT_LE(bytes, fileSize - position);
        }
        const uint64_t n = file.GetTotalEntriesforTrack(track->nTrackID);
        // The index one past the last entry must never count as a sample.
        EXPECT_FALSE(file.IsValidSample(track->nTrackID, n));
    }
}

TEST(AVIIndexFields, EveryAnsweredRangeLiesInsideTheFile) {
    ClipSpec legacy;
    ClipSpec direct;
    direct.frames = 4;
    direct.odmlKind = "ix00";
    direct.odmlParts = 2;
    direct.idx1 = false;
    ClipSpec wrapped = direct;
    wrapped.odmlKind = "00dc";
    wrapped.idx1 = true;
    const std::pair<const char*, Clip> clips[] = {{"legacy index", BuildClip(legacy)},
                                                  {"standard indexes named directly", BuildClip(direct)},
                                                  {"wrapped standard indexes and legacy index", BuildClip(wrapped)},
                                                  {"recording cut in its third RIFF", CutInThirdRiff()}};
    const uint64_t values[] = {0, 1, uint64_t(1) << 31, 0xFFFFFFFFu};
    for (const auto& [name, clip] : clips) {
        SCOPED_TRACE(name);
        const std::vector<Field> fields = IndexFields(clip);
        // A clip whose index chunks were not found fails here instead of passing with nothing
        // tested.
        ASSERT_GT(fields.size(), 10u);
        for (const Field& f : fields) {
            for (uint64_t v : values) {
                SCOPED_TRACE(f.what + " = " + std::to_string(v));
                // A fresh copy, so each patch is tested alone.
                Bytes b = clip.bytes;
                // Writes v little-endian, truncated to the field. Example: 2^31 in a 2-byte field
                // writes 0x00 0x00; in an 8-byte field the upper four bytes are 0.
                for (size_t k = 0; k < f.width; ++k) b[f.at + k] = uint8_t(k < 8 ? v >> (8 * k) : 0);
                for (bool maps : {false, true}) {
                    CKpRIFFFile file(CKpByteSource::Memory(b));
                    // A nonzero result is a refusal, yet the reader's answers are still checked
                    // below.
                    if (file.Parse(maps) != 0) {
                        EXPECT_FALSE(file.GetLastFailure().empty());
                        EXPECT_FALSE(file.GetNotes().empty()) << "a refusal says why";
                    }
                    ExpectAnswersInsideFile(file, b.size());
                }
            }
        }
    }
}

}  // namespace
