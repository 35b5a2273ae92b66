// Where the index chunks of an AVI clip put their entries: one track's frame or
// sample map, checked against the file, within one memory budget for the maps of
// all tracks. The index classes only decode entries; what a track offers is
// decided here, the same way for every index form.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KpTrackInfo.h"

// The maps of all tracks of a clip together may take at most the file's size plus
// 64 MiB: sizeof(FRAMEINFO) per frame and sizeof(SAMPLEINFO) per audio chunk,
// charged from the entry counts before anything is allocated.
class CKpAVIMapBudget {
public:
    static constexpr uint64_t kMapBytesOverFileSize = uint64_t(64) << 20;

    explicit CKpAVIMapBudget(uint64_t nFileSize) : m_nFileSize(nFileSize) {}
    // Fails "map bytes <= file size + 64 MiB" once the charges pass the bound.
    void Charge(uint64_t nRecords, uint64_t nRecordSize);

private:
    uint64_t m_nFileSize;
    uint64_t m_nCharged = 0;
};

// One stream's map as its index fills it. Entries come in stream order; the
// first whose bytes do not lie wholly inside the file ends the track there (of an
// audio chunk cut by the end of the file, the whole sample frames inside it are
// kept), and every later entry is passed over.
class CKpAVITrackMap {
public:
    // The stream's number in the header list and its record, whose format is set
    // (an audio record's bytes per sample frame are not 0).
    CKpAVITrackMap(TrackInfo& track, uint32_t nStream, uint64_t nFileSize, CKpAVIMapBudget& budget);

    TrackInfo& Track() { return m_track; }
    uint32_t Stream() const { return m_nStream; }
    bool IsVideo() const { return m_track.wType == VIDEO_CHANNEL; }
    // The id of the stream's data chunks ("00dc", "01wb") and of its standard
    // index chunks ("ix00", "ix01").
    uint32_t DataChunkID() const { return m_track.nSourceTrackID; }
    // Whether a data chunk id is this stream's: a video stream's chunks are "NNdc"
    // or "NNdb" (muxers differ; the stream header says what the stream is).
    bool IsDataChunkID(uint32_t nChunkID) const;
    uint32_t IndexChunkID() const;
    uint64_t FileSize() const { return m_nFileSize; }

    // Charges nEntries more entries to the budget (before they are added).
    void Charge(uint64_t nEntries);
    // Room for nTotal frames in all (an index that knows the track's whole count).
    void ReserveTotal(uint64_t nTotal);
    // One entry: the data position and size of a chunk of the stream. nEntry is
    // the entry's number in its index (a frame's nFrameNum).
    void Add(uint32_t nEntry, uint64_t nPosition, uint64_t nSize);
    // Ends the track here for a reason (the index is cut); the first reason stays.
    void End(const std::string& reason);
    bool Ended() const { return m_bEnded; }
    // Samples offered (frames, or audio sample frames), and a line on what was
    // left out, or empty when nothing was.
    uint64_t Offered() const;
    const std::string& EndReason() const { return m_endReason; }
    // Index facts worth telling that did not end the track (entry counts cut).
    // The first kMaxNotes are kept, the rest counted.
    static constexpr size_t kMaxNotes = 4;
    void Note(const std::string& note);
    const std::vector<std::string>& Notes() const { return m_notes; }
    uint64_t NotesLeftOut() const { return m_nNotesLeftOut; }

private:
    TrackInfo& m_track;
    uint32_t m_nStream;
    uint64_t m_nFileSize;
    CKpAVIMapBudget& m_budget;
    uint64_t m_nBytesPerFrame = 0;  // audio
    bool m_bEnded = false;
    std::string m_endReason;
    std::vector<std::string> m_notes;
    uint64_t m_nNotesLeftOut = 0;
};

// The chunk id of stream n's chunks of a kind: "00dc", "01wb", "ix01"; the kind
// is two characters, and the digits come after a prefix kind ("ix").
uint32_t KpAVIStreamChunkID(uint32_t nStream, const char (&kind)[3]);
uint32_t KpAVIIndexChunkID(uint32_t nStream);
// The stream a data chunk id ("NNdc", "NNwb", ...) names, or -1 when its first two
// characters are not digits.
int KpAVIStreamOfChunkID(uint32_t nChunkID);
