/*
 * Builds one AVI stream's frame or sample map from decoded index entries and charges its memory
 * against a budget that all tracks share. Index readers call Charge for a batch of entries, then
 * Add for each entry in stream order. Add checks each chunk against the file size, and the first
 * chunk not wholly inside the file ends the track. After that, every later Add is ignored. End
 * keeps only the first reason, and Note keeps a few messages and counts the rest.
 */
#include "KpAVITrackMap.h"

#include <algorithm>

#include "KpByteReader.h"  // KpAddU64, KpMulU64
#include "KpClipReader.h"  // KpBytesPerSampleFrame
#include "KpException.h"

void CKpAVIMapBudget::Charge(uint64_t nRecords, uint64_t nRecordSize) {
    uint64_t nBytes = 0, nLimit = 0;
    // Overflow in the multiply or either add fails the check, just as a total over the bound does;
    // m_nCharged accumulates across calls, so the bound covers every map charged here.
    const bool fits = KpMulU64(nRecords, nRecordSize, nBytes) && KpAddU64(m_nCharged, nBytes, m_nCharged) &&
                      KpAddU64(m_nFileSize, kMapBytesOverFileSize, nLimit) && m_nCharged <= nLimit;
    KP_CHECK_TEXT(fits, "map bytes <= file size + 64 MiB");
}

uint32_t KpAVIStreamChunkID(uint32_t nStream, const char (&kind)[3]) {
    // Only the last two digits are used. Example: stream 1 gives "01"; with "wb" the data order
    // gives "01wb", and with "ix" the prefix order gives "ix01".
    const char text[5] = {kind[0], kind[1], char('0' + (nStream / 10) % 10), char('0' + nStream % 10), 0};
    const bool prefix = kind[0] == 'i' && kind[1] == 'x';
    const char data[5] = {text[2], text[3], kind[0], kind[1], 0};
    const char* id = prefix ? text : data;
    // The first character becomes the low byte, which is the byte KpAVIStreamOfChunkID reads as
    // the tens digit.
    return uint32_t(uint8_t(id[0])) | (uint32_t(uint8_t(id[1])) << 8) | (uint32_t(uint8_t(id[2])) << 16) |
           (uint32_t(uint8_t(id[3])) << 24);
}

uint32_t KpAVIIndexChunkID(uint32_t nStream) { return KpAVIStreamChunkID(nStream, "ix"); }

int KpAVIStreamOfChunkID(uint32_t nChunkID) {
    const uint8_t c0 = uint8_t(nChunkID), c1 = uint8_t(nChunkID >> 8);
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return -1;
    // Example: "05wb" has '0' then '5' in its low bytes, giving stream 5.
    return (c0 - '0') * 10 + (c1 - '0');
}

CKpAVITrackMap::CKpAVITrackMap(TrackInfo& track, uint32_t nStream, uint64_t nFileSize, CKpAVIMapBudget& budget)
    : m_track(track), m_nStream(nStream), m_nFileSize(nFileSize), m_budget(budget) {
    if (track.wType == AUDIO_CHANNEL) {
        m_nBytesPerFrame = KpBytesPerSampleFrame(track.AudioFormat);
        // Add divides by this value for audio, so zero is refused here.
        KP_CHECK_TEXT(m_nBytesPerFrame != 0, "nChannels != 0 && nBitsPerSample != 0 && nBytesPerPacket != 0");
    }
}

bool CKpAVITrackMap::IsDataChunkID(uint32_t nChunkID) const {
    if (nChunkID == DataChunkID()) return true;
    return IsVideo() && nChunkID == KpAVIStreamChunkID(m_nStream, "db");
}

uint32_t CKpAVITrackMap::IndexChunkID() const { return KpAVIIndexChunkID(m_nStream); }

void CKpAVITrackMap::Charge(uint64_t nEntries) {
    m_budget.Charge(nEntries, IsVideo() ? sizeof(FRAMEINFO) : sizeof(SAMPLEINFO));
}

void CKpAVITrackMap::ReserveTotal(uint64_t nTotal) {
    if (IsVideo()) m_track.FrameMapList.ReserveFrames(nTotal);
}

void CKpAVITrackMap::Add(uint32_t nEntry, uint64_t nPosition, uint64_t nSize) {
    if (m_bEnded) return;
    // The bytes the file holds from the chunk's data position on.
    const uint64_t nInFile = nPosition <= m_nFileSize ? m_nFileSize - nPosition : 0;
    // nSize is compared with the bytes left rather than added to nPosition, so the sum cannot
    // overflow.
    const bool inside = nPosition <= m_nFileSize && nSize <= nInFile;
    if (IsVideo()) {
        if (!inside) {
            End("a frame lies beyond the end of the file");
            return;
        }
        FRAMEINFO frame;
        frame.nFrameNum = nEntry;
        frame.nTrackID = 0;
        frame.nSize = static_cast<uint32_t>(nSize);  // below 2^32: an index size field
        frame.nPosition = nPosition;
        frame.nFrameType = FRAME_TYPE_I;  // every DV frame is intra-coded
        m_track.FrameMapList.Push_Back(0, frame);
        ++m_track.VideoFormat.nFrameCount;
        return;
    }
    // Audio: the whole sample frames of the chunk, and of a chunk cut by the end of
    // the file those inside it.
    AudioFormatInfo& a = m_track.AudioFormat;
    const uint64_t nBytes = std::min(nSize, nInFile);
    SAMPLEINFO info;
    info.nFirstSample = a.nTotalSamples;
    info.nPosition = nPosition;
    // Example: with 4 bytes per frame, a 1000-byte chunk with 600 bytes in the file gives 150
    // sample frames and a size of 600.
    info.nSampleCount = nBytes / m_nBytesPerFrame;
    info.nSize = inside ? nSize : info.nSampleCount * m_nBytesPerFrame;
    // A cut chunk that holds no whole sample frame adds no record, while an empty chunk inside the
    // file still does.
    if (info.nSampleCount > 0 || inside) {
        m_track.vSampleInfo.push_back(info);
        a.nTotalSamples += info.nSampleCount;
    }
    if (!inside) End("an audio chunk runs past the end of the file");
}

void CKpAVITrackMap::End(const std::string& reason) {
    if (m_bEnded) return;
    m_bEnded = true;
    m_endReason = reason;
}

uint64_t CKpAVITrackMap::Offered() const {
    return IsVideo() ? m_track.VideoFormat.nFrameCount : m_track.AudioFormat.nTotalSamples;
}

void CKpAVITrackMap::Note(const std::string& note) {
    // A hostile index may repeat a fault in every one of its entries: the first
    // few tell what it is, a count the rest.
    if (m_notes.size() < kMaxNotes)
        m_notes.push_back(note);
    else
        ++m_nNotesLeftOut;
}
